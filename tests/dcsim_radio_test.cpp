// A download from the simulated computer over the simulated radio: the computer answers as
// the responder of its peripheral, the host writes requests and reads notifications through
// the platform's central manager, and the protocol library in between must get every dive.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "host.hpp"
#include "platform/corebluetooth/sim/world.hpp"
#include "radio.hpp"

namespace {

namespace platform = lunwick::platform;
namespace sim = lunwick::platform::sim;
using namespace std::chrono_literals;

// Stands both in the advertisement and in the service list that radio() builds, so the two cannot
// drift apart.
constexpr const char* service = "fe25c237-0ece-443c-b0aa-e02033e7029d";
// Bits of the platform's characteristic properties. In radio() the first characteristic has 12,
// which holds 0x08 but not 0x10, and the second has 16, which is 0x10 alone, so each test in
// Rig::download() picks exactly one of them.
constexpr std::uint32_t write_property = 0x08, notify_property = 0x10;

// The central's side: what the delegate heard, and a custom stream over one connection.
class Central final : public platform::CentralDelegate {
public:
    // Waits up to `limit` for the condition, under the lock.
    template <class Condition>
    bool wait(Condition condition, std::chrono::milliseconds limit = 5000ms) {
        // The condition runs with this mutex held, so it must not call wait() or note() itself:
        // std::mutex is not recursive and the thread would lock itself out.
        std::unique_lock lock(mutex_);
        // Returns the condition's value at the end, not whether the time ran out. A condition that
        // already holds returns at once, and a limit of 0ms makes the call a plain poll.
        return changed_.wait_for(lock, limit, [&] { return condition(); });
    }

    std::shared_ptr<platform::Peripheral> seen, linked;
    std::vector<std::shared_ptr<platform::Service>> services;
    std::vector<std::shared_ptr<platform::Characteristic>> characteristics;
    // Nothing sets gone back to false, so after one disconnect the stream refuses every later
    // write.
    bool notifying = false, gone = false;
    // Oldest first. An entry stays here until a read takes it, so replies that arrive between two
    // reads are not lost.
    std::deque<platform::Bytes> notifications;
    std::shared_ptr<platform::Characteristic> requests;
    int timeout_ms = 3000;

    // Builds the table of callbacks that the protocol library calls. The lambdas capture nothing,
    // so that they convert to plain function pointers, and reach this object through the self
    // pointer instead. The stream only borrows the Central, which must outlive the download; Rig
    // holds it for that long.
    dcsim::host::Stream stream() {
        dcsim::host::Stream s{{}, this};
        // Only remembers the value. The next read uses it as its wait limit, which is 3000 ms
        // until the library sets another.
        s.callbacks.set_timeout = [](void* self, int ms) {
            static_cast<Central*>(self)->timeout_ms = ms;
            return DC_STATUS_SUCCESS;
        };
        s.callbacks.write = [](void* self, const void* data, size_t size, size_t* actual) {
            auto& c = *static_cast<Central*>(self);
            // A poll of the flag under the lock. Once the link is gone the write fails here,
            // before it reaches the peripheral.
            if (c.wait([&] { return c.gone; }, 0ms)) return DC_STATUS_IO;
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // The request is handed over and the callback returns without waiting for the
            // acknowledgement: on_characteristic_written is empty. Success here therefore does not
            // mean that the computer has handled the request.
            c.linked->write_value(platform::Bytes(bytes, bytes + size), c.requests, platform::WriteKind::WithResponse);
            // The caller may pass null for the count. Otherwise it is told the whole size, as a
            // request is never written in part.
            if (actual) *actual = size;
            return DC_STATUS_SUCCESS;
        };
        // Hands out one notification per call and never joins two, so the packet boundaries reach
        // the library as the radio delivered them.
        s.callbacks.read = [](void* self, void* data, size_t size, size_t* actual) {
            auto& c = *static_cast<Central*>(self);
            // Wakes for data or for a disconnect, whichever comes first. Only when neither has
            // come within the limit is it a timeout.
            if (!c.wait([&] { return !c.notifications.empty() || c.gone; }, std::chrono::milliseconds(c.timeout_ms)))
                return DC_STATUS_TIMEOUT;
            std::lock_guard lock(c.mutex_);
            // The wait has succeeded, so an empty queue can only mean that the link is gone.
            // Testing the queue before the flag lets notifications that came in ahead of the
            // disconnect still be read.
            if (c.notifications.empty()) return DC_STATUS_IO;
            auto n = std::move(c.notifications.front());
            c.notifications.pop_front();
            // The notification has already left the queue, so one that does not fit is dropped
            // whole and nothing is copied. With room for 20 bytes, one of 21 gives the data format
            // status.
            if (n.size() > size) return DC_STATUS_DATAFORMAT;
            std::copy(n.begin(), n.end(), static_cast<std::uint8_t*>(data));
            *actual = n.size();
            return DC_STATUS_SUCCESS;
        };
        return s;
    }

    void on_discovered(std::shared_ptr<platform::Peripheral> p, const platform::AdvertisementData&, int) override {
        note([&] { seen = std::move(p); });
    }
    void on_connected(std::shared_ptr<platform::Peripheral> p) override { note([&] { linked = std::move(p); }); }
    void on_disconnected(std::shared_ptr<platform::Peripheral>, const platform::Error*) override {
        note([&] { gone = true; });
    }
    void on_services_discovered(std::shared_ptr<platform::Peripheral>,
                                std::optional<std::vector<std::shared_ptr<platform::Service>>> found,
                                const platform::Error*) override {
        // A result without a list keeps the earlier list, so a failed discovery shows up in
        // download() as a wait that runs out.
        note([&] { services = found.value_or(services); });
    }
    void on_characteristics_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Service>,
                                       std::optional<std::vector<std::shared_ptr<platform::Characteristic>>> found,
                                       const platform::Error*) override {
        note([&] { characteristics = found.value_or(characteristics); });
    }
    void on_notification_state(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                               bool on, const platform::Error*) override {
        note([&] { notifying = on; });
    }
    void on_characteristic_value(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                                 std::optional<platform::Bytes> value, const platform::Error*) override {
        // An update without a value queues nothing, and a read that is waiting goes on waiting.
        if (value) note([&] { notifications.push_back(std::move(*value)); });
    }
    // From here on the callbacks are empty, since neither the stream nor Rig waits for what they
    // report.
    void on_state_updated(int) override {}
    void on_connection_failed(std::shared_ptr<platform::Peripheral>, const platform::Error*) override {}
    void on_ready_to_send_without_response(std::shared_ptr<platform::Peripheral>) override {}
    void on_included_services_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Service>,
                                         std::optional<std::vector<std::shared_ptr<platform::Service>>>,
                                         const platform::Error*) override {}
    void on_descriptors_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                                   std::optional<std::vector<std::shared_ptr<platform::Descriptor>>>,
                                   const platform::Error*) override {}
    void on_characteristic_written(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                                   const platform::Error*) override {}
    void on_descriptor_value(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Descriptor>,
                             platform::DescriptorValue, const platform::Error*) override {}
    void on_descriptor_written(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Descriptor>,
                               const platform::Error*) override {}

private:
    // Every change the delegate hears goes through here. It is made under the mutex that wait()
    // holds while it tests its condition, so a waiter cannot miss it between testing and sleeping.
    // The notify comes after the inner scope has closed, so a woken thread does not find the mutex
    // still held by this one.
    template <class Change>
    void note(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The computer argument is pasted in as raw JSON, not quoted. That lets a test pass an object or,
// as with "5", a value of the wrong type inside a document that is otherwise well formed.
std::string radio(const std::string& computer) {
    return std::string(R"({"peripherals": [{"id": "11111111-2222-4333-8444-555555555555", "name": "Teric",
        "advertisements": [{"localName": "Teric 1A2B", "serviceUuids": [")") + service + R"("]}],
        "services": [{"uuid": ")" + service + R"(", "characteristics": [
            {"uuid": "99a91ebd-b21f-1689-bb43-681f1f55e966", "properties": 12},
            {"uuid": "b9ffe8c2-8a03-4d48-9cb9-1c5c3f0cd8b9", "properties": 16}]}],
        "diveComputer": )" + computer + "}]}";
}

// Scans, connects and subscribes as the application's Bluetooth steps do, then downloads.
struct Rig {
    // The scenario text must parse, because the result is dereferenced at once. Tests that expect
    // a parse error call parse_scenario themselves.
    explicit Rig(const std::string& computer) : scenario(*sim::parse_scenario(radio(computer))), world(scenario) {
        auto attached = dcsim::radio::attach(world, scenario);
        EXPECT_TRUE(attached) << attached.error();
        // Stays null when attaching failed or found no computer. download() dereferences it, so it
        // needs a scenario with a computer.
        if (attached && !attached->empty()) device = attached->front().device;
        manager = world.create_central_manager(central, "CBqueue");
    }
    // Drops the manager while the delegate, the device and the world it was made from still exist.
    ~Rig() { manager.reset(); }

    // Each step waits for the callback that supplies what the next step uses, so the order is
    // fixed. The checks are EXPECT and not ASSERT because ASSERT can only be used in a function
    // that returns void.
    dcsim::host::DownloadRun download() {
        auto& c = *central;
        manager->scan_for_peripherals(std::nullopt, true);
        EXPECT_TRUE(c.wait([&] { return c.seen != nullptr; }));
        manager->stop_scan();
        manager->connect(c.seen);
        EXPECT_TRUE(c.wait([&] { return c.linked != nullptr; }));
        c.linked->discover_services();
        EXPECT_TRUE(c.wait([&] { return !c.services.empty(); }));
        c.linked->discover_characteristics(c.services.front());
        // Two is the number of characteristics that radio() describes; adding one there means
        // changing this count.
        EXPECT_TRUE(c.wait([&] { return c.characteristics.size() == 2; }));
        std::shared_ptr<platform::Characteristic> replies;
        for (const auto& ch : c.characteristics) {
            if (ch->properties() & write_property) c.requests = ch;
            if (ch->properties() & notify_property) replies = ch;
        }
        // The subscription must be confirmed before the download starts, as the computer's replies
        // reach read() only as notifications.
        c.linked->set_notify_value(true, replies);
        EXPECT_TRUE(c.wait([&] { return c.notifying; }));
        return dcsim::host::download(device->scenario().model, c.stream());
    }

    // Declared before the world, which is built from it: members are initialised in the order of
    // declaration.
    sim::Scenario scenario;
    sim::World world;
    std::shared_ptr<dcsim::Device> device;
    std::shared_ptr<Central> central = std::make_shared<Central>();
    std::unique_ptr<platform::CentralManager> manager;
};

TEST(DcSimRadio, DownloadsEveryDiveOverTheSimulatedRadio) {
    // The smallest and the largest size the simulated computer accepts; the last test in this file
    // shows the range in the error text.
    for (const char* size : {"20", "256"}) {
        Rig rig(std::string(R"({"model": 8, "notificationSize": )") + size + R"(, "generate": {"count": 5, "seed": 2}})");
        auto run = rig.download();
        EXPECT_EQ(run.status, 0) << size;
        // The library's dives must equal the device's own bytes, so a lost, repeated or reordered
        // dive fails as well as a damaged one.
        EXPECT_EQ(run.dives, rig.device->dive_bytes()) << size;
        // The stream's writes do not wait for acknowledgement, so the world is quiesced before the
        // device's list of requests is read.
        rig.world.quiesce();
        auto requests = rig.device->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front(), "228060");
        EXPECT_EQ(requests.back(), "2e902000");
    }
}

TEST(DcSimRadio, ADisconnectEndsTheDownloadWithAnIoFailure) {
    Rig rig(R"({"generate": {"count": 2, "seed": 2}, "faults": [{"request": "3601", "action": "disconnect"}]})");
    auto run = rig.download();
    EXPECT_EQ(run.status, DC_STATUS_IO);
    // The link stays gone, so closing the session meets the same failure as the download itself.
    EXPECT_EQ(run.close_status, DC_STATUS_IO);
    EXPECT_TRUE(run.dives.empty());
}

TEST(DcSimRadio, ComputerScenarioFaultsNameThePeripheral) {
    // The document parses although 3 is below the range. The size is judged only by attach, which
    // puts the peripheral's id in front of the message.
    sim::Scenario scenario = *sim::parse_scenario(radio(R"({"notificationSize": 3})"));
    sim::World world(scenario);
    auto attached = dcsim::radio::attach(world, scenario);
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error(),
              "peripheral 11111111-2222-4333-8444-555555555555: device.notificationSize: expected 20 to 256");
    // A bare number in place of the computer is already refused by the parser, and its message
    // gives the path of the member instead of an id.
    auto not_an_object = sim::parse_scenario(radio("5"));
    ASSERT_FALSE(not_an_object);
    EXPECT_EQ(not_an_object.error(), "scenario.peripherals[0].diveComputer: expected an object");
}

}  // namespace
