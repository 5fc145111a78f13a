// The rows of publishing drafts, working copies and deletion reviews.
#include "commands/common.hpp"
#include "commands/rows.hpp"
#include "library/drafts.hpp"
#include "log_deletion.hpp"
#include "trip_deletion.hpp"
#include "support/stored_json.hpp"
#include "working_copies.hpp"

namespace commands::rows {
namespace {

// Saves drafts and working copies, and reviews and carries out local deletions. Saving a draft
// uses the library already locked by the router; the other bodies lock it themselves and keep the
// guard until they return, so their reading, writing and reply happen under one lock. Draft saves
// and the deletions of logs and trips answer with a fresh snapshot, while the rest answer with
// their own JSON or null.
Result<Reply> save_draft(Call& call, I64 revision, Text dive_id, Json source) {
    return snapshot_reply(library::save_draft(*call.locked, revision, dive_id, source));
}

// The working-copy bodies take the library themselves and hold it for the whole run.
Result<Reply> save_working_copy(Call& call, working_copies::WorkingCopy copy) {
    auto library = call.library->lock(call.busy);
    // A lock that cannot be had ends the command with the row's busy sentence, before the copy is
    // touched.
    if (!library) return std::unexpected(library.error());
    auto saved = working_copies::save_working_copy(**library, std::move(copy));
    if (!saved) return std::unexpected(saved.error());
    // The reply is built from what the save returned and not from the argument, which has been
    // moved away by now.
    return Reply{working_copies::to_json(*saved)};
}

Result<Reply> load_working_copies(Call& call) {
    auto library = call.library->lock(call.busy);
    if (!library) return std::unexpected(library.error());
    auto copies = working_copies::working_copies(**library);
    if (!copies) return std::unexpected(copies.error());
    std::vector<support::RawJson> texts;
    texts.reserve(copies->size());
    // Each copy is written out as its own JSON text, and the texts are then joined into one array.
    // The list goes out as raw text, so no second JSON tree is built for it.
    for (const auto& copy : *copies) texts.push_back({support::dump(working_copies::to_json(copy))});
    support::RawJson list;
    support::append_array(list.text, texts);
    return Reply{std::move(list)};
}

Result<Reply> delete_local_story(Call& call, Text id, I64 revision) {
    auto library = call.library->lock(call.busy);
    if (!library) return std::unexpected(library.error());
    // Only the error is of interest, as a success carries nothing the caller needs and is answered
    // with null.
    if (auto deleted = working_copies::delete_story_working_copy(**library, id, revision, true); !deleted)
        return std::unexpected(deleted.error());
    return Reply{Json(nullptr)};
}

Result<Reply> review_local_log_deletion(Call& call, I64 revision, Text id) {
    auto library = call.library->lock(call.busy);
    if (!library) return std::unexpected(library.error());
    // The lock ends with this command, so the library can change between the review and a later
    // delete_local_log. Both take the revision for that reason.
    auto review = log_deletion::log_deletion_review(**library, revision, id);
    if (!review) return std::unexpected(review.error());
    return Reply{std::move(*review)};
}

Result<Reply> delete_local_log(Call& call, I64 revision, Text id, Text token, bool delete_story, Text preserved_story_id) {
    auto library = call.library->lock(call.busy);
    if (!library) return std::unexpected(library.error());
    // The fields are filled by position, and three of them are bools: delete_story comes from the
    // caller, the last two are fixed to false for a local deletion. Swapped bools would compile
    // without a word.
    const log_deletion::Removal removal{std::string(token), delete_story, std::string(preserved_story_id), false, false};
    return snapshot_reply(log_deletion::remove_log(**library, revision, id, removal));
}

Result<Reply> delete_local_trip(Call& call, Text id, I64 revision, I64 library_revision) {
    auto library = call.library->lock(call.busy);
    if (!library) return std::unexpected(library.error());
    // Two revisions of the same type are passed: the one that came with the trip's id, then the
    // one of the library. The compiler cannot tell them apart, so keep their order here and in the
    // row.
    return snapshot_reply(trip_deletion::delete_trip(**library, id, revision, library_revision, true));
}

}  // namespace

// Only save_draft is marked L::router, as it is the one body here that uses call.locked; the
// others lock call.library and are marked L::body. The deletions of stories and trips take the id
// before the revision, the log commands the revision before the id, so a row copied from a
// neighbour needs its descriptors put in the order of its own body.
std::vector<Command> publishing() {
    return {
        command("save_draft", sync, library_state, L::router, local_busy, save_draft, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Json>{"source"}),
        command("save_working_copy", sync, library_state, L::body, busy, save_working_copy,
                Required<working_copies::WorkingCopy>{"copy"}),
        command("load_working_copies", sync, library_state, L::body, busy, load_working_copies),
        command("delete_local_story", sync, library_state, L::body, busy, delete_local_story, Required<Text>{"id"},
                Required<I64>{"revision"}),
        command("review_local_log_deletion", sync, library_state, L::body, busy, review_local_log_deletion,
                Required<I64>{"revision"}, Required<Text>{"id"}),
        command("delete_local_log", sync, library_state, L::body, busy, delete_local_log, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<Text>{"token"}, Required<bool>{"deleteStory"},
                Required<Text>{"preservedStoryId"}),
        command("delete_local_trip", sync, library_state, L::body, busy, delete_local_trip, Required<Text>{"id"},
                Required<I64>{"revision"}, Required<I64>{"libraryRevision"}),
    };
}

}  // namespace commands::rows
