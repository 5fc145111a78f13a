// Working copies: the record's strict reader and its writer (stored rows, command arguments
// and backups all come through the reader), and the store. The store scopes every copy to
// the library site and guards it with its own revision, never the library's.
#include "working_copies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "logbooks/logbooks.hpp"
#include "story_photos.hpp"
#include "support/stored_json.hpp"
#include "sync_storage.hpp"

namespace working_copies {
namespace {

using support::Json;
using support::Result;

// The reader refuses a key that is not listed here. A new field therefore needs its entry here as
// well as its lines in read_working_copy and to_json; written without the entry, it would make
// every newly saved row unreadable. The order only shows in the error sentence.
constexpr std::array<const char*, 13> keys = {"automaticAccountSave", "recovery", "coverDataUrl", "mediaBase",
                                              "publishedAt", "id", "kind", "siteId", "originKey", "data",
                                              "baseData", "baseRevision", "revision"};

support::Error wrong(std::string_view key, std::string_view expected) {
    return {fmt::format("Invalid working copy: `{}` must be {}.", key, expected)};
}

// Refusing unknown keys means that a misspelt optional key, such as `mediabase`, is reported
// instead of passing as an absent `mediaBase`. The first unknown key ends the check.
Result<> only_known(const Json& object, std::string_view what, std::span<const char* const> known) {
    for (const auto& [key, value] : object.items()) {
        bool listed = false;
        for (const char* name : known) listed = listed || key == name;
        if (!listed)
            return support::fail(fmt::format("Invalid {}: unknown key `{}`, expected one of {}.", what, key,
                                             fmt::join(known, ", ")));
    }
    return {};
}

// An absent key and a key of the wrong type get different sentences, and null counts as the wrong
// type. An empty string passes, since lengths are checked in check_copy and only when a copy is
// saved.
Result<std::string> required_text(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return support::fail(fmt::format("Invalid working copy: missing `{}`.", key));
    if (!found->is_string()) return std::unexpected(wrong(key, "a string"));
    return found->get<std::string>();
}

// Absent and null both mean no value.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return std::unexpected(wrong(key, "a string or null"));
    return std::optional<std::string>(found->get<std::string>());
}

Result<std::optional<RecoveryCopy>> read_recovery(const Json& object) {
    auto found = object.find("recovery");
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_object()) return std::unexpected(wrong("recovery", "an object or null"));
    constexpr std::array<const char*, 3> recovery_keys = {"originalId", "source", "savedAt"};
    if (auto known = only_known(*found, "recovery copy", recovery_keys); !known) return std::unexpected(known.error());
    RecoveryCopy recovery;
    // The source is collected as text along with the other two fields, so that one loop reads all
    // three, and becomes the enum only after its value is checked.
    std::string source;
    for (auto [key, field] : {std::pair{"originalId", &recovery.original_id}, std::pair{"source", &source},
                              std::pair{"savedAt", &recovery.saved_at}}) {
        auto text = required_text(*found, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    // Without this test the choice below would turn any text other than "local" into cloud.
    if (source != "local" && source != "cloud") return std::unexpected(wrong("source", "one of local, cloud"));
    recovery.source = source == "local" ? RecoverySource::local : RecoverySource::cloud;
    return std::optional<RecoveryCopy>(std::move(recovery));
}

// Bytes of UTF-8, as the writer emits the text.
constexpr std::size_t max_document_bytes = 2'097'152;
// The limit covers the whole data URL, prefix and base64 included. Base64 spends 4 characters on 3
// bytes, so the picture itself can hold about 1.57 million bytes.
constexpr std::size_t max_cover_bytes = 2'097'152;
constexpr std::size_t max_media_base_bytes = 8'192;
// A trip's key is "trip:" followed by its id. Trip ids may take 200 bytes, so the longest such key
// is 205 bytes and fits.
constexpr std::size_t max_origin_key_bytes = 240;
constexpr std::size_t max_base_revision_bytes = 256;
constexpr std::size_t max_saved_at_bytes = 64;
// The text form of a UUID: 32 hex digits and 4 hyphens.
constexpr std::size_t id_bytes = 36;

bool is_small_object(const Json& document) {
    // The type is tested first, so nothing but an object is written out for measuring. The size is
    // that of the JSON text, where escapes count as written: a line break inside a string takes
    // two bytes.
    return document.is_object() && support::dump(document).size() <= max_document_bytes;
}

// Hyphen positions are not checked: the id only has to look like a UUID's characters.
bool is_identity(std::string_view id) {
    return id.size() == id_bytes && std::all_of(id.begin(), id.end(), [](char c) {
               return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Each prefix is also the shortest value that passes.
bool is_address(const std::optional<std::string>& text, std::string_view prefix, std::size_t max_bytes) {
    // No value passes, which keeps both addresses optional. An empty string is a value and fails,
    // because it lacks the prefix.
    return !text || (text->size() <= max_bytes && text->starts_with(prefix));
}

// The checks before anything is read or written, in the order their sentences answer.
Result<> check_copy(const WorkingCopy& copy, std::string_view site) {
    // Reading applies none of the limits below, so a stored row that exceeds one still loads and
    // is refused only when it is saved again.
    if (copy.site_id != site) return support::fail(other_site);
    // The original's id is checked for length alone, while the copy's own id below must also
    // consist of UUID characters.
    if (copy.recovery &&
        (copy.recovery->original_id.size() != id_bytes || copy.recovery->saved_at.size() > max_saved_at_bytes))
        return support::fail(invalid_saved_version);
    if (!is_identity(copy.id) || (copy.origin_key && copy.origin_key->size() > max_origin_key_bytes))
        return support::fail(invalid_identity);
    if (!is_address(copy.cover_data_url, "data:image/jpeg;base64,", max_cover_bytes) ||
        !is_address(copy.media_base, "https://", max_media_base_bytes))
        return support::fail(invalid_address);
    // The reader takes any JSON value as `data`; this is where a list, a number or null is turned
    // away. `base_data` has to pass the same test, but only when it is present.
    if (!is_small_object(copy.data) || (copy.base_data && !is_small_object(*copy.base_data)) ||
        (copy.base_revision && copy.base_revision->size() > max_base_revision_bytes))
        return support::fail(invalid_document);
    return {};
}

// A stored row as its record; a text that is no JSON at all is named by its kind and id.
Result<WorkingCopy> read_row(std::string_view text, std::string_view kind, std::string_view id) {
    // A key given twice is an error here, so a damaged row cannot quietly lose one of its two
    // values. Text that parses but breaks the record's shape keeps the sentence of
    // read_working_copy, without the kind and id.
    auto value = support::parse_json(text, support::Repeats::refuse);
    if (!value) return std::unexpected(support::unreadable(fmt::format("{} working copy", kind), id, value.error()));
    return read_working_copy(*value);
}

// The stored copy of one site, kind and id on one connection, or none.
Result<std::optional<WorkingCopy>> stored_copy(support::Database& db, std::string_view site, ContentKind kind,
                                               std::string_view id) {
    // These three columns are the conflict target of write_copy, which SQLite accepts only for a
    // unique key, so a single step finds the one possible row.
    auto statement = db.prepare("SELECT data FROM working_copies WHERE site_id=?1 AND kind=?2 AND id=?3");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->rebind(site, text(kind), id); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    auto copy = read_row(statement->text(0), text(kind), id);
    if (!copy) return std::unexpected(copy.error());
    return std::optional<WorkingCopy>(std::move(*copy));
}

Result<> append_site_copies(support::Database& db, std::string_view site, std::vector<WorkingCopy>& out) {
    // The latest inserted row comes first. Saving an existing copy updates its row in place and
    // keeps the rowid, so an edit does not move the copy up the list.
    auto statement = db.prepare("SELECT data,kind,id FROM working_copies WHERE site_id=?1 ORDER BY rowid DESC");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->rebind(site); !bound) return bound;
    // One unreadable row ends the walk with its error, so the caller gets no list at all instead
    // of one that silently lacks a copy.
    return statement->each_row([&]() -> Result<> {
        auto copy = read_row(statement->text(0), statement->text(1), statement->text(2));
        if (!copy) return std::unexpected(copy.error());
        out.push_back(std::move(*copy));
        return {};
    });
}

// The revision a store gives the copy: one more than the stored one it was opened at.
Result<std::int64_t> next_revision(const std::optional<WorkingCopy>& stored, const WorkingCopy& given) {
    if (!stored) {
        // A new copy comes with revision 0 and is stored as 1. Any other number means that the
        // caller opened a stored copy which is gone by now, and saving it would bring a deleted
        // copy back.
        if (given.revision != 0) return support::fail(not_found);
        return 1;
    }
    // Two editors open a copy at revision 3 and the first one saves it as 4. The second still
    // gives 3, which no longer equals the stored 4, so its save is refused and the first editor's
    // text stays.
    if (stored->revision != given.revision || stored->origin_key != given.origin_key)
        return support::fail(changed_before_saving);
    // A restore may leave a copy at the largest revision; one more would wrap around.
    if (given.revision == std::numeric_limits<std::int64_t>::max()) return support::fail(sync_storage::revision_too_large);
    return given.revision + 1;
}

Result<> write_copy(support::Database& db, const WorkingCopy& copy) {
    // An update on conflict, unlike INSERT OR REPLACE, leaves the existing row where it is, and
    // with it the rowid that append_site_copies sorts by.
    auto insert = db.prepare(
        "INSERT INTO working_copies(site_id,kind,id,origin_key,data) VALUES(?1,?2,?3,?4,?5) "
        "ON CONFLICT(site_id,kind,id) DO UPDATE SET data=excluded.data");
    if (!insert) return std::unexpected(insert.error());
    if (auto bound = insert->rebind(copy.site_id, text(copy.kind), copy.id); !bound) return bound;
    // rebind fills the first three places and the other two follow by number. The key is bound
    // apart because a copy without one must store NULL, which no comparison with an origin key
    // matches.
    if (auto bound = copy.origin_key ? insert->bind(4, *copy.origin_key) : insert->bind_null(4); !bound) return bound;
    if (auto bound = insert->bind(5, support::dump(to_json(copy))); !bound) return bound;
    return insert->run();
}

}  // namespace

// These words are stored in the `kind` column and in the record, and SQL texts here and in the
// trip deletion spell them out as literals. Changing one would leave the stored rows unmatched.
std::string_view text(ContentKind kind) { return kind == ContentKind::trip ? "trip" : "story"; }

// This checks shape only and stops at the first fault. `id`, `kind`, `siteId`, `data` and
// `revision` must be present; the other keys may be absent or null. Lengths and the site are left
// to check_copy at saving.
Result<WorkingCopy> read_working_copy(const Json& value) {
    if (!value.is_object()) return support::fail("Invalid working copy: expected an object.");
    if (auto known = only_known(value, "working copy", keys); !known) return std::unexpected(known.error());
    WorkingCopy copy;
    if (auto automatic = value.find("automaticAccountSave"); automatic != value.end() && !automatic->is_null()) {
        if (!automatic->is_boolean()) return std::unexpected(wrong("automaticAccountSave", "true or false"));
        copy.automatic_account_save = automatic->get<bool>();
    }
    auto recovery = read_recovery(value);
    if (!recovery) return std::unexpected(recovery.error());
    copy.recovery = std::move(*recovery);
    // Each pair joins a key to the address of its member, so writing through `field` fills `copy`
    // directly. Another optional text needs one more pair here.
    for (auto [key, field] : {std::pair{"coverDataUrl", &copy.cover_data_url}, std::pair{"mediaBase", &copy.media_base},
                              std::pair{"publishedAt", &copy.published_at}, std::pair{"originKey", &copy.origin_key},
                              std::pair{"baseRevision", &copy.base_revision}}) {
        auto text = optional_text(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    std::string kind;
    for (auto [key, field] : {std::pair{"id", &copy.id}, std::pair{"kind", &kind}, std::pair{"siteId", &copy.site_id}}) {
        auto text = required_text(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    if (kind != "trip" && kind != "story") return std::unexpected(wrong("kind", "one of trip, story"));
    copy.kind = kind == "trip" ? ContentKind::trip : ContentKind::story;
    auto data = value.find("data");
    if (data == value.end()) return support::fail("Invalid working copy: missing `data`.");
    // The value is taken as it stands, even null, because the key is present; a save then refuses
    // it in check_copy.
    copy.data = *data;
    // Null and absent both leave the base empty, which matches to_json writing null for a copy
    // without one.
    if (auto base = value.find("baseData"); base != value.end() && !base->is_null()) copy.base_data = *base;
    auto revision = value.find("revision");
    if (revision == value.end()) return support::fail("Invalid working copy: missing `revision`.");
    // The parser keeps non-negative whole numbers as unsigned. 9223372036854775807 passes, while
    // 9223372036854775808 would turn negative in the signed conversion below and is refused. A
    // number with a fraction part, even 1.0, is no integer and fails too.
    if (!revision->is_number_integer() || (revision->is_number_unsigned() &&
                                           revision->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return std::unexpected(wrong("revision", "a whole number of 64 bits"));
    copy.revision = revision->get<std::int64_t>();
    return copy;
}

Result<WorkingCopy> parse_working_copy(std::string_view text) {
    auto value = support::parse_json(text, support::Repeats::refuse);
    if (!value) return std::unexpected(value.error());
    return read_working_copy(*value);
}

// `out` is written only after the whole record has been read, so a refused argument leaves the
// caller's copy as it was.
std::optional<std::string> read_arg(const Json& value, WorkingCopy& out) {
    auto copy = read_working_copy(value);
    if (!copy) return copy.error().message;
    out = std::move(*copy);
    return std::nullopt;
}

// Every key is written, with null for a missing value. The reader takes null as absent for exactly
// these optional keys, so a written copy reads back the same.
Json to_json(const WorkingCopy& copy) {
    auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
    Json value = Json::object();
    value["automaticAccountSave"] = copy.automatic_account_save;
    value["recovery"] = copy.recovery ? Json{{"originalId", copy.recovery->original_id},
                                             {"source", copy.recovery->source == RecoverySource::local ? "local" : "cloud"},
                                             {"savedAt", copy.recovery->saved_at}}
                                      : Json(nullptr);
    value["coverDataUrl"] = text_or_null(copy.cover_data_url);
    value["mediaBase"] = text_or_null(copy.media_base);
    value["publishedAt"] = text_or_null(copy.published_at);
    value["id"] = copy.id;
    value["kind"] = std::string(text(copy.kind));
    value["siteId"] = copy.site_id;
    value["originKey"] = text_or_null(copy.origin_key);
    value["data"] = copy.data;
    value["baseData"] = copy.base_data ? *copy.base_data : Json(nullptr);
    value["baseRevision"] = text_or_null(copy.base_revision);
    value["revision"] = copy.revision;
    return value;
}

Result<std::string> library_site(library::Library& library) {
    auto binding = sync_storage::sync_binding(library.connection());
    if (!binding) return std::unexpected(binding.error());
    // The binding is looked up in the active library even for copies kept in the publishing one.
    // Without a binding the site is "local". Listing, finding, saving and deleting here all filter
    // by this answer, so copies stored under another site stay out of reach.
    return *binding ? (*binding)->site_id : std::string("local");
}

// Only the active library is searched. The publishing connection is thus the answer both for a
// copy stored there and for one stored nowhere, and the caller still has to check that the row
// exists. The pointer is borrowed from the library.
Result<support::Database*> working_copy_connection(library::Library& library, ContentKind kind, std::string_view id) {
    auto* publishing = library.second_connection();
    if (!publishing) return &library.connection();
    // A copy stays where it was first stored; new ones go to the publishing library.
    auto statement = library.connection().prepare("SELECT EXISTS(SELECT 1 FROM working_copies WHERE kind=?1 AND id=?2)");
    if (!statement) return std::unexpected(statement.error());
    auto exists = statement->int64_with(text(kind), id);
    if (!exists) return std::unexpected(exists.error());
    return *exists ? &library.connection() : publishing;
}

// An empty result means that no such copy is stored, while an error means that the lookup failed.
// No lock is held afterwards, so a caller that goes on to save relies on the revision check there.
Result<std::optional<WorkingCopy>> working_copy(library::Library& library, ContentKind kind, std::string_view id) {
    auto site = library_site(library);
    if (!site) return std::unexpected(site.error());
    auto db = working_copy_connection(library, kind, id);
    if (!db) return std::unexpected(db.error());
    return stored_copy(**db, *site, kind, id);
}

Result<bool> has_story_copy(library::Library& library, std::string_view dive_id) {
    // The origin is built for "Editor" and a dive, where the trip deletion asks with "TripEditor"
    // and a trip. The query below filters by neither site nor kind, so a copy made under another
    // site counts as well.
    auto origin = logbooks::story_origin(library.connection(), "Editor", dive_id);
    if (!origin) return std::unexpected(origin.error());
    for (auto* db : {&library.connection(), library.second_connection()}) {
        if (!db) continue;
        auto query = db->prepare("SELECT EXISTS(SELECT 1 FROM working_copies WHERE origin_key=?1)");
        if (!query) return std::unexpected(query.error());
        auto found = query->int64_with(*origin);
        if (!found) return std::unexpected(found.error());
        if (*found) return true;
    }
    return false;
}

Result<std::vector<WorkingCopy>> working_copies(library::Library& library) {
    auto site = library_site(library);
    if (!site) return std::unexpected(site.error());
    std::vector<WorkingCopy> copies;
    // The publishing library's copies come first and the active library's after them. Each part is
    // newest first, but the joined list is not sorted as a whole.
    if (auto* publishing = library.second_connection())
        if (auto listed = append_site_copies(*publishing, *site, copies); !listed) return std::unexpected(listed.error());
    if (auto listed = append_site_copies(library.connection(), *site, copies); !listed)
        return std::unexpected(listed.error());
    return copies;
}

Result<WorkingCopy> save_working_copy(library::Library& library, WorkingCopy copy) {
    auto site = library_site(library);
    if (!site) return std::unexpected(site.error());
    // Checked before a connection is chosen, so an invalid copy is refused without taking the
    // write lock.
    if (auto valid = check_copy(copy, *site); !valid) return std::unexpected(valid.error());
    auto db = working_copy_connection(library, copy.kind, copy.id);
    if (!db) return std::unexpected(db.error());
    // The library lock keeps this program's other writers out, but not another process on
    // the same file: the stored revision is read under the write lock, so no save or
    // delete can come between the check and the write. The library revision is not involved.
    auto tx = library::begin_locked(**db);
    if (!tx) return std::unexpected(tx.error());
    // Read again under the lock, because whatever the caller loaded earlier may be out of date. A
    // return from here to the commit leaves nothing stored.
    auto stored = stored_copy(**db, copy.site_id, copy.kind, copy.id);
    if (!stored) return std::unexpected(stored.error());
    auto revision = next_revision(*stored, copy);
    if (!revision) return std::unexpected(revision.error());
    // Set before writing, since the revision is stored only inside the JSON text. The returned
    // copy carries it too, and the caller must give that number at its next save.
    copy.revision = *revision;
    // The origin key column keeps its first value; the revision check above made sure the
    // record's key still equals it.
    if (auto written = write_copy(**db, copy); !written) return std::unexpected(written.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return copy;
}

// Three states meet here: `sent` is the copy as the request took it, `saved` is the outcome of
// that request, and the store holds the present one. If 5 was sent and 5 is still stored, the
// saved text is taken and stored as 6. If 7 is stored by now, its text stays and becomes 8.
Result<WorkingCopy> checkpoint_working_copy(library::Library& library, const WorkingCopy& sent, WorkingCopy saved,
                                            std::span<const UploadedPhoto> uploaded) {
    // This read happens outside the lock, but the merged copy keeps the revision found here. If
    // another save lands before save_working_copy takes its lock, the revisions differ and the
    // merge is refused instead of overwriting it.
    auto current = working_copy(library, sent.kind, sent.id);
    if (!current) return std::unexpected(current.error());
    if (!*current) return support::fail(removed_while_saving);
    WorkingCopy merged = std::move(**current);
    // A changed base revision means that the copy has moved to another account state since it was
    // sent. A lower revision, say 2 where 5 was sent, cannot come from later saves, as each of
    // them adds one.
    if (merged.site_id != sent.site_id || merged.origin_key != sent.origin_key ||
        merged.base_revision != sent.base_revision || merged.revision < sent.revision)
        return support::fail(changed_while_saving);
    if (merged.revision == sent.revision) {
        merged.data = std::move(saved.data);
        merged.cover_data_url = std::move(saved.cover_data_url);
    } else {
        // The user stored newer text while the request ran: keep it, pointing at the
        // photos the account now holds, and keep a cover chosen meanwhile.
        for (const auto& photo : uploaded) story_photos::replace_photo(merged.data, photo.hash, photo.address);
        // The cover is judged apart from the text: if it still equals the one sent, the user has
        // not replaced it and the saved one takes its place.
        if (merged.cover_data_url == sent.cover_data_url) merged.cover_data_url = std::move(saved.cover_data_url);
    }
    // The account's side is taken over in both cases, even when newer local text stays. Recovery
    // details, the automatic save setting and the identity remain those of the stored copy.
    merged.base_data = std::move(saved.base_data);
    merged.base_revision = std::move(saved.base_revision);
    merged.media_base = std::move(saved.media_base);
    merged.published_at = std::move(saved.published_at);
    // The merged copy passes all checks again, including the size limit, which new photo addresses
    // in the text can push it over.
    return save_working_copy(library, std::move(merged));
}

// Without `expected_revision` the copy is deleted at whatever revision it has. A story that is in
// the account is refused only when `protect_account_stories` is set.
Result<> delete_story_working_copy(library::Library& library, std::string_view id,
                                   std::optional<std::int64_t> expected_revision, bool protect_account_stories) {
    auto site = library_site(library);
    if (!site) return std::unexpected(site.error());
    auto db = working_copy_connection(library, ContentKind::story, id);
    if (!db) return std::unexpected(db.error());
    // The copy is read and removed under one write lock, as a save reads and writes it: a
    // save from another process either comes first (and the revision no longer matches)
    // or finds the copy gone.
    auto tx = library::begin_locked(**db);
    if (!tx) return std::unexpected(tx.error());
    auto copy = stored_copy(**db, *site, ContentKind::story, id);
    if (!copy) return std::unexpected(copy.error());
    if (!*copy) return support::fail(not_found);
    // The revision is compared before the account rule, so a caller with an outdated view hears
    // that the copy changed, whichever other rule applies.
    if (expected_revision && *expected_revision != (*copy)->revision) return support::fail(changed_before_deleting);
    // A base revision marks a copy the account holds; checkpoint_working_copy takes it over from
    // the saved copy.
    if (protect_account_stories && (*copy)->base_revision) return support::fail(in_account);
    auto statement = (*db)->prepare("DELETE FROM working_copies WHERE site_id=?1 AND kind='story' AND id=?2");
    if (!statement) return std::unexpected(statement.error());
    if (auto deleted = statement->run_with((*copy)->site_id, id); !deleted) return deleted;
    // The deletion lasts only through this commit, and its result is the function's answer, so a
    // failed commit is not reported as a deleted story.
    return tx->commit();
}

}  // namespace working_copies
