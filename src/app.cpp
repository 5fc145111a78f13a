// Start-up state and the setup step.
// Every step must succeed before the next; a failure ends start-up, nothing is retried.
#include "app.hpp"

#include <cstdlib>

#include "account/account.hpp"
#include "account/oauth.hpp"
#include "backups/backups.hpp"
#include "computers/computers.hpp"
#include "library/library.hpp"
#include "logbooks/workspace.hpp"
#include "support/folders.hpp"

namespace app {

App::App(Facilities facilities)
    : facilities_(std::move(facilities)), executor_(std::make_unique<support::Executor>(4, 16)) {}

account::Account make_account(const Facilities& facilities) {
    if (!facilities.cloud) return account::Account::with_identifier(identifier, facilities.credentials);
    const auto& cloud = *facilities.cloud;
    account::ClientOptions options{.ca_file = cloud.ca_file};
    // Zero or less keeps the default that ClientOptions brings.
    if (cloud.timeout_ms > 0) options.timeout_ms = cloud.timeout_ms;
    return account::Account::with_config(identifier, account::make_config(cloud.url, cloud.url, cloud.anon_key),
                                         std::move(options), facilities.credentials);
}

void register_startup_state(App& app) { app.state().manage(std::make_shared<computers::ManagedComputers>()); }

// A relative or empty XDG_DATA_HOME is ignored and HOME is tried instead, so the result never
// depends on the working directory. With XDG_DATA_HOME=/data the folder is /data/quorvel.desktop;
// with only HOME=/home/me it is /home/me/.local/share/quorvel.desktop.
support::Result<std::filesystem::path> resolve_data_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/') return std::filesystem::path(data_home) / identifier;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return support::fail("Could not find the home directory for the application data.");
    return std::filesystem::path(home) / ".local" / "share" / identifier;
}

support::Result<> create_private_dirs(const std::filesystem::path& dir) { return support::create_folders(dir, 0700); }

// What was registered before a failing step stays registered, so after a failure the app holds its
// backup, sign-in and account state but no library.
support::Result<> setup(App& app) {
    app.state().manage(std::make_shared<backups::ManagedBackups>());
    app.state().manage(std::make_shared<account::oauth::ManagedSignIn>());
    app.state().manage(std::make_shared<account::ManagedAccount>(make_account(app.facilities())));

    auto dir = resolve_data_dir();
    if (!dir) return std::unexpected(dir.error());
    if (auto made = create_private_dirs(*dir); !made) return made;
    // Set only after the folders were made; until then data_dir() is empty.
    app.set_data_dir(*dir);

    // Needs the folder made above, and comes last so that a library is registered only when its
    // workspace has opened.
    auto library = logbooks::open_workspace(*dir);
    if (!library) return std::unexpected(library.error());
    app.state().manage(std::make_shared<library::ManagedLibrary>(std::move(*library)));
    return {};
}

void load_library_ahead(App& app) {
    auto library = app.state().get<library::ManagedLibrary>();
    if (!library) return;
    // The task captures its own copy of the library handle and no reference to `app`. Nobody waits
    // for its outcome.
    app.executor().spawn_library([library] {
        auto held = library->lock(library::local_busy);
        // A library that cannot be locked is simply left for the page's load; there is no one here
        // to report to.
        if (!held) return;
        // Only a head start: whatever goes wrong here, the page's own load reads again and
        // answers for itself.
        try {
            (*held)->load_ahead();
        } catch (...) {
        }
    });
}

std::string setup_failed_message(const support::Error& error) {
    return "Failed to setup app: error encountered during setup hook: " + error.message;
}

support::Result<> start_headless(App& app) {
    // Registered first, so the computers state is there even when setup fails. The error comes
    // back without the prefix that setup_failed_message adds.
    register_startup_state(app);
    return setup(app);
}

}  // namespace app
