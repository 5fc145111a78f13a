/*
 * Turns a pass over the Bluetooth adapters into a JSON list for the front end and a selection for
 * the next operation. The adapters take turns: one is listened to and its peripherals are
 * collected before the next starts, so the run grows with their number. A peripheral that is kept
 * gets its id from the library, and that id ties its list entry to its selection entry. Results
 * gather in a local value and replace the shared selection last, so a cancel or a failure on the
 * way returns before that replacement.
 */
#include "computers/scan.hpp"

#include <thread>

#include "computers/computer.hpp"
#include "computers/storage.hpp"
#include "computers/timed.hpp"

namespace computers {
namespace {

namespace api = lunwick::api;
using Adapters = std::vector<std::shared_ptr<api::Central>>;

// The manager's adapters, asked afresh. Bounded like every Bluetooth step: a system that
// never reports its adapter state would otherwise hold the running flag for good.
support::Result<Adapters> adapters_of(api::Manager& manager, const std::atomic<bool>& cancel) {
    auto pending = manager.adapters();
    // The wait ends with an answer, a cancellation or the time bound. The other two are ruled out
    // first because std::get<0> throws when the variant holds something else.
    auto waited = bounded_wait(pending, Clock::now() + step_bound, cancel);
    if (std::holds_alternative<Cancelled>(waited)) return support::fail(scan_cancelled);
    if (std::holds_alternative<TimedOut>(waited)) return support::fail(bluetooth_access);
    auto& answer = std::get<0>(waited);
    if (!answer) return support::fail(bluetooth_access);
    if (answer->empty()) return support::fail(no_adapter);
    return std::move(*answer);
}

// Scanning on one adapter until the time is up or the user cancels; then the scan is
// stopped whatever happened.
support::Result<> listen(api::Central& adapter, const std::atomic<bool>& cancel) {
    if (!adapter.start_scan({})) return support::fail(bluetooth_access);
    // Sixty ticks of 100 ms make the six seconds. The flag is read before each sleep, so a cancel
    // is noticed after about one tick and not at the end of the scan.
    for (int tick = 0; tick < scan_ticks && !cancel_requested(cancel); ++tick) std::this_thread::sleep_for(scan_tick);
    auto stopped = adapter.stop_scan();
    // Tested before the result of the stop, so a user who cancelled is told so even when stopping
    // failed as well.
    if (cancel_requested(cancel)) return support::fail(scan_cancelled);
    if (!stopped) return support::fail(bluetooth_access);
    return {};
}

support::Result<storage::Remembered> remember(library::ManagedLibrary& library, const api::PeripheralId& id) {
    auto locked = library.lock(library::busy);
    if (!locked) return std::unexpected(locked.error());
    return storage::remember_computer((*locked)->connection(), id.to_string());
}

// What the adapters have yielded so far. One value goes through all the take_supported calls, so
// duplicates are recognised across adapters as well as within one.
struct Found {
    support::Json list = support::Json::array();
    Selection selection;
};

support::Result<> take_supported(const std::shared_ptr<api::Central>& adapter, library::ManagedLibrary& library,
                                 bool include_experimental, Found& found) {
    for (const auto& peripheral : adapter->peripherals()) {
        auto properties = peripheral->properties();
        if (!properties || !properties->local_name) continue;
        auto model = models::advertised(*properties->local_name);
        if (!model || (models::capabilities(*model).experimental && !include_experimental)) continue;
        auto remembered = remember(library, peripheral->id());
        if (!remembered) return std::unexpected(remembered.error());
        // The same computer seen twice keeps its first place in the list.
        bool added =
            found.selection.insert_or_assign(remembered->id, SelectedComputer{peripheral->id(), adapter, *model}).second;
        // insert_or_assign has already overwritten the entry of a known id: a computer reported by
        // two adapters under one identifier is listed once, but is reached through the later
        // adapter.
        if (added) found.list.push_back(to_json(scanned(remembered->id, *model, remembered->has_checkpoint)));
    }
    return {};
}

}  // namespace

support::Result<support::Json> scan_computers(Computers& computers, library::ManagedLibrary& library,
                                              const MakeManager& make_manager, bool include_experimental) {
    auto guard = enter(computers);
    if (!guard) return std::unexpected(guard.error());
    std::shared_ptr<std::atomic<bool>> cancel = computers.cancel;

    std::lock_guard manager_lock(computers.manager.lock);
    auto& manager = computers.manager.manager;
    // A manager once made is kept for later scans. A null one leaves the slot empty, so the next
    // scan tries again.
    if (!manager && make_manager) manager = make_manager();
    if (!manager) return support::fail(no_adapter);

    auto adapters = adapters_of(*manager, *cancel);
    if (!adapters) return std::unexpected(adapters.error());
    Found found;
    for (const auto& adapter : *adapters) {
        if (auto listened = listen(*adapter, *cancel); !listened) return std::unexpected(listened.error());
        if (auto taken = take_supported(adapter, library, include_experimental, found); !taken)
            return std::unexpected(taken.error());
    }

    // If this lock fails, the list is dropped too: the front end never receives ids that the
    // selection does not hold.
    auto selection = computers.selected.lock(list_busy);
    if (!selection) return std::unexpected(selection.error());
    **selection = std::move(found.selection);
    return std::move(found.list);
}

}  // namespace computers
