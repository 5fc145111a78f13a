// The test cloud's deletions of dives: a site record's deletion preview (live) or receipt
// (deleted), its DELETE with the receipt, the site's list of deletions paged by a cursor, and
// the DELETE of an account logbook's record. The site records themselves live in the site
// logbook's store; this file reads and tombstones them through `SiteRecords`, and keeps only
// each record's story side (and, while no store is given, the seeded records themselves).
// Seed keys read here: "siteLogbookRecords" [{siteId, recordId, pageId, revision,
// storyRevision, hasStory}] and "logbookDeletionsPageSize" (default 200).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account_logbooks.hpp"
#include "accounts.hpp"

namespace test_cloud {

// A site logbook record as its deletion routes see it.
struct SiteRecordView {
    std::string revision;
    std::string page_id;
    bool deleted = false;
};

// The site logbook's store: find a record, and tombstone a live one (false when none is live).
struct SiteRecords {
    std::function<std::optional<SiteRecordView>(const std::string& site, const std::string& record)> find;
    std::function<bool(const std::string& site, const std::string& record)> tombstone;
};

class Deletions {
public:
    explicit Deletions(const nlohmann::json& seed);

    // The store whose records are deleted; without one, the seeded records.
    void use_site_records(SiteRecords records) { site_records_ = std::move(records); }

    // Answers the request when it is one of these routes and returns true; `signed_in`
    // answers 401 itself when there is no live token.
    bool serve(const httplib::Request& request, httplib::Response& response, Accounts& accounts,
               AccountLogbooks& logbooks, const std::function<std::optional<User>()>& signed_in);

private:
    struct Story {
        std::string revision;
        bool has_story = false;
        bool deleted_with_log = false;
    };
    using Key = std::pair<std::string, std::string>;  // (site, record)

    void preview(httplib::Response& response, const Key& key);
    void remove(const httplib::Request& request, httplib::Response& response, const Key& key);
    void list(const httplib::Request& request, httplib::Response& response, const std::string& site);
    void remove_account_record(const httplib::Request& request, httplib::Response& response, AccountLogbooks& logbooks,
                               const User& user, const std::string& logbook, const std::string& record);
    std::optional<SiteRecordView> find(const Key& key);
    Story& story_of(const Key& key, const SiteRecordView& record);

    std::optional<SiteRecords> site_records_;
    std::size_t page_size_ = 200;
    std::mutex mutex_;
    std::map<Key, SiteRecordView> stand_in_;
    std::map<Key, Story> stories_;
    std::map<std::string, std::vector<std::string>> deleted_;  // by site, in the order deleted
};

}  // namespace test_cloud
