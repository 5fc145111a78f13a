// The simulated radio for checks of the whole program: $QUORVEL_TEST_RADIO names a radio
// scenario (its "diveComputer" peripherals answer as simulated computers), and the
// Bluetooth manager is built over it; $QUORVEL_TEST_RADIO_LOG names the file that gets,
// at the end, the radio's requests and then each simulated computer's. A test tool, for
// the probe and the app's test builds only.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/api/central.hpp"
#include "platform/corebluetooth/sim/world.hpp"
#include "radio.hpp"

namespace test_radio {

class TestRadio {
public:
    // Nullopt when $QUORVEL_TEST_RADIO is unset; the error names the file and the rule.
    [[nodiscard]] static std::optional<std::expected<std::unique_ptr<TestRadio>, std::string>> from_environment();
    ~TestRadio();

    // A new manager over the radio; every manager keeps the radio alive.
    [[nodiscard]] std::shared_ptr<lunwick::api::Manager> make_manager() const;

    // "connect P", "cancelConnection P", "stopScan", … then "computer P HEX" per request.
    [[nodiscard]] std::vector<std::string> log_lines() const;
    // Into $QUORVEL_TEST_RADIO_LOG when it is set.
    void write_log() const;

private:
    TestRadio() = default;
    std::shared_ptr<lunwick::platform::sim::World> world_;
    std::vector<dcsim::radio::Attached> computers_;
    std::optional<std::string> log_path_;
};

}  // namespace test_radio
