// `read_computer_clock` and `set_computer_clock`: one operation with a switch. Only the
// models that allow it get as far as Bluetooth; the session reads the clock back either way.
#pragma once

#include <string>

#include "computers/computers.hpp"
#include "support/error.hpp"
#include "support/reply.hpp"

namespace app { class App; }

namespace computers {

inline constexpr const char* clock_experimental = "Clock operations are not enabled for this experimental model.";

[[nodiscard]] support::Result<support::Reply> computer_clock(app::App& app, Computers& computers, const std::string& id,
                                                             bool set);

}  // namespace computers
