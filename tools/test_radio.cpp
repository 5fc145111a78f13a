/*
 * Builds one simulated world from a scenario, attaches the computers to it and shares it with the
 * managers handed out. The log is gathered only on request, so write it after the managers' work
 * is done.
 */
#include "test_radio.hpp"

#include <cstdlib>
#include <fstream>

#include "bluetooth/corebluetooth/manager.hpp"

namespace test_radio {

namespace sim = lunwick::platform::sim;

std::optional<std::expected<std::unique_ptr<TestRadio>, std::string>> TestRadio::from_environment() {
    const char* path = std::getenv("QUORVEL_TEST_RADIO");
    // An empty value counts as unset: nullopt, not a load error.
    if (!path || !*path) return std::nullopt;
    auto scenario = sim::load_scenario(path);
    if (!scenario) return std::unexpected(scenario.error());
    // std::make_unique cannot reach the private constructor.
    std::unique_ptr<TestRadio> radio(new TestRadio());
    radio->world_ = std::make_shared<sim::World>(*scenario);
    auto attached = dcsim::radio::attach(*radio->world_, *scenario);
    if (!attached) return std::unexpected(attached.error());
    radio->computers_ = std::move(*attached);
    if (const char* log = std::getenv("QUORVEL_TEST_RADIO_LOG"); log && *log) radio->log_path_ = log;
    return radio;
}

TestRadio::~TestRadio() = default;

std::shared_ptr<lunwick::api::Manager> TestRadio::make_manager() const {
    return std::make_shared<lunwick::corebluetooth::manager::Manager>(world_);
}

std::vector<std::string> TestRadio::log_lines() const {
    auto lines = world_->calls();
    // Requests follow grouped by computer, so line order does not show how they interleaved with
    // the radio's calls.
    for (const auto& computer : computers_)
        for (const auto& request : computer.device->requests())
            lines.push_back("computer " + sim::identifier_text(computer.peripheral) + " " + request);
    return lines;
}

void TestRadio::write_log() const {
    if (!log_path_) return;
    // Truncating makes a repeated call replace the earlier log.
    std::ofstream out(*log_path_, std::ios::trunc);
    for (const auto& line : log_lines()) out << line << "\n";
}

}  // namespace test_radio
