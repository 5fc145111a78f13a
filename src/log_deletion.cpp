// The dive log deletion review and the removal. The token is a digest of the stored texts
// themselves (the record, the draft, every linked story copy and the remote link), so that
// any byte changed between the review and the removal is noticed, even one that parses the
// same.
#include "log_deletion.hpp"

#include <optional>
#include <vector>

#include "logbooks/logbooks.hpp"
#include "support/sha256.hpp"
#include "sync_storage.hpp"
#include "working_copies.hpp"

namespace log_deletion {
namespace {

using support::Json;
using support::Result;

// Gathers what is stored about one dive through read_review, which both entry points share, and
// then either describes it or removes it. log_deletion_review turns the gathered Reviewed into
// JSON, while remove_log compares its token with the caller's and tests the caller's choices
// against it before any write. The removal then runs in one write transaction in a fixed order:
// settle_copies handles the linked stories, preserve_draft rescues a draft no copy holds, and
// delete_rows clears the dive last. The draft must be read before its row goes, so the last two
// steps cannot be swapped.
constexpr const char* copies_sql =
    "SELECT data FROM working_copies WHERE kind='story' AND (origin_key=?1 OR id=?2) ORDER BY site_id,id";
// The origin key is written as NULL, so a story inserted with this statement starts without a link
// to a dive.
constexpr const char* insert_copy_sql = "INSERT INTO working_copies(site_id,kind,id,origin_key,data) VALUES(?1,'story',?2,NULL,?3)";
constexpr const char* delete_copy_sql = "DELETE FROM working_copies WHERE site_id=?1 AND kind='story' AND id=?2";

// The text of column 0 of the first row, or none.
template <class... Values>
Result<std::optional<std::string>> optional_text(support::Database& db, std::string_view sql, const Values&... values) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->rebind(values...); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // A missing row and a NULL column both come back as none, so callers cannot tell them apart;
    // an empty text is still a value.
    if (!*row || statement->is_null(0)) return std::nullopt;
    return std::optional<std::string>(std::string(statement->text(0)));
}

// Collects column 0 of each row in the order the SQL gives. No rows is an empty vector and not an
// error.
template <class... Values>
Result<std::vector<std::string>> texts(support::Database& db, std::string_view sql, const Values&... values) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->rebind(values...); !bound) return std::unexpected(bound.error());
    std::vector<std::string> rows;
    auto read = statement->each_row([&]() -> Result<> {
        rows.emplace_back(statement->text(0));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

// What the review read, for the token and for the removal that follows it.
struct Reviewed {
    std::string record_text;
    std::optional<std::string> draft;
    std::vector<std::string> copies;  // the active library's, then the publishing library's
    std::optional<std::string> remote_id;
    // Taken from the record's sync object, and empty when the record names no page.
    std::string page_id;
    std::string origin_key;
    // Kept as the JSON value found in the record, whatever its type, and null when there is none.
    Json site_id;
    // True when the second connection also holds a copy of this dive's story, which makes
    // deletable refuse.
    bool in_publishing_library = false;
    bool synced = false;
};

// The parts are put in a JSON array, so the borders between them are part of the digest and text
// cannot slide from one part to the next unnoticed. A dive with no draft, copies or link hashes as
// [record,null,[],null]; an empty draft would give "" in place of the first null and so another
// token. The order of the copies counts too.
std::string token_of(const Reviewed& reviewed) {
    Json copies = Json::array();
    for (const auto& copy : reviewed.copies) copies.push_back(copy);
    const Json parts = Json::array({reviewed.record_text, reviewed.draft ? Json(*reviewed.draft) : Json(nullptr), copies,
                                    reviewed.remote_id ? Json(*reviewed.remote_id) : Json(nullptr)});
    return support::sha256_hex(support::dump(parts));
}

// A linked copy may go with the dive unless it is a separate cloud story: one with a base
// revision that is not the dive's own page.
bool deletable(const Reviewed& reviewed) {
    // The removal writes through library.connection() alone, so it could not delete a copy held by
    // the publishing library.
    if (reviewed.in_publishing_library) return false;
    for (const auto& text : reviewed.copies) {
        auto copy = working_copies::parse_working_copy(text);
        // A copy that does not parse counts as separate, because its base revision cannot be
        // known. With page "p1", a copy "p1" with a base revision passes, as does a copy "x"
        // without one, but "x" with a base revision blocks the deletion.
        if (!copy || (copy->base_revision && copy->id != reviewed.page_id)) return false;
    }
    return true;
}

// Any failure ends the read, so a caller never gets a half-filled Reviewed. An unknown dive fails
// with no_rows, and a record that does not parse fails as well, since the page and site come from
// it.
Result<Reviewed> read_review(library::Library& library, std::int64_t revision, std::string_view dive_id) {
    auto tx = library.begin_checked_read(revision);
    if (!tx) return std::unexpected(tx.error());
    auto& db = library.connection();
    Reviewed reviewed;
    auto record_text = optional_text(db, "SELECT record FROM dives WHERE id=?1", dive_id);
    if (!record_text) return std::unexpected(record_text.error());
    if (!*record_text) return support::fail(support::no_rows);
    reviewed.record_text = std::move(**record_text);
    auto record = support::parse_json(reviewed.record_text);
    if (!record) return std::unexpected(record.error());
    auto draft = optional_text(db, "SELECT source FROM drafts WHERE dive_id=?1", dive_id);
    if (!draft) return std::unexpected(draft.error());
    reviewed.draft = std::move(*draft);

    const Json* sync = record->is_object() && record->contains("sync") ? &(*record)["sync"] : nullptr;
    // Each level is tested before it is read, as a record may have no sync object or a page id
    // that is not a string; the page id then stays empty.
    if (sync && sync->is_object() && sync->contains("pageId") && (*sync)["pageId"].is_string())
        reviewed.page_id = (*sync)["pageId"].get<std::string>();
    reviewed.site_id = sync && sync->is_object() && sync->contains("siteId") ? (*sync)["siteId"] : Json(nullptr);

    auto origin = logbooks::story_origin(db, "Editor", dive_id);
    if (!origin) return std::unexpected(origin.error());
    reviewed.origin_key = std::move(*origin);
    // A copy is linked either by its origin key or by being the dive's page, so one whose origin
    // key is missing is still found by its id.
    auto copies = texts(db, copies_sql, reviewed.origin_key, reviewed.page_id);
    if (!copies) return std::unexpected(copies.error());
    reviewed.copies = std::move(*copies);
    auto remote = optional_text(db, "SELECT remote_id FROM sync_links WHERE local_id=?1", dive_id);
    if (!remote) return std::unexpected(remote.error());
    reviewed.remote_id = std::move(*remote);

    auto context = logbooks::context(db);
    if (!context) return std::unexpected(context.error());
    const bool account = *context && (*context)->origin == "account";
    if (account && library.second_connection()) {
        // For an account logbook "L1" and dive "d7" the key is "logbook:L1:Editor:d7". The page id
        // is not tried in this library.
        const std::string key = "logbook:" + (*context)->id + ":Editor:" + std::string(dive_id);
        auto published = texts(*library.second_connection(),
                               "SELECT data FROM working_copies WHERE kind='story' AND origin_key=?1 ORDER BY site_id,id", key);
        if (!published) return std::unexpected(published.error());
        reviewed.in_publishing_library = !published->empty();
        // Added after the active library's copies, each group sorted by site and id, so the same
        // stored texts give the same token on the next read.
        for (auto& text : *published) reviewed.copies.push_back(std::move(text));
    }
    auto checkpoints = logbooks::checkpoints(db);
    if (!checkpoints) return std::unexpected(checkpoints.error());
    bool checkpointed = false;
    for (const auto& checkpoint : *checkpoints) checkpointed = checkpointed || checkpoint.record_id == dive_id;
    // One sign is enough: a remote link, a sync object in the record or a checkpoint naming this
    // dive.
    reviewed.synced = reviewed.remote_id.has_value() || (sync && sync->is_object()) || checkpointed;
    // Outside an account logbook a synced dive needs both its remote id and its page id. A dive
    // known only from a checkpoint, for example, has neither and is refused here, before a token
    // is made.
    if (!account && reviewed.synced && (!reviewed.remote_id || reviewed.page_id.empty())) return support::fail(incomplete_link);
    if (auto done = tx->commit(); !done) return std::unexpected(done.error());
    return reviewed;
}

Json review_json(const Reviewed& reviewed) {
    Json review = Json::object();
    review["canDeleteStories"] = deletable(reviewed);
    // Copies from the publishing library count here too. In the same object an absent page is an
    // empty string, while an absent remote id is null.
    review["hasLocalStory"] = reviewed.draft.has_value() || !reviewed.copies.empty();
    review["localToken"] = token_of(reviewed);
    review["pageId"] = reviewed.page_id;
    review["remoteId"] = reviewed.remote_id ? Json(*reviewed.remote_id) : Json(nullptr);
    review["siteId"] = reviewed.site_id;
    review["synced"] = reviewed.synced;
    return review;
}

// A copy unchanged since it came from the cloud: it has a base revision and its data is its
// base. The one definition both the copies and the draft are judged by, so a draft is
// neither lost nor written twice.
bool unchanged(const working_copies::WorkingCopy& copy) {
    // A copy with a base revision but no base data counts as changed, so its text is kept when in
    // doubt.
    return copy.base_revision && copy.base_data && *copy.base_data == copy.data;
}

// The unchanged page of the cloud story that is gone: nothing of the diver's own is in it.
bool unchanged_cloud_copy(const working_copies::WorkingCopy& copy, const Removal& removal, std::string_view page_id) {
    // settle_copies deletes such a copy and writes nothing in its place, so a draft with the same
    // data is not held by it and still has to be preserved.
    return removal.cloud_story_deleted && copy.id == page_id && unchanged(copy);
}

Result<> run(support::Database& db, std::string_view sql, const auto&... values) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(values...);
}

// Each linked copy of the active library: deleted, re-identified as a stand-alone story,
// or kept without its link to the dive.
Result<> settle_copies(support::Database& db, const std::vector<working_copies::WorkingCopy>& copies,
                       const Removal& removal, std::string_view page_id) {
    // The vector is left as it was read: changes are made on a duplicate of each copy, because
    // preserve_draft compares the draft with the same list afterwards.
    for (const auto& copy : copies) {
        if (removal.cloud_story_deleted && copy.id == page_id) {
            if (auto deleted = run(db, delete_copy_sql, copy.site_id, copy.id); !deleted) return deleted;
            if (unchanged(copy)) continue;
            // The diver's edits live on under a new id, since the old one named the page that is
            // gone. Base, publication and recovery details are cleared with it, so the story reads
            // as one that was never in the cloud.
            auto standalone = copy;
            standalone.id = derived_story_id(copy.site_id, copy.id);
            standalone.origin_key.reset();
            standalone.base_data.reset();
            standalone.base_revision.reset();
            standalone.published_at.reset();
            standalone.recovery.reset();
            standalone.revision += 1;
            auto text = support::dump(working_copies::to_json(standalone));
            if (auto inserted = run(db, insert_copy_sql, copy.site_id, standalone.id, text); !inserted) return inserted;
        } else if (removal.delete_story) {
            // deletable judged the copies of the review; this repeats the rule on the rows read
            // inside the write transaction, before each one is deleted.
            if (copy.base_revision && copy.id != page_id) return support::fail(separate_cloud_story);
            if (auto deleted = run(db, delete_copy_sql, copy.site_id, copy.id); !deleted) return deleted;
        } else {
            auto kept = copy;
            // The link stands both in the column and in the copy's own fields, so the update below
            // sets the two together.
            kept.origin_key.reset();
            kept.revision += 1;
            auto text = support::dump(working_copies::to_json(kept));
            auto updated = run(db, "UPDATE working_copies SET origin_key=NULL,data=?1 WHERE site_id=?2 AND kind='story' AND id=?3",
                               text, copy.site_id, copy.id);
            if (!updated) return updated;
        }
    }
    return {};
}

// An unpublished draft that no copy holds becomes a new stand-alone story under the id the
// front end chose, so the diver's words outlive the dive.
Result<> preserve_draft(support::Database& db, std::string_view dive_id, const std::vector<working_copies::WorkingCopy>& copies,
                        const Removal& removal, std::string_view page_id, std::string_view site) {
    auto draft_text = optional_text(db, "SELECT source FROM drafts WHERE dive_id=?1", dive_id);
    if (!draft_text) return std::unexpected(draft_text.error());
    // With delete_story set the draft goes with the dive, and without a draft there is nothing to
    // save.
    if (removal.delete_story || !*draft_text) return {};
    auto draft = support::parse_json(**draft_text);
    if (!draft) return std::unexpected(draft.error());
    for (const auto& copy : copies) {
        // The comparison is between parsed values, so spacing does not matter here as it does for
        // the token. One surviving copy with the same data is enough to skip the new story.
        if (copy.data == *draft && !unchanged_cloud_copy(copy, removal, page_id)) return {};
    }
    auto saved_at = optional_text(db, "SELECT updated_at FROM drafts WHERE dive_id=?1", dive_id);
    if (!saved_at) return std::unexpected(saved_at.error());
    working_copies::WorkingCopy preserved;
    preserved.kind = working_copies::ContentKind::story;
    preserved.id = std::string(removal.preserved_story_id);
    preserved.site_id = std::string(site);
    preserved.data = std::move(*draft);
    preserved.revision = 1;
    // With other copies present, the new story records the first of them and the time the draft
    // was saved, or an empty time if none is stored.
    if (!copies.empty())
        preserved.recovery = working_copies::RecoveryCopy{copies.front().id, working_copies::RecoverySource::local, saved_at->value_or("")};
    return run(db, insert_copy_sql, preserved.site_id, preserved.id, support::dump(working_copies::to_json(preserved)));
}

// The tables that reference dives(id) without cascading go first; the dive's media and
// imported gear links go with it through their cascades.
Result<> delete_rows(support::Database& db, std::string_view dive_id) {
    for (const char* table : {"drafts", "trip_dives", "gear_dives", "sightings"}) {
        // A table name cannot be a bound parameter, so it is joined into the SQL from the fixed
        // list above; the dive id is bound.
        if (auto deleted = run(db, std::string("DELETE FROM ") + table + " WHERE dive_id=?1", dive_id); !deleted) return deleted;
    }
    if (auto deleted = run(db, "DELETE FROM sync_links WHERE local_id=?1", dive_id); !deleted) return deleted;
    return run(db, "DELETE FROM dives WHERE id=?1", dive_id);
}

}  // namespace

// remove_log applies this to each removal that gets that far, even one that ends up preserving no
// draft. The 36 bytes are 32 digits and four hyphens.
bool valid_preserved_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

// Opens no transaction and checks no revision, unlike the review. A record that does not parse is
// an error and not none.
Result<std::optional<Json>> dive_record(library::Library& library, std::string_view dive_id) {
    auto text = optional_text(library.connection(), "SELECT record FROM dives WHERE id=?1", dive_id);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<Json>();
    auto record = support::parse_json(**text);
    if (!record) return std::unexpected(record.error());
    return std::optional<Json>(std::move(*record));
}

// The same site and id give the same result each time. The groups are digest positions 0-7, 8-11,
// 12-15, 16-19 and 20-31.
std::string derived_story_id(std::string_view site_id, std::string_view id) {
    const std::string digest = support::sha256_hex("deleted-story:" + std::string(site_id) + ":" + std::string(id));
    return digest.substr(0, 8) + "-" + digest.substr(8, 4) + "-" + digest.substr(12, 4) + "-" + digest.substr(16, 4) + "-" +
           digest.substr(20, 12);
}

Result<Json> log_deletion_review(library::Library& library, std::int64_t revision, std::string_view dive_id) {
    auto reviewed = read_review(library, revision, dive_id);
    if (!reviewed) return std::unexpected(reviewed.error());
    return review_json(*reviewed);
}

// The token is compared first, so the later refusals speak about the state the diver saw. All of
// them come before the write transaction opens, and the only commit is the last line, so a failing
// step leaves the work uncommitted.
Result<library::Snapshot> remove_log(library::Library& library, std::int64_t revision, std::string_view dive_id,
                                     const Removal& removal) {
    auto reviewed = read_review(library, revision, dive_id);
    if (!reviewed) return std::unexpected(reviewed.error());
    if (token_of(*reviewed) != removal.token) return support::fail(changed);
    if (removal.delete_story && !deletable(*reviewed)) return support::fail(separate_story);
    if (reviewed->synced && !removal.cloud_deleted) return support::fail(synced_first);
    if (!valid_preserved_id(removal.preserved_story_id)) return support::fail(invalid_preserved_id);
    auto& db = library.connection();
    auto binding = sync_storage::sync_binding(db);
    if (!binding) return std::unexpected(binding.error());
    // Names the site of a preserved draft; a library with no sync binding uses "local".
    const std::string site = *binding ? (*binding)->site_id : "local";

    auto tx = library.begin_write(revision);
    if (!tx) return std::unexpected(tx.error());
    // Read again instead of using the reviewed copies, because those may include the publishing
    // library's, which this connection must not settle.
    auto texts_read = texts(db, "SELECT data FROM working_copies WHERE kind='story' AND (origin_key=?1 OR id=?2)",
                            reviewed->origin_key, reviewed->page_id);
    if (!texts_read) return std::unexpected(texts_read.error());
    std::vector<working_copies::WorkingCopy> copies;
    for (const auto& text : *texts_read) {
        auto copy = working_copies::parse_working_copy(text);
        if (!copy) return std::unexpected(copy.error());
        copies.push_back(std::move(*copy));
    }
    if (auto settled = settle_copies(db, copies, removal, reviewed->page_id); !settled) return std::unexpected(settled.error());
    if (auto kept = preserve_draft(db, dive_id, copies, removal, reviewed->page_id, site); !kept) return std::unexpected(kept.error());
    if (auto deleted = delete_rows(db, dive_id); !deleted) return std::unexpected(deleted.error());
    return library.commit_and_load(*tx);
}

}  // namespace log_deletion
