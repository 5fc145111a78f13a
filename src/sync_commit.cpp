// The sync-round commit: a downloaded cloud record kept as one dive, linked to its cloud
// id, with the local dives it absorbed folded in. Every absorbed dive is vetted before the
// first write, all inside one BEGIN IMMEDIATE transaction, so a refusal changes nothing.
#include <cmath>
#include <deque>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "library/library.hpp"
#include "library/writer.hpp"
#include "logbooks/logbooks.hpp"
#include "support/sorted_json.hpp"
#include "support/text.hpp"
#include "sync_storage.hpp"
#include "working_copies.hpp"

namespace sync_storage {
namespace {

using support::Json;
using support::Result;

// Counted in bytes, not characters: a cloud id of exactly 200 bytes passes, one of 201 is refused.
constexpr std::size_t max_remote_id_bytes = 200;
// Exactly 100 absorbed dives are still accepted.
constexpr std::size_t max_absorbed = 100;

// Records are any JSON here: a member of something that is no object is simply absent.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    // The pointer borrows from `value`, so it lasts only while that record is neither changed nor
    // moved. A member stored as JSON null gives a non-null pointer, which is why callers ask
    // absent() rather than test the pointer.
    return found == value.end() ? nullptr : &*found;
}
const Json* sync_member(const Json& record, const char* key) {
    const Json* sync = member(record, "sync");
    return sync ? member(*sync, key) : nullptr;
}
// A missing member and an explicit null count the same.
bool absent(const Json* value) { return !value || value->is_null(); }
// Only the JSON boolean counts: 1 or "true" does not.
bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }
const std::string* text_of(const Json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}
bool text_equals(const Json* value, std::string_view expected) {
    const std::string* text = text_of(value);
    return text && *text == expected;
}
// Both sides must be strings, so two recordings that both lack the key do not match each other.
bool same_text(const Json& a, const Json& b, const char* key) {
    const std::string* left = text_of(member(a, key));
    const std::string* right = text_of(member(b, key));
    return left && right && *left == *right;
}
// Equal values whatever the order of object members: stored records have sorted keys,
// downloaded ones the cloud's order.
bool same_json(const Json* a, const Json* b) {
    // A missing side is never equal, not even to another missing one.
    return a && b && support::dump_sorted(*a) == support::dump_sorted(*b);
}

// A count of attached media that means there is some: fractional and negative ones do not.
bool positive_integer(const Json* value) {
    if (!value || !value->is_number()) return false;
    // Unsigned is asked first because is_number_integer() also accepts unsigned values, and one
    // above the int64 range would turn negative in the branch below.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() > 0;
    if (value->is_number_integer()) return value->get<std::int64_t>() > 0;
    // 2.0 counts as media; 2.5 and -1.0 do not.
    double number = value->get<double>();
    return number > 0 && std::floor(number) == number;
}

// "number" alone is set by renumbering, which the cloud record carries anyway.
bool only_number(const Json* manual_fields) {
    // No list at all means no field was edited by hand, so it passes, as does an empty list.
    // exactly_number() below refuses both.
    if (!manual_fields || !manual_fields->is_array()) return true;
    for (const auto& field : *manual_fields)
        if (!text_equals(&field, "number")) return false;
    return true;
}
// Stricter than only_number(): the list must exist and hold that one entry. vet() uses it to
// accept a dirty dive whose sole edit is its number.
bool exactly_number(const Json* manual_fields) {
    return manual_fields && manual_fields->is_array() && manual_fields->size() == 1 &&
           text_equals(&(*manual_fields)[0], "number");
}

// Paragraphs are cut at every blank line and compared without surrounding white space.
std::unordered_set<std::string_view> paragraphs(std::string_view note) {
    // The views point into the text behind `note`, which must outlive the returned set.
    std::unordered_set<std::string_view> out;
    for (std::size_t start = 0;;) {
        auto end = note.find("\n\n", start);
        // For "a\n\nb" the first cut is at 1, giving "a"; the search resumes at 3 and finds no
        // further cut, so the rest, "b", is the last paragraph. An empty note yields one empty
        // paragraph.
        out.insert(support::trim_white_space(note.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return out;
        start = end + 2;
    }
}

// Compared as sets: the incoming note may reorder paragraphs or add its own, but each non-empty
// old one must appear in it whole. A dive without a note has nothing to lose.
bool notes_retained(const Json& old, const Json& incoming) {
    const std::string* old_note = text_of(member(old, "note"));
    if (!old_note) return true;
    const std::string* note = text_of(member(incoming, "note"));
    // A missing incoming note becomes an empty view, so any non-empty old paragraph then fails.
    auto kept = paragraphs(note ? std::string_view(*note) : std::string_view());
    for (auto paragraph : paragraphs(*old_note))
        if (!paragraph.empty() && !kept.contains(paragraph)) return false;
    return true;
}

// A folded dive's recordings are known by source; a dropped copy's also by recording id.
bool recordings_retained(const Json& old, const Json& incoming, bool folded) {
    const Json* old_list = member(old, "recordings");
    if (!old_list || !old_list->is_array()) return true;
    const Json* list = member(incoming, "recordings");
    // When the incoming list is missing or empty, the inner loop never runs and the first old
    // recording fails. An empty old list still passes, since there is nothing to look for.
    bool usable = list && list->is_array() && !list->empty();
    for (const auto& recording : *old_list) {
        bool matched = false;
        for (std::size_t i = 0; usable && !matched && i < list->size(); ++i) {
            const Json& candidate = (*list)[i];
            // One incoming recording may stand for several old ones; matches are not used up. For
            // a folded dive an equal id with a different sourceKey is not enough.
            matched = same_text(recording, candidate, "sourceKey") || (!folded && same_text(recording, candidate, "id"));
        }
        if (!matched) return false;
    }
    return true;
}

// `identity` is the cloud id of a linked dive and the local id of an unlinked one; vet() chooses
// which.
bool absorbs(const Json& incoming, std::string_view identity) {
    const Json* ids = member(incoming, "absorbedRecordIds");
    if (!ids || !ids->is_array()) return false;
    for (const auto& id : *ids)
        if (text_equals(&id, identity)) return true;
    return false;
}

// The statements of the vetting, prepared once per commit that absorbs any dive.
struct Vetting {
    // Column 0 is the stored record, column 1 the linked cloud id, null for an unlinked dive.
    support::Statement read;
    // Takes the absorbed id as ?1 and the kept id as ?2.
    support::Statement folded_work;
    // Takes the absorbed id alone.
    support::Statement dropped_work;
    support::Statement critters;
};

Result<Vetting> prepare_vetting(support::Database& db) {
    // The LEFT JOIN keeps unlinked dives in the result, so no row means that the dive itself does
    // not exist.
    auto read = db.prepare("SELECT d.record,l.remote_id FROM dives d LEFT JOIN sync_links l ON l.local_id=d.id WHERE d.id=?1");
    if (!read) return std::unexpected(read.error());
    // Trips, gear and media are not asked about here because fold() moves them. A draft stops the
    // fold, and so does a critter sighted on both dives, whose two sightings would meet on the
    // kept dive.
    auto folded = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM drafts WHERE dive_id=?1 UNION ALL SELECT 1 FROM sightings a JOIN sightings b "
        "ON a.critter_id=b.critter_id WHERE a.dive_id=?1 AND b.dive_id=?2)");
    if (!folded) return std::unexpected(folded.error());
    // A dropped copy's trip, gear and sighting rows are not moved by fold(), so any of them stops
    // the commit.
    auto dropped = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM drafts WHERE dive_id=?1 UNION ALL SELECT 1 FROM trip_dives WHERE dive_id=?1 "
        "UNION ALL SELECT 1 FROM gear_dives WHERE dive_id=?1 UNION ALL SELECT 1 FROM sightings WHERE dive_id=?1 "
        "UNION ALL SELECT 1 FROM log_media WHERE dive_id=?1)");
    if (!dropped) return std::unexpected(dropped.error());
    auto critters = db.prepare("SELECT critter_id FROM sightings WHERE dive_id=?1");
    if (!critters) return std::unexpected(critters.error());
    return Vetting{std::move(*read), std::move(*folded), std::move(*dropped), std::move(*critters)};
}

// The references reach into commit_sync_members(): `incoming` is its `record`, so a Context is of
// use only until that record is moved into the write batch.
struct Context {
    library::Library& library;
    const Json& incoming;
    const std::string& kept_id;
    const Binding& binding;
    const std::optional<std::string>& reviewed;
    // Critters sighted on the dives folded so far: two folded dives sighting one critter
    // would both move a sighting onto the kept dive, which holds one per critter.
    std::unordered_set<std::string> folded_critters;
};

// Stage 2 for one absorbed dive: true when it is folded, false when it is a dropped copy.
// The stored record is parsed here and dropped before the next dive is read.
Result<bool> vet(Context& context, Vetting& vetting, const std::string& id) {
    if (auto bound = vetting.read.rebind(id); !bound) return std::unexpected(bound.error());
    auto row = vetting.read.step();
    if (!row) return std::unexpected(row.error());
    // An absorbed id with no stored dive fails the whole commit; it is not skipped.
    if (!*row) return support::fail(support::no_rows);
    auto parsed = support::parse_json(vetting.read.text(0));
    if (!parsed) return std::unexpected(parsed.error());
    const Json& old = *parsed;
    std::optional<std::string> link;
    if (!vetting.read.is_null(1)) link = std::string(vetting.read.text(1));
    // The record is parsed and the link copied before this, as SQLite's column text does not
    // outlive a reset.
    vetting.read.reset();

    const Json& incoming = context.incoming;
    bool never_synced = !link && absent(member(old, "sync"));
    // When a reviewed id is given, every absorbed dive has to be that very dive and have neither a
    // link nor sync data; otherwise the next line refuses.
    bool reviewed = context.reviewed && *context.reviewed == id && never_synced;
    if (context.reviewed && !reviewed) return support::fail(reviewed_linked);
    if (reviewed) {
        // A reviewed dive may have a trip or annotations, provided the incoming record carries
        // equal values; a record that leaves them out is refused.
        for (const char* key : {"trip", "annotations"})
            if (!absent(member(old, key)) && !same_json(member(old, key), member(incoming, key)))
                return support::fail(reviewed_changed);
    }

    // The revision only has to be a string; its value is not compared with the incoming one.
    bool this_site = text_equals(sync_member(old, "siteId"), context.binding.site_id) &&
                     text_of(sync_member(old, "revision"));
    bool dirty = is_true(sync_member(old, "dirty"));
    const Json* manual_fields = member(old, "manualFields");
    const Json* story = member(old, "storyStatus");
    // A dive folds when it was never synced, or is linked to this site and clean or dirty through
    // its number alone. For example, a linked, dirty dive with manualFields ["number"] can fold;
    // with ["number","note"] it cannot, and being dirty it cannot be dropped either, so it ends in
    // desktop_edits. The review lifts the conditions on trip, annotations and edited fields, not
    // those on story and media.
    bool folded = (never_synced || (link && this_site && (!dirty || exactly_number(manual_fields)))) &&
                  (reviewed || (absent(member(old, "trip")) && absent(member(old, "annotations")))) &&
                  (!story || text_equals(story, "none")) && !positive_integer(member(old, "mediaCount")) &&
                  (reviewed || only_number(manual_fields));
    // A clean copy from this site that cannot fold may still go: with manualFields ["note"] and no
    // trip it is dropped, not folded. No link is needed for this.
    bool dropped = !folded && this_site && !dirty && absent(member(old, "trip"));
    if (!folded && !dropped) return support::fail(desktop_edits);
    // The cloud record itself must list the dive as absorbed; the caller's list of ids is not
    // enough.
    if (!absorbs(incoming, link ? *link : id)) return support::fail(desktop_edits);
    if (!recordings_retained(old, incoming, folded)) return support::fail(missing_recording);
    if (folded && !notes_retained(old, incoming)) return support::fail(missing_notes);

    // Both queries are a single EXISTS, so the result is 0 or 1.
    auto work = folded ? vetting.folded_work.int64_with(id, context.kept_id) : vetting.dropped_work.int64_with(id);
    if (!work) return std::unexpected(work.error());
    auto story_copy = working_copies::has_story_copy(context.library, id);
    if (!story_copy) return std::unexpected(story_copy.error());
    if (*work || *story_copy) return support::fail(folded ? needs_review : local_work);
    // A dropped copy is done here: the query above found no sightings on it, so it has no critters
    // to compare.
    if (!folded) return false;

    // The whole list is gathered and checked before any of it joins folded_critters, so a dive is
    // compared only with dives folded earlier. If A and B both sighted one critter, A passes and
    // records it, then B is refused.
    std::vector<std::string> critters;
    if (auto bound = vetting.critters.rebind(id); !bound) return std::unexpected(bound.error());
    auto listed = vetting.critters.each_row([&]() -> Result<> {
        critters.emplace_back(vetting.critters.text(0));
        return {};
    });
    if (!listed) return std::unexpected(listed.error());
    for (const auto& critter : critters)
        if (context.folded_critters.contains(critter)) return support::fail(needs_review);
    context.folded_critters.insert(critters.begin(), critters.end());
    return true;
}

// Stage 3 for the absorbed dives, in the caller's order, after the kept record is written.
Result<> fold(support::Database& db, const std::string& kept_id, const std::vector<std::string>& absorbed,
              const std::vector<bool>& folded) {
    // Most commits absorb nothing: they need none of the statements below.
    if (absorbed.empty()) return {};
    std::deque<support::Statement> statements;  // stays where it is as it grows
    // The deque owns each statement; callers get a borrowed pointer, good until fold() returns.
    auto prepare = [&](std::string_view sql) -> Result<support::Statement*> {
        auto statement = db.prepare(sql);
        if (!statement) return std::unexpected(statement.error());
        statements.push_back(std::move(*statement));
        return &statements.back();
    };
    // Copy, then delete: a link the kept dive already has stays once.
    std::vector<std::pair<support::Statement*, support::Statement*>> links;
    // Table and column names cannot be bound as SQL parameters, so they are formatted in, from
    // these literals only.
    for (auto [table, column] : {std::pair{"gear_dives", "gear_id"}, std::pair{"imported_gear_dives", "gear_id"},
                                 std::pair{"trip_dives", "trip_id"}}) {
        // The two statements number their parameters differently: here ?1 is the kept dive and ?2
        // the absorbed one, while in the delete ?1 is the absorbed one.
        auto copy = prepare(fmt::format("INSERT OR IGNORE INTO {0}({1},dive_id) SELECT {1},?1 FROM {0} WHERE dive_id=?2",
                                        table, column));
        if (!copy) return std::unexpected(copy.error());
        auto drop = prepare(fmt::format("DELETE FROM {} WHERE dive_id=?1", table));
        if (!drop) return std::unexpected(drop.error());
        links.emplace_back(*copy, *drop);
    }
    // The dive id stands both in the column and inside the JSON, and both must change together. No
    // OR IGNORE is used: vet() has already refused sightings that would coincide.
    auto sightings = prepare("UPDATE sightings SET dive_id=?1,data=json_set(data,'$.diveId',?1) WHERE dive_id=?2");
    // Media keep their moment in the water: shifted by the absorbed dive's start minus the
    // kept dive's, then cleared where they fall outside the kept dive.
    auto media = prepare(
        "UPDATE log_media SET dive_id=?1,elapsed_seconds=elapsed_seconds + (SELECT round((julianday(json_extract("
        "a.record,'$.sidecar.dive.startedAt'))-julianday(json_extract(b.record,'$.sidecar.dive.startedAt')))*86400,3) "
        "FROM dives a,dives b WHERE a.id=?2 AND b.id=?1) WHERE dive_id=?2");
    // Covers all media of the kept dive, its own included. If the absorbed dive began 600 seconds
    // later, media at 30 moves to 630 and is cleared when the kept dive lasted 620; a moment equal
    // to the duration stays. An elapsed time that is already NULL remains so.
    auto outside = prepare(
        "UPDATE log_media SET elapsed_seconds=NULL WHERE dive_id=?1 AND (elapsed_seconds<0 OR "
        "elapsed_seconds>(SELECT json_extract(record,'$.sidecar.dive.durationSeconds') FROM dives WHERE id=?1))");
    auto unlink = prepare("DELETE FROM sync_links WHERE local_id=?1");
    auto remove = prepare("DELETE FROM dives WHERE id=?1");
    // All statements are checked before the first dive is moved.
    for (auto* made : {&sightings, &media, &outside, &unlink, &remove})
        if (!*made) return std::unexpected(made->error());

    // `folded` runs parallel to `absorbed`: entry i is vet()'s verdict on dive i.
    for (std::size_t i = 0; i < absorbed.size(); ++i) {
        const std::string& id = absorbed[i];
        Result<> ran;
        if (folded[i]) {
            for (auto [copy, drop] : links) {
                // The delete runs only after a successful copy, as it removes the rows that the
                // copy reads.
                if (ran = copy->run_with(kept_id, id); ran) ran = drop->run_with(id);
                if (!ran) return ran;
            }
            if (ran = (*sightings)->run_with(kept_id, id); !ran) return ran;
        }
        // Runs for dropped copies too, where vet() found no media to move.
        if (ran = (*media)->run_with(kept_id, id); ran) ran = (*outside)->run_with(kept_id);
        if (ran) ran = (*unlink)->run_with(id);
        // The dive row goes last because the media shift reads the absorbed dive's start time from
        // it.
        if (ran) ran = (*remove)->run_with(id);
        if (!ran) return ran;
    }
    return {};
}

}  // namespace

// Control runs from the identity checks through vetting each absorbed dive, writing the kept
// record, folding and linking to the commit. Each early return after begin_write() leaves `tx`
// uncommitted, so `tx` has to stay in scope to the end.
Result<SyncChange> commit_sync_members(library::Library& library, std::int64_t revision, Json record,
                                       const std::string& remote_id, const std::vector<std::string>& removed_local_ids,
                                       const std::optional<std::string>& reviewed_local_id) {
    if (remote_id.empty() || remote_id.size() > max_remote_id_bytes) return support::fail(invalid_cloud_identity);
    auto tx = library.begin_write(revision);
    if (!tx) return std::unexpected(tx.error());
    auto& db = library.connection();
    auto binding = sync_binding(db);
    if (!binding) return std::unexpected(binding.error());
    // An unbound library has no site to compare the record with, so it is refused.
    if (!*binding) return support::fail(support::no_rows);
    if (!text_equals(sync_member(record, "siteId"), (*binding)->site_id) || !text_of(sync_member(record, "revision")))
        return support::fail(other_site_record);
    const std::string* kept = text_of(member(record, "id"));
    if (!kept) return support::fail(missing_identity);
    // Copied because `kept` points into `record`, which is moved away before the id is last used.
    const std::string kept_id = *kept;
    // Repeated ids shrink the set: {"a","a"} gives 1 against 2 and is refused. The kept dive may
    // not be listed either, since fold() would delete it after it was written.
    std::unordered_set<std::string_view> distinct(removed_local_ids.begin(), removed_local_ids.end());
    if (removed_local_ids.size() > max_absorbed || distinct.size() != removed_local_ids.size() ||
        distinct.contains(kept_id))
        return support::fail(invalid_checkpoint);

    std::vector<bool> folded;
    if (!removed_local_ids.empty()) {
        auto vetting = prepare_vetting(db);
        if (!vetting) return std::unexpected(vetting.error());
        Context context{library, record, kept_id, **binding, reviewed_local_id, {}};
        for (const auto& id : removed_local_ids) {
            auto vetted = vet(context, *vetting, id);
            if (!vetted) return std::unexpected(vetted.error());
            folded.push_back(*vetted);
        }
    }

    std::vector<Json> batch;
    // From here `record` is spent; the reply takes the dive from `written` instead.
    batch.push_back(std::move(record));
    auto written = library::write_records_with_texts(db, std::move(batch));
    if (!written) return std::unexpected(written.error());
    // Must follow the write: shifting and clearing media reads the kept dive's start and duration
    // from its stored row, which has to hold the new record by then.
    if (auto moved = fold(db, kept_id, removed_local_ids, folded); !moved) return std::unexpected(moved.error());
    // A dive kept in an earlier round already has a link, which is pointed at the new cloud id;
    // otherwise a row is added.
    auto link = db.prepare("INSERT INTO sync_links VALUES(?1,?2) ON CONFLICT(local_id) DO UPDATE SET remote_id=excluded.remote_id");
    if (!link) return std::unexpected(link.error());
    if (auto linked = link->run_with(kept_id, remote_id); !linked) return std::unexpected(linked.error());
    if (auto committed = library.commit(*tx); !committed) return std::unexpected(committed.error());
    // The batch held one record, so front() is the kept dive, and its text comes from the same
    // position for to_reply() to use.
    return SyncChange{revision + 1, std::move(written->records.front()), remote_id, removed_local_ids,
                      std::move(written->texts.front())};
}

// Does only its own checks, before any transaction is opened, then hands over. Passing the
// reviewed id on is what makes vet() demand a never-synced dive and compare its trip and
// annotations.
Result<SyncChange> commit_sync_reviewed(library::Library& library, std::int64_t revision, Json record,
                                        const std::string& remote_id, const std::vector<std::string>& removed_local_ids,
                                        const std::string& reviewed_local_id) {
    // The combined record must go up again, and it may absorb nothing but the reviewed dive.
    if (removed_local_ids.size() != 1 || removed_local_ids.front() != reviewed_local_id ||
        !is_true(sync_member(record, "dirty")))
        return support::fail(invalid_reviewed);
    return commit_sync_members(library, revision, std::move(record), remote_id, removed_local_ids, reviewed_local_id);
}

}  // namespace sync_storage
