/*
 * Answers the test cloud's routes for synced content, story pages, files and series from memory,
 * filled once from the seed and then changed by requests. A request enters at serve, which claims
 * the path, checks the sign-in, takes the lock, rereads the fault file and passes the request to
 * one handler per route family. Saving a story also records its page, and series entries and media
 * imports refer to such pages. Faults named in the fault file spoil chosen replies, such as
 * leaving a field out.
 */
#include "publishing.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace test_cloud {
namespace {

using Json = nlohmann::ordered_json;

void answer(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// Like the other refusals below, this returns true, so a handler can write "return
// not_found(response)" and in one step both fill the reply and report the request as answered.
// False would send the caller on to its next service.
bool not_found(httplib::Response& response) {
    answer(response, 404, {{"message", "Not found."}});
    return true;
}

bool bad_request(httplib::Response& response, const char* message) {
    answer(response, 400, {{"message", message}});
    return true;
}

bool forbidden(httplib::Response& response) {
    answer(response, 403, {{"message", "You do not have access to this site."}});
    return true;
}

// Serves both a stale expectedRevision and a new entry order that does not match the entries held.
bool conflict(httplib::Response& response) {
    answer(response, 409, {{"message", "This item changed in the cloud. Reopen it before saving."},
                           {"code", "revision_conflict"}});
    return true;
}

// Empty parts are dropped, so the leading slash and doubled slashes vanish: "/sites/s1//pages"
// gives sites, s1, pages. The handlers rely on this when they test path.size() and fixed
// positions.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Parses without throwing. An empty or malformed body becomes null, so a handler's is_object()
// test covers it along with arrays and plain values.
Json body_of(const httplib::Request& request) {
    auto value = Json::parse(request.body, nullptr, false);
    return value.is_discarded() ? Json() : value;
}

std::string now_iso() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Two lower-case digits per byte, high half first: 0xAF becomes "af". The photo route compares
// this text exactly, so a name in upper case does not match.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// The bytes of standard padded Base64, or none.
std::optional<std::string> decode(const std::string& text) {
    // Padded Base64 comes in groups of four characters; an empty text is refused as well.
    if (text.empty() || text.size() % 4) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (size < 0) return std::nullopt;
    // EVP_DecodeBlock gives three bytes for every four characters and counts padding as zero
    // bytes, so these must be cut off. "QUI=" decodes to 3 bytes, one of them padding, which
    // leaves "AB". Without the cut the digest of a padded photo would not match.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(size) - padding);
    return out;
}

// A body of `size` bytes that begins as a JPEG does.
std::string image_bytes(std::size_t size) {
    // Below four bytes the head itself is cut short, so the length is exactly the one asked for.
    std::string bytes(size, 'q');
    const char head[] = "\xFF\xD8\xFF\xE0";
    for (std::size_t i = 0; i < 4 && i < size; ++i) bytes[i] = head[i];
    return bytes;
}

// Works character by character in one pass, so the ampersands it adds are not escaped again:
// "a<b&c" becomes "a&lt;b&amp;c". Quotes stay as they are, which suits text between tags but not
// an attribute value.
std::string html_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// Checked when a client changes a layout; from_seed takes a seeded layout as it stands.
bool is_layout(const Json& value) {
    return value.is_string() && (value == "expedition" || value == "dive-chapters" || value == "route-log");
}

}  // namespace

// Written by hand because the mutex cannot be moved; the new object starts with its own. No lock
// is taken on the source, so the move has to happen before requests are served from it. The cached
// fault text and its parsed form are left behind, since the next served request reads the file
// again. A new data member must be added to this list or its value is lost in the move.
Publishing::Publishing(Publishing&& other) noexcept
    : faults_file_(std::move(other.faults_file_)),
      revisions_(other.revisions_),
      items_(std::move(other.items_)),
      pages_(std::move(other.pages_)),
      files_(std::move(other.files_)),
      media_(std::move(other.media_)),
      series_(std::move(other.series_)),
      media_page_size_(other.media_page_size_) {}

// Builds the service from the seed, with defaults for absent keys. It fills pages, files and
// series but no synced items, so a seeded page starts with no document, and the first save of its
// story must send a null expectedRevision.
std::optional<Publishing> Publishing::from_seed(const std::string& seed_file, const std::filesystem::path& state,
                                                std::string& error) {
    std::ifstream in(seed_file);
    auto seed = Json::parse(in, nullptr, false);
    // A file that cannot be read and one with broken JSON both parse to a discarded value, which
    // is not an object, so this one test covers them.
    if (!seed.is_object()) {
        error = "the seed is not a JSON object";
        return std::nullopt;
    }
    Publishing publishing;
    publishing.faults_file_ = state / "faults.json";
    // Pages are keyed by id alone, without the site, so a repeated id replaces the earlier page.
    // Entries with no id are skipped.
    for (const auto& page : seed.value("pages", Json::array()))
        if (page.is_object() && page.value("id", "") != "")
            publishing.pages_[page.value("id", "")] = {{"id", page.value("id", "")},
                                                       {"siteId", page.value("siteId", "")},
                                                       {"title", page.value("title", "")}};
    // The key joins site and path, so site s1 with path a/b.jpg is stored as "s1/a/b.jpg", the
    // form files() looks up. Type and size are kept; the bytes are made when the file is asked
    // for.
    for (const auto& file : seed.value("files", Json::array()))
        if (file.is_object())
            publishing.files_[file.value("siteId", "") + "/" + file.value("path", "")] = {
                file.value("contentType", "image/jpeg"), file.value("size", std::size_t{1024})};
    for (const auto& series : seed.value("series", Json::array())) {
        if (!series.is_object()) continue;
        Series made;
        made.meta = {{"id", series.value("id", "")},
                     {"kind", series.value("kind", "trip")},
                     {"site_id", series.value("siteId", "")},
                     {"title", series.value("title", "")},
                     {"layout", series.value("layout", "expedition")}};
        made.entries = series.value("entries", Json::array());
        made.media = series.value("media", Json::array());
        publishing.series_.push_back(std::move(made));
    }
    // At least 1, so that paging moves forward. With 0, the media list would hold no items and
    // give nextOffset 0 again and again.
    publishing.media_page_size_ = std::max<std::size_t>(1, seed.value("mediaPageSize", std::size_t{50}));
    return publishing;
}

// Runs on every claimed request with the lock held, so a test can change faults while the cloud
// runs. Unchanged text skips the parse. A missing file reads as empty text, which is not an object
// and so clears the faults; malformed JSON clears them too.
void Publishing::reload_faults() {
    std::ifstream in(faults_file_, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (text.str() == faults_text_) return;
    faults_text_ = text.str();
    auto parsed = Json::parse(faults_text_, nullptr, false);
    faults_ = parsed.is_object() ? parsed : Json::object();
}

// An absent name and a value that is not a string both give an empty string, which matches none of
// the faults the handlers compare with.
std::string Publishing::fault(const std::string& name) const {
    auto found = faults_.find(name);
    return found != faults_.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// One counter serves all items, so a story deleted and saved again gets a new revision, and a
// client still holding the old one meets a conflict. Call it with the lock held.
std::string Publishing::next_revision() { return "rev-" + std::to_string(++revisions_); }

// Returns false for a path that is not its own, before touching the response, so the caller can
// try the next service. The sign-in check comes after that claim because signed_in writes the 401
// itself; a missing user therefore still counts as answered.
bool Publishing::serve(const httplib::Request& request, httplib::Response& response, const SignedIn& signed_in,
                       const Accounts& accounts) {
    auto path = split(request.path);
    bool site_route = path.size() >= 3 && path[0] == "sites" &&
                      (path[2] == "sync-content" || path[2] == "pages" || path[2] == "files" || path[2] == "series");
    if (!site_route && (path.empty() || path[0] != "series")) return false;
    auto user = signed_in();
    if (!user) return true;
    std::set<std::string> own;
    for (const auto& site : accounts.sites_of(user->id)) own.insert(site.value("id", ""));
    // Held until the handler returns, so comparing a revision and storing the new item are one
    // step; two saves with the same expectedRevision cannot both succeed.
    std::lock_guard lock(mutex_);
    reload_faults();
    // Series routes skip the site check below, because a user may contribute to a series of
    // another site. The handler gets the caller's own sites and decides for itself.
    if (path[0] == "series") return series(request, response, path, own);
    if (!own.contains(path[1])) return forbidden(response);
    // The origin comes from the client's own Host header, so media addresses in replies carry the
    // host and port it connected with.
    if (path[2] == "sync-content") return content(request, response, path, "https://" + request.get_header_value("Host"));
    if (path[2] == "pages") return pages(request, response, path);
    if (path[2] == "files") return files(request, response, path);
    return site_series(request, response, path);
}

// An unpublished item carries publishedAt as an explicit null, not as a missing key. The mediaBase
// ends in a slash, and the address the photo route returns continues from it.
Publishing::Json Publishing::item_json(const std::string& site, const std::string& kind, const std::string& id,
                                       const Item& item, const std::string& origin) const {
    return {{"id", id},
            {"kind", kind},
            {"data", item.data},
            {"revision", item.revision},
            {"publishedAt", item.published_at ? Json(*item.published_at) : Json(nullptr)},
            {"mediaBase", origin + "/media/" + site + "/" + id + "/"},
            {"storyState", "site"}};
}

// sites/{s}/sync-content/{kind}/{id}[/preview | /publish | /photos/{hash}]
bool Publishing::content(const httplib::Request& request, httplib::Response& response, const Segments& path,
                         const std::string& origin) {
    // Handles one story or trip, keyed "site/kind/id". Publishing, deletion, preview and photos
    // are for stories; the same paths under a trip end in the 404 at the bottom. Body checks come
    // before the revision check on a save, so a malformed body is 400 even when its revision is
    // stale.
    if (path.size() < 5 || (path[3] != "story" && path[3] != "trip")) return not_found(response);
    const auto &site = path[1], &kind = path[3], &id = path[4];
    auto key = site + "/" + kind + "/" + id;
    auto found = items_.find(key);
    auto body = body_of(request);
    const auto& method = request.method;

    if (path.size() == 5 && method == "GET") {
        if (found == items_.end()) return not_found(response);
        answer(response, 200, item_json(site, kind, id, found->second, origin));
        return true;
    }
    // A publish is a save that also sets the time, so PUT on the item and POST on its publish path
    // share the checks and the storing below.
    bool publish = path.size() == 6 && path[5] == "publish" && kind == "story";
    if ((path.size() == 5 && method == "PUT") || (publish && method == "POST")) {
        // All four keys must be present, even where the value is null. includePageDetails has to
        // be true for a story and false for a trip. For coverDataUrl presence is enough; its value
        // is not stored.
        if (!body.is_object() || !body.contains("data") || !body["data"].is_object() ||
            !body.contains("expectedRevision") || !(body["expectedRevision"].is_null() || body["expectedRevision"].is_string()) ||
            !body.contains("coverDataUrl") || !body.contains("includePageDetails") ||
            body["includePageDetails"] != (kind == "story"))
            return bad_request(response, "Invalid content body.");
        // Searching the serialised text finds the marker at any depth of the document, without
        // walking it.
        if (body["data"].dump().find("desktop-photo:") != std::string::npos)
            return bad_request(response, "The document holds a photo that was not uploaded.");
        auto expected = body["expectedRevision"];
        // A new item needs null, an existing one its current revision. With the item at rev-3,
        // "rev-3" is accepted while "rev-2" and null give 409. A string sent for an item that does
        // not exist is also 409, not 404.
        if (found == items_.end() ? !expected.is_null() : expected != found->second.revision) return conflict(response);
        auto& item = items_[key];
        item.data = body["data"];
        item.revision = next_revision();
        // A plain save leaves the earlier time alone, so a published story stays published with
        // its new data.
        if (publish) item.published_at = now_iso();
        // The story's id is also its page's id. This keeps the page title in step and lets series
        // entries, imports and page media refer to the story.
        if (kind == "story")
            pages_[id] = {{"id", id}, {"siteId", site}, {"title", item.data.value("title", "")}};
        auto reply = item_json(site, kind, id, item, origin);
        // The item is already stored at this point; the fault changes what the client is told, not
        // what was saved.
        if (fault("syncReply") == "incomplete") reply.erase("revision");
        answer(response, 200, reply);
        return true;
    }
    if (publish && method == "DELETE") {
        if (found == items_.end()) return not_found(response);
        // A missing expectedRevision reads as null, which differs from every stored revision, so
        // it is a conflict too.
        if (!body.is_object() || body.value("expectedRevision", Json()) != found->second.revision)
            return conflict(response);
        // Unpublishing clears the time but keeps the revision, so the client can go on saving with
        // the one it holds. Publishing, in contrast, assigns a new one.
        found->second.published_at.reset();
        Json reply = {{"id", id}, {"kind", kind}, {"publishedAt", nullptr}, {"revision", found->second.revision}};
        if (fault("unpublish") == "noPublishedAt") reply.erase("publishedAt");
        answer(response, 200, reply);
        return true;
    }
    if (path.size() == 5 && method == "DELETE" && kind == "story") {
        if (found == items_.end()) return not_found(response);
        if (!body.is_object() || !body.contains("moveMediaToLibrary") || !body["moveMediaToLibrary"].is_boolean())
            return bad_request(response, "Invalid deletion body.");
        if (body.value("expectedRevision", Json()) != found->second.revision) return conflict(response);
        // With this fault the item and page both stay, so the reply's deleted: false agrees with
        // what later requests find.
        bool keep = fault("delete") == "notDeleted";
        if (!keep) {
            items_.erase(found);
            pages_.erase(id);
        }
        answer(response, 200, {{"id", id}, {"kind", "story"}, {"deleted", !keep}});
        return true;
    }
    if (path.size() == 6 && path[5] == "preview" && method == "POST" && kind == "story") {
        if (!body.is_object() || !body.contains("data") || !body["data"].is_object())
            return bad_request(response, "Invalid preview body.");
        // The title is first read as a Json of whatever type it has and only then as a string,
        // because value() with a string default throws on a number. A title of 5 gives an empty
        // heading. Nothing is stored, and the story need not exist yet.
        auto title = body["data"].value("title", Json("")).is_string() ? body["data"].value("title", "") : "";
        answer(response, 200, {{"html", "<article><h1>" + html_text(title) + "</h1></article>"},
                               {"mediaBase", origin + "/media/" + site + "/" + id + "/"}});
        return true;
    }
    if (path.size() == 7 && path[5] == "photos" && method == "PUT" && kind == "story") {
        const std::string prefix = "data:image/jpeg;base64,";
        auto data_url = body.is_object() ? body.value("dataUrl", Json()) : Json();
        if (!data_url.is_string() || !data_url.get<std::string>().starts_with(prefix))
            return bad_request(response, "Invalid photo body.");
        // The last path segment must be the SHA-256 of the decoded bytes, not of the Base64 text.
        // The bytes are dropped after the check; the client gets back just the address.
        auto bytes = decode(data_url.get<std::string>().substr(prefix.size()));
        if (!bytes || sha256_hex(*bytes) != path[6]) return bad_request(response, "The photo does not match its name.");
        std::string url = origin + "/media/" + site + "/" + id + "/media/desktop-" + path[6] + ".jpg";
        if (fault("photoAddress") == "query") url += "?x";
        if (fault("photoAddress") == "http") url = "http://" + url.substr(8);
        answer(response, 200, {{"url", url}});
        return true;
    }
    return not_found(response);
}

// Joins two records: title and site from the page, publication time from the synced story under
// the given site. A page whose story was not saved yet shows publishedAt as null.
Publishing::Json Publishing::page_json(const std::string& id, const std::string& site) const {
    auto found = pages_.find(id);
    std::optional<std::string> published;
    if (auto item = items_.find(site + "/story/" + id); item != items_.end()) published = item->second.published_at;
    return {{"id", id},
            {"page_id", id},
            {"site_id", found != pages_.end() ? found->second.value("siteId", "") : site},
            {"title", found != pages_.end() ? found->second.value("title", "") : ""},
            {"content_type", "story"},
            {"publishedAt", published ? Json(*published) : Json(nullptr)},
            {"url", "https://" + site + ".sites.quorvel.test/stories/" + id}};
}

// sites/{s}/pages, sites/{s}/pages/{p}/editor, sites/{s}/pages/{p}/media/{name}
bool Publishing::pages(const httplib::Request& request, httplib::Response& response, const Segments& path) {
    const auto& site = path[1];
    if (path.size() == 3 && request.method == "GET") {
        auto items = Json::array();
        for (const auto& [id, page] : pages_)
            if (page.value("siteId", "") == site) items.push_back(page_json(id, site));
        answer(response, 200, {{"items", items}});
        return true;
    }
    if (path.size() < 5 || !pages_.contains(path[3])) return not_found(response);
    const auto& page = pages_.at(path[3]);
    if (path.size() == 5 && path[4] == "editor" && request.method == "GET") {
        // The document is looked up under the page's own site, and a page without a saved story
        // gives an empty object.
        auto owner = page.value("siteId", "");
        auto item = items_.find(owner + "/story/" + path[3]);
        answer(response, 200, {{"page", page_json(path[3], owner)},
                               {"document", item != items_.end() ? item->second.data : Json::object()}});
        return true;
    }
    if (path.size() == 6 && path[4] == "media" && request.method == "PUT") {
        // The page must belong to the site in the path, since the upload is filed under that site.
        if (page.value("siteId", "") != site) return forbidden(response);
        // Type and length are kept, not the content. A second upload with the same name replaces
        // the first.
        media_[site + "/" + path[3] + "/" + path[5]] = {request.get_header_value("Content-Type"), request.body.size()};
        answer(response, 200, {{"name", path[5]}, {"size", request.body.size()}});
        return true;
    }
    return not_found(response);
}

// sites/{s}/files?path=P
bool Publishing::files(const httplib::Request& request, httplib::Response& response, const Segments& path) {
    if (path.size() != 3 || request.method != "GET") return not_found(response);
    auto found = files_.find(path[1] + "/" + request.get_param_value("path"));
    if (found == files_.end()) return not_found(response);
    response.status = 200;
    response.set_content(image_bytes(found->second.second), found->second.first);
    return true;
}

// The role depends on who asks: organizer when the series' site is one of the caller's,
// contributor otherwise. It is set on a copy, so it does not end up in the stored series.
Publishing::Json Publishing::series_json(const Series& series, const std::set<std::string>& own_sites) const {
    auto meta = series.meta;
    meta["role"] = own_sites.contains(meta.value("site_id", "")) ? "organizer" : "contributor";
    return {{"series", meta}, {"entries", series.entries}};
}

// series, series/{t}, …/entries[/{p}], …/media[/{i}/poster | /{i}/import]
bool Publishing::series(const httplib::Request& request, httplib::Response& response, const Segments& path,
                        const std::set<std::string>& own) {
    const auto& method = request.method;
    if (path.size() == 1 && method == "GET") {
        auto items = Json::array();
        for (const auto& series : series_) items.push_back(series_json(series, own)["series"]);
        answer(response, 200, {{"items", items}});
        return true;
    }
    auto found = std::find_if(series_.begin(), series_.end(),
                              [&](const Series& s) { return s.meta.value("id", "") == path[1]; });
    if (found == series_.end()) return not_found(response);
    auto& series = *found;
    // Used for reordering, which is the organizer's alone. Adding an entry asks instead whether
    // the caller owns the page's site.
    bool organizer = own.contains(series.meta.value("site_id", ""));
    auto body = body_of(request);
    if (path.size() == 2 && method == "GET") {
        answer(response, 200, series_json(series, own));
        return true;
    }
    if (path.size() >= 3 && path[2] == "entries") {
        if (path.size() == 3 && method == "POST") {
            auto page_id = body.is_object() ? body.value("pageId", Json()) : Json();
            if (!page_id.is_string() || !pages_.contains(page_id.get<std::string>()))
                return bad_request(response, "Choose a story page.");
            auto owner = pages_.at(page_id.get<std::string>()).value("siteId", "");
            if (!own.contains(owner)) return forbidden(response);
            series.entries.push_back({{"page_id", page_id}, {"site_id", owner}});
        } else if (path.size() == 4 && method == "DELETE") {
            auto& entries = series.entries;
            // Removes all entries for the page, taking the next position from erase because the
            // old iterator is no longer valid. If none match, the list comes back unchanged with
            // 200.
            for (auto it = entries.begin(); it != entries.end();)
                it = it->value("page_id", "") == path[3] ? entries.erase(it) : it + 1;
        } else if (path.size() == 3 && method == "PATCH") {
            if (!organizer) return forbidden(response);
            auto ids = body.is_object() ? body.value("pageIds", Json()) : Json();
            if (!ids.is_array()) return bad_request(response, "Invalid order.");
            std::set<Json> asked(ids.begin(), ids.end()), held;
            for (const auto& entry : series.entries) held.insert(entry.value("page_id", Json()));
            // The new order must name exactly the pages held, and the size test catches repeats
            // that a set would hide. With entries A and B, [B, A] is accepted, while [B] and [A,
            // A, B] give 409, as does an order sent after someone else added a page.
            if (asked != held || asked.size() != ids.size()) return conflict(response);
            auto ordered = Json::array();
            // Copies the held entries in the order asked for, so their site_id and other keys
            // survive; the client sends just ids.
            for (const auto& id : ids)
                for (const auto& entry : series.entries)
                    if (entry.value("page_id", Json()) == id) ordered.push_back(entry);
            series.entries = ordered;
        } else {
            return not_found(response);
        }
        answer(response, 200, {{"entries", series.entries}});
        return true;
    }
    if (path.size() >= 3 && path[2] == "media") {
        if (path.size() == 3 && method == "GET") {
            // The leading zero makes an absent offset read as 0 and changes no number: "40"
            // becomes "040", read in decimal as 40.
            auto offset = static_cast<std::size_t>(std::stoull("0" + request.get_param_value("offset")));
            auto items = Json::array();
            auto contributors = Json::array();
            std::set<std::string> seen;
            for (std::size_t i = offset; i < series.media.size() && i < offset + media_page_size_; ++i) {
                const auto& m = series.media[i];
                items.push_back({{"id", m.value("id", "")},
                                 {"series_id", path[1]},
                                 {"uploaded_by", m.value("uploaded_by", "u-1")},
                                 {"filename", m.value("filename", "")},
                                 {"mime_type", m.value("mime_type", "image/jpeg")},
                                 {"caption", m.value("caption", "")},
                                 {"captured", nullptr},
                                 {"ready", true},
                                 {"page_id", m.value("page_id", Json())}});
                // Lists an uploader once, at the first item on this page; uploaders who appear
                // only on other pages are left out.
                if (seen.insert(m.value("uploaded_by", "u-1")).second)
                    contributors.push_back({{"id", m.value("uploaded_by", "u-1")}, {"display_name", "Diver"}});
            }
            // Null marks the last page. With 120 items and pages of 50, offset 0 gives 50, offset
            // 50 gives 100, and offset 100 gives null because 150 is past the end.
            auto next = offset + media_page_size_ < series.media.size() ? Json(offset + media_page_size_) : Json();
            answer(response, 200, {{"items", items}, {"contributors", contributors},
                                   {"total", series.media.size()}, {"nextOffset", next}});
            return true;
        }
        // From here the path must be exactly series/{t}/media/{i}/{action}, so path[3] and path[4]
        // exist.
        if (path.size() != 5) return not_found(response);
        auto item = std::find_if(series.media.begin(), series.media.end(),
                                 [&](const Json& m) { return m.value("id", "") == path[3]; });
        if (item == series.media.end()) return not_found(response);
        if (path[4] == "poster" && method == "GET") {
            response.status = 200;
            response.set_content(image_bytes(item->value("posterSize", std::size_t{1024})),
                                 item->value("posterType", "image/jpeg"));
            return true;
        }
        if (path[4] == "import" && method == "POST") {
            auto site = body.is_object() ? body.value("siteId", "") : "";
            auto page = body.is_object() ? body.value("pageId", "") : "";
            // Ownership of the target site is checked before the page, so a foreign site gives 403
            // whether or not the page exists. The import stores nothing; it returns the
            // description of the item.
            if (!own.contains(site)) return forbidden(response);
            if (!pages_.contains(page)) return bad_request(response, "Choose a story page.");
            auto mime = item->value("mime_type", "image/jpeg");
            answer(response, 200, {{"filename", item->value("filename", "")},
                                   {"type", mime.starts_with("video/") ? "video" : "image"},
                                   {"credit", "Diver"},
                                   {"caption", item->value("caption", "")}});
            return true;
        }
    }
    return not_found(response);
}

// sites/{s}/series[/{t}]
bool Publishing::site_series(const httplib::Request& request, httplib::Response& response, const Segments& path) {
    const auto& site = path[1];
    if (path.size() == 3 && request.method == "GET") {
        auto items = Json::array();
        for (const auto& series : series_)
            if (series.meta.value("site_id", "") == site) items.push_back(series.meta);
        answer(response, 200, {{"items", items}});
        return true;
    }
    if (path.size() != 4) return not_found(response);
    auto found = std::find_if(series_.begin(), series_.end(),
                              [&](const Series& s) { return s.meta.value("id", "") == path[3]; });
    if (found == series_.end()) return not_found(response);
    // An unknown series is 404 before this point; one that belongs to another site is 403.
    // Changing the layout and deleting are thus left to the site that holds the series.
    if (found->meta.value("site_id", "") != site) return forbidden(response);
    if (request.method == "PATCH") {
        auto body = body_of(request);
        if (!body.is_object() || !is_layout(body.value("layout", Json())))
            return bad_request(response, "Choose a supported trip layout.");
        // Written to the stored series, so the series routes show the new layout from the next
        // request on.
        found->meta["layout"] = body["layout"];
        answer(response, 200, {{"series", found->meta}});
        return true;
    }
    if (request.method == "DELETE") {
        auto id = path[3];
        // This invalidates found, so the lines after it use the id copied from the path.
        series_.erase(found);
        items_.erase(site + "/trip/" + id);  // the trip's synced content goes with it
        answer(response, 200, {{"deleted", true}, {"id", id}});
        return true;
    }
    return not_found(response);
}

}  // namespace test_cloud
