// The application handle: the managed state by type, the async run time, the data
// directory and the shell's facilities. Start-up registers state; nothing is ever replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs.hpp"
#include "support/error.hpp"
#include "support/executor.hpp"
#include "support/json.hpp"
#include "support/state_registry.hpp"
#include "volumes.hpp"

namespace lunwick::api { class Manager; }
namespace account { class Account; class CredentialStore; }

namespace app {

inline constexpr const char* identifier = "quorvel.desktop";

// The local test cloud in place of the build's cloud service: one https origin for both
// bases, the one CA trusted, and the test cloud's anonymous key. Only the probe and test
// builds of the app set it.
struct TestCloud {
    std::string url;
    std::string ca_file;
    std::string anon_key;
    long timeout_ms = 0;  // 0: the transport's own
};

// What the hosting shell provides; a headless host leaves the defaults.
struct Facilities {
    // Posts an event to the page from any thread, without waiting.
    std::function<void(std::string_view event, const support::Json& payload)> emit =
        [](std::string_view, const support::Json&) {};
    // The native dialogs; each call blocks until the user answers.
    std::shared_ptr<dialogs::Provider> dialogs = std::make_shared<dialogs::Unavailable>();
    // Opens an https address, or a local folder or file, with the default application.
    std::function<support::Result<>(const std::string& url)> open_url = [](const std::string&) {
        return support::Result<>(support::fail("Quorvel could not open this link here."));
    };
    std::function<support::Result<>(const std::filesystem::path& path)> open_path =
        [](const std::filesystem::path&) {
            return support::Result<>(support::fail("Quorvel could not open this folder here."));
        };
    // Makes the Bluetooth manager when the first scan needs it. Unset where this system has
    // no Bluetooth back end: every scan then finds no adapter.
    std::function<std::shared_ptr<lunwick::api::Manager>()> bluetooth;
    // Lets the page show one local file through the asset scheme, for the rest of the run.
    std::function<support::Result<>(const std::filesystem::path& file)> allow_asset = [](const std::filesystem::path&) {
        return support::Result<>(support::fail("Quorvel could not show this file here."));
    };
    // Names the volume mounted at a folder, for the media references.
    std::shared_ptr<const volumes::Provider> volumes = std::make_shared<volumes::Unknown>();
    std::optional<TestCloud> cloud;
    // The system credential store that keeps the saved session; none where unset.
    std::shared_ptr<account::CredentialStore> credentials;
};

class App {
public:
    explicit App(Facilities facilities = {});

    support::StateRegistry& state() { return state_; }
    support::Executor& executor() { return *executor_; }
    const Facilities& facilities() const { return facilities_; }

    // Set by setup once the directory exists.
    const std::filesystem::path& data_dir() const { return data_dir_; }
    void set_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }

private:
    support::StateRegistry state_;
    Facilities facilities_;
    std::filesystem::path data_dir_;
    std::unique_ptr<support::Executor> executor_;  // last: its threads stop first
};

// The account of the build's cloud service, or of the facilities' test cloud.
[[nodiscard]] account::Account make_account(const Facilities& facilities);

// Registered before anything else, before the application is built.
void register_startup_state(App& app);

// The per-user data folder joined with the identifier: $XDG_DATA_HOME (absolute),
// else $HOME/.local/share.
[[nodiscard]] support::Result<std::filesystem::path> resolve_data_dir();

// Creates each missing directory of `dir` with mode 0700; an existing one is kept as it is.
[[nodiscard]] support::Result<> create_private_dirs(const std::filesystem::path& dir);

// The setup step, once the event loop is ready: backup state, sign-in state, account,
// the data directory, then the workspace. The error text is what failed, unprefixed.
[[nodiscard]] support::Result<> setup(App& app);

// After setup, on the library's worker: reads the library while the page starts, so that
// the page's first load finds it read (see library::Library::load_ahead). Commands given
// to the worker after this wait for it, in their order, as for any other.
void load_library_ahead(App& app);

// The fatal message when setup fails: "Failed to setup app: error encountered during setup hook: " + text.
[[nodiscard]] std::string setup_failed_message(const support::Error& error);

// Registers the start-up state and runs setup, for hosts without a window (the probe).
[[nodiscard]] support::Result<> start_headless(App& app);

}  // namespace app
