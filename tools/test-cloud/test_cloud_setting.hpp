// The test cloud a client should talk to, from the environment: $QUORVEL_CLOUD_URL (one
// origin for both bases) and $QUORVEL_CLOUD_CA (the one CA trusted). For the probe and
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
    return app::TestCloud{url, ca ? ca : "", anon_key};
}

}  // namespace test_cloud
