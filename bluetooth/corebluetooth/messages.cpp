/*
 * Renders events and notifications as single lines of text. The two event overloads hand their
 * variant to a local visitor with one operator per alternative and no catch-all, so a new
 * alternative fails to compile until it has a line of its own. The last function drains a
 * broadcast reader, using the notification overload for each value it takes.
 */
#include "bluetooth/corebluetooth/messages.hpp"

#include <chrono>

#include <fmt/format.h>

namespace lunwick::corebluetooth::internal {
namespace {

// The separator is added only once there is text before it: no UUIDs give "[]", two give "[a, b]".
std::string uuid_list(const std::vector<Uuid>& uuids) {
    std::string text;
    for (const auto& uuid : uuids) text += (text.empty() ? "" : ", ") + uuid.to_string();
    return "[" + text + "]";
}

}  // namespace

std::string describe(const CoreBluetoothEvent& event) {
    struct Visitor {
        std::string operator()(const adapter_events::AdapterStateChanged& e) const {
            return fmt::format("AdapterStateChanged {}", e.state);
        }
        std::string operator()(const adapter_events::PeripheralFound& e) const {
            // A missing name prints as "none", the same as a peripheral really called that.
            return "PeripheralFound " + e.uuid.to_string() + " name=" + e.name.value_or("none");
        }
        std::string operator()(const adapter_events::PeripheralNameChanged& e) const {
            return "PeripheralNameChanged " + e.uuid.to_string() + " name=" + e.name;
        }
        std::string operator()(const adapter_events::PeripheralGone& e) const {
            return "PeripheralGone " + e.uuid.to_string();
        }
    };
    return std::visit(Visitor{}, event);
}

std::string describe(const PeripheralEventInternal& event) {
    struct Visitor {
        std::string operator()(const peripheral_events::Disconnected&) const { return "Disconnected"; }
        std::string operator()(const peripheral_events::ManufacturerDataAdvertised& e) const {
            return fmt::format("ManufacturerDataAdvertised id={} data={} rssi={}", e.manufacturer_id,
                               api::debug_bytes(e.data), e.rssi);
        }
        std::string operator()(const peripheral_events::ServiceDataAdvertised& e) const {
            std::string text;
            // The map is ordered by UUID, so equal data gives equal text whatever order it was
            // filled in. The doubled braces in the format below print as single ones:
            // "ServiceDataAdvertised {uuid: bytes} rssi=-60".
            for (const auto& [uuid, bytes] : e.service_data)
                text += (text.empty() ? "" : ", ") + uuid.to_string() + ": " + api::debug_bytes(bytes);
            return fmt::format("ServiceDataAdvertised {{{}}} rssi={}", text, e.rssi);
        }
        std::string operator()(const peripheral_events::ServicesAdvertised& e) const {
            return fmt::format("ServicesAdvertised {} rssi={}", uuid_list(e.service_uuids), e.rssi);
        }
    };
    return std::visit(Visitor{}, event);
}

std::string describe(const api::ValueNotification& notification) {
    return "Notified " + notification.uuid.to_string() + " " + api::debug_bytes(notification.value);
}

std::vector<std::string> describe_waiting(common::BroadcastReceiver<api::ValueNotification>& reader) {
    std::vector<std::string> lines;
    for (;;) {
        // A deadline of now takes what is already there without waiting for more. It is read
        // afresh on each pass, so a notification that arrives during the loop can still be
        // included.
        auto next = reader.next_until(std::chrono::steady_clock::now());
        if (auto* notification = std::get_if<api::ValueNotification>(&next))
            lines.push_back(describe(*notification));
        else if (auto* lagged = std::get_if<common::Lagged>(&next))
            lines.push_back(fmt::format("lost {}", lagged->count));
        else
            return lines;
    }
}

}  // namespace lunwick::corebluetooth::internal
