// Account logbooks on a real workspace: the activation check, the connection review and
// connect, the record commit with its checkpoint, and switching to a cloud logbook.
#include <gtest/gtest.h>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "record_fixtures.hpp"
#include "logbooks/account.hpp"
#include "logbooks/local.hpp"
#include "logbooks/workspace.hpp"
#include "support/json.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using logbooks::Checkpoint;
using logbooks::LocalLogbook;
using support::Json;

// Runs account logbooks against real workspace files in a temporary directory. Each test starts a
// workspace, calls the logbook functions on the one library object, and then reads the result from
// two places: the active library's own tables and the separate registry file logbooks.sqlite3.
// Switching logbooks happens inside that object, so the helpers ask it for its connection on each
// call. Revisions carry an activation epoch: the quotient by this unit is the epoch, and commits
// count up within it, so unit + 7 is epoch 1.
constexpr std::int64_t unit = std::int64_t{1} << 32;
constexpr const char* user = "7d2c0f3e-1a4b-4c5d-8e9f-0a1b2c3d4e5f";
constexpr const char* other_user = "b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
constexpr const char* cloud_id = "3f1c2a9e-4b7d-4c1e-9a2b-5d6e7f809a1b";
constexpr const char* second_id = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
constexpr const char* cloud_revision = "5b0e2c1d-8f3a-4e6b-9c7d-1a2b3c4d5e6f";
// 64 bytes is the length a checkpoint accepts; the commit test tries 63 and 65 as well.
const std::string fingerprint(64, 'a');

// The defaults give an account logbook without a site, owned by `user`. Tests for older site
// logbooks pass the origin legacy-site, usually with a site.
LocalLogbook cloud(std::string id = cloud_id, std::string origin = "account",
                   std::optional<std::string> site = std::nullopt, std::string owner = user) {
    return {std::move(owner), std::move(id), "Cloud", std::move(origin), std::move(site)};
}

// The site and the owner are the parts that tests vary, since they decide whether a binding fits a
// logbook.
sync_storage::Binding binding(std::string site = "site-1", std::string owner = user) {
    return {std::move(owner), "diver@example.com", std::move(site), "Reef stories"};
}

Json dive(const char* id = "r1") { return fixtures::dive_record(id, "k1"); }

class AccountLogbooks : public ::testing::Test {
public:
    // A root library bound to `site` before its first start becomes a legacy site library.
    void start(std::optional<sync_storage::Binding> root_binding = std::nullopt) {
        if (root_binding) {
            // This handle lives only in the block, so the root file is closed again before the
            // workspace opens it.
            auto root = library::Library::open(dir_.file("library.sqlite3"));
            ASSERT_TRUE(root);
            ASSERT_TRUE(sync_storage::bind(*root, *root_binding));
        }
        auto opened = logbooks::open_workspace(dir_.path());
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
    }
    library::Library& library() { return *library_; }
    // Reads the active library, so the value after an activation belongs to the logbook switched
    // to and not to the one before.
    std::int64_t revision() { return std::stoll(query_text(library().connection(), "SELECT revision FROM library_meta")); }
    // The stored JSON text as it stands, which lets tests compare whole identities, including
    // member order, with a dump of the expected one.
    std::string identity() { return query_text(library().connection(), "SELECT data FROM logbook_context"); }
    std::string field(const char* path) {
        return query_text(library().connection(), std::string("SELECT json_extract(data,'$.") + path + "') FROM logbook_context");
    }
    std::string registry(const std::string& sql) {
        // A connection of its own for each query, separate from the library's, so the test sees
        // what has really been written to the registry file.
        auto db = fixtures::raw_open((dir_.path() / "logbooks.sqlite3").string());
        return query_text(db, sql);
    }
    // Gives storage and publishing flag in one string. SQLite extracts JSON true as 1 and false as
    // 0, so "account 1" is a file of the account's own with the root publishing for it.
    std::string entry_of(const std::string& id) {
        return registry("SELECT json_extract(data,'$.storage')||' '||json_extract(data,'$.publishing_root') FROM books "
                        "WHERE id='" + id + "'");
    }
    void activate(const LocalLogbook& identity, std::optional<sync_storage::Binding> with = std::nullopt) {
        auto activated = logbooks::activate_cloud_logbook(library(), identity, with);
        ASSERT_TRUE(activated) << activated.error().message;
    }

    fixtures::TempDir dir_;
    // Declared after dir_ and therefore destroyed before it, so the library is closed by the time
    // the directory object goes away.
    std::optional<library::Library> library_;
};

TEST_F(AccountLogbooks, RequireHoldsWithinOneActivationOnly) {
    start();
    // The revision is current here; the refusal comes from the active logbook being a local one.
    auto refused = logbooks::require_account_logbook(library(), user, cloud_id, revision());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Select an independent account logbook first.");

    activate(cloud());
    std::int64_t activation = revision();
    // The commit raises the revision by one but stays in the same epoch, so the activation number
    // taken before it still holds below.
    ASSERT_TRUE(logbooks::commit_account_record(library(), activation, dive(), {"r1", cloud_revision, fingerprint}));
    EXPECT_TRUE(logbooks::require_account_logbook(library(), user, cloud_id, activation));
    // Only the epoch counts, so a number ahead of the live revision is accepted too.
    EXPECT_TRUE(logbooks::require_account_logbook(library(), user, cloud_id, activation + 5));
    // The user and the logbook id are each wrong once, with the other one right, so neither check
    // can stand in for the other.
    for (auto [who, which] : {std::pair{other_user, cloud_id}, std::pair{user, second_id}}) {
        auto changed = logbooks::require_account_logbook(library(), who, which, activation);
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().message, "The active logbook changed. Reopen Cloud sync before continuing.");
    }
    // User and id are unchanged after this, so only the epoch can tell the old activation from the
    // new one.
    activate(cloud());  // the same logbook again: a new epoch
    auto again = logbooks::require_account_logbook(library(), user, cloud_id, activation);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "The active logbook changed. Reopen Cloud sync before continuing.");
    EXPECT_TRUE(logbooks::require_account_logbook(library(), user, cloud_id, revision()));
}

// The epoch is the quotient rounded toward zero: every activation from −(2^32 − 1) to
// 2^32 − 1 has the epoch 0, so it matches a library at epoch 0 and nothing above it.
TEST_F(AccountLogbooks, RequireComparesEpochsRoundedTowardZero) {
    start();
    activate(cloud());
    struct Case {
        std::int64_t live;
        std::int64_t activation;
        bool holds;
    };
    // The pair 5 and -(unit - 1) sets division apart from an arithmetic shift: division gives 0
    // and matches, a shift would give -1 and refuse. INT64_MIN divides to -2^31, so it is far from
    // epoch 0.
    const Case cases[] = {
        {5, 0, true},         {5, -1, true},          {5, -(unit - 1), true},    {5, unit - 1, true},
        {5, -unit, false},    {5, unit, false},       {unit, unit - 1, false},   {unit, 2 * unit - 1, true},
        {unit + 7, unit, true}, {2 * unit, unit, false}, {0, INT64_MIN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.live) + " / " + std::to_string(c.activation));
        // Writes the live revision straight into the table, because reaching these values through
        // commits and activations would not be practical.
        exec(library().connection(), "UPDATE library_meta SET revision=" + std::to_string(c.live));
        auto held = logbooks::require_account_logbook(library(), user, cloud_id, c.activation);
        EXPECT_EQ(held.has_value(), c.holds);
        if (!c.holds) {
            EXPECT_EQ(held.error().message, "The active logbook changed. Reopen Cloud sync before continuing.");
        }
    }
}

TEST_F(AccountLogbooks, CommitAnswersTheSentRevisionPlusOneAndReplacesTheCheckpoint) {
    start();
    activate(cloud());
    std::int64_t sent = revision();
    auto first = logbooks::commit_account_record(library(), sent, dive(), {"r1", cloud_revision, fingerprint});
    ASSERT_TRUE(first) << first.error().message;
    // Compares the whole answer as text, which also fixes the order of its members: checkpoint,
    // record, revision.
    EXPECT_EQ(support::dump(*first),
              R"({"checkpoint":{"recordId":"r1","revision":")" + std::string(cloud_revision) + R"(","fingerprint":")" +
                  fingerprint + R"("},"record":{"id":"r1","importKey":"k1","sidecar":)" + fixtures::dive_document_text +
                  R"(},"revision":)" +
                  std::to_string(sent + 1) + "}");
    // The fingerprint need not be hexadecimal: 64 bytes of mixed printable characters pass. The
    // double quote, the apostrophe and the backslash are left out of this set.
    std::string printable = "!#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxy";
    // The first answer's revision, sent + 1, is what the next commit has to send. Sending the
    // original number again would be stale.
    auto second = logbooks::commit_account_record(library(), sent + 1, dive(), {"r1", second_id, printable.substr(0, 64)});
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ((*second)["revision"], sent + 2);
    // Both commits carry the record r1, so the second checkpoint takes the place of the first, and
    // the dive count below stays at 1.
    EXPECT_EQ(query_text(library().connection(), "SELECT record_id||' '||revision FROM account_checkpoints"),
              std::string("r1 ") + second_id);
    EXPECT_EQ(query_text(library().connection(), "SELECT count(*) FROM dives"), "1");
}

TEST_F(AccountLogbooks, CommitRefusesWhatAnAccountLogbookCannotHoldAndChangesNothing) {
    start();
    // Record, checkpoint and revision are all good here. The commit fails because the workspace
    // starts with a local logbook.
    auto local = logbooks::commit_account_record(library(), revision(), dive(), {"r1", cloud_revision, fingerprint});
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().message, "Invalid account logbook checkpoint.");

    activate(cloud());
    struct Case {
        const char* what;
        Json record;
        Checkpoint checkpoint;
        // The default sentence covers the cases where record and checkpoint do not fit together.
        // The last two cases get past that and fail on the revision or in the writer, so they
        // bring their own.
        const char* sentence = "Invalid account logbook checkpoint.";
        std::int64_t offset = 0;
    };
    Json synced = dive();
    // The mere presence of the member is enough for a refusal, even with null as its value.
    synced["sync"] = nullptr;
    Json numbered = dive();
    // The checkpoint of this case holds "1", so a comparison that turned the number into text
    // would wrongly find a match.
    numbered["id"] = 1;
    const Case cases[] = {
        {"another record id", dive("r2"), {"r1", cloud_revision, fingerprint}},
        {"an id that is no string", numbered, {"1", cloud_revision, fingerprint}},
        {"a record that is no object", Json::array(), {"r1", cloud_revision, fingerprint}},
        {"a null sync member", synced, {"r1", cloud_revision, fingerprint}},
        {"a revision that is no UUID", dive(), {"r1", "rev-7", fingerprint}},
        {"a 63-byte fingerprint", dive(), {"r1", cloud_revision, std::string(63, 'a')}},
        {"a 65-byte fingerprint", dive(), {"r1", cloud_revision, std::string(65, 'a')}},
        {"a stale revision", dive(), {"r1", cloud_revision, fingerprint}, library::stale_revision, -1},
        {"a record the writer refuses", Json{{"id", "r1"}, {"importKey", "k1"}}, {"r1", cloud_revision, fingerprint},
         "The import contains an invalid dive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t before = revision();
        // An offset of -1 sends the revision before the current one; the other cases send the
        // current one.
        auto refused = logbooks::commit_account_record(library(), before + c.offset, c.record, c.checkpoint);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
        EXPECT_EQ(revision(), before);
        // The two counts are joined as text, so "00" means neither a dive nor a checkpoint was
        // left behind. A checkpoint without its record, or the reverse, would show up as a 1.
        EXPECT_EQ(query_text(library().connection(), "SELECT count(*) FROM dives")
                      + query_text(library().connection(), "SELECT count(*) FROM account_checkpoints"), "00");
    }
}

TEST_F(AccountLogbooks, ReviewRefusesAChangedOrBoundLogbookAndOneWithCloudTraces) {
    start();
    // Taken once before the loop, since one case deletes the identity row from which it is read.
    std::string id = field("id");
    struct Case {
        const char* what;
        // SQL run before the review to put the library in the state of the case; nullptr leaves it
        // as the reset made it.
        const char* prepare;
        std::string id;
        const char* sentence;
        std::int64_t offset = 0;
    };
    const Case cases[] = {
        {"a stale revision", nullptr, id, library::stale_revision, 1},
        {"another logbook", nullptr, second_id, "The selected local logbook changed. Review the connection again."},
        {"an account logbook", "UPDATE logbook_context SET data=json_set(data,'$.origin','account')", id,
         "The selected local logbook changed. Review the connection again."},
        {"a bound library",
         R"(INSERT INTO sync_binding VALUES(1,'{"userId":"u","email":"","siteId":"s","siteName":"n"}'))", id,
         "The selected local logbook changed. Review the connection again."},
        {"no identity", "DELETE FROM logbook_context", id, "Select a local logbook first."},
        {"a dive with sync state", R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1","sync":{}}'))", id,
         "This logbook contains older cloud links. Keep it separate until its migration is reviewed."},
        {"a dive link",
         R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1"}'); INSERT INTO sync_links VALUES('d1','remote-1'))", id,
         "This logbook contains older cloud links. Keep it separate until its migration is reviewed."},
        {"a checkpoint", "INSERT INTO account_checkpoints VALUES('d9','r','f')", id,
         "This logbook contains older cloud links. Keep it separate until its migration is reviewed."},
    };
    std::string original = identity();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the library back before each case, so that no trace carries over from the last one.
        // INSERT OR REPLACE restores the identity whether the case before changed the row or
        // deleted it.
        exec(library().connection(), "DELETE FROM sync_links; DELETE FROM dives; DELETE FROM account_checkpoints; "
                                     "DELETE FROM sync_binding; INSERT OR REPLACE INTO logbook_context VALUES(1,'" +
                                         original + "')");
        if (c.prepare) exec(library().connection(), c.prepare);
        auto reviewed = logbooks::review_local_connection(library(), revision() + c.offset, c.id);
        ASSERT_FALSE(reviewed);
        EXPECT_EQ(reviewed.error().message, c.sentence);
    }
    exec(library().connection(), "DELETE FROM sync_links; DELETE FROM dives; DELETE FROM account_checkpoints; "
                                 "DELETE FROM sync_binding; INSERT OR REPLACE INTO logbook_context VALUES(1,'" +
                                     original + "')");
    // A null sync member is not a cloud trace here, while the empty object in the table above is.
    // The commit test differs: there even null is refused.
    exec(library().connection(), R"(INSERT INTO dives VALUES('d2','k2','{"id":"d2","sync":null}'))");
    auto reviewed = logbooks::review_local_connection(library(), revision(), id);
    ASSERT_TRUE(reviewed) << reviewed.error().message;
    EXPECT_EQ(support::dump(logbooks::to_json(*reviewed)), original);
}

TEST_F(AccountLogbooks, ConnectMakesTheLocalLogbookTheAccountsAndKeepsItWhenTheRegistryFails) {
    start();
    std::string id = field("id");
    std::int64_t before = revision();
    // The user id is refused before anything is written, as the unchanged revision and the local
    // origin show.
    auto refused = logbooks::connect_local_logbook(library(), before, id, "not-a-user");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Invalid account identity.");
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(field("origin"), "local");

    auto connected = logbooks::connect_local_logbook(library(), before, id, user);
    ASSERT_TRUE(connected) << connected.error().message;
    // Connecting counts as an ordinary change: the revision goes up by one and the epoch stays.
    // The logbook keeps its id, its name and its place in the root file.
    EXPECT_EQ(connected->revision, before + 1);
    EXPECT_EQ(field("origin") + " " + field("userId") + " " + field("name"), std::string("account ") + user + " My logbook");
    EXPECT_EQ(entry_of(id), "root 0");
    EXPECT_EQ(registry("SELECT json_extract(data,'$.book.origin') FROM books"), "account");
    // The selection has to carry the same identity as the library itself, because a start reads it
    // to decide which logbook to open.
    EXPECT_EQ(registry("SELECT data FROM selection"), identity());

    // A local logbook whose registry entry has gone: the library is connected all the same.
    auto created = logbooks::create_local_logbook(library(), revision(), cloud_id, "Travel");
    ASSERT_TRUE(created);
    { auto db = fixtures::raw_open((dir_.path() / "logbooks.sqlite3").string()); exec(db, "DELETE FROM books"); }
    auto unrecorded = logbooks::connect_local_logbook(library(), created->revision, cloud_id, user);
    ASSERT_FALSE(unrecorded);
    EXPECT_EQ(unrecorded.error().message, "Unknown local logbook.");
    // Library and registry are two database files. The library's change is already committed when
    // the registry update fails, so an error from connect does not mean that nothing happened.
    // Callers must read the revision again.
    EXPECT_EQ(revision(), created->revision + 1);
    EXPECT_EQ(field("origin") + " " + field("userId"), std::string("account ") + user);
}

TEST_F(AccountLogbooks, ActivationRefusesIdentitiesAndBindingsThatDoNotFit) {
    start();
    // Gives the registry an entry for second_id, which the case with another user's logbook needs
    // to run into.
    activate(cloud(second_id));  // registered for `user`
    struct Case {
        const char* what;
        LocalLogbook identity;
        std::optional<sync_storage::Binding> binding;
        const char* sentence;
    };
    const Case cases[] = {
        {"an id that is no UUID", cloud("cloud-1"), std::nullopt, "Invalid logbook identity."},
        {"a user that is no UUID", cloud(cloud_id, "account", std::nullopt, ""), std::nullopt, "Invalid logbook identity."},
        {"a local origin", cloud(cloud_id, "local"), std::nullopt, "Invalid logbook identity."},
        {"a registered logbook of another user", cloud(second_id, "account", std::nullopt, other_user), std::nullopt,
         "This logbook belongs to another account."},
        {"an account logbook with a site", cloud(cloud_id, "account", "site-1"), std::nullopt, "Invalid independent logbook."},
        {"the same with a binding", cloud(cloud_id, "account", "site-1"), binding(), "Invalid independent logbook."},
        {"a legacy logbook, no binding", cloud(cloud_id, "legacy-site", "site-1"), std::nullopt,
         "Connect a logbook to your account first."},
        {"a legacy logbook, another user's binding", cloud(cloud_id, "legacy-site", "site-1"), binding("site-1", other_user),
         "This logbook belongs to another account."},
        {"a legacy logbook of another site", cloud(cloud_id, "legacy-site", "site-2"), binding("site-1"),
         "This older logbook is not ready for switching yet. Its dives remain in the original site."},
        {"a legacy logbook without its site", cloud(cloud_id, "legacy-site"), binding("site-1"),
         "This older logbook is not ready for switching yet. Its dives remain in the original site."},
    };
    // Every refusal is compared with this text, so a switch that failed halfway and left another
    // logbook active would be noticed.
    std::string active = identity();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto refused = logbooks::activate_cloud_logbook(library(), c.identity, c.binding);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
        EXPECT_EQ(identity(), active);
    }
    // A library opened by itself in memory belongs to no workspace, so there is nowhere to look up
    // or create another logbook.
    auto alone = library::Library::open(":memory:");
    auto refused = logbooks::activate_cloud_logbook(*alone, cloud(), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Logbook switching needs the desktop workspace.");
}

TEST_F(AccountLogbooks, AnUnknownAccountLogbookWithoutASiteGetsAnUnboundFileOfItsOwn) {
    start();
    // The binding's user differs from the logbook's owner. For an account logbook this is no
    // error; the new file simply gets no binding.
    activate(cloud(), binding("site-1", other_user));  // another user's binding is dropped
    auto file = dir_.path() / "logbooks" / user / (std::string(cloud_id) + ".sqlite3");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(identity(), support::dump(logbooks::to_json(cloud())));
    EXPECT_EQ(query_text(library().connection(), "SELECT count(*) FROM sync_binding"), "0");
    EXPECT_EQ(entry_of(cloud_id), "account 0");
    // In these tests the second connection goes with the publishing flag: absent at "account 0",
    // present at "account 1".
    EXPECT_EQ(library().second_connection(), nullptr);
}

TEST_F(AccountLogbooks, ASameUserBindingBindsTheNewFileAndTheRootPublishesForItsSite) {
    // Binding the root before the first start is what makes its origin legacy-site, checked on the
    // next line.
    start(binding("site-1"));  // the root is this site's library
    EXPECT_EQ(field("origin"), "legacy-site");
    // The binding names the same user as the logbook and the same site as the root, so the new
    // file is bound and the root publishes for it.
    activate(cloud(), binding("site-1"));
    EXPECT_EQ(entry_of(cloud_id), "account 1");
    EXPECT_EQ(query_text(library().connection(), "SELECT json_extract(data,'$.siteId') FROM sync_binding"), "site-1");
    ASSERT_NE(library().second_connection(), nullptr);

    // The user still fits, so the file is bound to site-2, but the root belongs to site-1 and the
    // second connection from before has to go.
    activate(cloud(second_id), binding("site-2"));  // another site: no publishing root
    EXPECT_EQ(entry_of(second_id), "account 0");
    EXPECT_EQ(query_text(library().connection(), "SELECT json_extract(data,'$.siteId') FROM sync_binding"), "site-2");
    EXPECT_EQ(library().second_connection(), nullptr);
}

TEST_F(AccountLogbooks, ALegacySiteLogbookOfTheRootsOwnSiteIsTheRootLibrary) {
    start(binding("site-1"));
    std::int64_t before = revision();
    LocalLogbook legacy = cloud(cloud_id, "legacy-site", "site-1");
    // No binding is passed. The legacy logbook is accepted because the root already has one for
    // the same user and site.
    activate(legacy);  // the active root's binding is the one chosen
    EXPECT_EQ(identity(), support::dump(logbooks::to_json(legacy)));
    EXPECT_EQ(registry("SELECT id||' '||json_extract(data,'$.storage') FROM books"), std::string(cloud_id) + " root");
    // The root file itself serves this logbook, so no directory for the user's own files appears.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "logbooks" / user));
    // Even though the same file stays in use, the activation starts a higher epoch, so earlier
    // activation numbers stop matching.
    EXPECT_GT(revision() / unit, before / unit);
}

// Start-up: a selection naming a logbook the registry lacks.
TEST_F(AccountLogbooks, AStartActivatesASelectedAccountLogbookAndFallsBackForAnUnboundLegacyOne) {
    start();
    std::string root = identity();
    // Changes the selection directly in the registry without adding an entry for the logbook,
    // which is the state a start has to cope with.
    auto select = [&](const LocalLogbook& selected) {
        auto db = fixtures::raw_open((dir_.path() / "logbooks.sqlite3").string());
        exec(db, "UPDATE selection SET data='" + support::dump(logbooks::to_json(selected)) + "'");
    };
    // Closes the library first; start() opens the workspace before it replaces the old object, so
    // otherwise both would be open at once.
    library_.reset();
    select(cloud());
    start();
    EXPECT_EQ(identity(), support::dump(logbooks::to_json(cloud())));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "logbooks" / user / (std::string(cloud_id) + ".sqlite3")));
    EXPECT_EQ(entry_of(cloud_id), "account 0");

    library_.reset();
    // A legacy logbook needs a binding for its site, and this root has none, so the start cannot
    // activate it.
    select(cloud(second_id, "legacy-site", "site-1"));
    start();
    EXPECT_EQ(identity(), root);
    // The fallback also rewrites the selection, so the next start finds the root logbook and not
    // the one that could not be opened.
    EXPECT_EQ(registry("SELECT data FROM selection"), root);
}

}  // namespace
