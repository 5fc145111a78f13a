// quorvel-probe's library steps: the library operations that only account requests reach
// ("library.commit", "library.inventoryState", "library.inventoryCommit"), run with the
// request's fields as the account dispatcher will run them, under its locks.
#pragma once

#include <optional>
#include <string_view>

#include "answer.hpp"
#include "app.hpp"
#include "support/json.hpp"

namespace probe_library {

// The step's answer, or nullopt when `name` names no library step.
[[nodiscard]] std::optional<router::Answer> run_step(app::App& application, std::string_view name,
                                                     const support::Json& args);

}  // namespace probe_library
