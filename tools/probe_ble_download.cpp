/*
 * Runs a whole dive-computer download over a connected Bluetooth LE peripheral and prints the
 * result as JSON. run settles the model number, picks a writable and a notifying characteristic of
 * the download service and wraps them in a Link. The Link turns the protocol library's C callbacks
 * into characteristic writes and waits on a notification stream, while watching central events for
 * a disconnect. Notifications have to be enabled through subscribe before the download starts, and
 * the Link has to outlive it because the callbacks work on a bare pointer to it.
 */
#include "probe_ble_download.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

#include "computers/models.hpp"
#include "host.hpp"
#include "probe_dc_sim.hpp"

namespace probe_ble_download {
namespace {

namespace api = lunwick::api;
using namespace std::chrono_literals;

constexpr const char* download_service = "fe25c237-0ece-443c-b0aa-e02033e7029d";
constexpr auto write_bound = 5s;
constexpr auto slice = 50ms;

// The custom stream of the Bluetooth LE transport over one connected peripheral: a write
// is one characteristic write, a read one notification; a lost notification or a
// disconnect is an input/output failure.
class Link {
public:
    // The notification stream is opened here, before subscribe enables notifications, so the first
    // ones have somewhere to arrive. It goes through the member because the parameter has been
    // moved from by then, which works only while peripheral_ is declared above notifications_.
    Link(api::Central& central, std::shared_ptr<api::Peripheral> peripheral, api::Characteristic write,
         api::Characteristic notify, api::WriteType type)
        : events_(central.events()), peripheral_(std::move(peripheral)), write_(std::move(write)),
          notify_(std::move(notify)), type_(type), notifications_(peripheral_->notifications()) {}

    bool subscribe() {
        auto done = peripheral_->subscribe(notify_).wait_until(std::chrono::steady_clock::now() + write_bound);
        return done && *done;
    }

    // Captureless lambdas convert to the plain function pointers the C struct takes. Each recovers
    // the Link from `self`, so the pointer handed over with these callbacks must be a Link.
    dc_custom_cbs_t callbacks() const {
        dc_custom_cbs_t cbs{};
        cbs.set_timeout = [](void* self, int ms) { return static_cast<Link*>(self)->set_timeout(ms); };
        cbs.read = [](void* self, void* data, size_t size, size_t* actual) {
            return static_cast<Link*>(self)->read(data, size, actual);
        };
        cbs.write = [](void* self, const void* data, size_t size, size_t* actual) {
            return static_cast<Link*>(self)->write(data, size, actual);
        };
        cbs.purge = [](void* self, dc_direction_t) { return static_cast<Link*>(self)->purge(); };
        return cbs;
    }

private:
    // Drains the queued central events without waiting, since the deadline is already now, and
    // latches a disconnect of this peripheral so that later calls still report it. A Lagged marker
    // does not end the drain.
    bool gone() {
        for (;;) {
            auto next = events_.next_until(std::chrono::steady_clock::now());
            if (auto* e = std::get_if<api::CentralEvent>(&next)) {
                if (auto* d = std::get_if<api::events::DeviceDisconnected>(e); d && d->id == peripheral_->id())
                    disconnected_ = true;
            } else if (!std::holds_alternative<api::Lagged>(next)) {
                return disconnected_;
            }
        }
    }

    dc_status_t set_timeout(int ms) {
        timeout_ms_ = ms;
        return DC_STATUS_SUCCESS;
    }

    dc_status_t read(void* data, size_t size, size_t* actual) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_ < 0 ? 600000 : timeout_ms_);
        for (;;) {
            // Waiting in slices of at most 50 ms lets gone() run in between: under the default
            // timeout of 3000 ms, a disconnect is noticed after about one slice instead of at the
            // deadline.
            auto next = notifications_.next_until(std::min(deadline, std::chrono::steady_clock::now() + slice));
            if (auto* n = std::get_if<api::ValueNotification>(&next)) {
                if (n->uuid != notify_.uuid) continue;
                auto count = std::min(size, n->value.size());
                std::memcpy(data, n->value.data(), count);
                if (actual) *actual = count;
                return DC_STATUS_SUCCESS;
            }
            // Only a slice that timed out lets the loop go on; a lag in the stream fails the read,
            // because a dropped packet cannot be fetched again here.
            if (!std::holds_alternative<api::TimedOut>(next) || gone()) return DC_STATUS_IO;
            if (std::chrono::steady_clock::now() >= deadline) return DC_STATUS_TIMEOUT;
        }
    }

    dc_status_t write(const void* data, size_t size, size_t* actual) {
        if (gone()) return DC_STATUS_IO;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        auto done = peripheral_->write(write_, api::Bytes(bytes, bytes + size), type_)
                        .wait_until(std::chrono::steady_clock::now() + write_bound);
        // `done` is empty when the write did not finish within write_bound, and *done is false
        // when it finished with an error.
        if (!done || !*done) return DC_STATUS_IO;
        if (actual) *actual = size;
        return DC_STATUS_SUCCESS;
    }

    dc_status_t purge() {
        while (std::holds_alternative<api::ValueNotification>(notifications_.next_until(std::chrono::steady_clock::now()))) {
        }
        return DC_STATUS_SUCCESS;
    }

    api::Stream<api::CentralEvent> events_;
    std::shared_ptr<api::Peripheral> peripheral_;
    api::Characteristic write_, notify_;
    api::WriteType type_;
    api::Stream<api::ValueNotification> notifications_;
    int timeout_ms_ = 3000;
    bool disconnected_ = false;
};

}  // namespace

int run(api::Central& central, const std::shared_ptr<api::Peripheral>& peripheral, const std::string& local_name,
        std::optional<unsigned> model, bool without_response) {
    if (!model) {
        auto advertised = computers::models::advertised(local_name);
        if (!advertised) {
            std::cout << "download: no supported computer is named \"" << local_name << "\"\n";
            return 1;
        }
        model = computers::models::entry(*advertised).model_number;
    }
    auto service = api::Uuid::parse(download_service);
    std::optional<api::Characteristic> write, notify;
    for (const auto& c : peripheral->characteristics()) {
        if (c.service_uuid != *service) continue;
        // The first match wins for each role, and one characteristic may fill both. Either write
        // property is enough here; without_response alone decides which kind of write is used.
        if (!write && (c.properties.bits & (api::CharPropFlags::WRITE | api::CharPropFlags::WRITE_WITHOUT_RESPONSE)))
            write = c;
        if (!notify && (c.properties.bits & api::CharPropFlags::NOTIFY)) notify = c;
    }
    if (!write || !notify) {
        std::cout << "download: the computer has no download service\n";
        return 1;
    }
    Link link(central, peripheral, *write, *notify,
              without_response ? api::WriteType::WithoutResponse : api::WriteType::WithResponse);
    if (!link.subscribe()) {
        std::cout << "download: the computer's notifications could not be enabled\n";
        return 1;
    }
    auto run = dcsim::host::download(*model, {link.callbacks(), &link});
    std::cout << probe_dc_sim::download_json(*model, run).dump() << "\n";
    (void)peripheral->disconnect().wait_until(std::chrono::steady_clock::now() + write_bound);
    // The exit status is 0 whatever the download returned, so a caller has to read the printed
    // JSON.
    return 0;
}

}  // namespace probe_ble_download
