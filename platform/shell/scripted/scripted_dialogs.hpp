// Dialogs answered from a file, for test builds of the app and for quorvel-probe: one
// copy for both. Release builds of the app link none of it.
#pragma once

#include <memory>

#include "dialogs.hpp"

namespace shell::scripted {

// $QUORVEL_TEST_DIALOGS names a file of answers, one a line, used in order: "cancel", or
// the chosen paths separated by "|"; past the last line every dialog is cancelled. Each
// request is appended to the same name + ".log" as "open|save|folder TITLE", a save
// request followed by a tab and its suggested name. Null when the variable is unset.
[[nodiscard]] std::shared_ptr<dialogs::Provider> from_environment();

}  // namespace shell::scripted
