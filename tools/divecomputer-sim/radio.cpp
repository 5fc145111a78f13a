#include "radio.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

namespace dcsim::radio {

namespace {

namespace sim = lunwick::platform::sim;

constexpr std::uint32_t notify_property = 0x10;

class Responder final : public sim::Responder {
public:
    Responder(std::shared_ptr<Device> device, lunwick::platform::PlatformUuid notifying)
        : device_(std::move(device)), notifying_(std::move(notifying)) {}

    // Runs on the radio's executor. Each notification is due its delay after the one before
    // (the first after the write), counted from when the write was made, not from when the
    // one before went out: a late wake-up delays one notification, not all the rest of the
    // reply, as on the in-memory link. The executor holds each until it is due, and what the
    // radio sends next behind it, as a slow link does.
    void on_write(sim::PeripheralLink& link, const lunwick::platform::PlatformUuid&,
                  const lunwick::platform::Bytes& data, lunwick::platform::WriteKind) override {
        // The radio tells a responder nothing of connections; a write after the computer
        // ended the last one can only come on a new one.
        if (!device_->connected()) device_->connect();
        auto answer = device_->on_write(data);
        if (answer.disconnect) {
            link.disconnect(std::nullopt);
            return;
        }
        auto due = link.written_at();
        for (auto& n : answer.notifications) {
            due += std::chrono::milliseconds(n.delay_ms);
            link.notify(notifying_, std::move(n.bytes), due);
        }
    }

private:
    std::shared_ptr<Device> device_;
    lunwick::platform::PlatformUuid notifying_;
};

std::optional<lunwick::platform::PlatformUuid> notifying_characteristic(const sim::ScriptedPeripheral& p) {
    for (const auto& service : p.services)
        for (const auto& c : service.characteristics)
            if (c.properties & notify_property) return c.uuid;
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<Attached>, std::string> attach(sim::World& world, const sim::Scenario& scenario) {
    std::vector<Attached> attached;
    for (const auto& p : scenario.peripherals) {
        if (!p.dive_computer) continue;
        const std::string where = "peripheral " + sim::identifier_text(p.id);
        auto device = read_device(nlohmann::json::parse(*p.dive_computer));
        if (!device) return std::unexpected(where + ": " + device.error());
        auto notifying = notifying_characteristic(p);
        if (!notifying) return std::unexpected(where + ": no characteristic notifies");
        auto computer = std::make_shared<Device>(std::move(*device));
        computer->connect();
        world.set_responder(p.id, std::make_shared<Responder>(computer, *notifying));
        attached.push_back({p.id, std::move(computer)});
    }
    return attached;
}

}  // namespace dcsim::radio
