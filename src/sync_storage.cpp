// Binding and link records, and the two ways of binding a library.
// Plain binding carries no revision check; publishing-site binding is revision-guarded.
#include "sync_storage.hpp"

#include <fmt/format.h>

#include "library/library.hpp"
#include "logbooks/logbooks.hpp"

namespace sync_storage {
namespace {

// Three outcomes: an error, none when no binding row exists, or the stored text. The text is
// copied because the statement it belongs to ends with this function.
support::Result<std::optional<std::string>> binding_text(support::Database& db) {
    auto statement = db.prepare("SELECT data FROM sync_binding WHERE singleton=1");
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return std::optional<std::string>(std::string(statement->text(0)));
}

// For a single statement whose only parameter is the site id; ?1 may occur in it several times.
support::Result<> run_with_site(support::Database& db, const char* sql, const std::string& site_id) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(1, site_id); !bound) return bound;
    return statement->run();
}

}  // namespace

// The fields are filled through pointers into a local Binding, so after a failure a half-filled
// one is never returned.
support::Result<Binding> read_binding(const support::Json& value) {
    Binding binding;
    if (auto read = support::read_strings(value, "sync binding",
                                          {{"userId", &binding.user_id},
                                           {"email", &binding.email},
                                           {"siteId", &binding.site_id},
                                           {"siteName", &binding.site_name}});
        !read)
        return std::unexpected(read.error());
    return binding;
}

support::Result<Binding> parse_binding(std::string_view text) {
    auto value = support::parse_json(text);
    if (!value) return std::unexpected(value.error());
    return read_binding(*value);
}

// Writes the same four keys that read_binding() requires; bind_sync_in() stores this form and
// sync_binding() reads it back, so the two must change together.
support::Json to_json(const Binding& binding) {
    support::Json value = support::Json::object();
    value["userId"] = binding.user_id;
    value["email"] = binding.email;
    value["siteId"] = binding.site_id;
    value["siteName"] = binding.site_name;
    return value;
}

support::Json to_json(const SyncState& state) {
    support::Json links = support::Json::array();
    for (const auto& link : state.links) {
        support::Json entry = support::Json::object();
        entry["localId"] = link.local_id;
        entry["remoteId"] = link.remote_id;
        links.push_back(std::move(entry));
    }
    support::Json value = support::Json::object();
    // The key is present even when unbound, with null as its value; `links` is likewise an empty
    // array rather than missing.
    value["binding"] = state.binding ? to_json(*state.binding) : support::Json(nullptr);
    value["links"] = std::move(links);
    return value;
}

// to_reply() builds the same members by hand, so a key added or renamed here has to be changed
// there too.
support::Json to_json(const SyncChange& change) {
    support::Json value = support::Json::object();
    value["revision"] = change.revision;
    value["record"] = change.record;
    value["remoteId"] = change.remote_id;
    if (!change.removed_local_ids.empty()) value["removedLocalIds"] = change.removed_local_ids;
    return value;
}

// With revision 8, cloud id "r1" and nothing absorbed, the text is
// {"revision":8,"record":…,"remoteId":"r1"}, the stored text standing where the dots are. That
// text is spliced in unchecked, so it must be one complete JSON value.
support::RawJson to_reply(const SyncChange& change) {
    std::string text = "{\"revision\":" + std::to_string(change.revision) + ",\"record\":";
    // reserve() takes the total capacity, hence the current size in the sum. The 64 leaves room
    // for keys and punctuation; a long list of absorbed ids merely makes the string grow again.
    text.reserve(text.size() + change.stored_text.size() + change.remote_id.size() + 64);
    text += change.stored_text;
    // Ids go through the JSON writer to be quoted and escaped.
    text += ",\"remoteId\":" + support::dump(support::Json(change.remote_id));
    if (!change.removed_local_ids.empty())
        text += ",\"removedLocalIds\":" + support::dump(support::Json(change.removed_local_ids));
    text += '}';
    return support::RawJson{std::move(text)};
}

// Stored text that cannot be parsed is an error; it is not taken for an unbound library.
support::Result<std::optional<Binding>> sync_binding(support::Database& db) {
    auto text = binding_text(db);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::nullopt;
    auto binding = parse_binding(**text);
    if (!binding) return std::unexpected(binding.error());
    return std::optional<Binding>(std::move(*binding));
}

// Binding and links come from two separate queries, so they are sure to belong to the same moment
// only inside a transaction of the caller.
support::Result<SyncState> load_sync(support::Database& db) {
    auto text = binding_text(db);
    if (!text) return std::unexpected(text.error());
    SyncState state;
    auto statement = db.prepare("SELECT local_id,remote_id FROM sync_links ORDER BY local_id");
    if (!statement) return std::unexpected(statement.error());
    auto read = statement->each_row([&]() -> support::Result<> {
        state.links.push_back({std::string(statement->text(0)), std::string(statement->text(1))});
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (*text) {
        auto binding = parse_binding(**text);
        if (!binding) return std::unexpected(binding.error());
        state.binding = std::move(*binding);
    }
    return state;
}

// All refusals come before the first write. After that, the photos are copied and their local rows
// deleted, the working copies are moved, and the binding is stored. Binding again to the same
// account and site is allowed: whatever still stands under 'local' moves, and the binding text is
// replaced.
support::Result<> bind_sync_in(support::Database& db, const Binding& binding) {
    auto current = load_sync(db);
    if (!current) return std::unexpected(current.error());
    // E-mail and site name are not compared: a bind to the same account and site refreshes them.
    if (current->binding &&
        (current->binding->user_id != binding.user_id || current->binding->site_id != binding.site_id))
        return support::fail(other_binding);
    // Raised past the largest integer, SQLite would store the revision as a real number
    // and the copy could never be read again.
    auto overflowing = support::query_int64(db, "SELECT EXISTS(SELECT 1 FROM working_copies WHERE site_id='local' "
                                                "AND json_extract(data,'$.revision')>=9223372036854775807)");
    if (!overflowing) return std::unexpected(overflowing.error());
    // A revision of 9223372036854775806 can still be raised by one; 9223372036854775807 is
    // refused.
    if (*overflowing) return support::fail(revision_too_large);
    // A photo already stored under the site keeps the site's copy.
    if (auto copied = run_with_site(db,
                                    "INSERT OR IGNORE INTO story_photos(site_id,hash,data_url) "
                                    "SELECT ?1,hash,data_url FROM story_photos WHERE site_id='local'",
                                    binding.site_id);
        !copied)
        return copied;
    // Has to follow the copy, which reads these rows. It also clears the photos that the copy
    // ignored because the site already had their hash.
    if (auto removed = db.exec("DELETE FROM story_photos WHERE site_id='local'"); !removed) return removed;
    // The site id is kept in the column and in the JSON, and both change in one statement. The
    // revision goes up with the move, for example from 4 to 5.
    if (auto moved = run_with_site(db,
                                   "UPDATE working_copies SET site_id=?1, data=json_set(data,'$.siteId',?1,"
                                   "'$.revision',json_extract(data,'$.revision')+1) WHERE site_id='local'",
                                   binding.site_id);
        !moved)
        return moved;
    // The table's one row has singleton 1, the row binding_text() looks for, so a second bind
    // overwrites the data instead of adding a row.
    auto store = db.prepare("INSERT INTO sync_binding VALUES(1,?1) ON CONFLICT(singleton) DO UPDATE SET data=excluded.data");
    if (!store) return std::unexpected(store.error());
    if (auto bound = store->bind(1, support::dump(to_json(binding))); !bound) return bound;
    return store->run();
}

// `tx` must stay in scope until the commit; a refusal from bind_sync_in() returns before it,
// leaving the transaction uncommitted.
support::Result<> bind(library::Library& library, const Binding& binding) {
    auto tx = library.begin_unchecked_write();
    if (!tx) return std::unexpected(tx.error());
    if (auto bound = bind_sync_in(library.connection(), binding); !bound) return bound;
    return library.commit(*tx);
}

support::Result<> bind_publishing_site(library::Library& library, std::int64_t revision, const Binding& binding) {
    // Origin and account are checked before a write transaction is opened. A library without a
    // context is refused like one of another origin. bind_sync_in() still compares the account and
    // site with an existing binding afterwards.
    auto identity = logbooks::context(library.connection());
    if (!identity) return std::unexpected(identity.error());
    if (!*identity || (*identity)->origin != "account") return support::fail(enable_account_sync);
    if ((*identity)->user_id != binding.user_id) return support::fail(other_account);
    // Unlike bind(), this passes the caller's revision to the library when opening the
    // transaction.
    auto tx = library.begin_write(revision);
    if (!tx) return std::unexpected(tx.error());
    if (auto bound = bind_sync_in(library.connection(), binding); !bound) return bound;
    return library.commit(*tx);
}

}  // namespace sync_storage
