// Building the snapshot: every table read in one read transaction, the answer written
// as text directly. Stored JSON is checked and copied, never parsed and re-printed.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "critters/critters.hpp"
#include "gear/gear.hpp"
#include "import_decisions.hpp"
#include "library/library.hpp"
#include "logbooks/logbooks.hpp"
#include "support/json_check.hpp"
#include "support/large_text.hpp"
#include "support/stored_json.hpp"
#include "sync_storage.hpp"
#include "trips/trips.hpp"

namespace library {
namespace {

using support::Result;

constexpr std::size_t reservation_cap = std::size_t{1} << 30;  // bytes

// Appends `,"records":[…]` with every stored dive record in id order, and marks out each
// record in `index` under its id. Each record is read from its pages straight into the
// answer, and checked (and its digest taken) on worker threads while the next ones are
// read; should the answer or the index outgrow its room, the work in flight is waited for
// before anything moves.
Result<> append_records(support::Database& db, std::string& out, support::ItemIndex& index) {
    auto count = support::query_int64(db, "SELECT count(*) FROM dives");
    if (!count) return std::unexpected(count.error());
    index.items.reserve(static_cast<std::size_t>(*count));
    auto rows = db.prepare("SELECT rowid,id FROM dives ORDER BY id");
    if (!rows) return std::unexpected(rows.error());
    out += ",\"records\":";
    index.begin = out.size();
    out += '[';
    support::JsonChecks checks;
    std::optional<support::BlobReader> reader;
    for (bool first = true;; first = false) {
        auto row = rows->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto rowid = rows->int64(0);
        if (!reader) {
            auto opened = support::BlobReader::open(db, "dives", "record", rowid);
            if (!opened) return std::unexpected(opened.error());
            reader.emplace(std::move(*opened));
        } else if (auto moved = reader->reopen(rowid); !moved) {
            return moved;
        }
        std::size_t size = reader->size();
        bool text_full = out.size() + size + 2 > out.capacity();
        if (text_full || index.items.size() == index.items.capacity()) checks.wait();
        if (text_full) out.reserve(std::max(out.capacity() * 2, out.size() + size + 2));
        if (!first) out += ',';
        std::size_t offset = out.size();
        Result<> read;
        // The new bytes are written by the read, so they are not zeroed first.
        out.resize_and_overwrite(offset + size, [&](char* text, std::size_t) {
            read = reader->read(text + offset, size);
            return read ? offset + size : offset;
        });
        if (!read) return read;
        auto& item = index.items.emplace_back(support::ItemIndex::Item{std::string(rows->text(1)), offset, size, {}});
        checks.add(std::string_view(out).substr(offset), &item.digest);
    }
    out += ']';
    index.end = out.size();
    return checks.finish();
}

void append_member(std::string& out, const char* key, const std::vector<support::RawJson>& items) {
    out += ",\"";
    out += key;
    out += "\":";
    support::append_array(out, items);
}

}  // namespace

Result<Snapshot> Library::load() {
    auto tx = support::Transaction::begin_deferred(db_);
    if (!tx) return std::unexpected(tx.error());
    auto revision = support::query_int64(db_, "SELECT revision FROM library_meta WHERE singleton=1");
    if (!revision) return std::unexpected(revision.error());

    // The small members come first in the answer, so they are read first; the read
    // transaction makes the order of reading invisible.
    auto sync = sync_storage::load_sync(db_);
    if (!sync) return std::unexpected(sync.error());
    auto logbook = logbooks::context(db_);
    if (!logbook) return std::unexpected(logbook.error());
    auto checkpoints = logbooks::checkpoints(db_);
    if (!checkpoints) return std::unexpected(checkpoints.error());
    support::Json head = support::Json::object();
    head["sync"] = sync_storage::to_json(*sync);
    head["logbook"] = *logbook ? logbooks::to_json(**logbook) : support::Json(nullptr);
    head["accountCheckpoints"] = support::Json::array();
    for (const auto& checkpoint : *checkpoints) head["accountCheckpoints"].push_back(logbooks::to_json(checkpoint));
    head["revision"] = *revision;
    // The file's size bounds the answer in all but odd cases (the records dominate both),
    // so the answer is written into one reservation instead of growing by copies. Media
    // kept in the file can make it far larger than the answer, hence the cap.
    std::string out;
    auto pages = support::query_int64(db_, "PRAGMA page_count");
    if (!pages) return std::unexpected(pages.error());
    auto page_size = support::query_int64(db_, "PRAGMA page_size");
    if (!page_size) return std::unexpected(page_size.error());
    support::reserve_large(out, std::min(static_cast<std::size_t>(*pages * *page_size), reservation_cap));
    out += support::dump(head);
    out.pop_back();  // the closing brace: the members below follow

    auto index = std::make_shared<support::ItemIndex>();
    if (auto records = append_records(db_, out, *index); !records) return std::unexpected(records.error());
    auto skipped = import_decisions::load_skipped(db_);
    if (!skipped) return std::unexpected(skipped.error());
    out += ",\"skippedImportKeys\":" + support::dump(support::Json(*skipped));
    auto drafts = support::read_draft_rows(db_, "SELECT dive_id,source,updated_at FROM drafts ORDER BY updated_at DESC",
                                           "diveId");
    if (!drafts) return std::unexpected(drafts.error());
    append_member(out, "drafts", *drafts);

    using Loader = Result<std::vector<support::RawJson>> (*)(support::Database&);
    const std::pair<const char*, Loader> members[] = {
        {"trips", trips::load_trips},
        {"tripDrafts", trips::load_trip_drafts},
        {"gear", gear::load_gear},
        {"gearServices", gear::load_services},
        {"critters", critters::load_critters},
        {"sightings", critters::load_sightings},
    };
    for (const auto& [key, loader] : members) {
        auto items = loader(db_);
        if (!items) return std::unexpected(items.error());
        append_member(out, key, *items);
    }
    out += '}';
    if (auto done = tx->commit(); !done) return std::unexpected(done.error());
    return Snapshot{*revision, support::RawJson{std::move(out), std::move(index)}};
}

}  // namespace library
