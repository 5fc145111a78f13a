// The page's side of a snapshot change, for native tests: each entry of the change's
// records that is a number stands for the record at that place in the base.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/json.hpp"

namespace fixtures {

// The whole snapshot `change` stands for, given the `base` snapshot it was made against.
inline support::Json apply_change(const support::Json& base, const std::string& change) {
    auto rebuilt = support::parse_json(change);
    EXPECT_TRUE(rebuilt) << (rebuilt ? "" : rebuilt.error().message);
    if (!rebuilt) return nullptr;
    for (auto& entry : (*rebuilt)["records"]) {
        if (!entry.is_number_unsigned()) continue;
        auto place = entry.get<std::size_t>();
        EXPECT_LT(place, base["records"].size());
        if (place < base["records"].size()) entry = base["records"][place];
    }
    return *rebuilt;
}

// How many records a change carries as text, not as places in its base.
inline std::size_t records_sent(const std::string& change) {
    auto parsed = support::parse_json(change);
    std::size_t sent = 0;
    if (parsed)
        for (const auto& entry : (*parsed)["records"]) sent += entry.is_number() ? 0 : 1;
    return sent;
}

}  // namespace fixtures
