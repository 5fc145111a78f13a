// The central delegate over a simulated radio, with the Bluetooth thread's end of its
// channel, for the Bluetooth tests. Each step waits for the radio to go quiet, so what
// a test reads is everything that step caused.
#pragma once

#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/central_delegate.hpp"
#include "platform/corebluetooth/platform.hpp"
#include "platform/corebluetooth/sim/world.hpp"

namespace ble_rig {

namespace cd = lunwick::corebluetooth::central_delegate;
namespace platform = lunwick::platform;
namespace sim = lunwick::platform::sim;

inline sim::Scenario scenario(const std::string& json) {
    auto parsed = sim::parse_scenario(json);
    if (!parsed) ADD_FAILURE() << parsed.error();
    return parsed.value_or(sim::Scenario{});
}

inline platform::Identifier identifier(const std::string& text) { return *sim::parse_identifier(text); }

// The log lines of one target while it lives; with `only`, they go nowhere else, at that
// level. Make it before any thread that logs there starts, and let it go after they end:
// the logger's sink list is not guarded.
class CapturedLog {
public:
    explicit CapturedLog(std::string_view target, std::optional<spdlog::level::level_enum> only = std::nullopt)
        : logger_(lunwick::log::target(target)), sinks_(logger_.sinks()), level_(logger_.level()) {
        if (only) {
            logger_.sinks().clear();
            logger_.set_level(*only);
        }
        logger_.sinks().push_back(sink_);
    }
    ~CapturedLog() {
        logger_.sinks() = sinks_;
        logger_.set_level(level_);
    }
    std::string text() const { return sink_->text(); }

private:
    // Readable while other threads log.
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() {
            std::lock_guard lock(mutex_);
            return text_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t line;
            formatter_->format(message, line);
            text_.append(line.data(), line.size());
        }
        void flush_() override {}

    private:
        std::string text_;
    };

    spdlog::logger& logger_;
    std::vector<spdlog::sink_ptr> sinks_;
    spdlog::level::level_enum level_;
    std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

class DelegateRig {
public:
    explicit DelegateRig(const std::string& json, std::size_t capacity = 256)
        : DelegateRig(json, lunwick::common::make_channel<cd::CentralDelegateEvent>(capacity)) {}

    // The receiver goes first, so no callback is left waiting on a full channel while
    // the manager waits for its callbacks to end.
    ~DelegateRig() {
        { auto gone = std::move(receiver); }
        manager.reset();
    }

    // Everything the delegate sent since the last call, once the radio is quiet.
    std::vector<cd::CentralDelegateEvent> take() {
        world.quiesce();
        auto events = std::move(pending_);
        pending_.clear();
        for (const auto& event : events) remember(event);
        while (auto event = receiver.try_recv()) {
            remember(*event);
            events.push_back(std::move(*event));
        }
        return events;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> described;
        for (const auto& event : take()) described.push_back(cd::describe(event));
        return described;
    }
    // The calls made since the last call.
    std::vector<std::string> new_calls() {
        world.quiesce();
        auto all = world.calls();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_calls_), all.end());
        seen_calls_ = all.size();
        return fresh;
    }

    // Scans, connects the first peripheral seen, and lets discovery run; the events of
    // the scan and the connect are left for `take`.
    std::shared_ptr<platform::Peripheral> connect_first() {
        manager->scan_for_peripherals(std::nullopt, true);
        world.quiesce();
        std::shared_ptr<platform::Peripheral> first;
        while (auto event = receiver.try_recv()) {
            pending_.push_back(std::move(*event));
            if (auto* found = std::get_if<cd::events::PeripheralDiscovered>(&pending_.back()); found && !first)
                first = found->peripheral;
        }
        EXPECT_TRUE(first) << "the scan found nothing";
        if (first) manager->connect(first);
        return first;
    }

    // Platform objects the delegate handed over, by their full UUID text.
    std::map<std::string, std::shared_ptr<platform::Characteristic>> characteristics;
    std::map<std::string, std::shared_ptr<platform::Descriptor>> descriptors;

    sim::World world;
    lunwick::common::Receiver<cd::CentralDelegateEvent> receiver;
    std::shared_ptr<cd::CentralDelegate> delegate;
    std::unique_ptr<platform::CentralManager> manager;

private:
    DelegateRig(const std::string& json,
                std::pair<lunwick::common::Sender<cd::CentralDelegateEvent>,
                          lunwick::common::Receiver<cd::CentralDelegateEvent>>
                    channel)
        : world(scenario(json)),
          receiver(std::move(channel.second)),
          delegate(std::make_shared<cd::CentralDelegate>(std::move(channel.first))),
          manager(world.create_central_manager(delegate, "CBqueue")) {
        world.quiesce();
        (void)receiver.try_recv();  // the first state, which every manager reports
    }

    void remember(const cd::CentralDelegateEvent& event) {
        if (auto* found = std::get_if<cd::events::CharacteristicsDiscovered>(&event))
            for (const auto& [uuid, object] : found->characteristics) characteristics[uuid.to_string()] = object;
        if (auto* found = std::get_if<cd::events::DescriptorsDiscovered>(&event))
            for (const auto& [uuid, object] : found->descriptors) descriptors[uuid.to_string()] = object;
    }

    std::vector<cd::CentralDelegateEvent> pending_;
    std::size_t seen_calls_ = 0;

};

}  // namespace ble_rig
