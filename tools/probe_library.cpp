// The library steps of quorvel-probe. Fields are read as account requests read them: by
// name, a missing required key or one of another type failing with a sentence that names
// it, unlisted keys ignored; the account is locked, then the library, as the dispatcher
// will lock them.
#include "probe_library.hpp"

#include <functional>

#include "account/account.hpp"
#include "commands/args.hpp"
#include "inventory_sync.hpp"
#include "library/library.hpp"
#include "sync_storage.hpp"

namespace probe_library {
namespace {

using support::Json;
using support::Result;

// Reads `key` of the request with a reader of the command arguments; absent leaves `out`
// as it is when the key is optional (its default), null counts as absent only when `nullable`.
template <class T>
Result<> field(const Json& args, std::string_view step, const char* key, T& out, bool required = true,
               bool nullable = false) {
    // `out` is written only by `read_arg`, so an absent optional key keeps the caller's initial
    // value. A null for a key that is not `nullable` is not treated as absent: it goes on to
    // `read_arg`, which judges it like any other value.
    auto found = args.find(key);
    if (found == args.end() || (nullable && found->is_null())) {
        if (!required) return {};
        return support::fail(commands::invalid_args(key, step, "missing field"));
    }
    if (auto reason = commands::read_arg(*found, out)) return support::fail(commands::invalid_args(key, step, *reason));
    return {};
}

// The counterpart of `field` for a value with its own reader. The key is required, and a null is
// handed to the reader like any other value. The reader's message is wrapped with the key and
// step, so the error still names the field that failed.
template <class T, class Reader>
Result<T> record(const Json& args, std::string_view step, const char* key, Reader read) {
    auto found = args.find(key);
    if (found == args.end()) return support::fail(commands::invalid_args(key, step, "missing field"));
    auto value = read(*found);
    if (!value) return support::fail(commands::invalid_args(key, step, value.error().message));
    return value;
}

// Runs `body` on the library with the account held first, as every account request does.
Result<support::Reply> locked(app::App& application, const std::function<Result<support::Reply>(library::Library&)>& body) {
    // Declared outside the `if` so the account guard lives until the function returns. Locals are
    // destroyed in reverse order, so the library is released first and the account last. Moving
    // this into the block would drop the account lock before `body` runs.
    std::optional<account::ManagedAccount::Guard> held;
    // An application without account state goes on without that lock, while a missing library
    // below is an error.
    if (auto account = application.state().get<account::ManagedAccount>()) {
        auto guard = account->lock(account::account_busy);
        if (!guard) return std::unexpected(guard.error());
        held.emplace(std::move(*guard));
    }
    auto managed = application.state().get<library::ManagedLibrary>();
    if (!managed) return support::fail(commands::state_missing("library", "account_request"));
    auto library = managed->lock(library::busy);
    if (!library) return std::unexpected(library.error());
    return body(**library);
}

Result<support::Reply> commit(app::App& application, std::string_view step, const Json& args) {
    std::int64_t revision = 0;
    Json record;
    std::string remote_id;
    std::vector<std::string> removed;
    std::string reviewed;
    // The braced list reads every field, in the order written, before the loop looks at any
    // result; the first failure in that order is the one answered. With both `revision` and
    // `remoteId` missing, the error names `revision`. This all happens before `locked`, so a
    // malformed request takes no lock.
    for (auto read : {field(args, step, "revision", revision), field(args, step, "record", record),
                      field(args, step, "remoteId", remote_id), field(args, step, "removedLocalIds", removed, false),
                      field(args, step, "reviewedLocalId", reviewed, false, true)})
        if (!read) return std::unexpected(read.error());
    // Presence is kept apart from the text because `reviewed` is empty both when the key is absent
    // or null and when it is given as "". Only the last counts as reviewed. `contains` must come
    // first: `args` is const, and indexing a const object by a missing key is undefined.
    bool has_reviewed = args.contains("reviewedLocalId") && !args["reviewedLocalId"].is_null();
    return locked(application, [&](library::Library& library) -> Result<support::Reply> {
        // Only the chosen branch is evaluated, and `locked` calls the body at most once, so
        // `record` is moved from a single time.
        auto change = has_reviewed ? sync_storage::commit_sync_reviewed(library, revision, std::move(record), remote_id,
                                                                        removed, reviewed)
                                   : sync_storage::commit_sync_members(library, revision, std::move(record), remote_id,
                                                                       removed, std::nullopt);
        if (!change) return std::unexpected(change.error());
        return support::Reply(sync_storage::to_reply(*change));
    });
}

// Takes no arguments, so fields sent with this step are ignored. The list is built while the locks
// are held, and no states give an empty array.
Result<support::Reply> inventory_state(app::App& application) {
    return locked(application, [](library::Library& library) -> Result<support::Reply> {
        auto states = inventory_sync::inventory_state(library.connection());
        if (!states) return std::unexpected(states.error());
        Json list = Json::array();
        for (const auto& state : *states) list.push_back(inventory_sync::to_json(state));
        return list;
    });
}

Result<support::Reply> inventory_commit(app::App& application, std::string_view step, const Json& args) {
    std::int64_t revision = 0;
    // The fields are checked one at a time as revision, remote, local, and the first bad one ends
    // the step before any lock is taken.
    if (auto read = field(args, step, "revision", revision); !read) return std::unexpected(read.error());
    auto remote = record<inventory_sync::InventoryEntry>(args, step, "remote", inventory_sync::read_entry);
    if (!remote) return std::unexpected(remote.error());
    auto local = record<inventory_sync::InventoryData>(args, step, "local", inventory_sync::read_data);
    if (!local) return std::unexpected(local.error());
    return locked(application, [&](library::Library& library) -> Result<support::Reply> {
        auto snapshot = inventory_sync::commit_inventory(library, revision, std::move(*remote), std::move(*local));
        if (!snapshot) return std::unexpected(snapshot.error());
        // The answer is the snapshot's own JSON, moved out since the snapshot ends with this call.
        return std::move(snapshot->json);
    });
}

}  // namespace

// Arguments that are not an object give nullopt even for a library step's name, so the caller goes
// on to its other steps and the router. The check also lets the functions above look keys up
// without testing the type again. `name` doubles as the step named in their errors.
std::optional<router::Answer> run_step(app::App& application, std::string_view name, const Json& args) {
    if (!args.is_object()) return std::nullopt;
    if (name == "library.commit") return router::answer(commit(application, name, args));
    if (name == "library.inventoryState") return router::answer(inventory_state(application));
    if (name == "library.inventoryCommit") return router::answer(inventory_commit(application, name, args));
    return std::nullopt;
}

}  // namespace probe_library
