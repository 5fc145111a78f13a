// The test download's options: its deadline, two minutes from the start, and the write
// mode the user chose, checked against what the computer's write characteristic allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bluetooth/api/types.hpp"
#include "support/error.hpp"

namespace computers::diagnostics {

enum class WriteMode : std::uint8_t { acknowledged = 0, flow_controlled = 1 };

inline constexpr auto test_duration = std::chrono::seconds(120);
inline constexpr const char* unsupported_mode = "This computer does not support the selected test write mode.";

// "acknowledged" or "flow-controlled"; nullopt for any other text.
[[nodiscard]] std::optional<WriteMode> parse_write_mode(std::string_view text);
[[nodiscard]] std::string_view to_string(WriteMode mode);

// The mode, when the write characteristic has the property it needs: WRITE for
// acknowledged writes, WRITE_WITHOUT_RESPONSE for flow-controlled ones.
[[nodiscard]] support::Result<WriteMode> select(WriteMode mode, lunwick::api::CharPropFlags properties);
[[nodiscard]] lunwick::api::WriteType write_type(WriteMode mode);

struct TestOptions {
    std::chrono::steady_clock::time_point deadline;
    WriteMode mode;

    // Due two minutes from now.
    [[nodiscard]] static TestOptions make(WriteMode mode) {
        return {std::chrono::steady_clock::now() + test_duration, mode};
    }
};

}  // namespace computers::diagnostics
