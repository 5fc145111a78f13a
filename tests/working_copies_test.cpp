// The working-copy record (its strict reader and its writer) and the store: the checks
// before a store, the copy's own revision, site scope, the publishing library, the
// checkpoint's merge and the local delete.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <limits>

#include "at_once.hpp"
#include "library_fixtures.hpp"
#include "sync_storage.hpp"
#include "working_copies.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using working_copies::ContentKind;
using working_copies::WorkingCopy;

// Holds just the five keys the reader is given no default for; the other eight are filled in when
// the record is written back.
constexpr const char* minimal = R"({"id":"c1","kind":"story","siteId":"local","data":{"title":"Reef"},"revision":3})";

TEST(WorkingCopyRead, AMinimalRecordReadsWithItsDefaultsAndWritesEveryKey) {
    auto copy = working_copies::parse_working_copy(minimal);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_FALSE(copy->automatic_account_save);
    EXPECT_FALSE(copy->recovery);
    EXPECT_EQ(support::dump(working_copies::to_json(*copy)),
              R"({"automaticAccountSave":false,"recovery":null,"coverDataUrl":null,"mediaBase":null,)"
              R"("publishedAt":null,"id":"c1","kind":"story","siteId":"local","originKey":null,)"
              R"("data":{"title":"Reef"},"baseData":null,"baseRevision":null,"revision":3})");
}

TEST(WorkingCopyRead, AWrittenRecordReadsBackTheSame) {
    // The keys stand in the writer's own order, since the test compares whole texts. The revision
    // of -4 shows that the reader takes any 64-bit whole number; refusing a negative one is left
    // to the store.
    const char* full =
        R"({"automaticAccountSave":true,"recovery":{"originalId":"o","source":"cloud","savedAt":"t"},)"
        R"("coverDataUrl":"data:image/jpeg;base64,x","mediaBase":"https://m","publishedAt":"p","id":"c1",)"
        R"("kind":"trip","siteId":"s","originKey":"TripEditor:t1","data":[1],"baseData":{"a":1},)"
        R"("baseRevision":"r","revision":-4})";
    auto copy = working_copies::parse_working_copy(full);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(support::dump(working_copies::to_json(*copy)), full);
}

TEST(WorkingCopyRead, ANullRecoveryReadsAsAnAbsentOne) {
    auto with_null = working_copies::parse_working_copy(
        R"({"recovery":null,"id":"c1","kind":"story","siteId":"local","data":{"title":"Reef"},"revision":3})");
    auto without = working_copies::parse_working_copy(minimal);
    ASSERT_TRUE(with_null && without);
    // Both texts are compared after writing, where an absent recovery appears as null, so the two
    // inputs have to give the same record in every key.
    EXPECT_EQ(support::dump(working_copies::to_json(*with_null)), support::dump(working_copies::to_json(*without)));
}

TEST(WorkingCopyRead, RefusedRecordsNameTheKey) {
    struct Case {
        const char* text;
        const char* sentence;
    };
    // 9223372036854775808 is one more than the largest signed 64-bit value. A repeated key is
    // refused as a fault of the text, before any rule about the record. Inside recovery, a missing
    // key is reported under the working copy and an unknown one under the recovery copy.
    const Case cases[] = {
        {R"({"kind":"story","siteId":"local","data":{},"revision":0})", "Invalid working copy: missing `id`."},
        {R"({"id":"c","kind":"Story","siteId":"local","data":{},"revision":0})",
         "Invalid working copy: `kind` must be one of trip, story."},
        {R"({"id":"c","kind":"page","siteId":"local","data":{},"revision":0})",
         "Invalid working copy: `kind` must be one of trip, story."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":1.5})",
         "Invalid working copy: `revision` must be a whole number of 64 bits."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":9223372036854775808})",
         "Invalid working copy: `revision` must be a whole number of 64 bits."},
        {R"({"id":"c","id":"d","kind":"story","siteId":"local","data":{},"revision":0})",
         "The text repeats the key `id`."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,"recovery":{"originalId":"o","source":"local"}})",
         "Invalid working copy: missing `savedAt`."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,"recovery":{"originalId":"o","source":"disk","savedAt":"t"}})",
         "Invalid working copy: `source` must be one of local, cloud."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,"automaticAccountSave":1})",
         "Invalid working copy: `automaticAccountSave` must be true or false."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,"logbookOnly":true})",
         "Invalid working copy: unknown key `logbookOnly`, expected one of automaticAccountSave, recovery, "
         "coverDataUrl, mediaBase, publishedAt, id, kind, siteId, originKey, data, baseData, baseRevision, revision."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,)"
         R"("recovery":{"originalId":"o","source":"local","savedAt":"t","note":1}})",
         "Invalid recovery copy: unknown key `note`, expected one of originalId, source, savedAt."},
        {R"({"id":"c","kind":"story","kind":"trip","siteId":"local","data":{},"revision":0})",
         "The text repeats the key `kind`."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto copy = working_copies::parse_working_copy(c.text);
        ASSERT_FALSE(copy);
        EXPECT_EQ(copy.error().message, c.sentence);
    }
}

// ---- The store ----

constexpr const char* I = "11111111-2222-4333-8444-555555555555";
constexpr const char* J = "99999999-2222-4333-8444-555555555555";

// A valid copy with no origin key, cover or base. Revision 0 marks a copy that was never stored;
// to store it again, a test passes the revision the last store answered.
WorkingCopy story(const char* id = I, std::int64_t revision = 0) {
    WorkingCopy copy;
    copy.id = id;
    copy.kind = ContentKind::story;
    copy.site_id = "local";
    copy.data = support::Json{{"blocks", support::Json::array()}, {"title", "Reef"}};
    copy.revision = revision;
    return copy;
}

// Each call opens an in-memory database of its own, so nothing carries over from one library to
// the next.
library::Library open_library() {
    auto library = library::Library::open(":memory:");
    EXPECT_TRUE(library) << library.error().message;
    return std::move(*library);
}

// The table as text in insertion order, taken before and after a refused call to show that no row
// changed. ifnull is needed because joining a NULL origin key with || would turn the whole row
// into NULL.
std::string rows(support::Database& db) {
    return query_text(db, "SELECT site_id||' '||kind||' '||id||' '||ifnull(origin_key,'-')||' '||data "
                          "FROM working_copies ORDER BY rowid");
}

// Writes the binding row straight into the table, without going through an account. The site id is
// pasted into JSON inside an SQL literal, so it must hold no quotes.
void bind_to(library::Library& library, const char* site) {
    exec(library.connection(), std::string("INSERT INTO sync_binding VALUES(1,'{\"userId\":\"u\",\"email\":\"\",") +
                                   "\"siteId\":\"" + site + "\",\"siteName\":\"Reef\"}')");
}

std::string ids(const support::Result<std::vector<WorkingCopy>>& copies) {
    if (!copies) return "error: " + copies.error().message;
    std::string out;
    for (const auto& copy : *copies) out += (out.empty() ? "" : " ") + copy.id.substr(0, 1) + std::to_string(copy.revision);
    return out;
}

TEST(WorkingCopyStore, EachStoreRaisesTheCopysOwnRevisionAndNeverTheLibrarys) {
    auto library = open_library();
    auto first = working_copies::save_working_copy(library, story());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->revision, 1);
    // The row holds exactly what the command answers.
    EXPECT_EQ(query_text(library.connection(), "SELECT data FROM working_copies"),
              support::dump(working_copies::to_json(*first)));
    // Sends the revision the first store answered. The store compares it with the row's and writes
    // one more, so 1 becomes 2.
    auto second = working_copies::save_working_copy(library, story(I, 1));
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->revision, 2);
    // The library's own counter has not moved after two stores, so autosaving a copy makes no
    // other command's library revision stale.
    EXPECT_EQ(query_text(library.connection(), "SELECT revision FROM library_meta"), "0");

    struct Case {
        const char* what;
        WorkingCopy copy;
        const char* sentence;
    };
    // The revision, 2, is the stored one, so the origin key is the only thing that can get this
    // copy refused.
    auto moved_origin = story(I, 2);
    moved_origin.origin_key = "Editor:d1";
    const Case refused[] = {
        {"a new copy again", story(), working_copies::changed_before_saving},
        {"an older revision", story(I, 1), working_copies::changed_before_saving},
        {"the right revision with another origin key", moved_origin, working_copies::changed_before_saving},
        {"a revision for a copy never stored", story(J, 3), working_copies::not_found},
        {"a negative revision", story(I, -1), working_copies::changed_before_saving},
    };
    // Taken once, ahead of all the cases: none of them may change a row, so each is compared with
    // the same text.
    auto before = rows(library.connection());
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto saved = working_copies::save_working_copy(library, c.copy);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, c.sentence);
        EXPECT_EQ(rows(library.connection()), before);
    }
}

TEST(WorkingCopyStore, EachCheckBeforeTheStoreAnswersItsSentenceAndItsEdgesPass) {
    using Change = std::function<void(WorkingCopy&)>;
    // Pads start with 'a' to exactly bytes in total, so bytes must not be smaller than start. The
    // document helper subtracts 8 for the characters of {"t":""} around the text, which puts
    // 2'097'152 exactly on the 2 MiB limit.
    auto text = [](std::size_t bytes, std::string start = "") { return start + std::string(bytes - start.size(), 'a'); };
    // An object whose compact text is `bytes` long: {"t":"…"}.
    auto document = [&](std::size_t bytes) { return support::Json{{"t", text(bytes - 8)}}; };
    const std::string jpeg = "data:image/jpeg;base64,";
    struct Case {
        const char* what;
        Change change;
        const char* sentence;  // nullptr: stored
    };
    // Limits come in pairs, the last length that passes and the first that fails, such as 240 and
    // 241 bytes for an origin key. The id rule looks at length and characters but not at where the
    // hyphens stand, which is why 36 hyphens pass. The last two cases break two rules at once and
    // fix the order of the checks: site, then identity, then addresses.
    const Case cases[] = {
        {"the bound site while unbound", [](auto& c) { c.site_id = "S1"; }, working_copies::other_site},
        {"a saved version of another copy",
         [](auto& c) { c.recovery = working_copies::RecoveryCopy{J, working_copies::RecoverySource::cloud, std::string(64, 't')}; },
         nullptr},
        {"an original id of 35 bytes",
         [](auto& c) { c.recovery = working_copies::RecoveryCopy{std::string(35, 'a'), {}, "t"}; },
         working_copies::invalid_saved_version},
        {"a saved time of 65 bytes",
         [](auto& c) { c.recovery = working_copies::RecoveryCopy{J, {}, std::string(65, 't')}; },
         working_copies::invalid_saved_version},
        {"an id of 36 hyphens", [](auto& c) { c.id = std::string(36, '-'); }, nullptr},
        {"an id in capitals", [](auto& c) { c.id = "ABCDEF01-2222-4333-8444-555555555555"; }, nullptr},
        {"an id of 35 bytes", [](auto& c) { c.id.pop_back(); }, working_copies::invalid_identity},
        {"an id of 37 bytes", [](auto& c) { c.id += "5"; }, working_copies::invalid_identity},
        {"an id with a g", [](auto& c) { c.id[0] = 'g'; }, working_copies::invalid_identity},
        {"an origin key of 240 bytes", [&](auto& c) { c.origin_key = text(240); }, nullptr},
        {"an origin key of 241 bytes", [&](auto& c) { c.origin_key = text(241); }, working_copies::invalid_identity},
        {"a cover of the prefix alone", [&](auto& c) { c.cover_data_url = jpeg; }, nullptr},
        {"a cover of 2 MiB", [&](auto& c) { c.cover_data_url = text(2'097'152, jpeg); }, nullptr},
        {"a cover one byte over", [&](auto& c) { c.cover_data_url = text(2'097'153, jpeg); }, working_copies::invalid_address},
        {"a PNG cover", [](auto& c) { c.cover_data_url = "data:image/png;base64,AAAA"; }, working_copies::invalid_address},
        {"a media base of the scheme alone", [](auto& c) { c.media_base = "https://"; }, nullptr},
        {"a media base of 8,193 bytes", [&](auto& c) { c.media_base = text(8'193, "https://"); }, working_copies::invalid_address},
        {"a plain-HTTP media base", [](auto& c) { c.media_base = "http://media.example/s/"; }, working_copies::invalid_address},
        {"a document that is a list", [](auto& c) { c.data = support::Json::array(); }, working_copies::invalid_document},
        {"a document of 2 MiB", [&](auto& c) { c.data = document(2'097'152); }, nullptr},
        {"a document one byte over", [&](auto& c) { c.data = document(2'097'153); }, working_copies::invalid_document},
        {"a base document that is text", [](auto& c) { c.base_data = "x"; }, working_copies::invalid_document},
        {"a base document one byte over", [&](auto& c) { c.base_data = document(2'097'153); }, working_copies::invalid_document},
        {"a base revision of 256 bytes", [&](auto& c) { c.base_revision = text(256); }, nullptr},
        {"a base revision of 257 bytes", [&](auto& c) { c.base_revision = text(257); }, working_copies::invalid_document},
        // The first broken rule answers.
        {"another site and a bad id", [](auto& c) { c.site_id = "S1"; c.id = "x"; }, working_copies::other_site},
        {"a bad id and a bad cover", [](auto& c) { c.id = "x"; c.cover_data_url = "x"; }, working_copies::invalid_identity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new library for each case, so the row count afterwards is 1 for a stored copy and 0
        // for a refused one, whatever the earlier cases did.
        auto library = open_library();
        auto copy = story();
        c.change(copy);
        auto saved = working_copies::save_working_copy(library, copy);
        auto stored = query_text(library.connection(), "SELECT count(*) FROM working_copies");
        if (!c.sentence) {
            ASSERT_TRUE(saved) << saved.error().message;
            EXPECT_EQ(stored, "1");
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, c.sentence);
        EXPECT_EQ(stored, "0");
    }
}

TEST(WorkingCopyStore, AnOriginKeyIsUsedByOneCopyOfASiteAndKind) {
    auto library = open_library();
    auto trip = story();
    trip.kind = ContentKind::trip;
    trip.origin_key = "trip:TR1";
    ASSERT_TRUE(working_copies::save_working_copy(library, trip));
    // A new id at revision 0 makes this another new copy, so the origin key is all it shares with
    // the stored trip within the same site and kind. Copies without a key do not collide, because
    // SQLite treats NULLs in a UNIQUE constraint as distinct.
    trip.id = J;
    auto second = working_copies::save_working_copy(library, trip);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message,
              "UNIQUE constraint failed: working_copies.site_id, working_copies.kind, working_copies.origin_key");
    // A story may use the same key.
    trip.kind = ContentKind::story;
    EXPECT_TRUE(working_copies::save_working_copy(library, trip));
    EXPECT_EQ(query_text(library.connection(), "SELECT count(*) FROM working_copies"), "2");
}

TEST(WorkingCopyStore, ABoundLibraryListsAndStoresOnlyItsSitesCopies) {
    auto library = open_library();
    // Stored under "local" while the library is unbound. Binding leaves this row in the table but
    // takes it out of the list and the lookup.
    ASSERT_TRUE(working_copies::save_working_copy(library, story()));
    bind_to(library, "S1");
    EXPECT_EQ(ids(working_copies::working_copies(library)), "");
    auto local = working_copies::save_working_copy(library, story(J));
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().message, working_copies::other_site);
    // The same id J is refused under "local" just above and accepted here under the bound site, so
    // the site alone decides.
    auto site = story(J);
    site.site_id = "S1";
    ASSERT_TRUE(working_copies::save_working_copy(library, site));
    EXPECT_EQ(ids(working_copies::working_copies(library)), "91");
    // The same id under another site is another copy.
    EXPECT_FALSE(*working_copies::working_copy(library, ContentKind::story, I));
}

TEST(WorkingCopyStore, TheListIsNewestCreatedFirstAndOneUnreadableRowFailsIt) {
    auto library = open_library();
    ASSERT_TRUE(working_copies::save_working_copy(library, story(I)));
    ASSERT_TRUE(working_copies::save_working_copy(library, story(J)));
    ASSERT_TRUE(working_copies::save_working_copy(library, story(I, 1)));  // updated in place
    EXPECT_EQ(ids(working_copies::working_copies(library)), "91 12");
    // The columns say story and x, but the JSON holds just an id. Its missing kind fails the whole
    // list, the two good copies included, instead of being skipped.
    exec(library.connection(), R"(INSERT INTO working_copies VALUES('local','story','x',NULL,'{"id":"x"}'))");
    EXPECT_EQ(ids(working_copies::working_copies(library)), "error: Invalid working copy: missing `kind`.");
    // A text that is no JSON (a lone surrogate here) is named, in the list and alone.
    exec(library.connection(), "DELETE FROM working_copies WHERE id='x'");
    exec(library.connection(),
         R"(UPDATE working_copies SET data=replace(data,'"Reef"','"\ud800"') WHERE id=')" + std::string(J) + "'");
    // With the JSON unreadable, the kind and the id in this sentence have to come from the row's
    // columns.
    const std::string named =
        std::string("The stored story working copy \"") + J + "\" cannot be read: the text is not valid JSON.";
    EXPECT_EQ(ids(working_copies::working_copies(library)), "error: " + named);
    auto alone = working_copies::working_copy(library, ContentKind::story, J);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message, named);
}

TEST(WorkingCopyStore, WithThePublishingLibraryOpenNewCopiesGoThereAndOldOnesStay) {
    fixtures::TempDir dir;
    auto library = library::Library::open(dir.file("active.sqlite3"));
    auto root = library::Library::open(dir.file("library.sqlite3"));
    ASSERT_TRUE(library && root);
    ASSERT_TRUE(working_copies::save_working_copy(*library, story(I)));
    // The connection is moved out of root and belongs to library from here on, so root is not used
    // again. The reference taken next points into library and lasts as long as library keeps that
    // connection.
    library->set_second_connection(std::move(root->connection()));
    auto& publishing = *library->second_connection();

    ASSERT_TRUE(working_copies::save_working_copy(*library, story(J)));
    ASSERT_TRUE(working_copies::save_working_copy(*library, story(I, 1)));
    EXPECT_EQ(query_text(library->connection(), "SELECT id||' '||json_extract(data,'$.revision') FROM working_copies"),
              std::string(I) + " 2");
    EXPECT_EQ(query_text(publishing, "SELECT id FROM working_copies"), J);
    // The list joins both databases into one, with the publishing library's J ahead of the older
    // I.
    EXPECT_EQ(ids(working_copies::working_copies(*library)), "91 12");
    auto found = working_copies::working_copy(*library, ContentKind::story, J);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->revision, 1);

    ASSERT_TRUE(working_copies::delete_story_working_copy(*library, J, 1, true));
    ASSERT_TRUE(working_copies::delete_story_working_copy(*library, I, 2, true));
    EXPECT_EQ(query_text(publishing, "SELECT count(*) FROM working_copies"), "0");
    EXPECT_EQ(query_text(library->connection(), "SELECT count(*) FROM working_copies"), "0");
}

TEST(WorkingCopyStore, ACopyAtTheLargestRevisionIsNotStoredAgain) {
    auto library = open_library();
    // The row is inserted directly because storing raises the revision by one at a time and would
    // never get there.
    exec(library.connection(), "INSERT INTO working_copies VALUES('local','story','" + std::string(I) + "',NULL,'" +
                                   support::dump(working_copies::to_json(story(I, std::numeric_limits<std::int64_t>::max()))) +
                                   "')");
    auto before = rows(library.connection());
    // The revision sent equals the stored one, so the copy counts as unchanged and the refusal
    // comes from the next step: adding 1 to 9223372036854775807 would overflow 64 bits.
    auto saved = working_copies::save_working_copy(library, story(I, std::numeric_limits<std::int64_t>::max()));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Draft revision is too large.");
    EXPECT_EQ(rows(library.connection()), before);
}

TEST(WorkingCopyStore, TheLocalDeleteChecksTheRevisionAndSparesAccountStories) {
    auto library = open_library();
    ASSERT_TRUE(working_copies::save_working_copy(library, story(I)));
    // The base document and base revision mark a story the account already holds; the protected
    // delete refuses it even at the right revision.
    auto account = story(J);
    account.base_revision = "r1";
    account.base_data = account.data;
    ASSERT_TRUE(working_copies::save_working_copy(library, account));
    auto trip = story("22222222-2222-4333-8444-555555555555");
    trip.kind = ContentKind::trip;
    ASSERT_TRUE(working_copies::save_working_copy(library, trip));

    struct Case {
        const char* what;
        std::string id;
        // The revision the caller last saw, compared with the stored one; nullopt skips that
        // comparison.
        std::optional<std::int64_t> revision;
        // When true, a story of the account is refused. The last case passes false and deletes the
        // same story that was refused earlier.
        bool protect;
        const char* sentence;  // nullptr: deleted
    };
    const Case cases[] = {
        {"a wrong revision", I, 2, true, working_copies::changed_before_deleting},
        {"a story of the account", J, 1, true, working_copies::in_account},
        {"a trip", trip.id, 1, true, working_copies::not_found},
        {"the right revision", I, 1, true, nullptr},
        {"again", I, 1, true, working_copies::not_found},
        // After the account deleted the story, whatever was autosaved meanwhile.
        {"an account story without protection or revision", J, std::nullopt, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = rows(library.connection());
        auto deleted = working_copies::delete_story_working_copy(library, c.id, c.revision, c.protect);
        if (!c.sentence) {
            ASSERT_TRUE(deleted) << deleted.error().message;
            EXPECT_EQ(query_text(library.connection(), "SELECT count(*) FROM working_copies WHERE id='" + c.id + "'"), "0");
            continue;
        }
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message, c.sentence);
        EXPECT_EQ(rows(library.connection()), before);
    }
    // Both stories are gone by now, and the trip outlived a delete that named its id and its right
    // revision.
    EXPECT_EQ(query_text(library.connection(), "SELECT kind FROM working_copies"), "trip");
}

// ---- The checkpoint after the account accepted a copy ----

const std::string hash_a(64, 'a'), hash_b(64, 'b');

// Plays a save to the account in two halves. SetUp stores a copy, keeps it in sent_ as the version
// that was sent, and builds the account's answer in saved_. A test may then change the stored row
// before checkpoint() merges the answer into whatever the row holds by then.
class WorkingCopyCheckpoint : public ::testing::Test {
protected:
    void SetUp() override {
        auto copy = story();
        copy.data = support::Json{{"title", "Reef"},
                                  {"blocks", {{{"src", "desktop-photo:" + hash_a}}, {{"src", "desktop-photo:" + hash_b}}}}};
        copy.cover_data_url = "data:image/jpeg;base64,OLD";
        auto stored = working_copies::save_working_copy(library_, copy);
        ASSERT_TRUE(stored) << stored.error().message;
        // Keeps the stored answer rather than the copy built above, so sent_ carries revision 1,
        // which later stores and the checkpoint compare with the row.
        sent_ = *stored;
        // What the account answered: its document with the uploaded address, its revision.
        saved_ = sent_;
        // Both photos have addresses in the account's document, while checkpoint() lists only
        // hash_a as uploaded. The difference shows which source a result used: the account's text
        // has two addresses, a merged newer text only one.
        saved_.data = support::Json{{"title", "Reef"}, {"blocks", {{{"src", "https://m/a.jpg"}}, {{"src", "https://m/b.jpg"}}}}};
        saved_.base_data = saved_.data;
        saved_.base_revision = "r1";
        saved_.media_base = "https://m/";
        saved_.published_at = "2026-12-16T08:00:00Z";
        saved_.cover_data_url.reset();
    }

    // The user stores newer text (and maybe a new cover) while the request runs.
    void edit_meanwhile(std::optional<std::string> cover) {
        // Starts from sent_ at revision 1, so this store succeeds and leaves the row at 2, one
        // ahead of what was sent.
        auto newer = sent_;
        newer.data["title"] = "Reef at dawn";
        newer.cover_data_url = std::move(cover);
        ASSERT_TRUE(working_copies::save_working_copy(library_, newer));
    }

    support::Result<WorkingCopy> checkpoint() {
        // The checkpoint needs three things: what was sent, to tell whether the user changed
        // something since; what the account answered; and the photo hashes with the addresses that
        // replace them in newer text.
        const working_copies::UploadedPhoto uploaded[] = {{hash_a, "https://m/a.jpg"}};
        return working_copies::checkpoint_working_copy(library_, sent_, saved_, uploaded);
    }

    library::Library library_ = open_library();
    WorkingCopy sent_, saved_;
};

TEST_F(WorkingCopyCheckpoint, NothingStoredMeanwhileTakesTheAccountsTextAndCover) {
    auto result = checkpoint();
    ASSERT_TRUE(result) << result.error().message;
    // The row was still at revision 1, so the account's document replaces the text whole, and this
    // write makes it 2.
    EXPECT_EQ(result->revision, 2);
    EXPECT_EQ(result->data, saved_.data);
    EXPECT_FALSE(result->cover_data_url);
    EXPECT_EQ(result->base_revision, "r1");
    EXPECT_EQ(result->media_base, "https://m/");
    EXPECT_EQ(result->published_at, "2026-12-16T08:00:00Z");
    EXPECT_EQ(query_text(library_.connection(), "SELECT data FROM working_copies"),
              support::dump(working_copies::to_json(*result)));
}

TEST_F(WorkingCopyCheckpoint, NewerTextIsKeptWithTheUploadedPhotosReplaced) {
    edit_meanwhile("data:image/jpeg;base64,OLD");  // same cover as sent
    auto result = checkpoint();
    ASSERT_TRUE(result) << result.error().message;
    // The first store gave 1, the edit 2, and the checkpoint counts on from the edit, not from the
    // version that was sent.
    EXPECT_EQ(result->revision, 3);
    // The new title stays, hash_a is swapped for its uploaded address, and hash_b keeps its
    // desktop-photo source because it is not among the uploaded photos.
    EXPECT_EQ(support::dump(result->data),
              R"({"title":"Reef at dawn","blocks":[{"src":"https://m/a.jpg"},{"src":"desktop-photo:)" + hash_b + R"("}]})");
    EXPECT_FALSE(result->cover_data_url);  // the account took the cover that was sent
    // The base is the account's document even though data is newer, so the copy still records what
    // the account holds apart from the user's later text.
    EXPECT_EQ(result->base_data, saved_.base_data);
    EXPECT_EQ(result->base_revision, "r1");
}

TEST_F(WorkingCopyCheckpoint, ACoverChosenMeanwhileIsKept) {
    // This cover differs from the one in sent_, so it was chosen after the request left. Clearing
    // it, as is done for an unchanged cover, would lose the user's choice.
    edit_meanwhile("data:image/jpeg;base64,NEW");
    auto result = checkpoint();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->cover_data_url, "data:image/jpeg;base64,NEW");
}

TEST_F(WorkingCopyCheckpoint, ACopyRemovedOrRebasedMeanwhileIsRefused) {
    struct Case {
        const char* what;
        std::function<void(library::Library&, WorkingCopy&)> meanwhile;
        const char* sentence;
    };
    // The second case stores a base revision that the sent copy did not have, which tells a
    // checkpoint made elsewhere from a plain edit; an edit raises the revision too but is merged.
    // The third claims revision 5 while the row is at 1, a state no later edit can explain.
    const Case cases[] = {
        {"removed", [](auto& library, auto&) { ASSERT_TRUE(working_copies::delete_story_working_copy(library, I, 1, true)); },
         working_copies::removed_while_saving},
        {"another window checkpointed it",
         [](auto& library, auto& sent) {
             auto other = sent;
             other.base_revision = "r0";
             ASSERT_TRUE(working_copies::save_working_copy(library, other));
         },
         working_copies::changed_while_saving},
        {"sent at a revision newer than the stored one", [](auto&, auto& sent) { sent.revision = 5; },
         working_copies::changed_while_saving},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case has changed the row or sent_, so each one starts with an empty library
        // and runs SetUp again to store the copy and refill sent_ and saved_.
        library_ = open_library();
        SetUp();
        // sent_ is passed by reference so that a case can alter what checkpoint() will claim was
        // sent, as the third one does.
        c.meanwhile(library_, sent_);
        auto before = rows(library_.connection());
        auto result = checkpoint();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.sentence);
        EXPECT_EQ(rows(library_.connection()), before);
    }
}

// ---- Two processes on one library ----

// Another app on the same file: a save and a delete of one story, or two saves, at the
// same moment. The copy's revision is read under the write lock, so whichever comes
// second sees what the first did: nothing answered ok is lost, and the other answers the
// sentence for what it found.
TEST(WorkingCopyAcrossProcesses, OfASaveAndADeleteOrTwoSavesAtOnceOneWinsAndNothingAnsweredOkIsLost) {
    fixtures::TempDir dir;
    const auto path = dir.file("library.sqlite3");
    enum class Work { save_a, save_b, remove };
    // Opening happens here, while the job is prepared, so the returned function holds just the
    // save or delete that is to collide. Each job has its own connection to the file. The library
    // sits in a shared_ptr because std::function needs a target that can be copied. A failed open
    // becomes the job's answer.
    auto run = [&](Work work) -> std::function<std::string()> {
        auto opened = library::Library::open(path);
        if (!opened) return [message = opened.error().message] { return "open: " + message; };
        auto library = std::make_shared<library::Library>(std::move(*opened));
        return [library, work]() -> std::string {
            if (work == Work::remove) {
                auto removed = working_copies::delete_story_working_copy(*library, I, 1, true);
                return removed ? "ok" : removed.error().message;
            }
            // Both kinds of work name revision 1, the one every round starts from, so whichever
            // comes second holds an outdated revision or finds no row.
            auto copy = story(I, 1);
            copy.data["title"] = work == Work::save_a ? "A" : "B";
            auto saved = working_copies::save_working_copy(*library, copy);
            return saved ? "ok" : saved.error().message;
        };
    };
    // Reads the file through a separate connection, so it sees what was committed and not the
    // state of either racer. Without a row the text is empty.
    auto stored = [&] {
        auto db = fixtures::raw_open(path);
        return query_text(db, "SELECT json_extract(data,'$.revision')||' '||json_extract(data,'$.data.title') FROM "
                              "working_copies");
    };
    constexpr int rounds = 40;
    // 120 rounds in three blocks of 40: rounds 0 to 39 pair save and remove, 40 to 79 remove and
    // save, and 80 to 119 two saves.
    for (int round = 0; round < 3 * rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            // This library lives only inside the braces and is closed before the racers start. It
            // leaves one story at revision 1 for them.
            auto library = library::Library::open(path);
            ASSERT_TRUE(library) << library.error().message;
            exec(library->connection(), "DELETE FROM working_copies");
            ASSERT_TRUE(working_copies::save_working_copy(*library, story()));
        }
        // Both orders of starting, then two saves.
        std::array<Work, 2> works = round < rounds         ? std::array{Work::save_a, Work::remove}
                                    : round < 2 * rounds ? std::array{Work::remove, Work::save_a}
                                                         : std::array{Work::save_a, Work::save_b};
        auto answers = fixtures::prepared_at_once(true, 2, [&](int i) { return run(works[i]); });
        ASSERT_EQ(answers.size(), 2u);
        // If both answered ok, index 0 is taken as the winner and the other's "ok" then fails the
        // comparison with a refusal sentence below, so a lost write cannot pass unnoticed.
        int winner = answers[0] == "ok" ? 0 : 1;
        ASSERT_EQ(answers[winner], "ok") << answers[1 - winner];
        const std::string& loser = answers[1 - winner];
        Work won = works[winner], lost = works[1 - winner];
        // A save that comes after the delete must not bring the story back: it sends revision 1
        // for a row that is gone and is told so.
        if (won == Work::remove) {
            EXPECT_EQ(loser, working_copies::not_found);
            EXPECT_EQ(stored(), "");
        } else {
            // The winning save has raised the row to 2, so the other job's revision 1 no longer
            // matches; the sentence depends on whether it came to delete or to save.
            EXPECT_EQ(loser, lost == Work::remove ? working_copies::changed_before_deleting
                                                  : working_copies::changed_before_saving);
            // The stored text has to be the winner's, for example "2 A" after save_a won: one
            // store on top of revision 1, with nothing from the loser.
            EXPECT_EQ(stored(), std::string("2 ") + (won == Work::save_a ? "A" : "B"));
        }
    }
}

}  // namespace
