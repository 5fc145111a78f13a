// The site logbooks of the test cloud: one per publishing site, a list of dive records in the
// order they were first written. Every write gives its record a new UUID revision; a write that
// names a stale `expectedRevision` is answered 409 and changes nothing.
//   GET /sites/{site}/logbook?cursor=C&limit=N   a page of {recordId, pageId, status, identity}
//   GET /sites/{site}/logbook/{record}           {recordId, pageId, revision, record}
//   PUT /sites/{site}/logbook/{record}           {recordId, pageId, revision}
// Seeded records keep the revision they were given. Only the site's owner reaches its logbook. The cursor is the offset of the page's first entry;
// a deleted record keeps its place but is listed no more and answered 410.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "accounts.hpp"

namespace test_cloud {

inline constexpr std::size_t max_manifest_page = 200;

struct SiteRecord {
    std::string record_id;
    std::string page_id;
    std::string revision;
    nlohmann::ordered_json record;
    bool deleted = false;  // tombstoned: left out of the list, answered 410
};

class SiteLogbook {
public:
    // Seeded records: "siteLogbookRecords" [{siteId, recordId, pageId, revision, deleted}], each
    // holding the record {"id": recordId} (the key the deletion routes are seeded by too).
    explicit SiteLogbook(const nlohmann::json& seed);

    // Serves the request when its path is a site logbook's; false when it is not one of these routes.
    bool serve(const httplib::Request& request, httplib::Response& response, const User& user,
               const Accounts& accounts);

    // For the other routes over the same records (deletion): the stored record, and marking a
    // live one deleted (false when there is none).
    [[nodiscard]] std::optional<SiteRecord> find(const std::string& site_id, const std::string& record_id);
    bool tombstone(const std::string& site_id, const std::string& record_id);

private:
    struct Logbook {
        std::vector<SiteRecord> records;          // in the order of their first write
        std::map<std::string, std::size_t> index;  // record id -> position
    };
    void manifest(const httplib::Request& request, httplib::Response& response, const Logbook& logbook);
    void write(const httplib::Request& request, httplib::Response& response, Logbook& logbook,
               const std::string& record_id);

    std::mutex mutex_;
    std::map<std::string, Logbook> sites_;
};

// The path of a request target split at "/" and each segment percent-decoded, so an encoded "/"
// stays inside its segment.
[[nodiscard]] std::vector<std::string> path_segments(const std::string& target);

// A version 4 UUID in text form.
[[nodiscard]] std::string new_uuid();

}  // namespace test_cloud
