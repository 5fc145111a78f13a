// Scope and saved-review records in the library. A review can be hundreds of MB: the
// commit path reads only its `pending` member, through SQLite's JSON functions.
#include "computers/storage.hpp"

#include <fmt/format.h>

#include "logbooks/logbooks.hpp"
#include "support/sha256.hpp"
#include "support/uuid.hpp"

namespace computers::storage {
namespace {

constexpr std::size_t max_checkpoint_bytes = 512;

// A missing member and one that is not a string both read as empty text, so a binding of
// {"userId":"u1"} gives the scope "u1:".
std::string string_member(const support::Json& value, const char* key) {
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Null gives no candidate, while [] gives a candidate of zero bytes. `commit` tells them apart:
// without a candidate it leaves the checkpoint alone, an empty one it refuses.
support::Result<std::optional<std::string>> read_candidate(const support::Json& value) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_array()) return support::fail("The saved review's `candidate` is not a list of bytes.");
    std::string bytes;
    bytes.reserve(value.size());
    for (const auto& byte : value) {
        // The type is tested before the value is read, so -1, 2.5 and "7" are refused and not
        // converted. 255 passes, 256 does not.
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
            return support::fail("The saved review's `candidate` is not a list of bytes.");
        bytes.push_back(static_cast<char>(byte.get<std::uint64_t>()));
    }
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace

// An account logbook decides first, and the binding is read only without one. User u1 with logbook
// 7 gives "u1:logbook:7"; a binding with userId u1 and siteId s2 gives "u1:s2".
support::Result<std::string> scope(support::Database& db) {
    auto identity = logbooks::context(db);
    if (!identity) return std::unexpected(identity.error());
    if (*identity && (*identity)->origin == "account")
        return fmt::format("{}:logbook:{}", (*identity)->user_id, (*identity)->id);
    auto binding = db.prepare("SELECT data FROM sync_binding WHERE singleton=1");
    if (!binding) return std::unexpected(binding.error());
    auto row = binding->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::string("local");
    auto data = support::parse_json(binding->text(0));
    if (!data) return std::unexpected(data.error());
    return fmt::format("{}:{}", string_member(*data, "userId"), string_member(*data, "siteId"));
}

support::Result<Remembered> remember_computer(support::Database& db, std::string_view peripheral) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    const std::string lookup = support::sha256_hex(peripheral);
    // The first id made for a computer in a scope stays its id.
    auto insert = db.prepare("INSERT OR IGNORE INTO computer_downloads(scope,lookup,id) VALUES(?1,?2,?3)");
    if (!insert) return std::unexpected(insert.error());
    if (auto inserted = insert->run_with(*live, lookup, support::new_uuid_v4()); !inserted)
        return std::unexpected(inserted.error());
    // The id is read back because the insert may have been ignored; the UUID just made is then
    // dropped and the older one counts. The checkpoint is reported as present or absent without
    // loading its bytes.
    auto select = db.prepare("SELECT id,fingerprint IS NOT NULL FROM computer_downloads WHERE scope=?1 AND lookup=?2");
    if (!select) return std::unexpected(select.error());
    if (auto bound = select->rebind(*live, lookup); !bound) return std::unexpected(bound.error());
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return support::fail("Query returned no rows");
    return Remembered{std::string(select->text(0)), select->int64(1) != 0};
}

support::Result<Pending> read_pending(const support::Json& value) {
    Pending pending;
    if (auto read = support::read_strings(value, "saved review",
                                          {{"token", &pending.token}, {"scope", &pending.scope}, {"device", &pending.device}});
        !read)
        return std::unexpected(read.error());
    auto revision = value.find("revision");
    // The parser may hold an integer as unsigned. 9223372036854775807 still fits, but
    // 9223372036854775808 would turn into a negative revision when read as signed, so it is
    // refused first.
    if (revision == value.end() || !revision->is_number_integer() ||
        (revision->is_number_unsigned() && revision->get<std::uint64_t>() > INT64_MAX))
        return support::fail("The saved review's `revision` is not a signed 64-bit integer.");
    pending.revision = revision->get<std::int64_t>();
    auto candidate = value.find("candidate");
    // A missing `candidate` counts as null: such a review is readable and moves no checkpoint.
    auto bytes = read_candidate(candidate == value.end() ? support::Json() : *candidate);
    if (!bytes) return std::unexpected(bytes.error());
    pending.candidate = std::move(*bytes);
    return pending;
}

support::Result<Pending> pending_computer_import(support::Database& db, std::string_view token) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    // json_extract returns an object as JSON text, hence the parse below.
    auto statement = db.prepare("SELECT json_extract(data,'$.pending') FROM computer_reviews WHERE scope=?1 AND token=?2");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->rebind(*live, token); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return support::fail(unavailable);
    auto value = support::parse_json(statement->text(0));
    if (!value) return std::unexpected(value.error());
    auto pending = read_pending(*value);
    if (!pending) return std::unexpected(pending.error());
    // The row was found by its columns; this checks that the JSON inside names the same scope and
    // token. `commit` acts on the values from the JSON, so a mismatch must end here.
    if (pending->scope != *live || pending->token != token) return support::fail(other_account);
    return pending;
}

support::Result<> commit(support::Database& db, const Pending& pending, std::int64_t revision) {
    // Anything written since the download started could make its dives stale: keep the checkpoint.
    if (pending.revision != revision) return {};
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    if (pending.scope != *live || !pending.candidate) return {};
    const auto& candidate = *pending.candidate;
    // Reached only when the candidate is about to be stored, so a candidate of the wrong size in a
    // stale review does not fail the commit.
    if (candidate.empty() || candidate.size() > max_checkpoint_bytes) return support::fail(invalid_checkpoint);
    auto statement = db.prepare("UPDATE computer_downloads SET fingerprint=?1 WHERE scope=?2 AND id=?3");
    if (!statement) return std::unexpected(statement.error());
    // Bound as a blob because fingerprint bytes may include zeros and need not be valid text.
    if (auto bound = statement->bind_blob(1, candidate); !bound) return bound;
    if (auto bound = statement->bind(2, pending.scope); !bound) return bound;
    if (auto bound = statement->bind(3, pending.device); !bound) return bound;
    // To SQLite an UPDATE that matches no row is not an error, so a device without a row in this
    // scope gains no checkpoint and raises no complaint.
    return statement->run();
}

support::Result<> finish_review(support::Database& db, std::string_view token) {
    auto live = scope(db);
    if (!live) return std::unexpected(live.error());
    auto statement = db.prepare("DELETE FROM computer_reviews WHERE scope=?1 AND token=?2");
    if (!statement) return std::unexpected(statement.error());
    // The scope condition keeps a token saved under another account out of reach. Deleting a token
    // that is already gone is no error to SQLite.
    return statement->run_with(*live, token);
}

}  // namespace computers::storage
