// Trip deletion. The trip's copy may live in the publishing library; for one deletion that
// library is attached to the active connection, so that one transaction covers both files.
// SQLite commits a transaction over two databases in write-ahead mode atomically per file
// only: a crash inside the commit can leave the trip without its copy or the copy without its
// trip, never a half-written row. Nothing the diver wrote is lost either way.
#include "trip_deletion.hpp"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "logbooks/logbooks.hpp"
#include "support/uuid.hpp"

namespace trip_deletion {
namespace {

using support::Json;
using support::Result;

constexpr const char* attached = "trip_publishing";

Result<> run(support::Database& db, std::string_view sql, const auto&... values) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return statement->run_with(values...);
}

// The trip record a copy stands for: its origin key "trip:<id>", or none.
std::optional<std::string> local_trip(const working_copies::WorkingCopy& copy) {
    if (!copy.origin_key || !copy.origin_key->starts_with("trip:")) return std::nullopt;
    return copy.origin_key->substr(5);
}

struct Draft {
    std::string source;
    std::string updated_at;
};

Result<std::optional<Draft>> trip_draft(support::Database& db, std::string_view trip_id) {
    auto statement = db.prepare("SELECT source,updated_at FROM trip_drafts WHERE trip_id=?1");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->rebind(trip_id); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return std::optional<Draft>(Draft{std::string(statement->text(0)), std::string(statement->text(1))});
}

// The story copies made from the trip's draft, in the active library and then the attached one.
Result<std::vector<working_copies::WorkingCopy>> draft_copies(support::Database& db, bool with_publishing,
                                                               const std::string& site, const std::string& origin) {
    std::vector<working_copies::WorkingCopy> found;
    for (std::string table : {std::string("working_copies"), std::string(attached) + ".working_copies"}) {
        if (table != "working_copies" && !with_publishing) break;
        auto statement = db.prepare("SELECT data FROM " + table + " WHERE site_id=?1 AND kind='story' AND origin_key=?2");
        if (!statement) return std::unexpected(statement.error());
        if (auto bound = statement->rebind(site, origin); !bound) return std::unexpected(bound.error());
        auto read = statement->each_row([&]() -> Result<> {
            auto copy = working_copies::parse_working_copy(statement->text(0));
            if (!copy) return std::unexpected(copy.error());
            found.push_back(std::move(*copy));
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    return found;
}

// A draft that no story copy holds becomes a new stand-alone story of the trip's site.
Result<> preserve_draft(support::Database& db, bool with_publishing, const working_copies::WorkingCopy& trip,
                        const std::string& trip_id) {
    auto draft = trip_draft(db, trip_id);
    if (!draft) return std::unexpected(draft.error());
    if (!*draft) return {};
    auto source = support::parse_json((*draft)->source);
    if (!source) return std::unexpected(source.error());
    auto origin = logbooks::story_origin(db, "TripEditor", trip_id);
    if (!origin) return std::unexpected(origin.error());
    auto copies = draft_copies(db, with_publishing, trip.site_id, *origin);
    if (!copies) return std::unexpected(copies.error());
    for (const auto& copy : *copies) {
        if (copy.data == *source) return {};
    }
    working_copies::WorkingCopy preserved;
    preserved.kind = working_copies::ContentKind::story;
    preserved.id = support::new_uuid_v4();
    preserved.site_id = trip.site_id;
    preserved.data = std::move(*source);
    preserved.revision = 1;
    if (!copies->empty())
        preserved.recovery = working_copies::RecoveryCopy{copies->front().id, working_copies::RecoverySource::local, (*draft)->updated_at};
    return run(db, "INSERT INTO working_copies(site_id,kind,id,origin_key,data) VALUES(?1,'story',?2,NULL,?3)", preserved.site_id,
               preserved.id, support::dump(working_copies::to_json(preserved)));
}

// Inside one write transaction; a failure rolls it back when the transaction is dropped.
Result<> delete_in(library::Library& library, const working_copies::WorkingCopy& copy, std::int64_t library_revision,
                   bool with_publishing) {
    auto tx = library.begin_write(library_revision);
    if (!tx) return std::unexpected(tx.error());
    auto& db = library.connection();
    auto exists = db.prepare("SELECT EXISTS(SELECT 1 FROM working_copies WHERE site_id=?1 AND kind='trip' AND id=?2)");
    if (!exists) return std::unexpected(exists.error());
    auto here = exists->int64_with(copy.site_id, copy.id);
    if (!here) return std::unexpected(here.error());
    const std::string table = *here || !with_publishing ? "working_copies" : std::string(attached) + ".working_copies";
    if (auto trip_id = local_trip(copy)) {
        if (auto kept = preserve_draft(db, with_publishing, copy, *trip_id); !kept) return kept;
        for (const char* sql : {"DELETE FROM trip_drafts WHERE trip_id=?1", "DELETE FROM trip_dives WHERE trip_id=?1",
                                "DELETE FROM trips WHERE id=?1"}) {
            if (auto deleted = run(db, sql, *trip_id); !deleted) return deleted;
        }
    }
    if (auto deleted = run(db, "DELETE FROM " + table + " WHERE site_id=?1 AND kind='trip' AND id=?2", copy.site_id, copy.id); !deleted)
        return deleted;
    return library.commit(*tx);
}

}  // namespace

Result<working_copies::WorkingCopy> trip_deletion_copy(library::Library& library, std::string_view id, std::int64_t copy_revision,
                                                       std::int64_t library_revision, bool refuse_account_trips) {
    auto stored = support::query_int64(library.connection(), "SELECT revision FROM library_meta WHERE singleton=1");
    if (!stored) return std::unexpected(stored.error());
    if (*stored != library_revision) return support::fail(logbook_changed);
    auto copy = working_copies::working_copy(library, working_copies::ContentKind::trip, id);
    if (!copy) return std::unexpected(copy.error());
    if (!*copy) return support::fail(copy_not_found);
    if ((*copy)->revision != copy_revision) return support::fail(trip_changed);
    if (refuse_account_trips && (*copy)->base_revision) return support::fail(in_account);
    return std::move(**copy);
}

Result<library::Snapshot> delete_trip(library::Library& library, std::string_view id, std::int64_t copy_revision,
                                      std::int64_t library_revision, bool refuse_account_trips) {
    auto copy = trip_deletion_copy(library, id, copy_revision, library_revision, refuse_account_trips);
    if (!copy) return std::unexpected(copy.error());
    auto& db = library.connection();
    bool with_publishing = false;
    if (auto* publishing = library.second_connection()) {
        const char* file = sqlite3_db_filename(publishing->handle(), "main");
        if (file == nullptr || *file == '\0') return support::fail(no_publishing_workspace);
        if (auto attach = run(db, "ATTACH DATABASE ?1 AS trip_publishing", std::string_view(file)); !attach)
            return std::unexpected(attach.error());
        with_publishing = true;
    }
    auto deleted = delete_in(library, *copy, library_revision, with_publishing);
    if (with_publishing) {
        // Always detached, after the transaction has ended either way; a failed detach matters
        // only when the deletion itself succeeded.
        auto detached = db.exec("DETACH DATABASE trip_publishing");
        if (deleted && !detached) return std::unexpected(detached.error());
    }
    if (!deleted) return std::unexpected(deleted.error());
    return library.load();
}

}  // namespace trip_deletion
