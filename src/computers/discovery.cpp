/*
 * Scans for one known peripheral id and hands back its peripheral once the scan has been stopped.
 * rediscover runs the search on the calling thread, then stops the scan on a detached one,
 * whatever the search returned. The search sees just the Discovery interface; the adapter classes
 * here implement it by filtering central events down to ids and swapping library errors for a
 * fixed sentence. Subscribing comes before starting the scan, and stopping comes last.
 */
#include "computers/discovery.hpp"

#include <future>
#include <thread>

#include "computers/computers.hpp"
#include "computers/timed.hpp"

namespace computers::discovery {
namespace {

namespace api = lunwick::api;
using Clock = std::chrono::steady_clock;

class AdapterIds final : public IdStream {
public:
    explicit AdapterIds(api::Stream<api::CentralEvent> events) : events_(std::move(events)) {}

    // The deadline is an absolute time, so a run of skipped events does not lengthen the wait. A
    // timeout and the end of the stream stay distinct because the search goes on after the first
    // and fails on the second.
    NextId next_until(Clock::time_point deadline) override {
        for (;;) {
            auto next = events_.next_until(deadline);
            if (auto* event = std::get_if<api::CentralEvent>(&next)) {
                if (auto* found = std::get_if<api::events::DeviceDiscovered>(event)) return found->id;
                if (auto* updated = std::get_if<api::events::DeviceUpdated>(event)) return updated->id;
                continue;  // every other adapter event means nothing here
            }
            if (std::holds_alternative<api::TimedOut>(next)) return IdTimedOut{};
            if (std::holds_alternative<api::Ended>(next)) return IdsEnded{};
        }
    }

private:
    api::Stream<api::CentralEvent> events_;
};

class AdapterDiscovery final : public Discovery {
public:
    explicit AdapterDiscovery(std::shared_ptr<api::Central> adapter) : adapter_(std::move(adapter)) {}

    support::Result<std::unique_ptr<IdStream>> events() override {
        return std::make_unique<AdapterIds>(adapter_->events());
    }
    support::Result<> start() override {
        if (!adapter_->start_scan({})) return support::fail(bluetooth_access);
        return {};
    }
    support::Result<> stop() override {
        if (!adapter_->stop_scan()) return support::fail(bluetooth_access);
        return {};
    }
    support::Result<std::shared_ptr<api::Peripheral>> device(const api::PeripheralId& id) override {
        auto found = adapter_->peripheral(id);
        if (!found) return support::fail(bluetooth_access);
        return std::move(*found);
    }

private:
    std::shared_ptr<api::Central> adapter_;
};

// Returns without stopping the scan on any path, including failures after it started; rediscover
// has that duty. The cancel flag is read before the time limit, so a cancelled search is reported
// as cancelled even when time has run out.
support::Result<std::shared_ptr<api::Peripheral>> search(Discovery& discovery, const api::PeripheralId& id,
                                                         const std::atomic<bool>& cancel, Clock::time_point limit) {
    if (cancel_requested(cancel)) return support::fail(connection_cancelled);
    auto ids = discovery.events();  // before scanning, so no advertisement is missed
    if (!ids) return std::unexpected(ids.error());
    if (auto started = discovery.start(); !started) return std::unexpected(started.error());
    for (;;) {
        if (cancel_requested(cancel)) return support::fail(connection_cancelled);
        auto now = Clock::now();
        if (now >= limit) return support::fail(not_found);
        // Each wait ends at the next cancel check or at the limit, whichever is sooner. With 20 ms
        // left and a 50 ms poll it lasts 20 ms. A timeout, or another device's id, just goes round
        // the loop again.
        auto next = (*ids)->next_until(std::min(limit, now + cancel_poll));
        if (std::holds_alternative<IdsEnded>(next)) return support::fail(discovery_stopped);
        if (auto* seen = std::get_if<api::PeripheralId>(&next); seen && *seen == id) return discovery.device(id);
    }
}

// Stopping on a thread of its own, so a stop that never returns only costs its bound.
std::optional<support::Result<>> stop_within(std::shared_ptr<Discovery> discovery, Clock::duration bound) {
    // Shared with the thread because the thread may outlive this call: a stop that answers after
    // the bound still has a live promise to fill.
    auto stopped = std::make_shared<std::promise<support::Result<>>>();
    auto answer = stopped->get_future();
    std::thread([discovery = std::move(discovery), stopped] { stopped->set_value(discovery->stop()); }).detach();
    // No answer in time gives nullopt, which is distinct from a stop that answered with an error.
    // Dropping this future does not block, as it comes from a promise and not from std::async.
    if (answer.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

}  // namespace

std::shared_ptr<Discovery> over_adapter(std::shared_ptr<api::Central> adapter) {
    return std::make_shared<AdapterDiscovery>(std::move(adapter));
}

support::Result<std::shared_ptr<api::Peripheral>> rediscover(std::shared_ptr<Discovery> discovery,
                                                             const api::PeripheralId& id,
                                                             const std::atomic<bool>& cancel,
                                                             Clock::duration limit) {
    auto found = search(*discovery, id, cancel, Clock::now() + limit);
    // The search borrowed the discovery, so it is handed over only now. The detached thread then
    // keeps it alive for as long as the stop takes.
    auto stopped = stop_within(std::move(discovery), stop_bound);
    if (!found) return found;  // whatever stopping did
    // A found peripheral is still given up if the scan did not stop or stopped with an error, so
    // success means both that it was seen and that scanning has ended.
    if (!stopped) return support::fail(did_not_stop);
    if (!*stopped) return std::unexpected(stopped->error());
    return found;
}

}  // namespace computers::discovery
