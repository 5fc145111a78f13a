// The 51 commands. Each row: name, where it runs, the state it needs, who locks the
// library with which busy text, its body, and its argument keys in decoding order.
// Rows of subsystems not built yet answer one fixed sentence after taking their lock.
#include "commands.hpp"

#include <algorithm>

#include "command_args.hpp"
#include "computers/models.hpp"

namespace commands {
namespace {

using support::Json;
using support::Reply;
using support::Result;
using Text = std::string;
using Texts = std::vector<std::string>;
using Values = std::vector<Json>;
using I64 = std::int64_t;
using U64 = std::uint64_t;

constexpr unsigned library = needs_library;
constexpr unsigned computers_state = needs_computers;
constexpr unsigned app_handle = needs_app;
constexpr std::string_view local_busy = library::local_busy;
constexpr std::string_view busy = library::busy;
constexpr std::string_view no_lock = "";

// A body not built yet: it takes the library as its real body will (so a poisoned
// lock answers the row's busy text), then says so.
auto not_built_yet(std::string_view busy_text) {
    return [busy_text](Call& call, auto&&...) -> Result<Reply> {
        auto managed = call.library ? call.library : call.app.state().get<ManagedLibrary>();
        if (!busy_text.empty() && managed && !call.locked) {
            auto guard = managed->lock(busy_text);
            if (!guard) return std::unexpected(guard.error());
        }
        return support::fail(not_built);
    };
}

auto account_not_built_yet() {
    return [](Call&, auto&&...) -> std::expected<Reply, Json> {
        Json error = Json::object();
        error["message"] = not_built;
        error["status"] = nullptr;
        error["details"] = nullptr;
        return std::unexpected(std::move(error));
    };
}

std::vector<Command> build() {
    using enum Runs;
    using L = Lock;
    auto stub = not_built_yet;
    return {
        // Library, records and import.
        command("load_library", sync, library, L::router, local_busy,
                [](Call& call) -> Result<Reply> {
                    auto snapshot = call.locked->load();
                    if (!snapshot) return std::unexpected(snapshot.error());
                    return Reply{std::move(snapshot->json)};
                }),
        command("preview_import_inventory", sync, library, L::router, local_busy, stub(local_busy),
                Required<I64>{"revision"}, Required<Json>{"inventory"}),
        command("commit_import", sync, library, L::body, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Values>{"records"}, Optional<Json>{"inventory"}, Optional<Json>{"skipChanges"},
                Optional<Text>{"computerToken"}, Optional<Text>{"computerReviewToken"}),
        command("save_trip", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Json>{"trip"}),
        command("save_trip_draft", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Text>{"tripId"}, Required<Json>{"source"}),
        command("save_gear", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Json>{"item"}),
        command("delete_gear", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("save_gear_usage", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Texts>{"gearIds"}),
        command("add_gear_service", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Json>{"service"}),
        command("save_critter", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Json>{"critter"}, Optional<Json>{"sighting"}),
        command("save_sighting", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Json>{"sighting"}),

        // Logbooks and backups.
        command("local_logbooks", sync, library, L::body, busy, stub(busy), Required<Json>{"request"}),
        command("export_library_backup", task_pool, app_handle, L::body, busy, stub(busy)),
        command("preview_library_backup", task_pool, app_handle, L::body, busy, stub(busy)),
        command("discard_backup_preview", task_pool, app_handle, L::none, no_lock, stub(no_lock)),
        command("restore_library_backup", task_pool, app_handle, L::body, busy, stub(busy), Required<Text>{"token"},
                Required<I64>{"revision"}),
        command("show_recovery_backups", task_pool, app_handle, L::none, no_lock, stub(no_lock)),
        command("open_backup_logbook", task_pool, app_handle, L::body, busy, stub(busy), Required<Text>{"token"},
                Required<I64>{"revision"}),

        // Dive computers.
        command("computer_models", sync, 0, L::none, no_lock,
                [](Call&) -> Result<Reply> { return Reply{computers::models::computer_models()}; }),
        command("scan_computers", task, computers_state | library, L::body, busy, stub(busy),
                Optional<bool>{"includeExperimental"}),
        command("download_computer", task_device, app_handle | computers_state | library, L::body, busy, stub(busy),
                Required<Text>{"id"}, Required<Text>{"mode"}, Required<Text>{"operation"}),
        command("test_computer_download", task_device, app_handle | computers_state, L::none, no_lock, stub(no_lock),
                Required<Text>{"id"}, Required<Json>{"writeMode"}),
        command("set_computer_clock", task_device, app_handle | computers_state, L::none, no_lock, stub(no_lock),
                Required<Text>{"id"}),
        command("read_computer_clock", task_device, app_handle | computers_state, L::none, no_lock, stub(no_lock),
                Required<Text>{"id"}),
        command("cancel_computer_download", sync, computers_state, L::none, no_lock,
                [](Call& call) -> Result<Reply> {
                    computers::request_cancel(*call.computers);
                    return Reply{Json(nullptr)};
                }),
        command("load_computer_review", sync, library, L::body, busy, stub(busy), Required<Text>{"token"}),
        command("pending_computer_review", sync, library, L::body, busy, stub(busy)),
        command("discard_computer_review", sync, library, L::body, busy, stub(busy), Required<Text>{"token"}),

        // Dive edits and log media.
        command("batch_edit_dives", sync, library, L::body, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Texts>{"diveIds"}, Required<Json>{"edit"}),
        command("save_dive_tags", sync, library, L::body, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Texts>{"tags"}),
        command("save_dive_buddies", sync, library, L::body, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Values>{"buddies"}),
        command("load_log_media", sync, library, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"diveId"}),
        command("read_log_media", sync, library, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("change_log_media", sync, library, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"id"}, Required<bool>{"remove"}, Optional<double>{"seconds"}),
        command("cache_log_media_preview", sync, library, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"id"}, Required<Text>{"thumbnail"}, Optional<Text>{"capturedAt"}),
        command("pick_log_media", task_pool, app_handle, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"diveId"}),
        command("preview_log_media", task_pool, app_handle, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("read_log_media_range", task_pool, app_handle, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"id"}, Required<U64>{"offset"}, Required<U64>{"length"}),
        command("load_story_photo", sync, library, L::body, busy, stub(busy), Required<Text>{"siteId"},
                Required<Text>{"hash"}),
        command("save_story_photo", sync, library, L::body, busy, stub(busy), Required<Text>{"siteId"},
                Required<Text>{"dataUrl"}),
        command("export_social_photos", task_pool, app_handle, L::none, no_lock, stub(no_lock),
                Required<Texts>{"photos"}, Required<Text>{"caption"}),

        // Cloud account.
        command("account_request", task_pool, app_handle, L::body, busy, account_not_built_yet(),
                Required<Json>{"request"}, Optional<I64>{"libraryScope"}),
        command("desktop_oauth", task_pool, app_handle, L::body, busy, account_not_built_yet(),
                Required<Json>{"request"}, Required<I64>{"libraryScope"}),
        command("open_cloud_url", task, 0, L::none, no_lock, stub(no_lock), Required<Text>{"url"}),

        // Publishing drafts and deletion reviews.
        command("save_draft", sync, library, L::router, local_busy, stub(local_busy), Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Json>{"source"}),
        command("save_working_copy", sync, library, L::body, busy, stub(busy), Required<Json>{"copy"}),
        command("load_working_copies", sync, library, L::body, busy, stub(busy)),
        command("delete_local_story", sync, library, L::body, busy, stub(busy), Required<Text>{"id"},
                Required<I64>{"revision"}),
        command("review_local_log_deletion", sync, library, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("delete_local_log", sync, library, L::body, busy, stub(busy), Required<I64>{"revision"},
                Required<Text>{"id"}, Required<Text>{"token"}, Required<bool>{"deleteStory"},
                Required<Text>{"preservedStoryId"}),
        command("delete_local_trip", sync, library, L::body, busy, stub(busy), Required<Text>{"id"},
                Required<I64>{"revision"}, Required<I64>{"libraryRevision"}),
    };
}

}  // namespace

const std::vector<Command>& table() {
    static const std::vector<Command> rows = build();
    return rows;
}

const Command* find(std::string_view name) {
    const auto& rows = table();
    auto found = std::ranges::find(rows, name, &Command::name);
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace commands
