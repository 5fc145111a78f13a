// Building the snapshot: every table read in one read transaction, the answer written
// as text directly. Stored JSON is checked and copied, never parsed and re-printed.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "critters/critters.hpp"
#include "gear/gear.hpp"
#include "import_decisions.hpp"
#include "library/library.hpp"
#include "library/snapshot_delta.hpp"
#include "logbooks/logbooks.hpp"
#include "support/digest.hpp"
#include "support/json_check.hpp"
#include "support/large_text.hpp"
#include "support/stored_json.hpp"
#include "sync_storage.hpp"
#include "trips/trips.hpp"

namespace library {
namespace {

using support::Result;

constexpr std::size_t reservation_cap = std::size_t{1} << 30;  // bytes
constexpr std::size_t change_reservation = std::size_t{1} << 20;

// Appends `,"records":[…]` with every stored dive record in id order, and marks out each
// record in `index` under its id. A record `receiver` holds with the text its row has now
// (which `cache` knows without reading the row) is written as its place there. Every
// other record is read from its pages straight into the answer, and checked and digested
// there at once, while its bytes are still in this core's cache: handing them to other
// threads made those read them again from memory, which cost more than the check itself.
Result<> append_records(support::Database& db, RecordCache& cache, const DeliveredRecords* receiver,
                        std::string& out, support::ItemIndex& index) {
    auto count = support::query_int64(db, "SELECT count(*) FROM dives");
    if (!count) return std::unexpected(count.error());
    index.items.reserve(static_cast<std::size_t>(*count));
    auto rows = db.prepare("SELECT rowid,id FROM dives ORDER BY id");
    if (!rows) return std::unexpected(rows.error());
    out += ",\"records\":";
    index.begin = out.size();
    out += '[';
    std::vector<std::pair<std::size_t, std::int64_t>> read;  // the item and row of each record read
    auto make_room = [&](std::size_t bytes) {
        if (out.size() + bytes + 2 > out.capacity()) out.reserve(std::max(out.capacity() * 2, out.size() + bytes + 2));
    };
    std::optional<support::BlobReader> reader;
    for (bool first = true;; first = false) {
        auto row = rows->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto rowid = rows->int64(0);
        std::string id(rows->text(1));
        if (const support::Digest* known = receiver ? cache.digest(rowid, id) : nullptr)
            if (const std::size_t* place = receiver->place_of(id, *known)) {
                auto text = fmt::format("{}", *place);
                make_room(text.size());
                if (!first) out += ',';
                index.items.push_back(support::ItemIndex::Item{std::move(id), out.size(), text.size(), *known});
                out += text;
                index.places = true;
                continue;
            }
        if (!reader) {
            auto opened = support::BlobReader::open(db, "dives", "record", rowid);
            if (!opened) return std::unexpected(opened.error());
            reader.emplace(std::move(*opened));
        } else if (auto moved = reader->reopen(rowid); !moved) {
            return moved;
        }
        std::size_t size = reader->size();
        make_room(size);
        if (!first) out += ',';
        std::size_t offset = out.size();
        Result<> done;
        // The new bytes are written by the read, so they are not zeroed first.
        out.resize_and_overwrite(offset + size, [&](char* text, std::size_t) {
            done = reader->read(text + offset, size);
            return done ? offset + size : offset;
        });
        if (!done) return done;
        read.emplace_back(index.items.size(), rowid);
        std::string_view text = std::string_view(out).substr(offset);
        if (auto valid = support::check_json(text); !valid) return valid;
        index.items.push_back(support::ItemIndex::Item{std::move(id), offset, size, support::digest_of(text)});
    }
    out += ']';
    index.end = out.size();
    for (const auto& [item, rowid] : read) cache.remember(rowid, index.items[item].key, index.items[item].digest);
    // A row written again with the text it had (a save that changed nothing) had to be read,
    // but the receiver holds it: it too goes as its place.
    auto held = [&](const auto& read_item) { return receiver->place_of(index.items[read_item.first]); };
    if (receiver && std::ranges::any_of(read, held)) make_change(out, index, *receiver);
    return {};
}

void append_member(std::string& out, const char* key, const std::vector<support::RawJson>& items) {
    out += ",\"";
    out += key;
    out += "\":";
    support::append_array(out, items);
}

}  // namespace

void Library::load_ahead() {
    ahead_.reset();
    auto before = file_state(db_);
    if (!before) return;
    auto snapshot = load();
    if (snapshot) ahead_ = Ahead{*before, std::move(*snapshot)};
}

Result<Snapshot> Library::load() {
    if (auto ahead = std::exchange(ahead_, std::nullopt); ahead && !receiver_) {
        auto now = file_state(db_);
        if (now && *now == ahead->before) return std::move(ahead->snapshot);
    }
    auto tx = support::Transaction::begin_deferred(db_);
    if (!tx) return std::unexpected(tx.error());
    auto revision = support::query_int64(db_, "SELECT revision FROM library_meta WHERE singleton=1");
    if (!revision) return std::unexpected(revision.error());
    if (auto current = records_->check_version(db_); !current) return std::unexpected(current.error());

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
    // The file's size bounds a whole answer in all but odd cases (the records dominate both),
    // so it is written into one reservation instead of growing by copies. Media kept in the
    // file can make it far larger than the answer, hence the cap. An answer to a receiver
    // mostly names places, and grows only by what changed.
    std::string out;
    if (receiver_) {
        out.reserve(change_reservation);
    } else {
        auto pages = support::query_int64(db_, "PRAGMA page_count");
        if (!pages) return std::unexpected(pages.error());
        auto page_size = support::query_int64(db_, "PRAGMA page_size");
        if (!page_size) return std::unexpected(page_size.error());
        support::reserve_large(out, std::min(static_cast<std::size_t>(*pages * *page_size), reservation_cap));
    }
    out += support::dump(head);
    out.pop_back();  // the closing brace: the members below follow

    auto index = std::make_shared<support::ItemIndex>();
    if (auto records = append_records(db_, *records_, receiver_.get(), out, *index); !records)
        return std::unexpected(records.error());
    auto skipped = import_decisions::load_skipped(db_);
    if (!skipped) return std::unexpected(skipped.error());
    out += ",\"skippedImportKeys\":" + support::dump(support::Json(*skipped));
    auto drafts = support::read_draft_rows(db_, "SELECT dive_id,source,updated_at FROM drafts ORDER BY updated_at DESC",
                                           "diveId", "dive draft");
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
