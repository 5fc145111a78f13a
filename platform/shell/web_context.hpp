// The web context every view of the app shares: the page scheme serving the front end,
// the asset scheme serving allowed local files, and the persistent website data store.
// Both schemes answer on the main thread, when the loop turns; the asset scheme first
// looks the file up and opens it on GIO's thread pool, and its body is read there too.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core_adapter.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

struct ContextOptions {
    // Where local storage and the other website data live; none: nothing is kept.
    std::optional<std::filesystem::path> data_dir;
    // Answers a path of the page scheme ("/index.html").
    std::function<core::Response(std::string_view path)> page;
    const core::AssetScope* scope;
};

// The context lives as long as the process.
[[nodiscard]] WebKitWebContext* create_web_context(ContextOptions options);

// The website data folder beside the application data folder ("….webview").
[[nodiscard]] std::optional<std::filesystem::path> web_data_dir();

}  // namespace shell
