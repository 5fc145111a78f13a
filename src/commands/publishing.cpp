// The rows of publishing drafts, working copies and deletion reviews.
#include "commands/common.hpp"
#include "commands/rows.hpp"

namespace commands::rows {

std::vector<Command> publishing() {
    auto stub = not_built_yet();
    return {
        command("save_draft", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Json>{"source"}),
        command("save_working_copy", sync, library_state, L::body, busy, stub, Required<Json>{"copy"}),
        command("load_working_copies", sync, library_state, L::body, busy, stub),
        command("delete_local_story", sync, library_state, L::body, busy, stub, Required<Text>{"id"},
                Required<I64>{"revision"}),
        command("review_local_log_deletion", sync, library_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("delete_local_log", sync, library_state, L::body, busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<Text>{"token"}, Required<bool>{"deleteStory"},
                Required<Text>{"preservedStoryId"}),
        command("delete_local_trip", sync, library_state, L::body, busy, stub, Required<Text>{"id"},
                Required<I64>{"revision"}, Required<I64>{"libraryRevision"}),
    };
}

}  // namespace commands::rows
