/*
 * Matches a request against four deletion routes, asks for the signed-in user and checks ownership
 * before a record is touched. Site requests run under one mutex and look records up through find,
 * which hides whether they come from a given store or from the seed; the story side is kept here
 * in both cases. A successful removal marks the record, notes what became of its story for later
 * receipts and appends the id to the site's list, which the listing pages through. Account records
 * take a separate path that leaves their state to AccountLogbooks.
 */
#include "deletions.hpp"

#include <charconv>

namespace test_cloud {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

void send(httplib::Response& response, int status, const ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// The code member is left out when null, so a client sees one only where there is a case to tell
// apart, such as stale_revision and stale_story, which are both 409.
void refuse(httplib::Response& response, int status, const char* message, const char* code = nullptr) {
    ordered_json body = {{"message", message}};
    if (code) body["code"] = code;
    send(response, status, body);
}

// The path's segments as sent, each percent-decoded on its own, so an id holding an encoded
// "/" stays one segment.
std::vector<std::string> segments_of(const std::string& target) {
    // The query is cut off before decoding, so an encoded "?" inside an id does not end the path.
    const std::string path = target.substr(0, target.find('?'));
    std::vector<std::string> parts;
    std::size_t start = 1;
    // The <= lets a trailing "/" yield an empty last segment: "/sites/a/" gives "sites", "a" and
    // "", so it does not match a route by its shorter form.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(httplib::detail::decode_url(path.substr(start, end - start), false));
        start = end + 1;
    }
    return parts;
}

bool has_site(const Accounts& accounts, const User& user, const std::string& site) {
    for (const auto& item : accounts.sites_of(user.id))
        if (item.value("id", "") == site) return true;
    return false;
}

// A member that is a string or null; false when it is anything else.
bool optional_text(const json& body, const char* key, std::optional<std::string>& out) {
    // Absent and null are treated alike: out stays empty, which remove reads as "do not check this
    // version".
    auto found = body.find(key);
    if (found == body.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

}  // namespace

Deletions::Deletions(const json& seed) {
    if (!seed.is_object()) return;
    page_size_ = seed.value("logbookDeletionsPageSize", std::size_t{200});
    // A page size of zero would give empty pages whose cursor never moves on, so it falls back to
    // the default.
    if (page_size_ == 0) page_size_ = 200;
    for (const auto& item : seed.value("siteLogbookRecords", json::array())) {
        if (!item.is_object()) continue;
        Key key{item.value("siteId", ""), item.value("recordId", "")};
        // Missing members are derived from the record id: "7" gives revision "rev-7", page
        // "page-7" and story revision "story-7".
        SiteRecordView record{item.value("revision", "rev-" + key.second), item.value("pageId", "page-" + key.second),
                              item.value("deleted", false)};
        stories_[key] = Story{item.value("storyRevision", "story-" + key.second), item.value("hasStory", false),
                              item.value("deleteStory", false)};
        // Records seeded as deleted join the site's list in seed order, ahead of those removed
        // during the run.
        if (record.deleted) deleted_[key.first].push_back(key.second);
        // The key is moved from here, so this step must stay after the other uses of it.
        stand_in_.emplace(std::move(key), std::move(record));
    }
}

bool Deletions::serve(const httplib::Request& request, httplib::Response& response, Accounts& accounts,
                      AccountLogbooks& logbooks, const std::function<std::optional<User>()>& signed_in) {
    const auto parts = segments_of(request.target);
    const auto& method = request.method;
    // The size test comes first in each condition, so no index runs past the end of parts. The
    // method is part of the match, so a known path with another method is left for other handlers.
    const bool account = parts.size() == 5 && parts[0] == "account" && parts[1] == "logbooks" && parts[3] == "records" &&
                         method == "DELETE";
    const bool preview = parts.size() == 5 && parts[0] == "sites" && parts[2] == "logbook" && parts[4] == "deletion" &&
                         method == "GET";
    const bool deletion = parts.size() == 4 && parts[0] == "sites" && parts[2] == "logbook" && method == "DELETE";
    const bool listing = parts.size() == 3 && parts[0] == "sites" && parts[2] == "logbook-deletions" && method == "GET";
    if (!account && !preview && !deletion && !listing) return false;
    auto user = signed_in();
    // The callback has already written the refusal, so the request counts as answered.
    if (!user) return true;
    if (account) {
        remove_account_record(request, response, logbooks, *user, parts[2], parts[4]);
        return true;
    }
    // A site that is not the user's gets a plain 404, the same status as an unknown record.
    if (!has_site(accounts, *user, parts[1])) {
        refuse(response, 404, "Not found.");
        return true;
    }
    // Held through the whole site request, so that the checks and the change in remove are one
    // step. The store's functions are called under it and must not call back into serve, as the
    // mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (preview) this->preview(response, {parts[1], parts[3]});
    else if (deletion) remove(request, response, {parts[1], parts[3]});
    else list(request, response, parts[1]);
    return true;
}

// Once a store is set the seeded records are no longer consulted, even for a record the store does
// not have.
std::optional<SiteRecordView> Deletions::find(const Key& key) {
    if (site_records_) return site_records_->find(key.first, key.second);
    if (auto seeded = stand_in_.find(key); seeded != stand_in_.end()) return seeded->second;
    return std::nullopt;
}

// Makes an entry without a story the first time an unseeded record is seen. Its revision comes
// from the page id, so page "p1" gives "story-p1". The reference stays good while other entries
// are added, since map nodes do not move.
Deletions::Story& Deletions::story_of(const Key& key, const SiteRecordView& record) {
    auto found = stories_.find(key);
    if (found != stories_.end()) return found->second;
    return stories_[key] = Story{"story-" + record.page_id, false, false};
}

void Deletions::preview(httplib::Response& response, const Key& key) {
    auto record = find(key);
    if (!record) return refuse(response, 404, "Record not found.");
    const Story& story = story_of(key, *record);
    if (record->deleted)
        return send(response, 200,
                    {{"deleted", true}, {"recordId", key.second}, {"pageId", record->page_id},
                     {"deleteStory", story.deleted_with_log}, {"hasStory", story.has_story}});
    send(response, 200,
         {{"pageId", record->page_id}, {"revision", record->revision}, {"storyRevision", story.revision},
          {"hasStory", story.has_story}});
}

void Deletions::remove(const httplib::Request& request, httplib::Response& response, const Key& key) {
    // Parsing without exceptions turns bad JSON into a discarded value, which is not an object and
    // so ends in the 400 below.
    auto body = json::parse(request.body, nullptr, false);
    std::optional<std::string> revision, story_revision;
    if (!body.is_object() || !body.contains("deleteStory") || !body["deleteStory"].is_boolean() ||
        !optional_text(body, "revision", revision) || !optional_text(body, "storyRevision", story_revision))
        return refuse(response, 400, "Invalid deletion.");
    auto record = find(key);
    if (!record) return refuse(response, 404, "Record not found.");
    // Tested before the revisions, so repeating a deletion gets 410 whatever versions it names.
    if (record->deleted) return refuse(response, 410, "This dive was deleted.", "dive_deleted");
    Story& story = story_of(key, *record);
    // A version the diver did not review is refused; a null one deletes whatever is there.
    if (revision && *revision != record->revision) return refuse(response, 409, "The dive changed on the cloud.", "stale_revision");
    // Without a story there is nothing to be stale, so the version sent is ignored.
    if (story_revision && story.has_story && *story_revision != story.revision)
        return refuse(response, 409, "The dive's story changed on the cloud.", "stale_story");
    if (site_records_) {
        // The store has the last word: if it finds no live record, nothing is noted here either.
        if (!site_records_->tombstone(key.first, key.second)) return refuse(response, 410, "This dive was deleted.", "dive_deleted");
    } else {
        stand_in_[key].deleted = true;
    }
    // Asking to delete a story that does not exist is recorded as false, so the later receipt does
    // not claim one was deleted.
    story.deleted_with_log = body["deleteStory"].get<bool>() && story.has_story;
    deleted_[key.first].push_back(key.second);
    send(response, 200, {{"deleted", true}, {"recordId", key.second}, {"pageId", record->page_id}});
}

void Deletions::list(const httplib::Request& request, httplib::Response& response, const std::string& site) {
    std::size_t start = 0;
    if (request.has_param("cursor")) {
        const auto cursor = request.get_param_value("cursor");
        // The whole cursor must be a number that fits: "", "-1", "12x" and an overflowing value
        // each get 400.
        auto [end, error] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), start);
        if (error != std::errc() || end != cursor.data() + cursor.size()) return refuse(response, 400, "Invalid cursor.");
    }
    // The cursor is an index into a list that only grows at its end, so deletions made between two
    // requests do not shift earlier pages. With 450 ids and pages of 200, the cursors are "200",
    // "400" and then null; a start past the end gives an empty page and null.
    const auto& ids = deleted_[site];
    ordered_json items = ordered_json::array();
    std::size_t at = start;
    for (; at < ids.size() && at < start + page_size_; ++at) items.push_back({{"recordId", ids[at]}});
    send(response, 200, {{"items", std::move(items)}, {"nextCursor", at < ids.size() ? ordered_json(std::to_string(at)) : nullptr}});
}

void Deletions::remove_account_record(const httplib::Request& request, httplib::Response& response, AccountLogbooks& logbooks,
                                      const User& user, const std::string& logbook, const std::string& record) {
    // Ownership is settled before the body is read, so another user's logbook gives 404 whatever
    // was sent.
    if (!logbooks.owns(user.id, logbook)) return refuse(response, 404, "Logbook not found.");
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("expectedRevision") || !body["expectedRevision"].is_string())
        return refuse(response, 400, "Invalid deletion.");
    // The revision check and the deletion happen inside AccountLogbooks, and this path does not
    // take mutex_.
    switch (logbooks.delete_account_record(logbook, record, body["expectedRevision"].get<std::string>())) {
        case RecordDelete::deleted: return send(response, 200, {{"recordId", record}, {"status", "deleted"}});
        case RecordDelete::stale: return refuse(response, 409, "The record changed on the cloud.", "stale_revision");
        case RecordDelete::gone: return refuse(response, 410, "This dive was deleted.", "dive_deleted");
        case RecordDelete::missing: return refuse(response, 404, "Record not found.");
    }
}

}  // namespace test_cloud
