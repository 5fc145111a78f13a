/*
 * Answers the test cloud's HTTP routes for account logbooks, their records and the sites' pages
 * from in-memory maps filled by a seed. A request is first matched by claims, then serve splits
 * the path again, picks a private handler by segment count and returns a status with a JSON body.
 * Saves and record writes compare the caller's expected revision with the stored one. Each change
 * to a record also replaces its logbook's generation, which ends page scans begun under the old
 * one. The private handlers run under the lock serve takes, while the public record methods take
 * it themselves.
 */
#include "account_logbooks.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

#include <openssl/rand.h>

namespace test_cloud {
namespace {

using nlohmann::ordered_json;

constexpr std::size_t page_limit = 200;

// Random version 4 UUID in lower case. Byte 6 keeps its low four bits under the version digit 4
// and byte 8 its low six under the variant bits, so a random 0xff in byte 6 becomes 0x4f. The
// hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping that is_uuid checks.
std::string new_uuid() {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Checks the shape only: 36 characters, hyphens at the four fixed places, hex digits of either
// case elsewhere. The version and variant digits are not looked at, so an id need not come from
// new_uuid.
bool is_uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Splits after the leading slash and keeps empty segments: "/account/logbooks" gives two parts,
// "/sites/" gives "sites" and "". The loop runs while start equals the size, which is what yields
// that last empty part; an empty path gives none.
std::vector<std::string> segments_of(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Unicode scalar values of valid UTF-8 (a parsed JSON string is valid).
std::size_t scalars(const std::string& text) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte letter such as é
    // counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

RouteReply refused(int status, const char* message, const char* code = nullptr) {
    ordered_json body = {{"message", message}};
    if (code) body["code"] = code;
    return {status, std::move(body)};
}

// The logbook as the list and the save replies show it. The owner's id is left out, and a missing
// legacy site is written as null rather than dropped.
ordered_json entry_of(const AccountLogbook& logbook) {
    ordered_json entry = {
        {"id", logbook.id},
        {"name", logbook.name},
        {"origin", logbook.origin},
        {"legacySiteId", logbook.legacy_site_id ? ordered_json(*logbook.legacy_site_id) : ordered_json(nullptr)},
        {"isDefault", logbook.is_default},
        {"revision", logbook.revision}};
    // Assigning to a key already present replaces its value in place, so a seeded non-text name
    // appears where the text name would, with the member order unchanged.
    for (const auto& [key, value] : logbook.listed_as.items()) entry[key] = value;
    return entry;
}

// Searches only the sites listed for this user, so another user's site and an unknown one both
// come back as none and get the same 404.
std::optional<ordered_json> site_of(const Accounts& accounts, const User& user, const std::string& site_id) {
    for (const auto& site : accounts.sites_of(user.id))
        if (site.value("id", "") == site_id) return site;
    return std::nullopt;
}

}  // namespace

// A mutex cannot be moved, so the new object starts with its own fresh one. The source is read
// without locking: move the state only before request threads share it.
AccountLogbooks::AccountLogbooks(AccountLogbooks&& other) noexcept
    : logbooks_(std::move(other.logbooks_)),
      records_(std::move(other.records_)),
      generations_(std::move(other.generations_)),
      site_libraries_(std::move(other.site_libraries_)) {}

std::optional<AccountLogbooks> AccountLogbooks::from_seed(const std::string& file, std::string& error) {
    std::ifstream in(file);
    // Parsing without exceptions gives a discarded value for a missing file or bad JSON; that is
    // not an object, so both end in the same error below.
    auto seed = ordered_json::parse(in, nullptr, false);
    if (!seed.is_object()) {
        error = "the seed is not a JSON object";
        return std::nullopt;
    }
    AccountLogbooks state;
    for (const auto& item : seed.value("accountLogbooks", ordered_json::array())) {
        if (!item.is_object()) continue;
        // A member that is absent or not text falls back, so a damaged entry is still loaded
        // instead of failing the whole seed.
        auto text = [&](const char* key, std::string fallback) {
            auto found = item.find(key);
            return found != item.end() && found->is_string() ? found->get<std::string>() : fallback;
        };
        AccountLogbook logbook{text("userId", ""), text("id", ""), text("name", ""), text("origin", "account"),
                               std::nullopt, text("revision", new_uuid()), item.value("isDefault", false)};
        // Keeps the raw value of a non-text name or origin for listing only. With a seeded origin
        // of 7, the list shows 7 while the stored origin stays "account", and readiness goes by
        // the stored one.
        for (const char* key : {"name", "origin"})
            if (auto found = item.find(key); found != item.end() && !found->is_string()) logbook.listed_as[key] = *found;
        if (auto site = item.find("legacySiteId"); site != item.end() && site->is_string())
            logbook.legacy_site_id = site->get<std::string>();
        state.logbooks_.push_back(std::move(logbook));
    }
    if (auto libraries = seed.find("siteLibraries"); libraries != seed.end() && libraries->is_object())
        for (const auto& [site, items] : libraries->items()) state.site_libraries_[site] = items;
    return state;
}

// Decides by method and segment count alone, without looking up ids. Its accepted shapes are what
// let serve index the parts unchecked, so a route added here needs a matching branch there.
bool AccountLogbooks::claims(const httplib::Request& request) {
    auto parts = segments_of(request.path);
    const auto& method = request.method;
    if (parts.size() >= 2 && parts[0] == "account" && parts[1] == "logbooks") {
        if (parts.size() == 2) return method == "GET";
        if (parts.size() == 3) return method == "PUT";
        if (parts.size() == 4) return method == "GET" && (parts[3] == "readiness" || parts[3] == "records");
        return parts.size() == 5 && parts[3] == "records" && (method == "GET" || method == "PUT");
    }
    if (parts.size() >= 2 && parts[0] == "sites" && method == "GET")
        return parts.size() == 2 || (parts.size() == 3 && parts[2] == "library");
    return false;
}

// Call only for a request that claims accepted; the segments are indexed here without another size
// check.
RouteReply AccountLogbooks::serve(const User& user, const Accounts& accounts, const httplib::Request& request) {
    auto parts = segments_of(request.path);
    if (parts[0] == "sites") {
        // The site is looked up through Accounts before this state's lock is taken; the lock is
        // needed only for the library map.
        auto site = site_of(accounts, user, parts[1]);
        if (!site) return refused(404, "Not found.");
        if (parts.size() == 3) {
            std::lock_guard lock(mutex_);
            auto found = site_libraries_.find(parts[1]);
            return {200, {{"items", found == site_libraries_.end() ? ordered_json::array() : found->second}}};
        }
        auto answer = *site;
        answer["site_origin"] = "https://" + parts[1] + ".sites.quorvel.test";
        return {200, {{"site", std::move(answer)}}};
    }
    // Held until the handler has built its reply, so pointers from owned and references into the
    // maps stay valid throughout. The mutex is not recursive: a handler that called logbook_of,
    // record or another public locking method would deadlock.
    std::lock_guard lock(mutex_);
    if (parts.size() == 2) return list(user);
    if (parts.size() == 3) return save(user, parts[2], request.body);
    // Readiness can be tested before the four-segment case because claims lets five segments
    // through only when the fourth is "records".
    if (parts[3] == "readiness") return readiness(user, parts[2]);
    if (parts.size() == 4) return page(user, parts[2], request);
    if (request.method == "GET") return read_record(user, parts[2], parts[4]);
    return write_record(user, parts[2], parts[4], request.body);
}

// Needs the lock held. The pointer goes into the vector, so adding a logbook can invalidate it.
// Null covers both an unknown id and another user's logbook, which callers answer alike with 404.
AccountLogbook* AccountLogbooks::owned(const User& user, const std::string& id) {
    for (auto& logbook : logbooks_)
        if (logbook.id == id && logbook.user_id == user.id) return &logbook;
    return nullptr;
}

// Makes a generation the first time a logbook is paged and returns the same one until a record
// changes. Needs the lock held.
std::string& AccountLogbooks::generation_of(const std::string& logbook_id) {
    auto& generation = generations_[logbook_id];
    if (generation.empty()) generation = new_uuid();
    return generation;
}

RouteReply AccountLogbooks::list(const User& user) {
    auto items = ordered_json::array();
    for (const auto& logbook : logbooks_)
        if (logbook.user_id == user.id) items.push_back(entry_of(logbook));
    return {200, {{"logbooks", std::move(items)}}};
}

RouteReply AccountLogbooks::readiness(const User& user, const std::string& id) {
    const auto* logbook = owned(user, id);
    if (!logbook) return refused(404, "Logbook not found.");
    std::size_t live = 0;
    // Tombstones are not counted: three stored records of which one is deleted give 2. The index
    // operator adds an empty record map for a logbook that has none yet, giving 0.
    for (const auto& [record_id, stored] : records_[id]) live += stored.deleted ? 0 : 1;
    return {200, {{"logbookId", id}, {"ready", logbook->origin == "account"}, {"records", live}}};
}

// Creating and renaming: a new logbook needs no revision; a known one needs its current
// revision, except that the same name again with none answers it as it is, so a
// connection repeated after a failure on the computer goes through.
RouteReply AccountLogbooks::save(const User& user, const std::string& id, const std::string& text) {
    auto body = ordered_json::parse(text, nullptr, false);
    // The expectedRevision member must be present even when it is null; leaving it out is a 400.
    // The object test comes first because text that failed to parse has no members to ask for.
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("expectedRevision") ||
        !(body["expectedRevision"].is_null() || body["expectedRevision"].is_string()) || !is_uuid(id))
        return refused(400, "Invalid logbook.");
    auto name = body["name"].get<std::string>();
    // The limit counts code points, not bytes, so 200 two-byte letters pass and 201 are refused.
    if (name.empty() || scalars(name) > 200) return refused(400, "Invalid logbook name.");
    std::optional<std::string> expected;
    if (body["expectedRevision"].is_string()) expected = body["expectedRevision"].get<std::string>();
    // Ids are unique across users, since records and generations are keyed by logbook id alone; a
    // second owner of the same id would share the first one's records.
    for (const auto& other : logbooks_)
        if (other.id == id && other.user_id != user.id) return refused(404, "Logbook not found.");
    auto* logbook = owned(user, id);
    if (!logbook) {
        // A revision for a logbook that does not exist cannot match anything, so it is a conflict
        // rather than a creation.
        if (expected) return refused(409, "This logbook changed. Reload your logbooks.", "revision_conflict");
        // Worked out before the new logbook is added, which would otherwise count as one of the
        // user's own. Only a user's first logbook is made the default.
        bool first = std::none_of(logbooks_.begin(), logbooks_.end(),
                                  [&](const AccountLogbook& other) { return other.user_id == user.id; });
        logbooks_.push_back(AccountLogbook{user.id, id, name, "account", std::nullopt, new_uuid(), first});
        return {201, {{"logbook", entry_of(logbooks_.back())}}};
    }
    if (!expected && logbook->name == name) return {200, {{"logbook", entry_of(*logbook)}}};
    // An empty optional never equals a string, so a null revision with a different name is refused
    // here too. With the right revision, even an unchanged name gets a new revision below.
    if (expected != logbook->revision)
        return refused(409, "This logbook changed. Reload your logbooks.", "revision_conflict");
    logbook->name = name;
    logbook->revision = new_uuid();
    return {200, {{"logbook", entry_of(*logbook)}}};
}

// One page of a scan in record id order, tombstones included. A client passes back the generation
// and nextCursor of the last page; a record change in between turns the next call into a 409.
RouteReply AccountLogbooks::page(const User& user, const std::string& id, const httplib::Request& request) {
    if (!owned(user, id)) return refused(404, "Logbook not found.");
    auto& generation = generation_of(id);
    if (request.has_param("generation") && request.get_param_value("generation") != generation)
        return refused(409, "The record list changed. Start the scan again.", "scan_changed");
    std::size_t limit = page_limit;
    if (request.has_param("limit")) {
        auto text = request.get_param_value("limit");
        // At most four digits keeps std::stoul from overflowing, and the digit test keeps it from
        // throwing. "0" and "12345" are refused, while "5000" is accepted and lowered to 200.
        if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) || std::stoul(text) == 0)
            return refused(400, "Invalid page limit.");
        limit = std::min<std::size_t>(std::stoul(text), page_limit);
    }
    const auto& records = records_[id];
    auto from = records.begin();
    // Starts strictly after the cursor, which therefore need not name a stored record. With
    // records a, b, c and limit 2, the first page ends with cursor b and the second holds only c.
    if (request.has_param("cursor")) from = records.upper_bound(request.get_param_value("cursor"));
    auto items = ordered_json::array();
    ordered_json next = nullptr;
    for (auto at = from; at != records.end(); ++at) {
        // Tested before adding, so a cursor is set only when another record remains: exactly two
        // records at limit 2 give null. The limit is at least 1, so items.back() has an element.
        if (items.size() == limit) {
            next = items.back()["recordId"];
            break;
        }
        items.push_back({{"recordId", at->first},
                         {"revision", at->second.revision},
                         {"status", at->second.deleted ? "deleted" : "ready"}});
    }
    return {200, {{"logbookId", id}, {"generation", generation}, {"items", std::move(items)}, {"nextCursor", next}}};
}

// Separates an id never stored (404) from a tombstone (410), so a client can tell a deletion from
// an unknown record.
RouteReply AccountLogbooks::read_record(const User& user, const std::string& id, const std::string& record_id) {
    if (!owned(user, id)) return refused(404, "Logbook not found.");
    auto& records = records_[id];
    auto found = records.find(record_id);
    if (found == records.end()) return refused(404, "Record not found.");
    if (found->second.deleted) return refused(410, "This dive was deleted.", "dive_deleted");
    return {200, found->second.document};
}

// Creates or replaces a record whole. The id inside the record must equal the one in the path, or
// the stored document would disagree with its key.
RouteReply AccountLogbooks::write_record(const User& user, const std::string& id, const std::string& record_id,
                                         const std::string& text) {
    if (!owned(user, id)) return refused(404, "Logbook not found.");
    auto payload = ordered_json::parse(text, nullptr, false);
    if (!payload.is_object() || !payload.contains("record") || !payload["record"].is_object() ||
        payload["record"].value("id", "") != record_id)
        return refused(400, "Invalid dive record.");
    // Unlike in save, a missing expectedRevision counts as null here.
    ordered_json expected = payload.value("expectedRevision", ordered_json(nullptr));
    auto& records = records_[id];
    auto found = records.find(record_id);
    // Comes before the revision check, so a tombstone answers 410 even to a writer holding its
    // last revision, and a write cannot revive it.
    if (found != records.end() && found->second.deleted) return refused(410, "This dive was deleted.", "dive_deleted");
    // Null stands for no record, so one comparison covers every case: null against none creates,
    // an equal revision replaces, and null against an existing record or a revision against none
    // is a conflict.
    ordered_json current = found == records.end() ? ordered_json(nullptr) : ordered_json(found->second.revision);
    if (expected != current) return refused(409, "This dive changed in your account.", "revision_conflict");
    AccountRecord stored;
    stored.revision = new_uuid();
    // The revision is kept in the document as well as beside it, so a read can return the document
    // as it stands. A sidecar or profiles left out becomes null; the earlier value is not carried
    // over.
    stored.document = {{"schemaVersion", 1},
                       {"logbookId", id},
                       {"recordId", record_id},
                       {"revision", stored.revision},
                       {"record", payload["record"]},
                       {"sidecar", payload.value("sidecar", ordered_json(nullptr))},
                       {"profiles", payload.value("profiles", ordered_json(nullptr))}};
    records[record_id] = stored;
    // Pages asked for with the earlier generation now get "scan_changed".
    generations_[id] = new_uuid();
    return {200, {{"logbookId", id}, {"recordId", record_id}, {"revision", stored.revision}}};
}

// Returns a copy, since the lock is released on return and a pointer could then be invalidated by
// another request.
std::optional<AccountLogbook> AccountLogbooks::logbook_of(const std::string& user_id, const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& logbook : logbooks_)
        if (logbook.id == id && logbook.user_id == user_id) return logbook;
    return std::nullopt;
}

// Tombstones are returned too, so a caller must look at the deleted flag.
std::optional<AccountRecord> AccountLogbooks::record(const std::string& logbook_id, const std::string& record_id) {
    std::lock_guard lock(mutex_);
    auto& records = records_[logbook_id];
    auto found = records.find(record_id);
    if (found == records.end()) return std::nullopt;
    return found->second;
}

// Tests for absence, then a tombstone, then the revision, so deleting twice reports gone whatever
// revision is given. Ownership is not checked here; owns answers that.
RecordDelete AccountLogbooks::delete_account_record(const std::string& logbook_id, const std::string& record_id,
                                                    const std::string& expected_revision) {
    std::lock_guard lock(mutex_);
    auto& records = records_[logbook_id];
    auto found = records.find(record_id);
    if (found == records.end()) return RecordDelete::missing;
    if (found->second.deleted) return RecordDelete::gone;
    if (found->second.revision != expected_revision) return RecordDelete::stale;
    // Only the flag changes: document and revision stay, and the entry remains so that pages can
    // list it as deleted.
    found->second.deleted = true;
    generations_[logbook_id] = new_uuid();
    return RecordDelete::deleted;
}

// Overwrites without comparing revisions or checking that the logbook exists. The record's own
// revision and document are stored as given.
void AccountLogbooks::set_record(const std::string& logbook_id, const std::string& record_id, AccountRecord record) {
    std::lock_guard lock(mutex_);
    records_[logbook_id][record_id] = std::move(record);
    generations_[logbook_id] = new_uuid();
}

}  // namespace test_cloud
