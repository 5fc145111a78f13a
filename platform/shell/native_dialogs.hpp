// The dialogs of the desktop (GtkFileChooserNative) and opening with the default
// application (GIO). Both run on the main thread; callers on the pools wait for them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialogs.hpp"
#include "support/error.hpp"

typedef struct _GtkWindow GtkWindow;

namespace shell {

// `parent` names the window the dialog belongs to (none when the window is gone).
[[nodiscard]] std::shared_ptr<dialogs::Provider> native_dialogs(std::function<GtkWindow*()> parent);

// Only https addresses; never through a shell.
[[nodiscard]] support::Result<> open_url(const std::string& url);
[[nodiscard]] support::Result<> open_path(const std::filesystem::path& path);

}  // namespace shell
