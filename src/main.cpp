// Program entry: takes no arguments and hands over to start-up.
// The desktop window is not built yet, so start-up ends after setup.
#include <cstdio>

#include "app.hpp"

int main() {
    app::App application;
    if (auto ready = app::start_headless(application); !ready) {
        std::fprintf(stderr, "%s\n", app::setup_failed_message(ready.error()).c_str());
        return 1;
    }
    std::fprintf(stderr, "The desktop window is not built yet.\n");
    return 1;
}
