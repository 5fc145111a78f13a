// Combining dives into one retained dive. Every check runs before the first write, so the
// refusals come in one fixed order; the caller's transaction takes back everything written
// when a later step fails.
#include "batch_edit/batch_edit.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "dive_tags/stored_dives.hpp"
#include "library/writer.hpp"
#include "logbooks/logbooks.hpp"
#include "sync_storage.hpp"

namespace batch_edit {
namespace {

using support::Json;
using support::Result;

constexpr std::size_t max_combined = 100;
constexpr std::size_t max_absorbed_ids = 100;
constexpr std::int64_t max_attachments = 50;

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* text_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// JSON equality of a member of both objects; absent on both sides counts as equal.
bool same_member(const Json& left, const Json& right, std::string_view key) {
    const Json* a = member(left, key);
    const Json* b = member(right, key);
    return a && b ? *a == *b : a == b;
}

bool holds_text(const Json& list, std::string_view text) {
    return std::any_of(list.begin(), list.end(), [&](const Json& item) { return item.is_string() && item == text; });
}

// The source keys of a record's recordings, read as the page reads them: a non-empty
// `recordings` array, or else an old-form `profile` standing for one recording whose
// source key is the import key. A recording without a text key has none.
std::vector<const Json*> recording_keys(const Json& record) {
    std::vector<const Json*> keys;
    const Json* recordings = member(record, "recordings");
    if (recordings && recordings->is_array() && !recordings->empty()) {
        for (const auto& recording : *recordings) {
            const Json* key = member(recording, "sourceKey");
            keys.push_back(key && key->is_string() ? key : nullptr);
        }
        return keys;
    }
    const Json* profile = member(record, "profile");
    if (profile && !profile->is_null()) {
        const Json* key = member(record, "importKey");
        keys.push_back(key && key->is_string() ? key : nullptr);
    }
    return keys;
}

// Every recording of an absorbed dive must be among the result's.
bool keeps_recordings(const Json& stored, const Json& composed) {
    auto composed_keys = recording_keys(composed);
    for (const Json* key : recording_keys(stored)) {
        if (!key) return false;
        if (std::none_of(composed_keys.begin(), composed_keys.end(), [&](const Json* kept) { return kept && *kept == *key; }))
            return false;
    }
    return true;
}

// The dive's cloud identity against the library's: a linked dive must stay linked to the
// bound site and be sent again; an unlinked one must have no cloud state at all.
Result<> check_identity(const sync_storage::SyncState& state, std::string_view id, const Json& stored,
                        const Json& composed, bool retained) {
    auto link = std::find_if(state.links.begin(), state.links.end(),
                             [&](const sync_storage::Link& l) { return l.local_id == id; });
    const Json* stored_sync = member(stored, "sync");
    if (link == state.links.end()) {
        if (stored_sync && !stored_sync->is_null()) return support::fail(unmatched_identities);
        return {};
    }
    const Json* composed_sync = member(composed, "sync");
    static const Json none;
    const Json& old_sync = stored_sync ? *stored_sync : none;
    const Json& new_sync = composed_sync ? *composed_sync : none;
    const std::string* old_site = text_member(old_sync, "siteId");
    const std::string* new_site = text_member(new_sync, "siteId");
    const Json* dirty = member(new_sync, "dirty");
    bool matched = link->remote_id == id && state.binding && old_site && *old_site == state.binding->site_id &&
                   text_member(old_sync, "revision") && new_site && *new_site == state.binding->site_id && dirty &&
                   *dirty == true;
    if (!matched) return support::fail(unmatched_identities);
    if (retained && !(same_member(new_sync, old_sync, "pageId") && same_member(new_sync, old_sync, "revision")))
        return support::fail(retained_page);
    return {};
}

// The checks of an absorbed dive that the retained one is spared.
Result<> check_absorbed(support::Database& db, support::Statement& story, std::string_view id, const Json& stored,
                        const Json& composed) {
    auto origin = logbooks::story_origin(db, "Editor", id);
    if (!origin) return std::unexpected(origin.error());
    auto has_story = story.int64_with(id, *origin);
    if (!has_story) return std::unexpected(has_story.error());
    if (*has_story) return support::fail(separate_story);
    if (!holds_text(composed.at("absorbedRecordIds"), id)) return support::fail(every_identity);
    if (const std::string* status = text_member(stored, "storyStatus"); status && *status != "none")
        return support::fail(separate_story);
    if (!keeps_recordings(stored, composed)) return support::fail(missing_recording);
    return {};
}

// Every check on the composed record and the selected dives, in their order.
Result<> check_combine(support::Database& db, const std::vector<std::string>& dive_ids, const Json& record,
                       const std::string& retained_id) {
    auto state = sync_storage::load_sync(db);
    if (!state) return std::unexpected(state.error());
    auto dives = dive_tags::StoredDives::prepare(db);
    if (!dives) return std::unexpected(dives.error());
    auto media = db.prepare("SELECT COUNT(*) FROM log_media WHERE dive_id=?1");
    if (!media) return std::unexpected(media.error());
    auto critters = db.prepare("SELECT critter_id FROM sightings WHERE dive_id=?1");
    if (!critters) return std::unexpected(critters.error());
    auto story = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM drafts WHERE dive_id=?1 UNION ALL SELECT 1 FROM working_copies WHERE origin_key=?2)");
    if (!story) return std::unexpected(story.error());

    std::unordered_set<std::string> seen_critters;
    std::int64_t attachments = 0;
    for (const auto& id : dive_ids) {
        auto stored = dives->read(id);
        if (!stored) return std::unexpected(stored.error());
        auto count = media->int64_with(id);
        if (!count) return std::unexpected(count.error());
        if (auto bound = critters->rebind(id); !bound) return bound;
        bool overlap = false;
        auto listed = critters->each_row([&]() -> Result<> {
            overlap = overlap || !seen_critters.insert(std::string(critters->text(0))).second;
            return {};
        });
        if (!listed) return listed;
        if (overlap) return support::fail(overlapping_sightings);
        bool retained = id == retained_id;
        if (auto identity = check_identity(*state, id, *stored, record, retained); !identity) return identity;
        if (!retained)
            if (auto absorbed = check_absorbed(db, *story, id, *stored, record); !absorbed) return absorbed;
        attachments += *count;
    }
    if (attachments > max_attachments) return support::fail(too_many_attachments);
    const Json* sidecar = member(record, "sidecar");
    const Json* dive = sidecar ? member(*sidecar, "dive") : nullptr;
    if (!dive || !text_member(*dive, "startedAt")) return support::fail(missing_start);
    return {};
}

Result<> run(support::Database& db, std::string_view sql, std::string_view first, std::string_view second) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(first, second);
}

Result<> run(support::Database& db, std::string_view sql, std::string_view id) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(id);
}

// The link tables whose rows follow their dive, with the column that names the other side.
// The statements are built only from this list.
struct LinkTable {
    const char* table;
    const char* column;
};
constexpr LinkTable link_tables[] = {
    {"gear_dives", "gear_id"}, {"imported_gear_dives", "gear_id"}, {"trip_dives", "trip_id"}};

Result<> absorb(support::Database& db, std::string_view retained, std::string_view absorbed) {
    for (const auto& [table, column] : link_tables) {
        // Links the retained dive already has are kept once.
        auto copy = fmt::format("INSERT OR IGNORE INTO {}({},dive_id) SELECT {},?1 FROM {} WHERE dive_id=?2", table,
                                column, column, table);
        if (auto done = run(db, copy, retained, absorbed); !done) return done;
        if (auto done = run(db, fmt::format("DELETE FROM {} WHERE dive_id=?1", table), absorbed); !done) return done;
    }
    if (auto done = run(db, "UPDATE sightings SET dive_id=?1,data=json_set(data,'$.diveId',?1) WHERE dive_id=?2",
                        retained, absorbed);
        !done)
        return done;
    // The retained record holds the result's start already: each medium's offset grows by
    // its old dive's start minus the result's, to the millisecond.
    if (auto done = run(db,
                        "UPDATE log_media SET dive_id=?1,elapsed_seconds=elapsed_seconds + (SELECT "
                        "round((julianday(json_extract(a.record,'$.sidecar.dive.startedAt'))-julianday(json_extract(b."
                        "record,'$.sidecar.dive.startedAt')))*86400,3) FROM dives a,dives b WHERE a.id=?2 AND b.id=?1) "
                        "WHERE dive_id=?2",
                        retained, absorbed);
        !done)
        return done;
    for (const char* sql : {"DELETE FROM account_checkpoints WHERE record_id=?1", "DELETE FROM sync_links WHERE local_id=?1",
                            "DELETE FROM dives WHERE id=?1"})
        if (auto done = run(db, sql, absorbed); !done) return done;
    return {};
}

}  // namespace

Result<> combine_dives(support::Database& db, const std::vector<std::string>& dive_ids, Json record) {
    const std::string* id = text_member(record, "id");
    if (!id) return support::fail(missing_retained);
    const std::string retained = *id;
    const Json* absorbed_ids = member(record, "absorbedRecordIds");
    if (!absorbed_ids || !absorbed_ids->is_array()) return support::fail(missing_identities);
    if (dive_ids.size() < 2 || dive_ids.size() > max_combined ||
        std::find(dive_ids.begin(), dive_ids.end(), retained) == dive_ids.end() ||
        absorbed_ids->size() > max_absorbed_ids)
        return support::fail(choose_combined);
    if (auto checked = check_combine(db, dive_ids, record, retained); !checked) return checked;

    const std::string start = record["sidecar"]["dive"]["startedAt"].get<std::string>();
    // Before the record is rewritten, so the subquery reads the retained dive's old start.
    if (auto shifted = run(db,
                           "UPDATE log_media SET elapsed_seconds=elapsed_seconds + (SELECT "
                           "round((julianday(json_extract(record,'$.sidecar.dive.startedAt'))-julianday(?2))*86400,3) "
                           "FROM dives WHERE id=?1) WHERE dive_id=?1",
                           retained, start);
        !shifted)
        return shifted;
    std::vector<Json> records;
    records.push_back(std::move(record));
    if (auto written = library::write_records(db, std::move(records)); !written) return std::unexpected(written.error());
    for (const auto& dive_id : dive_ids)
        if (dive_id != retained)
            if (auto moved = absorb(db, retained, dive_id); !moved) return moved;
    // Times that fall outside the result: before its start, or past its duration when it has one.
    return run(db,
               "UPDATE log_media SET elapsed_seconds=NULL WHERE dive_id=?1 AND (elapsed_seconds<0 OR "
               "elapsed_seconds>(SELECT json_extract(record,'$.sidecar.dive.durationSeconds') FROM dives WHERE id=?1))",
               retained);
}

}  // namespace batch_edit
