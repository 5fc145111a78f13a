// A library bound to the test cloud's site S1 of user u-1, an account signed in there,
// and the account requests run through the real dispatcher, for the publishing kinds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "account/request.hpp"
#include "credential_fakes.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "support/base64.hpp"
#include "story_photos.hpp"
#include "support/json.hpp"
#include "test_cloud_rig.hpp"
#include "working_copies.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace fixtures {

// Builds one signed-in publishing setup: a test cloud started from a seed, an in-memory library
// bound to site S1, and an account holding tokens the cloud issued. The constructor works in that
// order and returns early on a failure, so a test checks ready() before using the rig. Requests go
// through run, which turns refusals and answers alike into JSON; sql, query, save, stored and
// photo work on the library directly, each under its own lock. What reached the cloud is read back
// through journal and requests.
inline nlohmann::ordered_json publishing_seed(nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
    // S2 belongs to u-2, who is not among the users, which gives tests a site the signed-in user
    // does not own.
    nlohmann::ordered_json seed = {
        {"users", {{{"id", "u-1"}, {"email", "diver@example.com"}, {"password", "pw"}}}},
        {"sites",
         {{{"id", "S1"}, {"userId", "u-1"}, {"name", "Reef"}, {"experience_key", "dive"}, {"access_role", "owner"}},
          {{"id", "S2"}, {"userId", "u-2"}, {"name", "Other"}, {"experience_key", "dive"}, {"access_role", "owner"}}}}};
    // A key in extra replaces the whole top-level entry: passing "sites" drops S1 and S2 instead
    // of adding to them.
    for (const auto& [key, value] : extra.items()) seed[key] = value;
    return seed;
}

class PublishingRig {
public:
    explicit PublishingRig(const nlohmann::ordered_json& seed = publishing_seed()) : cloud(seed) {
        auto opened = library::Library::open(":memory:");
        if (opened) library.emplace(std::move(*opened));
        // The steps below dereference library and talk to the cloud, so both must be up first.
        if (!cloud.ready() || !library) return;
        // The binding must name the same user and site as the seed and the session below.
        sql("INSERT INTO sync_binding VALUES(1,'{\"userId\":\"u-1\",\"email\":\"\",\"siteId\":\"S1\",\"siteName\":\"Reef\"}')");
        account.emplace(account::Account::with_config(
            "quorvel.test", account::make_config(cloud.origin(), cloud.origin(), test_cloud::anon_key),
            {.ca_file = cloud.ca_file()}, std::make_shared<MemoryCredentials>()));
        // The email and password must match the seed's user; a seed with other users leaves the
        // rig not ready.
        auto token = account->http(account::Method::post, cloud.origin() + "/auth/v1/token?grant_type=password", true,
                                   support::Json{{"email", "diver@example.com"}, {"password", "pw"}});
        if (!token) return;
        account::Session session;
        session.user_id = "u-1";
        session.access_token = (*token)["access_token"].get<std::string>();
        session.refresh_token = (*token)["refresh_token"].get<std::string>();
        // The expiry is set here, an hour from now, and does not depend on what the token answer
        // says.
        session.expires_at = account::now() + 3600;
        account->set_session(session);
        ready_ = true;
    }

    [[nodiscard]] bool ready() const { return ready_; }

    // The answer as JSON, or {"error": message, "status": status}.
    support::Json run(const support::Json& request) {
        auto read = account::read_request(request);
        // A request that cannot be read is reported under "unread", not "error", so error_of shows
        // it as answered and a test expecting a refusal fails visibly.
        if (!read) return {{"unread", read.error()}};
        auto served = account->run(*read, *library);
        if (!served) {
            return {{"error", served.error().message},
                    {"status", served.error().status ? support::Json(*served.error().status) : support::Json()},
                    {"details", served.error().details ? *served.error().details : support::Json()}};
        }
        if (auto* value = std::get_if<support::Json>(&*served)) return *value;
        // Raw text is passed on unparsed under "raw", so a test can compare it exactly.
        return {{"raw", std::get<support::RawJson>(*served).text}};
    }
    std::string error_of(const support::Json& request) {
        auto answer = run(request);
        // An unexpected success comes back as text with the whole answer, so a failed comparison
        // shows what was served.
        return answer.contains("error") ? answer["error"].get<std::string>() : "answered: " + answer.dump();
    }

    void sql(const std::string& statement) {
        auto held = library->lock(library::busy);
        exec((*held)->connection(), statement);
    }
    std::string query(const std::string& statement) {
        auto held = library->lock(library::busy);
        return query_text((*held)->connection(), statement);
    }
    support::Json save(const support::Json& copy) {
        auto held = library->lock(library::busy);
        working_copies::WorkingCopy read;
        // A value from read_arg is the reason for refusal; without one, read has been filled and
        // can be saved.
        if (auto reason = working_copies::read_arg(copy, read)) return {{"error", *reason}};
        auto saved = working_copies::save_working_copy(**held, read);
        if (!saved) return {{"error", saved.error().message}};
        return working_copies::to_json(*saved);
    }
    std::optional<working_copies::WorkingCopy> stored(working_copies::ContentKind kind, const std::string& id) {
        auto held = library->lock(library::busy);
        auto copy = working_copies::working_copy(**held, kind, id);
        // A failed read and a copy that does not exist both give nullopt.
        return copy ? *copy : std::nullopt;
    }
    // A small JPEG's data URL stored as a story photo of S1; answers its hash.
    std::string photo(const std::string& tag) {
        // The tag sits between JPEG start and end markers, so different tags give different image
        // bytes.
        auto data_url = "data:image/jpeg;base64," + support::encode_base64("\xFF\xD8\xFF\xE0" + tag + "\xFF\xD9");
        auto held = library->lock(library::busy);
        auto hash = story_photos::save_story_photo(**held, "S1", data_url);
        return hash ? *hash : "not saved: " + hash.error().message;
    }
    // The requests after the sign-in, as "METHOD target".
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        for (const auto& line : cloud.journal()) {
            std::string target = line["target"];
            // Drops every auth target, so a later token refresh is left out as well as the
            // sign-in; journal keeps them.
            if (target.starts_with("/auth/v1/")) continue;
            lines.push_back(line["method"].get<std::string>() + " " + target);
        }
        return lines;
    }
    std::vector<nlohmann::json> journal() const { return cloud.journal(); }
    void faults(const nlohmann::json& faults) const { cloud.write_state("faults.json", faults.dump()); }

    // Declared first, so the cloud is destroyed after the library and the account that talks to
    // it.
    TestCloudRig cloud;
    std::optional<account::ManagedLibrary> library;
    std::optional<account::Account> account;

private:
    bool ready_ = false;
};

}  // namespace fixtures
