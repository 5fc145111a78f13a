// The rows of dive edits (tags, buddies, batch edit), log media and story photos.
#include "commands/common.hpp"
#include "commands/rows.hpp"
#include "batch_edit/batch_edit.hpp"
#include "dive_buddies/dive_buddies.hpp"
#include "dive_tags/dive_tags.hpp"
#include "log_media.hpp"
#include "log_media_files.hpp"
#include "social_share.hpp"
#include "story_photos.hpp"

namespace commands::rows {
namespace {

// Carries out dive edits and handles log media, story photos and the export of social photos. The
// bodies follow four paths: the dive edits pass the managed library on unlocked, the media and
// story bodies that use locked hold it for their whole run, the picker, preview and range reads go
// through on_blocking_pool, and the export works without the library. The path has to agree with
// the row: the first two use call.library and need library_state, while the pool bodies fetch the
// library from the app state. Snapshots become replies through snapshot_reply; the other results
// are wrapped by their own body.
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

// The reference points into the app's facilities and owns nothing, so the provider has to be set
// there and must outlive the work that uses it.
const volumes::Provider& volumes_of(Call& call) { return *call.app.facilities().volumes; }

// The log media and story photo bodies take the library themselves, for their whole run;
// a poisoned lock answers the row's busy sentence.
template <class Work>
Result<Reply> locked(Call& call, Work work) {
    // The lock is taken with the row's own sentence, so changing the busy column of a row also
    // changes what its body answers here.
    auto library = call.library->lock(call.busy);
    if (!library) return std::unexpected(library.error());
    // The name matters although it is not used again: an unnamed temporary would end at once,
    // before work runs. Locals are destroyed in reverse order, so this one ends while the library
    // is still locked.
    auto answering = (*library)->answering(call.receiver);
    return work(**library);
}

Result<Reply> load_log_media(Call& call, I64 revision, Text dive_id) {
    // The lambda may capture by reference because locked calls it before it returns; nothing keeps
    // it for later.
    return locked(call, [&](library::Library& library) -> Result<Reply> {
        auto listed = log_media::log_media(library, volumes_of(call), revision, dive_id);
        if (!listed) return std::unexpected(listed.error());
        return Reply{std::move(*listed)};
    });
}
Result<Reply> read_log_media(Call& call, I64 revision, Text id) {
    return locked(call, [&](library::Library& library) -> Result<Reply> {
        auto media = log_media::log_media_data(library, volumes_of(call), revision, id);
        if (!media) return std::unexpected(media.error());
        return Reply{std::move(*media)};
    });
}
Result<Reply> change_log_media(Call& call, I64 revision, Text id, bool remove, std::optional<double> seconds) {
    return locked(call, [&](library::Library& library) {
        // The reply is built inside the lambda, so the snapshot's text is moved out while the
        // library is still locked.
        return snapshot_reply(log_media::change_log_media(library, revision, id, remove, seconds));
    });
}
Result<Reply> cache_log_media_preview(Call& call, I64 revision, Text id, Text thumbnail,
                                      std::optional<Text> captured_at) {
    return locked(call, [&](library::Library& library) {
        // An absent capture time is passed on as an empty optional, not as an empty text, so the
        // two stay distinct.
        return snapshot_reply(log_media_files::cache_log_media_preview(library, revision, id, thumbnail, captured_at));
    });
}

// The picker and the reads run on the blocking pool and take the library themselves, only
// while they resolve or add.
template <class Work>
Result<Reply> on_blocking_pool(Call& call, Work work) {
    // The rows of these bodies declare no_state, so the library is looked up here and a missing
    // one is refused with the router's own text before the pool is used.
    auto library = call.app.state().get<ManagedLibrary>();
    if (!library) return support::fail(state_missing("library", call.name));
    // Access carries the library unlocked, since a guard held here would block other commands for
    // as long as a dialog stays open.
    log_media_files::Access access{*library, volumes_of(call), call.receiver};
    // Waiting with get keeps this frame alive until the pool thread is done. The reference
    // captures of work, access and the bodies depend on that; returning earlier would leave them
    // dangling.
    return call.app.executor().blocking([&]() -> Result<Reply> { return work(access); }).get();
}

Result<Reply> pick_log_media(Call& call, I64 revision, Text dive_id) {
    auto dialogs = call.app.facilities().dialogs;
    return on_blocking_pool(call, [&](const log_media_files::Access& access) -> Result<Reply> {
        auto picked = log_media_files::pick_log_media(access, *dialogs, revision, dive_id);
        if (!picked) return std::unexpected(picked.error());
        // Two levels are tested: the outer one is a failure and returns its error, the inner one
        // is a success without a snapshot and answers null. A caller can so tell "nothing was
        // added" from an error.
        if (!*picked) return Reply{Json(nullptr)};
        return Reply{std::move((*picked)->json)};
    });
}
Result<Reply> preview_log_media(Call& call, I64 revision, Text id) {
    // A reference into the facilities, used on the pool thread while this thread waits for it.
    const auto& allow = call.app.facilities().allow_asset;
    return on_blocking_pool(call, [&](const log_media_files::Access& access) -> Result<Reply> {
        auto preview = log_media_files::preview_log_media(access, allow, revision, id);
        if (!preview) return std::unexpected(preview.error());
        return Reply{std::move(*preview)};
    });
}
Result<Reply> read_log_media_range(Call& call, I64 revision, Text id, U64 offset, U64 length) {
    return on_blocking_pool(call, [&](const log_media_files::Access& access) -> Result<Reply> {
        // Offset and length are passed on as they came; no bounds are tested at this level.
        auto bytes = log_media_files::read_log_media_range(access, revision, id, offset, length);
        if (!bytes) return std::unexpected(bytes.error());
        return Reply{Json(std::move(*bytes))};
    });
}

Result<Reply> load_story_photo(Call& call, Text site_id, Text hash) {
    return locked(call, [&](library::Library& library) -> Result<Reply> {
        auto photo = story_photos::story_photo(library, site_id, hash);
        if (!photo) return std::unexpected(photo.error());
        // Three outcomes: an error is returned above, a photo that was found becomes its JSON
        // value, and a photo that is absent answers null without being an error.
        return Reply{*photo ? Json(std::move(**photo)) : Json(nullptr)};
    });
}
Result<Reply> save_story_photo(Call& call, Text site_id, Text data_url) {
    return locked(call, [&](library::Library& library) -> Result<Reply> {
        auto hash = story_photos::save_story_photo(library, site_id, data_url);
        if (!hash) return std::unexpected(hash.error());
        // The answer is the hash alone, as a JSON string; the picture itself is not sent back.
        return Reply{Json(std::move(*hash))};
    });
}

// Decoding runs on the task, so a refusal shows no dialog; the dialog and the writes run on
// one blocking-pool thread. No library lock: the export never touches the library.
Result<Reply> export_social_photos(Call& call, Texts photos, Text caption) {
    // The caption is read here and moved into the task below, so this call has to come first.
    auto decoded = social_share::decode_photos(photos, caption);
    if (!decoded) return std::unexpected(decoded.error());
    auto dialogs = call.app.facilities().dialogs;
    // The task owns what it uses: the dialogs pointer is copied, the decoded photos and the
    // caption are moved in. It therefore does not depend on this frame, unlike the lambdas that
    // capture by reference.
    auto done = call.app.executor().blocking([dialogs, decoded = std::move(*decoded), caption = std::move(caption)] {
        return social_share::export_to_chosen_folder(*dialogs, decoded, caption);
    });
    try {
        // An exception thrown in the task comes out of get, so the call belongs inside the try. An
        // ordinary refusal comes back as a value and is handled on the next line.
        auto folder = done.get();
        if (!folder) return std::unexpected(folder.error());
        return Reply{*folder ? Json(std::move(**folder)) : Json(nullptr)};
    } catch (const std::exception& failed) {  // the blocking task itself failed
        return support::fail(failed.what());
    }
}

}  // namespace

// The third column has to fit the body: rows with library_state have call.library filled, while
// the no_state rows on the pool look the library up themselves or do without it. The dive edits
// answer with local_busy and the media and story rows with busy. Argument descriptors follow the
// order of the body's parameters.
std::vector<Command> edits() {
    return {
        command("batch_edit_dives", sync, library_state, L::body, local_busy, batch_edit_dives, Required<I64>{"revision"},
                Required<Texts>{"diveIds"}, Required<batch_edit::BatchEdit>{"edit"}),
        command("save_dive_tags", sync, library_state, L::body, local_busy, save_dive_tags, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Texts>{"tags"}),
        command("save_dive_buddies", sync, library_state, L::body, local_busy, save_dive_buddies, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Values>{"buddies"}),
        command("load_log_media", sync, library_state, L::body, busy, load_log_media, Required<I64>{"revision"},
                Required<Text>{"diveId"}),
        command("read_log_media", sync, library_state, L::body, busy, read_log_media, Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("change_log_media", sync, library_state, L::body, busy, change_log_media, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<bool>{"remove"}, Optional<double>{"seconds"}),
        command("cache_log_media_preview", sync, library_state, L::body, busy, cache_log_media_preview, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<Text>{"thumbnail"}, Optional<Text>{"capturedAt"}),
        command("pick_log_media", task_pool, no_state, L::body, busy, pick_log_media, Required<I64>{"revision"},
                Required<Text>{"diveId"}),
        command("preview_log_media", task_pool, no_state, L::body, busy, preview_log_media, Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("read_log_media_range", task_pool, no_state, L::body, busy, read_log_media_range, Required<I64>{"revision"},
                Required<Text>{"id"}, Required<U64>{"offset"}, Required<U64>{"length"}),
        command("load_story_photo", sync, library_state, L::body, busy, load_story_photo, Required<Text>{"siteId"},
                Required<Text>{"hash"}),
        command("save_story_photo", sync, library_state, L::body, busy, save_story_photo, Required<Text>{"siteId"},
                Required<Text>{"dataUrl"}),
        command("export_social_photos", task_pool, no_state, L::none, no_lock, export_social_photos, Required<Texts>{"photos"},
                Required<Text>{"caption"}),
    };
}

}  // namespace commands::rows
