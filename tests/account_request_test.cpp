// The account request: the reading of the envelope, and the dispatcher's common steps
// (session, user, account logbook, older site logbook, binding) before any kind's code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "account/frame.hpp"
#include "account/request.hpp"
#include "app.hpp"
#include "router.hpp"
#include "temp_dir.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"
#include "credential_fakes.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "support/json.hpp"

namespace {

using account::Kind;
using support::Json;
using ::testing::HasSubstr;

// Repeated keys are refused while parsing, before `read_request` sees the value. Failures of both
// stages come back as plain text, so the tests can compare them alike.
std::expected<account::Request, std::string> read(const std::string& text) {
    auto value = support::parse_json(text, support::Repeats::refuse);
    if (!value) return std::unexpected(value.error().message);
    return account::read_request(*value);
}

// The numbers are part of the contract: inserting or reordering a kind in the enum shifts those
// after it and breaks the casts below.
TEST(AccountRequest, KindsKeepTheirFixedNumbers) {
    EXPECT_EQ(account::tag(Kind::account_inventory), "accountInventory");
    EXPECT_EQ(account::tag(static_cast<Kind>(38)), "status");
    EXPECT_EQ(account::tag(static_cast<Kind>(43)), "sites");
    EXPECT_EQ(account::tag(static_cast<Kind>(52)), "bind");
    EXPECT_EQ(account::tag(static_cast<Kind>(58)), "commit");
    // Every tag reads back as its own number: with its fields missing, the failure names a
    // field, never the kind.
    int without_fields = 0;
    for (std::size_t i = 0; i < account::kind_count; ++i) {
        auto kind = static_cast<Kind>(i);
        SCOPED_TRACE(std::string(account::tag(kind)));
        // The envelope holds the tag and nothing more. A kind with required fields must then
        // complain about a field, which proves that its tag was recognised.
        auto request = read(R"({"kind":")" + std::string(account::tag(kind)) + R"("})");
        if (request) {
            EXPECT_EQ(request->kind, kind);
            ++without_fields;
        } else {
            EXPECT_THAT(request.error(), ::testing::StartsWith("missing field `"));
        }
    }
    // inventoryState, siteLibrary, status, signOut, sites, trips, stories; deletions' cursor is optional.
    EXPECT_EQ(without_fields, 8);
}

// `failure` is searched for as a part of the message, so a row may give just the part that matters
// to it. A null one means that the text must be read.
TEST(AccountRequest, ReadingRules) {
    struct Case {
        const char* what;
        const char* text;
        const char* failure;  // nullptr: read
    };
    // The numeric rows sit on the edges: 9223372036854775808 is one past the largest signed 64-bit
    // integer, and 4294967295 is the largest unsigned 32-bit one. `5.0` is refused although its
    // value is whole. For optional text, null equals absent; for `payload`, null is a value and
    // only absence is an error. Missing fields are reported in the kind's own order, so `signIn`
    // names `email` before `password`.
    const Case cases[] = {
        {"kind after the fields", R"({"password":" p ","email":"e","kind":"signIn"})", nullptr},
        {"an unknown key is ignored", R"({"kind":"status","extra":[1,2]})", nullptr},
        {"unknown keys beside fields", R"({"kind":"placeSearch","query":"Reef","limit":5})", nullptr},
        {"the variant name is no tag", R"({"kind":"SignIn","email":"e","password":"p"})", "unknown variant `SignIn`, expected one of `accountInventory`, "},
        {"a bare string", R"("status")", "invalid type: a string, expected internally tagged enum Request"},
        {"an array", R"(["status"])", "invalid type: a list, expected internally tagged enum Request"},
        {"no kind", R"({"email":"e"})", "missing field `kind`"},
        {"a kind that is no string", R"({"kind":38})", "invalid type for field `kind`: expected a string"},
        {"missing fields of a kind", R"({"kind":"signIn"})", "missing field `email`"},
        {"the second field missing", R"({"kind":"signIn","email":"e"})", "missing field `password`"},
        {"null where a string is required", R"({"kind":"placeSearch","query":null})", "invalid type for field `query`: expected a string, found null"},
        {"a number written as a fraction", R"({"kind":"inviteBuddy","revision":5.0,"localId":"d","id":"i","email":"e","resend":false})", "invalid value for field `revision`: expected a signed 64-bit integer"},
        {"an integer past 64 bits", R"({"kind":"deleteTrip","id":"t","revision":9223372036854775808,"libraryRevision":1})", "invalid value for field `revision`: expected a signed 64-bit integer, found an integer out of range"},
        {"the smallest integer", R"({"kind":"deleteTrip","id":"t","revision":-9223372036854775808,"libraryRevision":1})", nullptr},
        {"a text where a boolean goes", R"({"kind":"tripEntry","tripId":"t","pageId":"p","remove":"yes"})", "invalid type for field `remove`: expected a boolean, found a string"},
        {"the largest offset", R"({"kind":"tripMedia","tripId":"t","offset":4294967295})", nullptr},
        {"an offset past 32 bits", R"({"kind":"tripMedia","tripId":"t","offset":4294967296})", "invalid value for field `offset`: expected an unsigned 32-bit integer, found an integer out of range"},
        {"a negative offset", R"({"kind":"tripMedia","tripId":"t","offset":-1})", "invalid value for field `offset`: expected an unsigned 32-bit integer, found a negative integer"},
        {"a list holding a number", R"({"kind":"buddyStatuses","ids":["a",1]})", "invalid type for field `ids`: expected a list of strings, found an integer"},
        {"optional text absent", R"({"kind":"switchLogbook","userId":"u","id":"l","revision":1})", nullptr},
        {"optional text null", R"({"kind":"switchLogbook","userId":"u","id":"l","revision":1,"siteId":null})", nullptr},
        {"optional text of another type", R"({"kind":"switchLogbook","userId":"u","id":"l","revision":1,"siteId":2})", "invalid type for field `siteId`: expected a string"},
        {"a null payload is a value", R"({"kind":"upload","recordId":"r","payload":null})", nullptr},
        {"an absent payload is missing", R"({"kind":"upload","recordId":"r"})", "missing field `payload`"},
        {"an upload that is no object", R"({"kind":"uploads","uploads":[1]})", "invalid type for field `uploads[0]`: expected struct LogbookUpload, found an integer"},
        {"an upload without its id", R"({"kind":"uploads","uploads":[{"payload":{}}]})", "missing field `recordId` in `uploads[0]`"},
        {"an unknown content kind", R"({"kind":"content","contentKind":"page","id":"c"})", "unknown variant `page` for field `contentKind`, expected `trip` or `story`"},
        {"a checkpoint without its fingerprint", R"({"kind":"commitAccountRecord","userId":"u","logbookId":"l","activation":1,"revision":1,"record":{},"checkpoint":{"recordId":"r","revision":"v"}})", "missing field `fingerprint` in `checkpoint`"},
        {"inventory data that is no object", R"({"kind":"inventoryWrite","data":"gear"})", "invalid type for field `data`: expected an object, found a string"},
        {"accountInventory without its request", R"({"kind":"accountInventory","userId":"u","logbookId":"l","activation":1})", "missing field `request`"},
        {"a nested request read by the same rules", R"({"kind":"accountInventory","userId":"u","logbookId":"l","activation":1,"request":{"kind":"inventoryRead","id":"g"}})", "in field `request`: missing field `inventoryKind`"},
        {"a nested bare string", R"({"kind":"accountInventory","userId":"u","logbookId":"l","activation":1,"request":"inventoryState"})", "in field `request`: invalid type: a string, expected internally tagged enum Request"},
        {"a repeated key", R"({"kind":"signIn","email":"a","email":"b","password":"p"})", "The text repeats the key `email`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = read(c.text);
        if (!c.failure) {
            // The error is read only when the check fails, and then there is one.
            EXPECT_TRUE(request) << request.error();
        } else {
            ASSERT_FALSE(request);
            EXPECT_THAT(request.error(), HasSubstr(c.failure));
        }
    }
}

// Reading does not tidy anything: the spaces and the line break around the email and password
// arrive unchanged. Trimming is left to later code, which matters for a password that really has
// spaces.
TEST(AccountRequest, FieldsReadAsTheirTypesSay) {
    auto sign_in = read(R"({"password":" pw1 ","kind":"signIn","email":"  diver@example.test\n"})");
    ASSERT_TRUE(sign_in);
    EXPECT_EQ(sign_in->kind, Kind::sign_in);
    EXPECT_EQ(sign_in->text("email"), "  diver@example.test\n");
    EXPECT_EQ(sign_in->text("password"), " pw1 ");

    auto commit = read(R"({"kind":"commit","revision":-3,"record":{"id":"d"},"remoteId":"r"})");
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->integer("revision"), -3);
    EXPECT_EQ(commit->value("record"), Json({{"id", "d"}}));
    // An absent list reads as an empty one and absent optional text as no value, so callers need
    // no separate test for a missing key.
    EXPECT_TRUE(commit->texts("removedLocalIds").empty());
    EXPECT_EQ(commit->optional_text("reviewedLocalId"), std::nullopt);

    auto record = read(R"({"kind":"accountRecord","userId":"u","logbookId":"l","activation":4294967296,"recordId":"r","payload":null})");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->value("payload").is_null());
    // 4294967296 is 2^32, which a 32-bit activation would turn into 0.
    EXPECT_EQ(record->integer("activation"), 4294967296);

    auto nested = read(R"({"kind":"accountInventory","request":{"kind":"inventoryState","x":1},"userId":"u","logbookId":"l","activation":1})");
    ASSERT_TRUE(nested);
    // The inner request is a full request with its own kind, and its unknown key `x` is ignored by
    // the same rule. The outer fields stay readable beside it.
    EXPECT_EQ(nested->nested().kind, Kind::inventory_state);
    EXPECT_EQ(nested->text("logbookId"), "l");

    auto media = read(R"({"kind":"tripMedia","tripId":"t","offset":4294967295})");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->u32("offset"), 4294967295u);
}

// The common steps, against a library in memory; a kind that passes them all reaches its
// own code, which answers "not built" until its issue lands.
class AccountFrame : public ::testing::Test {
protected:
    // Each test gets its own empty library. The holder is optional because the library can be put
    // into it only after opening has succeeded.
    void SetUp() override {
        auto opened = library::Library::open(":memory:");
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
    }
    // Puts a session straight into the account, so no sign-in request is needed. The expiry lies
    // ahead of the clock, so the session counts as current. The account shares `credentials_`, so
    // faults a test switches on later reach it.
    account::Account signed_in(const std::string& user = "u-1") {
        auto account = account::Account::with_config(
            "quorvel.desktop", account::make_config("https://auth.example.test", "https://api.example.test", "k"), {},
            credentials_);
        account::Session session;
        session.user_id = user;
        session.access_token = "qvt-access-x";
        session.refresh_token = "qvt-refresh-x";
        session.expires_at = account::now() + 3600;
        account.set_session(session);
        return account;
    }
    // Folds three outcomes into one string. The `unread: ` prefix keeps a request that failed in
    // reading apart from one that the dispatcher refused, so a typing slip in a test cannot pass
    // for a refusal.
    std::string answer(account::Account& account, const std::string& text) {
        auto request = read(text);
        if (!request) return "unread: " + request.error();
        auto served = account.run(*request, *library_);
        return served ? std::string("ok") : served.error().message;
    }
    // The lock ends with this method, which leaves the library free for the next `account.run`.
    void sql(const std::string& statement) {
        auto held = library_->lock(library::busy);
        ASSERT_TRUE(held);
        fixtures::exec((*held)->connection(), statement);
    }
    // The tests send this number as the `activation` of account-logbook requests.
    std::int64_t revision() {
        auto held = library_->lock(library::busy);
        return std::stoll(fixtures::query_text((*held)->connection(), "SELECT revision FROM library_meta"));
    }
    // Clears the old row first, so a test can bind one user and then another. The `userId` inside
    // the JSON is what the dispatcher compares with the session's user.
    void bind(const std::string& user) {
        sql("DELETE FROM sync_binding; INSERT INTO sync_binding VALUES(1,'{\"userId\":\"" + user +
            "\",\"email\":\"\",\"siteId\":\"s-1\",\"siteName\":\"Reef\"}')");
    }
    // Makes `book-1` the active logbook, with the origin `account`, which sets it apart from the
    // older site logbook. Requests must name the same ID in `logbookId` to pass the check.
    void open_account_logbook(const std::string& user) {
        sql("INSERT OR REPLACE INTO logbook_context VALUES(1,'{\"userId\":\"" + user +
            "\",\"id\":\"book-1\",\"name\":\"Cloud\",\"origin\":\"account\",\"legacySiteId\":null}')");
    }

    // Kept here as well as in the account, so that a test can make the store fail after the
    // account exists.
    std::shared_ptr<fixtures::MemoryCredentials> credentials_ = std::make_shared<fixtures::MemoryCredentials>();
    std::optional<account::ManagedLibrary> library_;
};

// Walks the binding step through its three outcomes: no binding, a binding of another user, and a
// binding of the signed-in user. The last one lets the request through to the kind's own checks.
TEST_F(AccountFrame, SiteBoundKindsNeedABindingOfTheSignedInUser) {
    auto account = signed_in();
    EXPECT_EQ(answer(account, R"({"kind":"placeSearch","query":"Reef"})"), "Choose a publishing site first.");
    EXPECT_EQ(answer(account, R"({"kind":"trips"})"), "Choose a publishing site first.");
    bind("u-2");
    EXPECT_EQ(answer(account, R"({"kind":"placeSearch","query":"Reef"})"), "Sign in with this library's account.");
    bind("u-1");
    // Past the steps, the kind's own check answers, before anything is sent.
    EXPECT_EQ(answer(account, R"({"kind":"placeSearch","query":" a "})"), "Enter a location between 2 and 200 characters.");
    EXPECT_EQ(answer(account, R"({"kind":"downloads","recordIds":[]})"),
              "Choose between one and eight downloads per batch.");
    // The kinds with their own code after the logbook step need no binding.
    sql("DELETE FROM sync_binding");
    EXPECT_EQ(answer(account, R"({"kind":"logbookReadiness","userId":"u-1","id":"x"})"), "Invalid logbook ID.");
    EXPECT_EQ(answer(account, R"({"kind":"saveLogbook","userId":"u-1","id":"x","name":"n"})"),
              "Use a valid logbook ID, revision and a name of 1–200 characters.");
}

// The order of the checks matters to the user. A changed account is reported first, even with no
// account logbook open, and each kind has its own wording for it. The active logbook is looked at
// only after the user matches.
TEST_F(AccountFrame, AccountLogbookKindsCheckTheUserThenTheActiveLogbook) {
    auto account = signed_in();
    // Ends right after `"activation":`, so each request below appends its number and the closing
    // brace.
    const std::string guard = R"("userId":"u-1","logbookId":"book-1","activation":)";
    EXPECT_EQ(answer(account, R"({"kind":"connectLocalLogbook","userId":"u-2","id":"l","revision":1})"),
              "Your account changed. Review the connection again.");
    EXPECT_EQ(answer(account, R"({"kind":"connectPublishingSite","userId":"u-2","revision":1,"siteId":"s"})"),
              "Your account changed. Review publishing setup again.");
    EXPECT_EQ(answer(account, R"({"kind":"accountRecords","userId":"u-2","logbookId":"book-1","activation":0})"),
              "Your account changed.");
    // The user matches here, so the stale library revision is the next thing to be refused.
    EXPECT_EQ(answer(account, R"({"kind":"connectLocalLogbook","userId":"u-1","id":"l","revision":1})"),
              "The library changed in another window. Reload before saving; your current text has been kept.");
    EXPECT_EQ(answer(account, "{\"kind\":\"accountRecords\"," + guard + "0}"),
              "Select an independent account logbook first.");

    open_account_logbook("u-1");
    // Read after the logbook is opened, so that it is current for the requests below.
    auto activation = std::to_string(revision());
    // Adding 2^32 raises the upper half of the number by one and leaves the lower 32 bits alone.
    // The refusal therefore comes from the epoch.
    auto other_epoch = std::to_string(revision() + (std::int64_t{1} << 32));
    EXPECT_EQ(answer(account, "{\"kind\":\"accountRecords\"," + guard + other_epoch + "}"),
              "The active logbook changed. Reopen Cloud sync before continuing.");
    // The current activation passes the logbook check, so the answer now concerns the record ID.
    EXPECT_EQ(answer(account, "{\"kind\":\"accountRecord\"," + guard + activation + ",\"recordId\":\".x\"}"),
              "Invalid dive identity.");
}

// The binding is valid at first, so the refusals below can come only from the open account
// logbook. The same inventory kind is then served when wrapped in `accountInventory`, which names
// the logbook it means.
TEST_F(AccountFrame, AnAccountLogbookTurnsAwayTheOlderSiteKindsButServesThemNested) {
    auto account = signed_in();
    bind("u-1");
    open_account_logbook("u-1");
    const char* older = "This operation uses the older site logbook. Your selected logbook has not been changed.";
    for (const char* text : {R"({"kind":"inventoryState"})", R"({"kind":"deletions"})", R"({"kind":"manifest","cursor":"0"})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(answer(account, text), older);
    }
    // Not a site-logbook kind: only the binding counts.
    EXPECT_NE(answer(account, R"({"kind":"trips"})"), older);

    // Removes the binding, so that the success below cannot be owed to it.
    sql("DELETE FROM sync_binding");
    // Reads the revision anew for each wrapper, so the activation is current. Its result is a
    // request itself and can be passed in again, which gives the doubly nested case.
    auto nested = [&](const std::string& inner) {
        return R"({"kind":"accountInventory","userId":"u-1","logbookId":"book-1","activation":)" +
               std::to_string(revision()) + R"(,"request":)" + inner + "}";
    };
    // Served against the account logbook, with no binding needed.
    EXPECT_EQ(answer(account, nested(R"({"kind":"inventoryState"})")), "ok");
    // The wrapper accepts inventory kinds only. Another wrapper is not one of them, so nesting
    // stops at one level.
    EXPECT_EQ(answer(account, nested(R"({"kind":"logbooks","userId":"u-1"})")), "Invalid account inventory operation.");
    EXPECT_EQ(answer(account, nested(nested(R"({"kind":"inventoryState"})"))), "Invalid account inventory operation.");
}

// The account has no session in memory, so it turns to the credential store. The three answers
// separate an empty store, one that cannot be read and one that cannot be opened.
TEST_F(AccountFrame, WithoutASessionNothingPassesTheRestore) {
    auto account = signed_in();
    account.set_session(std::nullopt);
    EXPECT_EQ(answer(account, R"({"kind":"trips"})"), "Sign in to sync your logbook.");
    credentials_->faults.read = true;
    EXPECT_EQ(answer(account, R"({"kind":"sites"})"),
              "Could not read your session. Unlock the system credential store and retry.");
    // The read fault is still on, yet the opening failure is reported, because the store must be
    // opened before it can be read.
    credentials_->faults.open = true;
    EXPECT_EQ(answer(account, R"({"kind":"sites"})"), "Could not open your system credential store.");
}

TEST_F(AccountFrame, APoisonedLibraryIsBusyAtEveryStepThatTakesIt) {
    auto account = signed_in();
    // The exception leaves the block while the lock is held, and that marks the library as
    // poisoned for later callers.
    try {
        auto held = library_->lock(library::busy);
        throw std::runtime_error("poison");
    } catch (const std::runtime_error&) {
    }
    // The two kinds reach the library by different steps, `trips` through the site binding and
    // `accountRecords` through the active logbook. Both must turn the poisoned lock into the same
    // plain answer.
    EXPECT_EQ(answer(account, R"({"kind":"trips"})"), "The library is busy.");
    EXPECT_EQ(answer(account, R"({"kind":"accountRecords","userId":"u-1","logbookId":"b","activation":0})"),
              "The library is busy.");
}

// The command around the dispatcher: the arguments, the scope check, the account lock.
class AccountCommand : public ::testing::Test {
protected:
    // Sets the data directory before the app exists, so that its library lands in the temporary
    // home and not in the user's own. Without a cloud the facilities name none, and the account
    // answers as not configured. A cloud that is passed must already be running, because its
    // origin is read here.
    explicit AccountCommand(const fixtures::TestCloudRig* cloud = nullptr) {
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        app::Facilities facilities;
        if (cloud) facilities.cloud = app::TestCloud{cloud->origin(), cloud->ca_file(), test_cloud::anon_key};
        facilities.credentials = std::make_shared<fixtures::MemoryCredentials>();
        // Takes the place of the browser. Commands run on another thread than the test, so the
        // list is filled under the mutex.
        facilities.open_url = [this](const std::string& url) -> support::Result<> {
            std::lock_guard lock(mutex_);
            if (refuse_opening_) return support::fail("no browser");
            opened_.push_back(url);
            return {};
        };
        app_.emplace(std::move(facilities));
    }
    // Runs after the constructor, so the data directory and the facilities are in place when the
    // app sets itself up.
    void SetUp() override {
        app::register_startup_state(*app_);
        ASSERT_TRUE(app::setup(*app_));
    }
    // Returns at once, and the answer arrives through the future. The promise is shared with the
    // callback because the callback can run after this method has returned.
    std::future<router::Answer> ask(const std::string& name, Json args) {
        auto done = std::make_shared<std::promise<router::Answer>>();
        auto answer = done->get_future();
        EXPECT_TRUE(router::route(*app_, {name, std::move(args), [done](router::Answer a) { done->set_value(std::move(a)); }}));
        return answer;
    }
    // The answer's JSON, or its message when it failed.
    Json call(const std::string& name, Json args) {
        auto answer = ask(name, std::move(args)).get();
        auto value = support::parse_json(answer.json);
        if (!value) return "unreadable answer";
        if (answer.ok) return *value;
        // A failure may be an object with a `message` or a bare value such as a string. Both come
        // out in a form that a test can compare directly.
        if (value->is_object()) return (*value)["message"];
        return *value;
    }
    // The lock is released on return. Holding it longer would block a command that checks its
    // scope.
    std::int64_t revision() {
        auto library = app_->state().get<library::ManagedLibrary>();
        auto held = library->lock(library::busy);
        return *account::live_revision(**held);
    }

    // Declared before `app_`, so it is destroyed after it and the directory outlasts the app that
    // uses it.
    fixtures::TempDir home_;
    std::optional<app::App> app_;
    std::mutex mutex_;
    std::vector<std::string> opened_;
    bool refuse_opening_ = false;
};

// A scope is a library revision, but only its epoch, the revision divided by 2^32, has to match
// the live one. Ordinary edits raise the lower part and must not turn a view away.
TEST_F(AccountCommand, TheScopeIsCheckedByItsEpochBeforeTheRequestRuns) {
    const Json unconfigured{{"configured", false}, {"user", nullptr}};
    const char* changed = "The active logbook changed. Please reopen this view.";
    auto live = revision();
    struct Case {
        Json scope;
        Json expected;
    };
    // Flipping the low 31 bits cannot reach the upper half, so that row keeps its epoch, while
    // adding 2^32 moves it by one. For -1 the division gives 0, where a right shift would give -1.
    // The expected answers for -1 and 0 thus depend on whether the live epoch is still 0.
    const Case cases[] = {
        {nullptr, unconfigured},
        {live, unconfigured},
        {live ^ 0x7fffffff, unconfigured},  // lower bits differ: same epoch
        {live + (std::int64_t{1} << 32), changed},
        {-1, live >= (std::int64_t{1} << 32) ? Json(changed) : unconfigured},  // -1 rounds toward zero: epoch 0
        {0, live >= (std::int64_t{1} << 32) ? Json(changed) : unconfigured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.dump());
        Json args{{"request", {{"kind", "status"}}}};
        // A null scope in the table means leaving the key out, not sending null.
        if (!c.scope.is_null()) args["libraryScope"] = c.scope;
        EXPECT_EQ(call("account_request", args), c.expected);
    }
    // `status` can report the missing configuration as a normal result, but a sign-in cannot
    // proceed without it and fails.
    EXPECT_EQ(call("account_request", Json{{"request", {{"kind", "signIn"}, {"email", "e"}, {"password", "p"}}}}),
              "Account sync is not configured in this build.");
}

TEST_F(AccountCommand, MalformedArgumentsAreRefusedBeforeAnyLock) {
    {
        // A held account would hold back anything that got past the reading.
        auto account = app_->state().get<account::ManagedAccount>();
        // Held by this thread for the whole block. A request that got as far as the account lock
        // would leave `call` waiting and hang the test.
        auto held = account->lock(account::account_busy);
        ASSERT_TRUE(held);
        EXPECT_THAT(call("account_request", Json{{"request", "status"}}).get<std::string>(),
                    ::testing::StartsWith("invalid args `request` for command `account_request`: invalid type: a string, "
                                          "expected internally tagged enum Request"));
        // A fraction and a number written as text are both refused; the scope is not converted
        // from either.
        EXPECT_THAT(call("account_request", Json{{"request", {{"kind", "status"}}}, {"libraryScope", 1.5}}).get<std::string>(),
                    ::testing::StartsWith("invalid args `libraryScope` for command `account_request`: "));
        EXPECT_THAT(call("account_request", Json{{"request", {{"kind", "status"}}}, {"libraryScope", "1"}}).get<std::string>(),
                    ::testing::StartsWith("invalid args `libraryScope` for command `account_request`: "));
    }
}

TEST_F(AccountCommand, RequestsAreServedOneAfterTheOther) {
    auto account = app_->state().get<account::ManagedAccount>();
    // Declared outside the block, so that the answer can be awaited after the lock is released.
    // Waiting for it inside would never end.
    std::future<router::Answer> second;
    {
        auto held = account->lock(account::account_busy);
        ASSERT_TRUE(held);
        second = ask("account_request", Json{{"request", {{"kind", "status"}}}});
        // Waiting proves nothing about speed: the request cannot have been answered while held.
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    }
    auto answer = second.get();
    EXPECT_TRUE(answer.ok) << answer.json;
}

TEST_F(AccountCommand, APoisonedAccountIsBusyForGood) {
    auto account = app_->state().get<account::ManagedAccount>();
    try {
        auto held = account->lock(account::account_busy);
        throw std::runtime_error("poison");
    } catch (const std::runtime_error&) {
    }
    // The second round shows that a refused attempt does not clear the poison.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(call("account_request", Json{{"request", {{"kind", "status"}}}}), "The account is busy.");
}

// The poisoned library works as a tripwire. Without a scope `status` still succeeds, so it did not
// take the library lock; with a scope it must read the live revision and meets the poison.
TEST_F(AccountCommand, WithoutAScopeTheCommandLeavesTheLibraryAlone) {
    auto library = app_->state().get<library::ManagedLibrary>();
    try {
        auto held = library->lock(library::busy);
        throw std::runtime_error("poison");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(call("account_request", Json{{"request", {{"kind", "status"}}}}),
              Json({{"configured", false}, {"user", nullptr}}));
    EXPECT_EQ(call("account_request", Json{{"request", {{"kind", "status"}}}, {"libraryScope", 1}}), "The library is busy.");
}

TEST_F(AccountCommand, OnlyCheckedAddressesAreOpened) {
    const std::string long_url = "https://example.test/" + std::string(8193 - 21, 'a');
    struct Case {
        std::string url;
        Json expected;
    };
    // A null answer means that the address was opened. Text that is no URL has its own message,
    // apart from URLs that break a rule.
    const Case cases[] = {
        {"https://stories.example.test/reef/2024?x=1#top", nullptr},
        {"http://stories.example.test/reef", "Only HTTPS story and trip addresses can be opened."},
        {"https://diver@stories.example.test/reef", "Only HTTPS story and trip addresses can be opened."},
        {long_url, "Only HTTPS story and trip addresses can be opened."},
        {"not a url", "Invalid story address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        EXPECT_EQ(call("open_cloud_url", Json{{"url", c.url}}), c.expected);
    }
    // Just the accepted address reached the browser, complete with its query and fragment. The
    // refused ones were stopped before the opener was called.
    EXPECT_EQ(opened_, std::vector<std::string>{"https://stories.example.test/reef/2024?x=1#top"});
    // The opener now fails with its own words, `no browser`, and the user must get the general
    // sentence instead.
    refuse_opening_ = true;
    EXPECT_EQ(call("open_cloud_url", Json{{"url", "https://stories.example.test/"}}),
              "Could not open your browser. Please try again.");
}

// A sign-in by password or code, and a sign-out, end a browser sign-in in progress; the
// other kinds leave it be.
struct WithCloud {
    fixtures::TestCloudRig cloud_{fixtures::default_cloud_seed};
};
// The order of the bases matters. `WithCloud` comes first, so its cloud is running when the
// `AccountCommand` constructor reads the origin, and it is destroyed last. As a member of this
// class it would be built too late.
class AccountCommandWithCloud : protected WithCloud, public AccountCommand {
protected:
    AccountCommandWithCloud() : AccountCommand(&cloud_) {}
};

// Each part starts a browser sign-in, sends another request and polls the same ID to see whether
// the sign-in survived.
TEST_F(AccountCommandWithCloud, OnlySignInsAndSignOutEndABrowserSignIn) {
    ASSERT_TRUE(cloud_.ready());
    // Gives the ID of a new pending sign-in. The scope is read anew for each request, so that a
    // moved revision cannot cause a refusal here.
    auto start = [&] {
        auto started = call("desktop_oauth", Json{{"request", {{"kind", "start"}, {"provider", "google"}}},
                                                  {"libraryScope", revision()}});
        EXPECT_TRUE(started.is_object() && started.contains("id")) << started.dump();
        return started.value("id", "");
    };
    auto poll = [&](const std::string& id) {
        return call("desktop_oauth", Json{{"request", {{"kind", "poll"}, {"id", id}}}, {"libraryScope", revision()}});
    };
    const Json pending{{"state", "pending"}};
    const Json gone = "This sign-in is no longer active. Please try again.";

    // One sign-in stays pending through both harmless kinds, so a single poll covers them.
    auto id = start();
    call("account_request", Json{{"request", {{"kind", "status"}}}});
    call("account_request", Json{{"request", {{"kind", "sendCode"}, {"email", "nobody@example.test"}}}});
    EXPECT_EQ(poll(id), pending);
    // Even a sign-out that then fails ends it first.
    call("account_request", Json{{"request", {{"kind", "signOut"}}}});
    EXPECT_EQ(poll(id), gone);

    // The earlier ID is gone for good, so each kind that ends a sign-in needs a fresh one.
    id = start();
    // The password is refused, yet the browser sign-in is over: the attempt ends it, not its
    // success.
    EXPECT_EQ(call("account_request", Json{{"request", {{"kind", "signIn"}, {"email", "x@example.test"}, {"password", "no"}}}}),
              "Invalid login credentials");
    EXPECT_EQ(poll(id), gone);
    id = start();
    // The answer is not checked, because this part concerns the effect on the browser sign-in
    // alone.
    call("account_request", Json{{"request", {{"kind", "verifyCode"}, {"email", "x@example.test"}, {"code", "1"}}}});
    EXPECT_EQ(poll(id), gone);
}

}  // namespace
