// The test cloud's publishing routes: site content (stories and trips with their revisions,
// publication and media base), story photos, pages and their editor documents, site files,
// page media, and series (trips) with their organizer, entries, layout and media items.
// Seed keys (all optional):
//   "pages":  [{id, siteId, title}]                      pages that exist before any sync
//   "files":  [{siteId, path, contentType, size}]         site files of `size` bytes (JPEG-like)
//   "series": [{id, kind, siteId (the organizer), title, layout,
//               entries: [{page_id, site_id}],
//               media: [{id, filename, mime_type, caption, uploaded_by, page_id,
//                        posterType (default "image/jpeg"), posterSize (default 1024)}]}]
//   "mediaPageSize": items per page of a series' media list (default 50)
// Fault variants, read from DIR/faults.json whenever its text changes:
//   {"photoAddress": "query" | "http", "syncReply": "incomplete",
//    "unpublish": "noPublishedAt", "delete": "notDeleted"}
// A reset after the change is applied, and any status such as 500, are scripted replies
// (script.hpp, "after").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "accounts.hpp"

namespace test_cloud {

class Publishing {
public:
    // None, with the reason in `error`, when the seed cannot be read.
    [[nodiscard]] static std::optional<Publishing> from_seed(const std::string& seed_file,
                                                             const std::filesystem::path& state, std::string& error);

    // The signed-in user, or none after a 401 was answered.
    using SignedIn = std::function<std::optional<User>()>;

    // True when the request is one of these routes; it is answered then.
    bool serve(const httplib::Request& request, httplib::Response& response, const SignedIn& signed_in,
               const Accounts& accounts);

    Publishing(Publishing&& other) noexcept;

private:
    using Json = nlohmann::ordered_json;
    struct Item {  // one content item of a site
        Json data;
        std::string revision;
        std::optional<std::string> published_at;
    };
    struct Series {
        Json meta;     // id, kind, site_id, title, layout
        Json entries;  // [{page_id, site_id}]
        Json media;    // the seed's items
    };
    using Segments = std::vector<std::string>;

    Publishing() = default;
    void reload_faults();
    [[nodiscard]] std::string fault(const std::string& name) const;
    std::string next_revision();

    bool content(const httplib::Request& request, httplib::Response& response, const Segments& path,
                 const std::string& origin);
    bool pages(const httplib::Request& request, httplib::Response& response, const Segments& path);
    bool files(const httplib::Request& request, httplib::Response& response, const Segments& path);
    bool series(const httplib::Request& request, httplib::Response& response, const Segments& path,
                const std::set<std::string>& own_sites);
    bool site_series(const httplib::Request& request, httplib::Response& response, const Segments& path);

    [[nodiscard]] Json item_json(const std::string& site, const std::string& kind, const std::string& id,
                                 const Item& item, const std::string& origin) const;
    [[nodiscard]] Json page_json(const std::string& id, const std::string& site) const;
    [[nodiscard]] Json series_json(const Series& series, const std::set<std::string>& own_sites) const;

    std::filesystem::path faults_file_;
    std::string faults_text_;
    Json faults_ = Json::object();
    std::mutex mutex_;
    std::uint64_t revisions_ = 0;
    std::map<std::string, Item> items_;       // "site/kind/id"
    std::map<std::string, Json> pages_;       // page id -> {id, siteId, title}
    std::map<std::string, std::pair<std::string, std::size_t>> files_;  // "site/path" -> type, size
    std::map<std::string, std::pair<std::string, std::size_t>> media_;  // "site/page/name" -> type, size
    std::vector<Series> series_;
    std::size_t media_page_size_ = 50;
};

}  // namespace test_cloud
