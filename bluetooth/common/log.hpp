// The library's logging facade over spdlog: one logger per module path (the target),
// five levels, and trace texts that are built only when trace is on.
#pragma once

#include <string_view>

#include <spdlog/logger.h>

namespace lunwick::log {

inline constexpr std::string_view internal_target = "lunwick::corebluetooth::internal";
inline constexpr std::string_view delegate_target = "lunwick::corebluetooth::central_delegate";
inline constexpr std::string_view platform_target = "lunwick::platform";

// The logger of a module path, made on first use; it shares the default logger's sinks.
[[nodiscard]] spdlog::logger& target(std::string_view name);

// `make` runs only when the logger would write a trace line, so debug texts of platform
// objects cost nothing in a scan flood with trace off.
template <class Make>
void trace(spdlog::logger& logger, Make&& make) {
    if (logger.should_log(spdlog::level::trace)) logger.trace("{}", make());
}

// An internal invariant broke: logs at critical level and ends the process. Nothing a
// peripheral or the platform sends may lead here.
[[noreturn]] void fatal(std::string_view message);

}  // namespace lunwick::log
