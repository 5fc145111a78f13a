// Each subsystem's rows of the command table, in table order within each list.
// commands.cpp joins the lists; nothing else includes this.
#pragma once

#include <vector>

#include "commands.hpp"

namespace commands::rows {

[[nodiscard]] std::vector<Command> library_snapshot();      // library.cpp
[[nodiscard]] std::vector<Command> file_import();           // computers.cpp
[[nodiscard]] std::vector<Command> records();               // records.cpp
[[nodiscard]] std::vector<Command> logbooks_and_backups();  // library.cpp
[[nodiscard]] std::vector<Command> computers();             // computers.cpp
[[nodiscard]] std::vector<Command> edits();                 // edits.cpp
[[nodiscard]] std::vector<Command> account();               // account.cpp
[[nodiscard]] Command desktop_oauth_row();                  // account_oauth.cpp
[[nodiscard]] std::vector<Command> publishing();            // publishing.cpp

}  // namespace commands::rows
