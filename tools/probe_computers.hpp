// quorvel-probe's dive-computer step "computers.session": enters a computer operation and
// runs a session on a scanned computer, answering what it found on the computer.
#pragma once

#include <optional>
#include <string_view>

#include "answer.hpp"
#include "app.hpp"
#include "support/json.hpp"

namespace probe_computers {

// The step's answer, or nullopt when `name` names no computer step.
[[nodiscard]] std::optional<router::Answer> run_step(app::App& application, std::string_view name,
                                                     const support::Json& args);

}  // namespace probe_computers
