// Dialogs answered from a file, and opening recorded in one, for test builds of the app and for quorvel-probe: one
// copy for both. Release builds of the app link none of it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialogs.hpp"
#include "support/error.hpp"

namespace shell::scripted {

// $QUORVEL_TEST_DIALOGS names a file of answers, one a line, used in order: "cancel", or
// the chosen paths separated by "|"; past the last line every dialog is cancelled. Each
// request is appended to the same name + ".log" as "open|save|folder TITLE", a save
// request followed by a tab and its suggested name. Null when the variable is unset.
[[nodiscard]] std::shared_ptr<dialogs::Provider> from_environment();

// $QUORVEL_TEST_OPENED names a file: each address or folder to open is appended to it,
// one a line, instead of launching an application. Empty functions when it is unset.
struct Opener {
    std::function<support::Result<>(const std::string& url)> open_url;
    std::function<support::Result<>(const std::filesystem::path& path)> open_path;
};
[[nodiscard]] Opener opener_from_environment();

}  // namespace shell::scripted
