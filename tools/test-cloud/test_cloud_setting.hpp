// The test cloud a client should talk to, from the environment: $QUORVEL_CLOUD_URL (one
// origin for both bases), $QUORVEL_CLOUD_CA (the one CA trusted) and $QUORVEL_CLOUD_TIMEOUT_MS
// (a shorter whole-request limit, so a held reply times out in seconds). For the probe and
// test builds of the app; a release build never reads them.
#pragma once

#include <cstdlib>
#include <optional>

#include "app.hpp"
#include "test_key.hpp"

namespace test_cloud {

[[nodiscard]] inline std::optional<app::TestCloud> setting_from_environment() {
    const char* url = std::getenv("QUORVEL_CLOUD_URL");
    if (!url) return std::nullopt;
    const char* ca = std::getenv("QUORVEL_CLOUD_CA");
    const char* timeout = std::getenv("QUORVEL_CLOUD_TIMEOUT_MS");
    long timeout_ms = timeout ? std::strtol(timeout, nullptr, 10) : 0;
    return app::TestCloud{url, ca ? ca : "", anon_key, timeout_ms > 0 ? timeout_ms : 0};
}

}  // namespace test_cloud
