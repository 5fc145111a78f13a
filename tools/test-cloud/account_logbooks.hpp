// The test cloud's account logbooks and their records, kept across requests, and the sites'
// own pages (a site, its media library). Seed key "accountLogbooks": [{userId, id, name,
// origin ("account" when absent), legacySiteId, revision, isDefault}]; "siteLibraries":
// {siteId: [items]}. Every method takes the state's own lock, so other files of the test
// cloud may call them from any request thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "accounts.hpp"

namespace test_cloud {

struct AccountLogbook {
    std::string user_id;
    std::string id;
    std::string name;
    std::string origin = "account";
    std::optional<std::string> legacy_site_id;
    std::string revision;  // a UUID, new on every change
    bool is_default = false;
    // Seeded members that are not text (a damaged list entry), listed in place of name and origin.
    nlohmann::ordered_json listed_as = nlohmann::ordered_json::object();
};

// One record of an account logbook: the document as a GET answers it, or a tombstone.
struct AccountRecord {
    nlohmann::ordered_json document;  // {schemaVersion, logbookId, recordId, revision, record, sidecar, profiles}
    std::string revision;
    bool deleted = false;
};

// What deleting a record found: the live record at the expected revision (now a
// tombstone), another revision, a tombstone already, or no record.
enum class RecordDelete { deleted, stale, gone, missing };

// A reply of a route: status and JSON body.
struct RouteReply {
    int status = 200;
    nlohmann::ordered_json body;
};

class AccountLogbooks {
public:
    // None, with the reason in `error`, when the seed cannot be read.
    [[nodiscard]] static std::optional<AccountLogbooks> from_seed(const std::string& file, std::string& error);

    // True for the routes this state answers; the caller then checks the token and calls
    // `serve` with the signed-in user (so an unknown route stays a 404 without a token).
    [[nodiscard]] static bool claims(const httplib::Request& request);
    [[nodiscard]] RouteReply serve(const User& user, const Accounts& accounts, const httplib::Request& request);

    // For the routes other files add over the same records (deletions, inventory).
    [[nodiscard]] std::optional<AccountLogbook> logbook_of(const std::string& user_id, const std::string& id);
    [[nodiscard]] bool owns(const std::string& user_id, const std::string& logbook_id) {
        return logbook_of(user_id, logbook_id).has_value();
    }
    // Tombstones the live record whose revision is `expected_revision`. A tombstone answers
    // a read or a write with 410 "dive_deleted" and is listed with the status "deleted".
    [[nodiscard]] RecordDelete delete_account_record(const std::string& logbook_id, const std::string& record_id,
                                                     const std::string& expected_revision);
    [[nodiscard]] std::optional<AccountRecord> record(const std::string& logbook_id, const std::string& record_id);
    // Stores a record (a tombstone too) and starts a new scan generation for its logbook.
    void set_record(const std::string& logbook_id, const std::string& record_id, AccountRecord record);

    AccountLogbooks(AccountLogbooks&& other) noexcept;

private:
    AccountLogbooks() = default;
    RouteReply list(const User& user);
    RouteReply readiness(const User& user, const std::string& id);
    RouteReply save(const User& user, const std::string& id, const std::string& body);
    RouteReply page(const User& user, const std::string& id, const httplib::Request& request);
    RouteReply read_record(const User& user, const std::string& id, const std::string& record_id);
    RouteReply write_record(const User& user, const std::string& id, const std::string& record_id,
                            const std::string& body);
    AccountLogbook* owned(const User& user, const std::string& id);
    std::string& generation_of(const std::string& logbook_id);

    std::mutex mutex_;
    std::vector<AccountLogbook> logbooks_;  // in the order made
    std::map<std::string, std::map<std::string, AccountRecord>> records_;  // by logbook, then record id
    std::map<std::string, std::string> generations_;                      // by logbook
    std::map<std::string, nlohmann::ordered_json> site_libraries_;        // by site id
};

}  // namespace test_cloud
