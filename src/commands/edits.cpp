// The rows of dive edits (tags, buddies, batch edit) and log media.
#include "commands/common.hpp"
#include "commands/rows.hpp"

namespace commands::rows {

std::vector<Command> edits() {
    auto stub = not_built_yet();
    return {
        command("batch_edit_dives", sync, library_state, L::body, local_busy, stub, Required<I64>{"revision"},
                Required<Texts>{"diveIds"}, Required<Json>{"edit"}),
        command("save_dive_tags", sync, library_state, L::body, local_busy, stub, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Texts>{"tags"}),
        command("save_dive_buddies", sync, library_state, L::body, local_busy, stub, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Values>{"buddies"}),
        command("load_log_media", sync, library_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"diveId"}),
        command("read_log_media", sync, library_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("change_log_media", sync, library_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<bool>{"remove"}, Optional<double>{"seconds"}),
        command("cache_log_media_preview", sync, library_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<Text>{"thumbnail"}, Optional<Text>{"capturedAt"}),
        command("pick_log_media", task_pool, no_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"diveId"}),
        command("preview_log_media", task_pool, no_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("read_log_media_range", task_pool, no_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<U64>{"offset"}, Required<U64>{"length"}),
        command("load_story_photo", sync, library_state, L::body, busy, stub, Required<Text>{"siteId"},
                Required<Text>{"hash"}),
        command("save_story_photo", sync, library_state, L::body, busy, stub, Required<Text>{"siteId"},
                Required<Text>{"dataUrl"}),
        command("export_social_photos", task_pool, no_state, L::none, no_lock, stub, Required<Texts>{"photos"},
                Required<Text>{"caption"}),
    };
}

}  // namespace commands::rows
