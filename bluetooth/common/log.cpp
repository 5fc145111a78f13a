#include "bluetooth/common/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

namespace lunwick::log {

spdlog::logger& target(std::string_view name) {
    // One lock around look-up and creation, so two threads never register one name twice.
    static std::mutex creating;
    std::lock_guard lock(creating);
    std::string key(name);
    if (auto existing = spdlog::get(key)) return *existing;
    auto base = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>(key, base->sinks().begin(), base->sinks().end());
    logger->set_level(base->level());
    spdlog::register_logger(logger);
    return *logger;
}

void fatal(std::string_view message) {
    spdlog::critical("{}", message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace lunwick::log
