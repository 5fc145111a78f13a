/*
 * Answers the logbook routes from memory. Each site has a vector of records that only grows and a
 * map from record id to position in it; a deletion just sets a flag, so positions, and the cursors
 * made from them, stay valid. A request's path is split and matched, the user's ownership is
 * checked, and only then is the mutex taken and held until the answer is written. The deletion
 * entry points take the same mutex, so they must not be called while it is held.
 */
#include "site_logbook.hpp"

#include <openssl/rand.h>

#include <cstdio>

namespace test_cloud {
namespace {

using nlohmann::ordered_json;

void send(httplib::Response& response, int status, const ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%2F" becomes 2 * 16 + 15 = 47, a "/". A "%" without two hex digits after it is copied as it
// stands.
std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = high >= 0 ? hex_value(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool owns_site(const Accounts& accounts, const User& user, const std::string& site_id) {
    for (const auto& site : accounts.sites_of(user.id))
        if (site.is_object() && site.value("id", "") == site_id) return true;
    return false;
}

// Takes one to nine decimal digits, so the value is at most 999999999 and the sum of two such
// values still fits 32 bits. Empty text, signs and spaces give none.
std::optional<std::size_t> offset_of(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

}  // namespace

// Splits before decoding; the other order would cut a segment at an encoded "/". The query is
// dropped.
std::vector<std::string> path_segments(const std::string& target) {
    std::vector<std::string> segments;
    auto path = target.substr(0, target.find('?'));
    std::size_t start = 1;
    // The "<=" lets a trailing "/" yield a last empty segment: "/sites/a/logbook/" gives four
    // segments, "/sites/a/logbook" three.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        segments.push_back(percent_decoded(path.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

std::string new_uuid() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
    // Sets the version digit to 4 and, below, the top two bits of byte 8 to binary 10: 0xff
    // becomes 0x4f and 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 dashes and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// The first seed of an id within a site wins; later ones are skipped. Without its own values, a
// record with id "7" gets page "page-7" and revision "rev-7".
SiteLogbook::SiteLogbook(const nlohmann::json& seed) {
    for (const auto& item : seed.value("siteLogbookRecords", nlohmann::json::array())) {
        if (!item.is_object()) continue;
        auto id = item.value("recordId", "");
        auto& logbook = sites_[item.value("siteId", "")];
        if (logbook.index.contains(id)) continue;
        logbook.index.emplace(id, logbook.records.size());
        logbook.records.push_back({id, item.value("pageId", "page-" + id), item.value("revision", "rev-" + id),
                                   ordered_json{{"id", id}}, item.value("deleted", false)});
    }
}

// A path or method that does not match returns false with the response untouched.
bool SiteLogbook::serve(const httplib::Request& request, httplib::Response& response, const User& user,
                        const Accounts& accounts) {
    auto segments = path_segments(request.target);
    if (segments.size() < 3 || segments.size() > 4 || segments[0] != "sites" || segments[2] != "logbook") return false;
    const auto& site_id = segments[1];
    bool listing = segments.size() == 3;
    if (listing ? request.method != "GET" : request.method != "GET" && request.method != "PUT") return false;
    if (!owns_site(accounts, user, site_id)) {
        send(response, 403, {{"message", "This site belongs to another account."}});
        return true;
    }
    // Held through the handlers below, so no other write can come between the revision check and
    // the change in write().
    std::lock_guard lock(mutex_);
    // Creates an empty logbook on first use, so an owned site without records lists as empty
    // rather than failing.
    auto& logbook = sites_[site_id];
    if (listing) {
        manifest(request, response, logbook);
    } else if (request.method == "PUT") {
        write(request, response, logbook, segments[3]);
    } else if (auto found = logbook.index.find(segments[3]); found != logbook.index.end()) {
        const auto& entry = logbook.records[found->second];
        if (entry.deleted) {
            send(response, 410, {{"message", "This dive was deleted from the site logbook."}});
            return true;
        }
        send(response, 200, {{"recordId", entry.record_id}, {"pageId", entry.page_id}, {"revision", entry.revision},
                             {"record", entry.record}});
    } else {
        send(response, 404, {{"message", "This dive is not in the site logbook."}});
    }
    return true;
}

// Both parameters are required, as an absent one reads as empty text and is refused. With 5
// records, cursor 2 and limit 2 cover positions 2 and 3 and give nextCursor "4"; a cursor past the
// end gives no items and a null nextCursor.
void SiteLogbook::manifest(const httplib::Request& request, httplib::Response& response, const Logbook& logbook) {
    auto offset = offset_of(request.get_param_value("cursor"));
    auto limit = offset_of(request.get_param_value("limit"));
    if (!offset || !limit || *limit == 0 || *limit > max_manifest_page) {
        send(response, 400, {{"message", "Invalid logbook page."}});
        return;
    }
    auto items = ordered_json::array();
    std::size_t end = std::min(logbook.records.size(), *offset + *limit);
    for (std::size_t i = *offset; i < end; ++i) {
        const auto& entry = logbook.records[i];
        // A deleted record still uses up its place in the page, so a page can be short or even
        // empty while nextCursor is set. Only a null nextCursor marks the end.
        if (entry.deleted) continue;
        items.push_back({{"recordId", entry.record_id}, {"pageId", entry.page_id}, {"status", "ready"},
                         {"identity", {{"revision", entry.revision}}}});
    }
    ordered_json next = end < logbook.records.size() ? ordered_json(std::to_string(end)) : ordered_json(nullptr);
    send(response, 200, {{"items", std::move(items)}, {"nextCursor", std::move(next)}});
}

// Checks run in order: a body whose record lacks this id is 400, a deleted record 410, a stale
// revision 409. Nothing is stored until all have passed.
void SiteLogbook::write(const httplib::Request& request, httplib::Response& response, Logbook& logbook,
                        const std::string& record_id) {
    auto payload = ordered_json::parse(request.body, nullptr, false);
    // Points into payload, which must outlive it and stay unchanged until the record is copied
    // below.
    const ordered_json* record = payload.is_object() && payload.contains("record") ? &payload["record"] : nullptr;
    if (!record || !record->is_object() || record->value("id", ordered_json()) != ordered_json(record_id)) {
        send(response, 400, {{"message", "The upload's record does not carry this id."}});
        return;
    }
    auto expected = payload.value("expectedRevision", ordered_json());
    auto found = logbook.index.find(record_id);
    if (found != logbook.index.end() && logbook.records[found->second].deleted) {
        send(response, 410, {{"message", "This dive was deleted from the site logbook."}});
        return;
    }
    // Null stands for a record that does not exist yet. A first write therefore passes with
    // expectedRevision null or left out, while leaving it out for an existing record is a
    // conflict.
    auto current = found == logbook.index.end() ? ordered_json() : ordered_json(logbook.records[found->second].revision);
    if (expected != current) {
        send(response, 409, {{"message", "This dive changed on the cloud. Sync again to merge the changes."},
                             {"code", "revision_conflict"},
                             {"revision", current}});
        return;
    }
    if (found == logbook.index.end()) {
        logbook.index.emplace(record_id, logbook.records.size());
        // The page id is made here once and kept by later writes; the empty revision and record
        // are filled in below.
        logbook.records.push_back({record_id, "page-" + new_uuid(), "", {}});
        found = logbook.index.find(record_id);
    }
    auto& entry = logbook.records[found->second];
    entry.revision = new_uuid();
    entry.record = *record;
    send(response, 200, {{"recordId", entry.record_id}, {"pageId", entry.page_id}, {"revision", entry.revision}});
}

// Returns a copy, so the caller can use it after the lock is released. Deleted records are
// returned too, with their flag set.
std::optional<SiteRecord> SiteLogbook::find(const std::string& site_id, const std::string& record_id) {
    std::lock_guard lock(mutex_);
    auto site = sites_.find(site_id);
    if (site == sites_.end()) return std::nullopt;
    auto found = site->second.index.find(record_id);
    if (found == site->second.index.end()) return std::nullopt;
    return site->second.records[found->second];
}

// Only the flag changes; the revision and record stay readable through find(). A second call for
// the same record returns false.
bool SiteLogbook::tombstone(const std::string& site_id, const std::string& record_id) {
    std::lock_guard lock(mutex_);
    auto site = sites_.find(site_id);
    if (site == sites_.end()) return false;
    auto found = site->second.index.find(record_id);
    if (found == site->second.index.end() || site->second.records[found->second].deleted) return false;
    site->second.records[found->second].deleted = true;
    return true;
}

}  // namespace test_cloud
