// The test cloud's inventories and its buddy and place services.
// Inventories live under /sites/{site}/inventory and /account/logbooks/{logbook}/inventory,
// of a site or an account logbook the caller owns.
// Each item keeps its data and a revision that is the lower-case SHA-256 of the canonical
// JSON of that data; a stale expectedRevision is 409, a deleted gear item 410
// {"code":"inventory_deleted"} and `deleted: true` in the list, pages hold 200 items.
// Seed keys read here: "places" [{name, position}], "buddies" [{siteId, name, profile_url}],
// "acceptedInvitations" {invitation id: the site id of the buddy who accepted}.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account_logbooks.hpp"
#include "accounts.hpp"

namespace test_cloud {

// The compact text with object keys sorted, integral numbers as integers and no white
// space: the form whose digest is an item's revision.
[[nodiscard]] std::string canonical_text(const nlohmann::json& value);

class Inventories {
public:
    explicit Inventories(const nlohmann::json& seed);

    // Answers the request when its path is one of these routes and returns true; the
    // caller's `signed_in` answers 401 itself when there is no live token.
    bool serve(const httplib::Request& request, httplib::Response& response, Accounts& accounts,
               AccountLogbooks& logbooks, const std::function<std::optional<User>()>& signed_in);

private:
    struct Item {
        nlohmann::json data;
        std::string revision;
        bool deleted = false;
    };
    using Inventory = std::map<std::pair<std::string, std::string>, Item>;  // (kind, id) -> item

    void inventory(const httplib::Request& request, httplib::Response& response, Inventory& items,
                   const std::string& rest);
    void buddies(const httplib::Request& request, httplib::Response& response, const std::string& path);

    nlohmann::json places_ = nlohmann::json::array();
    nlohmann::json buddies_ = nlohmann::json::array();
    nlohmann::json accepted_ = nlohmann::json::object();
    std::mutex mutex_;
    std::map<std::string, Inventory> inventories_;  // "sites/{s}" or "logbooks/{lb}"
    std::map<std::string, nlohmann::json> invitations_;  // id -> the last invitation body
};

}  // namespace test_cloud
