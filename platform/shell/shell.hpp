// Start-up of the desktop app: state, manifest, the GTK application, the main window
// and setup, then the event loop. The process ends from inside the loop.
#pragma once

namespace shell {

// Runs on the process's main thread and never returns.
[[noreturn]] void run();

}  // namespace shell
