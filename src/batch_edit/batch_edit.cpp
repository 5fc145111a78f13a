// The batch edit command: its argument reader, the checks every kind shares, and the tag,
// trip and gear kinds. Each statement is prepared once and run per dive (per dive and gear
// item), all inside one transaction.
#include "batch_edit/batch_edit.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "dive_tags/dive_tags.hpp"
#include "dive_tags/stored_dives.hpp"
#include "support/record_fields.hpp"
#include "support/stored_records.hpp"
#include "support/text.hpp"
#include "working_copies.hpp"

namespace batch_edit {
namespace {

using support::Json;
using support::Result;

// Only the error for an unknown kind reads this list; read_batch_edit compares the names one by
// one, so a new kind has to be added in both places.
constexpr const char* kinds[] = {"combine", "merge", "tags", "trip", "gear"};

// {"kind", "record"} and nothing else; `record` may be any value, null included.
Result<Json> read_record(const Json& value) {
    // Unknown keys are refused before `record` is looked up, so {"kind":"merge","x":1} is answered
    // with the unknown key `x` and not with the missing record.
    for (const auto& [key, _] : value.items())
        if (key != "kind" && key != "record") return support::fail(fmt::format("unknown key `{}`", key));
    auto record = value.find("record");
    // An absent key and a null value differ here: {"kind":"merge","record":null} passes, and
    // check_story_copies later refuses it for not being an object.
    if (record == value.end()) return support::fail("missing key `record`");
    return *record;
}

// The list belongs to the caller's full expression and the span only views it, so neither may be
// kept beyond this call. The values land through the pointers, directly in the caller's variables.
Result<> read_members(const Json& value, std::initializer_list<support::Field> members) {
    return support::read_fields(value, std::span(members.begin(), members.size()));
}

// Ids of the selection as their texts; the same check for dives and gear items.
bool distinct_within(const std::vector<std::string>& ids, std::size_t max) {
    // An empty selection fails as well as one over the limit, and a repeated id is refused rather
    // than quietly dropped. The two cheap size tests come first, so an oversized list is never
    // compared for duplicates.
    return !ids.empty() && ids.size() <= max && support::all_distinct(ids);
}

// The statement must take the id as its one parameter and yield a number; callers prepare it once
// with SELECT EXISTS and pass it in for every id.
Result<bool> exists(support::Statement& statement, std::string_view id) {
    auto found = statement.int64_with(id);
    if (!found) return std::unexpected(found.error());
    return *found != 0;
}

// The dive's tags as stored: none without `annotations`; `annotations` without a list of
// `tags` makes the whole edit fail.
Result<std::vector<std::string>> current_tags(const Json& record) {
    auto annotations = record.find("annotations");
    if (annotations == record.end()) return std::vector<std::string>();
    if (!annotations->is_object()) return support::fail(invalid_tags);
    auto tags = annotations->find("tags");
    // Only a record with no `annotations` at all counts as untagged. {"annotations":{}} fails
    // here, while {"annotations":{"tags":[]}} gives an empty list.
    if (tags == annotations->end()) return support::fail(invalid_tags);
    std::vector<std::string> texts;
    if (!tags->is_array()) return support::fail(fmt::format("`annotations.tags`: expected a list of strings, found {}", support::describe(*tags)));
    for (const auto& tag : *tags) {
        // One element that is not text refuses the whole list; skipping it would lose it from the
        // record when the tags are written back.
        if (!tag.is_string())
            return support::fail(fmt::format("`annotations.tags`: expected a list of strings, found {}", support::describe(tag)));
        texts.push_back(tag.get<std::string>());
    }
    return texts;
}

// A stored tag goes when it reads as a removed one once the per-tag rules are applied to it,
// so a tag stored before those rules ("Night") is removed with "night"; adding compares the
// exact texts, and the normalising that follows drops what then reads the same.
std::vector<std::string> edited_tags(std::vector<std::string> current, const std::vector<std::string>& requested,
                                     bool remove) {
    // The comparison is exact, so `requested` must already be normalised, which edit_tags does
    // before its loop.
    auto listed = [&](const std::string& tag) {
        return std::find(requested.begin(), requested.end(), tag) != requested.end();
    };
    if (remove) {
        // Only the comparison uses the normalised form; the tags that stay keep their stored text
        // at this step and are normalised later by edit_tags.
        std::erase_if(current, [&](const std::string& tag) { return listed(dive_tags::normalize_tag(tag)); });
        return current;
    }
    for (const auto& tag : requested)
        if (std::find(current.begin(), current.end(), tag) == current.end()) current.push_back(tag);
    return current;
}

// The request is normalised once, then each dive is read, edited and written in turn. An error at
// a later dive leaves earlier ones already written, so the caller must not commit after a failure.
Result<> edit_tags(support::Database& db, const std::vector<std::string>& dive_ids, const Tags& edit) {
    auto requested = dive_tags::normalize_tags(edit.tags);
    if (!requested) return std::unexpected(requested.error());
    // Tested after normalising, so it judges the list that will really be applied. It holds for
    // removal too.
    if (requested->empty()) return support::fail(choose_tags);
    auto dives = dive_tags::StoredDives::prepare(db);
    if (!dives) return std::unexpected(dives.error());
    for (const auto& id : dive_ids) {
        auto record = dives->read(id);
        if (!record) return std::unexpected(record.error());
        auto current = current_tags(*record);
        if (!current) return std::unexpected(current.error());
        // The whole resulting list is normalised, not only the added tags, so an error over a tag
        // that was stored earlier also fails the edit.
        auto tags = dive_tags::normalize_tags(edited_tags(std::move(*current), *requested, edit.remove));
        if (!tags) return std::unexpected(tags.error());
        if (auto updated = dive_tags::update_tags(*record, *tags); !updated) return updated;
        // Written also when nothing changed: the record gains "tags" and a synced dive is marked.
        if (auto written = dives->write(id, *record); !written) return written;
    }
    return {};
}

// Adds or removes the links of one owner (a trip, a gear item) to every dive, then checks
// the owner's count, which is over the limit only if the edit added to it.
Result<> edit_links(support::Database& db, const std::vector<std::string>& dive_ids, std::string_view owner,
                    bool remove, std::string_view remove_sql, std::string_view add_sql, std::string_view count_sql,
                    const char* full) {
    // Both statements must take the owner as ?1 and the dive as ?2, since the loop binds them in
    // that order whichever one was chosen.
    auto change = db.prepare(remove ? remove_sql : add_sql);
    if (!change) return std::unexpected(change.error());
    for (const auto& id : dive_ids)
        if (auto done = change->run_with(owner, id); !done) return done;
    // Counting after the loop gives the true total, because an insert of an existing link does
    // nothing. With 10 links and 5 selected dives of which 3 are linked already, the count is 12,
    // where adding up beforehand would give 15.
    auto count = db.prepare(count_sql);
    if (!count) return std::unexpected(count.error());
    auto linked = count->int64_with(owner);
    if (!linked) return std::unexpected(linked.error());
    // Exactly max_links is still allowed. The links are already in the table at this point, so the
    // refusal holds only because the caller returns without committing.
    if (*linked > static_cast<std::int64_t>(max_links)) return support::fail(full);
    return {};
}

// The trip is looked up first because removing links from a trip that does not exist would match
// no row and pass for a success.
Result<> edit_trip(support::Database& db, const std::vector<std::string>& dive_ids, const Trip& edit) {
    auto trip = db.prepare("SELECT EXISTS(SELECT 1 FROM trips WHERE id=?1)");
    if (!trip) return std::unexpected(trip.error());
    auto found = exists(*trip, edit.id);
    if (!found) return std::unexpected(found.error());
    if (!*found) return support::fail(trip_gone);
    return edit_links(db, dive_ids, edit.id, edit.remove, "DELETE FROM trip_dives WHERE trip_id=?1 AND dive_id=?2",
                      "INSERT INTO trip_dives(trip_id,dive_id) VALUES(?1,?2) ON CONFLICT DO NOTHING",
                      "SELECT COUNT(*) FROM trip_dives WHERE trip_id=?1", trip_full);
}

Result<> edit_gear(support::Database& db, const std::vector<std::string>& dive_ids, const Gear& edit) {
    // The argument reader checks only the shape of `ids`, so the limits on the gear selection are
    // applied here, before any link changes.
    if (!distinct_within(edit.ids, max_gear_items)) return support::fail(choose_gear);
    auto item = db.prepare("SELECT EXISTS(SELECT 1 FROM gear WHERE id=?1)");
    if (!item) return std::unexpected(item.error());
    // Each item is looked up and linked to all dives before the next one. If the third item is
    // gone, the links of the first two have been changed by then, and only the missing commit
    // keeps them out of the library.
    for (const auto& gear_id : edit.ids) {
        auto found = exists(*item, gear_id);
        if (!found) return std::unexpected(found.error());
        if (!*found) return support::fail(gear_gone);
        auto linked = edit_links(db, dive_ids, gear_id, edit.remove, "DELETE FROM gear_dives WHERE gear_id=?1 AND dive_id=?2",
                                 "INSERT INTO gear_dives(gear_id,dive_id) VALUES(?1,?2) ON CONFLICT DO NOTHING",
                                 "SELECT COUNT(*) FROM gear_dives WHERE gear_id=?1", gear_full);
        if (!linked) return linked;
    }
    return {};
}

// The pointer leads into `edit` itself, so it must be used before the record is moved out for
// combining. Null means a kind without a record, which needs no story check.
const Json* composed_record(const BatchEdit& edit) {
    if (const auto* combine = std::get_if<Combine>(&edit.edit)) return &combine->record;
    if (const auto* merge = std::get_if<Merge>(&edit.edit)) return &merge->record;
    return nullptr;
}

// Before any transaction: an absorbed dive whose story has a working copy stays separate.
// The retained dive may have one.
Result<> check_story_copies(library::Library& library, const std::vector<std::string>& dive_ids, const Json& record) {
    // The object test is repeated in the condition so that `id` is compared and dereferenced only
    // when it came from a real lookup.
    auto id = record.is_object() ? record.find("id") : record.end();
    if (!record.is_object() || id == record.end() || !id->is_string()) return support::fail(missing_retained);
    for (const auto& dive_id : dive_ids) {
        // The retained dive is recognised by the id inside the composed record, not by its place
        // in the selection. If that id matches no selected dive, every one is checked as absorbed.
        if (dive_id == id->get_ref<const std::string&>()) continue;
        auto story = working_copies::has_story_copy(library, dive_id);
        if (!story) return std::unexpected(story.error());
        if (*story) return support::fail(separate_story);
    }
    return {};
}

}  // namespace

// Reads the shape only: `kind` is settled first, then the members that kind has. Empty lists,
// limits and ids that no longer exist are judged later, when the edit runs.
Result<BatchEdit> read_batch_edit(const Json& value) {
    if (!value.is_object())
        return support::fail(fmt::format("expected an object tagged by `kind`, found {}", support::describe(value)));
    auto kind = value.find("kind");
    if (kind == value.end()) return support::fail("missing key `kind`");
    if (!kind->is_string())
        return support::fail(fmt::format("`kind`: expected a string, found {}", support::describe(*kind)));
    std::string name = kind->get<std::string>();
    // `kind` is listed again among the members of each variant below, and its text, already held
    // in `name`, goes here.
    std::string ignored;
    if (name == "combine" || name == "merge") {
        auto record = read_record(value);
        if (!record) return std::unexpected(record.error());
        if (name == "combine") return BatchEdit{Combine{std::move(*record)}};
        return BatchEdit{Merge{std::move(*record)}};
    }
    if (name == "tags") {
        Tags edit;
        if (auto read = read_members(value, {{"kind", &ignored}, {"tags", &edit.tags}, {"remove", &edit.remove}}); !read)
            return std::unexpected(read.error());
        return BatchEdit{std::move(edit)};
    }
    if (name == "trip") {
        Trip edit;
        if (auto read = read_members(value, {{"kind", &ignored}, {"id", &edit.id}, {"remove", &edit.remove}}); !read)
            return std::unexpected(read.error());
        return BatchEdit{std::move(edit)};
    }
    if (name == "gear") {
        Gear edit;
        if (auto read = read_members(value, {{"kind", &ignored}, {"ids", &edit.ids}, {"remove", &edit.remove}}); !read)
            return std::unexpected(read.error());
        return BatchEdit{std::move(edit)};
    }
    // The separator closes one backtick and opens the next, so the list reads `combine`, `merge`,
    // `tags`, `trip`, `gear`.
    return support::fail(fmt::format("unknown variant `{}`, expected one of `{}`", name, fmt::join(kinds, "`, `")));
}

std::optional<std::string> read_arg(const Json& value, BatchEdit& out) {
    return support::arg_reason(read_batch_edit(value), out);
}

// The selection and the story copies are checked first, then the transaction opens, every dive is
// looked up, the edit runs and the result is committed and loaded. Every failure returns before
// the commit.
Result<library::Snapshot> batch_edit_dives(library::Library& library, std::int64_t revision,
                                           std::vector<std::string> dive_ids, BatchEdit edit) {
    if (!distinct_within(dive_ids, max_dives)) return support::fail(choose_dives);
    if (const Json* record = composed_record(edit))
        if (auto separate = check_story_copies(library, dive_ids, *record); !separate)
            return std::unexpected(separate.error());
    // Opened before the dives are looked up, so the lookup and the edit work within the same
    // transaction.
    auto tx = library.begin_write(revision);
    if (!tx) return std::unexpected(tx.error());
    auto& db = library.connection();
    auto dive = db.prepare("SELECT EXISTS(SELECT 1 FROM dives WHERE id=?1)");
    if (!dive) return std::unexpected(dive.error());
    // All dives are confirmed before the first change. The trip and gear kinds rely on this, as
    // their statements do not look the dive up themselves and a removal for a missing one would
    // simply match nothing.
    for (const auto& id : dive_ids) {
        auto found = exists(*dive, id);
        if (!found) return std::unexpected(found.error());
        if (!*found) return support::fail(dive_gone);
    }
    auto edited = std::visit(
        [&](auto& kind) -> Result<> {
            using Kind = std::decay_t<decltype(kind)>;
            // The branch is chosen at compile time for each alternative. The last one takes both
            // Combine and Merge, which share one path from here and differ only in the name they
            // arrived under.
            if constexpr (std::is_same_v<Kind, Tags>) return edit_tags(db, dive_ids, kind);
            else if constexpr (std::is_same_v<Kind, Trip>) return edit_trip(db, dive_ids, kind);
            else if constexpr (std::is_same_v<Kind, Gear>) return edit_gear(db, dive_ids, kind);
            else return combine_dives(db, dive_ids, std::move(kind.record));
        },
        edit.edit);
    if (!edited) return std::unexpected(edited.error());
    return library.commit_and_load(*tx);
}

// Takes the library's lock, then runs the overload above on it; when the lock is not obtained,
// that error is returned and nothing is touched.
Result<library::Snapshot> batch_edit_dives(library::ManagedLibrary& managed, std::int64_t revision,
                                           std::vector<std::string> dive_ids, BatchEdit edit,
                                           std::shared_ptr<const library::DeliveredRecords> receiver) {
    auto library = managed.lock(library::local_busy);
    if (!library) return std::unexpected(library.error());
    // Held in a named variable so that it lasts through the edit and the load below. Being
    // declared after `library`, it is destroyed first, while the locked library is still held.
    auto answering = (*library)->answering(std::move(receiver));
    return batch_edit_dives(**library, revision, std::move(dive_ids), std::move(edit));
}

}  // namespace batch_edit
