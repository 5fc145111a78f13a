// The application manifest: identity, version, the main window and the security settings.
// Start-up builds it once, on its own 8 MiB-stack thread, before the application; it never changes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace manifest {

struct Version {
    int major = 0, minor = 0, patch = 0;
};

// The main window's settings; anything not listed keeps the platform's behaviour.
struct Window {
    std::string label, url, title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    bool create = true, center = false, resizable = true, maximizable = true, minimizable = true,
         closable = true, fullscreen = false, maximized = false, focus = true, visible = true,
         decorations = true, transparent = false, drag_drop_enabled = false,
         zoom_hotkeys_enabled = false, devtools = false, background_throttling = false;
    std::string user_agent;
};

// The one capability: the windows it applies to and the permissions it grants.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

struct Manifest {
    std::string product_name, identifier, package_name, description;
    std::string version_text;
    Version version;
    Window main_window;
    std::string user_agent;
    std::string frontend_dist;              // where the embedded files were built from
    std::optional<std::string> dev_url;     // development builds only
    std::string content_security_policy;    // as configured, before the shell's script digests
    Capability capability;
    std::vector<std::string> icons;
};

// Assembles the record; fails only if a built-in constant does not parse.
[[nodiscard]] support::Result<Manifest> build();

// Runs `build` on a thread with an 8 MiB stack and waits for it. A thread that cannot
// start is fatal ("unable to create thread with 8MiB stack"); a failed build writes one
// line on standard error and ends the program with status 101.
[[nodiscard]] Manifest build_on_thread();
[[nodiscard]] Manifest build_on_thread(const std::function<support::Result<Manifest>()>& builder);

// The stack size of the building thread, in bytes.
inline constexpr std::size_t thread_stack_bytes = 8u * 1024 * 1024;

// The manifest as JSON, with the manifest's own camelCase keys.
[[nodiscard]] support::Json to_json(const Manifest& manifest);

}  // namespace manifest
