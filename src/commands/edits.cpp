// The rows of dive edits (tags, buddies, batch edit) and log media.
#include "commands/common.hpp"
#include "commands/rows.hpp"
#include "batch_edit/batch_edit.hpp"
#include "dive_buddies/dive_buddies.hpp"
#include "dive_tags/dive_tags.hpp"

namespace commands::rows {
namespace {

Result<Reply> batch_edit_dives(Call& call, I64 revision, Texts dive_ids, batch_edit::BatchEdit edit) {
    return snapshot_reply(
        batch_edit::batch_edit_dives(*call.library, revision, std::move(dive_ids), std::move(edit), call.receiver));
}
Result<Reply> save_dive_tags(Call& call, I64 revision, Text dive_id, Texts tags) {
    return snapshot_reply(dive_tags::save_dive_tags(*call.library, revision, dive_id, tags, call.receiver));
}
Result<Reply> save_dive_buddies(Call& call, I64 revision, Text dive_id, Values buddies) {
    return snapshot_reply(dive_buddies::save_dive_buddies(*call.library, revision, dive_id, buddies, call.receiver));
}

}  // namespace

std::vector<Command> edits() {
    auto stub = not_built_yet();
    return {
        command("batch_edit_dives", sync, library_state, L::body, local_busy, batch_edit_dives, Required<I64>{"revision"},
                Required<Texts>{"diveIds"}, Required<batch_edit::BatchEdit>{"edit"}),
        command("save_dive_tags", sync, library_state, L::body, local_busy, save_dive_tags, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Texts>{"tags"}),
        command("save_dive_buddies", sync, library_state, L::body, local_busy, save_dive_buddies, Required<I64>{"revision"},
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
