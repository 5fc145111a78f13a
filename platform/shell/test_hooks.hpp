// What only test builds have: scripted dialogs and the WebDriver automation entry.
// Release builds compile none of it; the calls below then do nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app.hpp"
#include "dialogs.hpp"
#include "support/error.hpp"
#include "volumes.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lunwick::api { class Manager; }

namespace shell::test_hooks {

// The dialogs answered from $QUORVEL_TEST_DIALOGS (scripted/scripted_dialogs.hpp).
// Null when not a test build or unset.
[[nodiscard]] std::shared_ptr<dialogs::Provider> scripted_dialogs();

// Opening recorded in $QUORVEL_TEST_OPENED (scripted/scripted_dialogs.hpp) instead of
// launching an application; false, with nothing changed, when not a test build or unset.
bool record_opening(std::function<support::Result<>(const std::string&)>& open_url,
                    std::function<support::Result<>(const std::filesystem::path&)>& open_path);

// Bluetooth over the simulated radio of $QUORVEL_TEST_RADIO (tools/test_radio.hpp), kept
// for the life of the process; unset, or when not a test build, the facility is left alone.
// A radio file that cannot be read is said on standard error and leaves it alone too.
void test_radio(std::function<std::shared_ptr<lunwick::api::Manager>()>& bluetooth);

// The volumes named by $QUORVEL_TEST_VOLUMES (platform/volumes/test_table.hpp) instead of
// the mount table. Null when not a test build or unset.
[[nodiscard]] std::shared_ptr<const volumes::Provider> test_volumes();

// The local test cloud of $QUORVEL_CLOUD_URL and $QUORVEL_CLOUD_CA in place of the build's
// cloud service; unset, or when not a test build, the facility is left alone.
void test_cloud(std::optional<app::TestCloud>& cloud);

// $QUORVEL_TEST_PAGE: a folder served as the page instead of the embedded front end.
[[nodiscard]] std::string page_root();

// $QUORVEL_TEST_ASSET: one file the asset scope allows from the start. Empty when unset.
[[nodiscard]] std::string allowed_asset();

// $QUORVEL_TEST_AUTOMATION=1: allow WebDriver to drive the main view.
[[nodiscard]] bool automation_requested();
// Lets WebDriver drive the main view when automation was requested, and adds two
// application actions (activated over D-Bus): "test-progress" makes a pool thread emit
// "computer-progress" {completed: 1, operation: "test", total: 2}; "test-dialog" makes
// one open the dialog "Quorvel test dialog" and print "dialog: " and the chosen paths
// (or "cancelled") on standard output.
void install(app::App& app, GtkApplication* application, WebKitWebContext* context,
             std::function<WebKitWebView*()> main_view, std::string name);

}  // namespace shell::test_hooks
