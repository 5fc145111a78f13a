// The local logbooks command: the request reader, the name rule, and create, rename and
// switch on a real workspace, with their refusals and the order of their checks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "logbooks/local.hpp"
#include "logbooks/workspace.hpp"
#include "support/json.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using logbooks::LocalRequest;

// A revision carries the activation epoch in its upper 32 bits and a change counter below. The
// first start gives 1 * unit, the next activation 2 * unit, and a rename in between gives unit +
// 1.
constexpr std::int64_t unit = std::int64_t{1} << 32;
constexpr const char* red_sea = "3f1c2a9e-4b7d-4c1e-9a2b-5d6e7f809a1b";
constexpr const char* other_id = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
constexpr const char* stale = library::stale_revision;

// Repeats whole pieces, so with a multi-byte piece the number of scalars is times multiplied by
// the scalars in one piece, not the byte length.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(LogbookName, IsTrimmedAndCountedInScalarValues) {
    // Shown as one flag but counted as two: 100 flags are 200 scalars in 800 bytes and just fit,
    // and one more letter makes 201.
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators
    // Four bytes in UTF-8 and two units in UTF-16, yet it counts once. Accepting 200 of them rules
    // out a limit on bytes (800) or on UTF-16 units (400).
    const std::string grin = "\xF0\x9F\x98\x80";                  // one scalar outside the BMP
    struct Case {
        std::string name;
        std::optional<std::string> stored;  // none: refused
    };
    // Trimming comes before counting: 200 letters between two spaces are 202 characters long but
    // still fit. Inner spaces are kept as they are. A name made of white space alone, U+2028
    // included, is as empty as "".
    const Case cases[] = {
        {"  Red Sea  ", "Red Sea"},
        {"\xE3\x80\x80Reef\xC2\xA0\t\n", "Reef"},  // ideographic and no-break spaces count as white space
        {"A  B", "A  B"},
        {" " + repeat("a", 200) + " ", repeat("a", 200)},
        {repeat("a", 201), std::nullopt},
        {repeat(flag, 100), repeat(flag, 100)},
        {repeat(flag, 100) + "a", std::nullopt},
        {repeat(grin, 200), repeat(grin, 200)},
        {repeat(grin, 201), std::nullopt},
        {"", std::nullopt},
        {" \t\xE2\x80\xA8 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto valid = logbooks::validate_name(c.name);
        if (c.stored) {
            ASSERT_TRUE(valid) << valid.error().message;
            EXPECT_EQ(*valid, *c.stored);
        } else {
            ASSERT_FALSE(valid);
            EXPECT_EQ(valid.error().message, "Use a logbook name between 1 and 200 characters.");
        }
    }
}

TEST(LocalRequestReader, ReadsTheFourKindsAndRefusesMalformedRequests) {
    struct Case {
        const char* json;
        std::optional<LocalRequest::Kind> kind;  // none: refused
    };
    // The fields a kind needs are checked and others are passed over: a list may carry an id, and
    // a switch may carry a name that is a number. The kind is case-sensitive. A revision must be
    // an integer that fits 64 signed bits, so 9223372036854775807 is read and the next number up
    // is refused. A negative one is accepted here, because comparing it with the library is left
    // to the command.
    const Case cases[] = {
        {R"({"kind":"list"})", LocalRequest::Kind::list},
        {R"({"kind":"list","id":7,"extra":true})", LocalRequest::Kind::list},
        {R"({"kind":"create","id":"x","name":"n","revision":-3})", LocalRequest::Kind::create},
        {R"({"kind":"rename","id":"x","name":"n","revision":9223372036854775807})", LocalRequest::Kind::rename},
        {R"({"kind":"switch","id":"x","revision":1,"name":5})", LocalRequest::Kind::switch_to},
        {R"([])", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"kind":null})", std::nullopt},
        {R"({"kind":"delete","id":"x","revision":1})", std::nullopt},
        {R"({"kind":"List"})", std::nullopt},
        {R"({"kind":"create","id":"x","revision":1})", std::nullopt},
        {R"({"kind":"create","id":"x","name":"n","revision":"1"})", std::nullopt},
        {R"({"kind":"rename","id":"x","name":"n","revision":1.5})", std::nullopt},
        {R"({"kind":"rename","id":"x","name":"n","revision":9223372036854775808})", std::nullopt},
        {R"({"kind":"switch","revision":1})", std::nullopt},
        {R"({"kind":"switch","id":null,"revision":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        LocalRequest request;
        // The answer is the reason for a refusal, so an empty optional means that the request was
        // filled in.
        auto reason = read_arg(*support::parse_json(c.json), request);
        EXPECT_EQ(!reason, c.kind.has_value()) << reason.value_or("");
        if (c.kind && !reason) {
            EXPECT_EQ(request.kind, *c.kind);
        }
    }
    LocalRequest request;
    // The reader hands the name on with its spaces. Trimming belongs to create and rename, so a
    // reader that trimmed as well would hide a command that forgot to.
    ASSERT_FALSE(read_arg(*support::parse_json(R"({"kind":"create","id":"x","name":" n ","revision":-3})"), request));
    EXPECT_EQ(request.id, "x");
    EXPECT_EQ(request.name, " n ");
    EXPECT_EQ(request.revision, -3);
}

class LocalLogbooks : public ::testing::Test {
public:
    // Each test starts from a fresh workspace: one root logbook, registered and active, at
    // revision unit. The tests below count their epochs from there.
    void SetUp() override {
        auto opened = logbooks::open_workspace(dir_.path());
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
        // Kept as the exact stored text, so that later comparisons also notice a change in key
        // order or spacing.
        root_ = identity();
    }
    library::Library& library() { return *library_; }
    // Reads through the connection the library holds at that moment. After a create or a switch
    // this is the file of the newly active logbook, no longer the root library.
    std::int64_t revision() { return std::stoll(query_text(library().connection(), "SELECT revision FROM library_meta")); }
    std::string identity() { return query_text(library().connection(), "SELECT data FROM logbook_context"); }
    // Opens the registry file on a connection of its own, so it sees what the commands have
    // committed to disk and not some state held by the library.
    std::string registry(const std::string& sql) {
        auto db = fixtures::raw_open((dir_.path() / "logbooks.sqlite3").string());
        return query_text(db, sql);
    }
    std::string root_id() { return query_text(library().connection(), "SELECT json_extract(data,'$.id') FROM logbook_context"); }
    // Takes the logbook from the snapshot's JSON text, the form in which the answer is handed out,
    // and not from the database.
    static support::Json logbook_of(const library::Snapshot& snapshot) {
        return (*support::parse_json(snapshot.json.text))["logbook"];
    }
    // A refusal has to leave the active logbook as it was: same sentence, same revision, same
    // identity text. The ASSERT leaves just this helper, so the calling test goes on after a
    // failure here.
    void expect_refused(const support::Result<library::Snapshot>& answer, const std::string& sentence,
                        std::int64_t revision_before, const std::string& identity_before) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, sentence);
        EXPECT_EQ(revision(), revision_before);
        EXPECT_EQ(identity(), identity_before);
    }

    // Declared before library_ and therefore destroyed after it, so the library has closed its
    // files by the time the directory object goes.
    fixtures::TempDir dir_;
    std::optional<library::Library> library_;
    std::string root_;
};

TEST_F(LocalLogbooks, CreateActivatesTheNewLogbookWithTheTrimmedNameAndANewEpoch) {
    auto created = logbooks::create_local_logbook(library(), unit, red_sea, "  Red Sea  ");
    ASSERT_TRUE(created) << created.error().message;
    // Comparing the dumped text fixes the key order as well as the values. A local logbook has an
    // empty userId and writes its missing site as null.
    EXPECT_EQ(support::dump(logbook_of(*created)),
              std::string(R"({"userId":"","id":")") + red_sea + R"(","name":"Red Sea","origin":"local","legacySiteId":null})");
    // The opening in SetUp took epoch 1, so this activation takes epoch 2, with the lower half
    // starting again at zero.
    EXPECT_EQ(created->revision, 2 * unit);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "logbooks" / "local" / (std::string(red_sea) + ".sqlite3")));
    auto list = logbooks::saved_logbooks(library());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The root entry keeps its first place and its identity. Creating a logbook adds an entry
    // behind it and does not rewrite it.
    EXPECT_EQ(support::dump(logbooks::to_json(list->front())), root_);
    EXPECT_EQ(list->back().name, "Red Sea");
    EXPECT_EQ(registry("SELECT json_extract(data,'$.storage') FROM books WHERE id='" + std::string(red_sea) + "'"), "local");
}

TEST_F(LocalLogbooks, CreateChecksTheRevisionThenTheNameThenTheIdThenTheRegistry) {
    struct Case {
        const char* what;
        std::int64_t revision;
        // Null stands for the root's own id, which is generated when the workspace opens and so
        // cannot be written into the table.
        const char* id;
        std::string name;
        const char* sentence;
    };
    // The early rows break several rules at once, and the sentence shows which check came first.
    // Revision 1 with an empty name and a bad id answers with the stale sentence; with the right
    // revision the name is reported before the id. The last row is well formed in all three, so it
    // gets as far as the registry.
    const Case cases[] = {
        {"stale revision and empty name", 1, "not-a-uuid", "", stale},
        {"empty name and bad id", unit, "not-a-uuid", "   ", "Use a logbook name between 1 and 200 characters."},
        {"long name", unit, red_sea, repeat("a", 201), "Use a logbook name between 1 and 200 characters."},
        {"bad id", unit, "3f1c2a9e-4b7d-4c1e-9a2b", "Red Sea", "Invalid logbook identity."},
        {"the root's own id", unit, nullptr, "Again", "This logbook already exists. Select it from your logbooks."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = c.id ? c.id : root_id();
        // Since nothing may change, the rows can share one library and each still expects revision
        // unit and the first identity.
        expect_refused(logbooks::create_local_logbook(library(), c.revision, id, c.name), c.sentence, unit, root_);
    }
    // A refused create must not leave an entry behind either: the root is still alone in the
    // registry.
    EXPECT_EQ(registry("SELECT count(*) FROM books"), "1");
}

TEST_F(LocalLogbooks, CreatingTheSameIdTwiceKeepsTheFirstActive) {
    auto first = logbooks::create_local_logbook(library(), unit, red_sea, "Red Sea");
    ASSERT_TRUE(first);
    // Taken before the repeated calls, to compare with the state they must not disturb.
    auto active = identity();
    // The current revision is passed here so that the call gets past the revision check and is
    // refused for the id.
    expect_refused(logbooks::create_local_logbook(library(), first->revision, red_sea, "Red Sea"),
                   "This logbook already exists. Select it from your logbooks.", first->revision, active);
    // The same call with the old revision unit is stale, since the library now stands at 2 * unit.
    // The stale sentence wins although the id exists too.
    expect_refused(logbooks::create_local_logbook(library(), unit, red_sea, "Red Sea"), stale, first->revision, active);
}

TEST_F(LocalLogbooks, CreateOpensAFileLeftAtThePathAndRefusesOneOfAnotherLogbook) {
    auto path = dir_.path() / "logbooks" / "local" / (std::string(red_sea) + ".sqlite3");
    // SQLite creates a missing database file but not its folders, so they have to be there before
    // the library is opened by hand.
    std::filesystem::create_directories(path.parent_path());
    {
        auto left = library::Library::open(path.string());
        ASSERT_TRUE(left);
        // The file gets a dive but no identity. That is what lets the create below adopt it and
        // give it the requested one.
        exec(left->connection(), R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1"}'))");
    }
    auto created = logbooks::create_local_logbook(library(), unit, red_sea, "Red Sea");
    ASSERT_TRUE(created) << created.error().message;
    // The dive is still there, so the create opened the file it found and did not replace it with
    // an empty one.
    EXPECT_EQ(query_text(library().connection(), "SELECT id FROM dives"), "d1");

    auto stranger = dir_.path() / "logbooks" / "local" / (std::string(other_id) + ".sqlite3");
    {
        auto left = library::Library::open(stranger.string());
        ASSERT_TRUE(left);
        // The file lies at the path of other_id but says that it is red_sea. Taking it over would
        // put one logbook's data under the id of another, so the stored identity decides and the
        // create is refused.
        exec(left->connection(), std::string("INSERT INTO logbook_context VALUES(1,'") +
                                     R"({"userId":"","id":")" + red_sea +
                                     R"(","name":"x","origin":"local","legacySiteId":null}'))");
    }
    expect_refused(logbooks::create_local_logbook(library(), created->revision, other_id, "Other"),
                   "The saved logbook identity does not match.", created->revision, identity());
}

TEST_F(LocalLogbooks, RenameStoresTheNameEverywhereAndRaisesTheRevisionByOne) {
    auto renamed = logbooks::rename_local_logbook(library(), unit, root_id(), " Home reef ");
    ASSERT_TRUE(renamed) << renamed.error().message;
    // A rename is a change within the activation and not a new one: the epoch stays 1 and the
    // lower half goes from 0 to 1.
    EXPECT_EQ(renamed->revision, unit + 1);
    EXPECT_EQ(logbook_of(*renamed)["name"], "Home reef");
    // The name is held in three places: the library's identity, the registry entry and the
    // selection. They have to agree, because the next start picks its logbook from the selection.
    EXPECT_EQ(registry("SELECT json_extract(data,'$.book.name') FROM books"), "Home reef");
    EXPECT_EQ(registry("SELECT data FROM selection"), identity());
    // The rename replaces the book inside the entry and leaves the storage alone. Losing "root"
    // here would send the next activation to another file.
    EXPECT_EQ(registry("SELECT json_extract(data,'$.storage') FROM books"), "root");
}

TEST_F(LocalLogbooks, RenameChecksTheNameBeforeTheRevisionAndOnlyRenamesTheActiveLocalLogbook) {
    std::string root = root_id();
    struct Case {
        const char* what;
        std::int64_t revision;
        std::string id;
        std::string name;
        const char* sentence;
        // SQL that brings the library into the state of the case before the call; null leaves the
        // restored identity as it is.
        const char* prepare = nullptr;
    };
    // Here the name comes before the revision, the other way round from create: an empty name with
    // stale revision 1 is answered with the name sentence. The id and the origin follow after the
    // revision, so those rows pass the current one.
    const Case cases[] = {
        {"empty name and stale revision", 1, root, "", "Use a logbook name between 1 and 200 characters."},
        {"stale revision", 1, root, "Reef", stale},
        {"another id", unit, red_sea, "Reef", "Select this local logbook before renaming it."},
        {"an account logbook", unit, root, "Reef", "Select this local logbook before renaming it.",
         "UPDATE logbook_context SET data=json_set(data,'$.origin','account')"},
        {"a legacy site library", unit, root, "Reef", "Select this local logbook before renaming it.",
         "UPDATE logbook_context SET data=json_set(data,'$.origin','legacy-site')"},
        {"no identity", unit, root, "Reef", "Select a local logbook first.", "DELETE FROM logbook_context"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous row prepared. OR REPLACE covers both an altered identity and a
        // deleted one, so the order of the rows does not matter.
        exec(library().connection(), "INSERT OR REPLACE INTO logbook_context VALUES(1,'" + root_ + "')");
        if (c.prepare) exec(library().connection(), c.prepare);
        // Read after the preparation: what must survive the refusal is the prepared state, not the
        // original identity.
        auto before = identity();
        expect_refused(logbooks::rename_local_logbook(library(), c.revision, c.id, c.name), c.sentence, unit, before);
    }
}

TEST_F(LocalLogbooks, ARegistryFailureAfterTheRenameIsReportedWhileTheLibraryKeepsTheName) {
    {
        auto db = fixtures::raw_open((dir_.path() / "logbooks.sqlite3").string());
        // With its entry gone, the registry no longer knows the root id, so the second half of the
        // rename fails while the library itself is in order.
        exec(db, "DELETE FROM books");
    }
    auto renamed = logbooks::rename_local_logbook(library(), unit, root_id(), "Reef");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message, "Unknown local logbook.");
    // The library and the registry are separate databases and the library is written first. Its
    // change stands although the call reports an error, so a caller has to read the revision
    // again: it is now unit + 1 and no longer the unit it passed.
    EXPECT_EQ(revision(), unit + 1);
    EXPECT_EQ(query_text(library().connection(), "SELECT json_extract(data,'$.name') FROM logbook_context"), "Reef");
}

TEST_F(LocalLogbooks, SwitchActivatesAnyRegisteredLogbookAgainWithANewEpoch) {
    std::string root = root_id();
    auto created = logbooks::create_local_logbook(library(), unit, red_sea, "Red Sea");
    ASSERT_TRUE(created);
    // The id is well formed and the revision is current, so the refusal comes from the registry,
    // which has no such entry.
    expect_refused(logbooks::switch_saved_logbook(library(), created->revision, other_id),
                   "This logbook is not saved on this computer.", created->revision, identity());
    expect_refused(logbooks::switch_saved_logbook(library(), unit, root), stale, created->revision, identity());

    auto back = logbooks::switch_saved_logbook(library(), created->revision, root);
    ASSERT_TRUE(back) << back.error().message;
    // Opening took epoch 1 and the create epoch 2, so coming back takes 3, although the root
    // library itself was last stamped with epoch 1.
    EXPECT_EQ(back->revision, 3 * unit);
    EXPECT_EQ(identity(), root_);
    // Switching to the logbook that is already active is not skipped. It activates again and takes
    // epoch 4, which makes revisions handed out before it stale.
    auto again = logbooks::switch_saved_logbook(library(), back->revision, root);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->revision, 4 * unit);
}

TEST_F(LocalLogbooks, TheCommandBodyAnswersTheListAndReportsAPoisonedLibraryAsBusy) {
    // The library is moved out of the fixture, so from here on the test works through managed and
    // leaves the helpers that read library_ alone.
    library::ManagedLibrary managed(std::move(library()));
    // The fields are kind, id, name and revision. A list does not compare the revision: 0 is
    // accepted although the library stands at unit.
    auto listed = logbooks::local_logbooks(managed, {LocalRequest::Kind::list, {}, {}, 0});
    ASSERT_TRUE(listed);
    EXPECT_EQ(support::dump(*listed), "[" + root_ + "]");
    auto created = logbooks::local_logbooks(managed, {LocalRequest::Kind::create, red_sea, "Red Sea", unit});
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ((*support::parse_json(support::dump(*created)))["revision"], 2 * unit);

    // The exception passes through while the guard is alive, so the guard is destroyed during
    // unwinding. That is what marks the library as poisoned; the catch just keeps the test
    // running.
    try {
        auto guard = managed.lock("");
        throw std::runtime_error("a body ended abnormally");
    } catch (const std::runtime_error&) {
    }
    // The lock has been released by now, yet the request is still refused. The poisoned state
    // outlasts the guard, and even a plain list gets the busy sentence.
    auto refused = logbooks::local_logbooks(managed, {LocalRequest::Kind::list, {}, {}, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The library is busy.");
}

TEST(LocalLogbooksAlone, ALibraryWithoutWorkspaceCannotCreateOrSwitch) {
    // Opened directly and not through open_workspace, so it has no workspace root. Without one
    // there is no place to look for the registry or for the files of other logbooks.
    auto library = library::Library::open(":memory:");
    ASSERT_TRUE(library);
    auto created = logbooks::create_local_logbook(*library, 0, red_sea, "Red Sea");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message, "Open the desktop workspace first.");
    auto switched = logbooks::switch_saved_logbook(*library, 0, red_sea);
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().message, "Open the desktop workspace first.");
}

}  // namespace
