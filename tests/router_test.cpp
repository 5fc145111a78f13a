// The router and the command table: name matching, decode order and texts, thread
// placement, the library lock and its busy texts, and the router's own bodies.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app.hpp"
#include "commands/row.hpp"
#include "commands.hpp"
#include "computers/computers.hpp"
#include "router.hpp"
#include "support/sqlite.hpp"
#include "temp_dir.hpp"

namespace {

using commands::ArgType;
using support::Json;

// Points XDG_DATA_HOME at a fresh temporary directory for this object's lifetime. The member dir_
// is initialised before the constructor body runs, so its path already exists when the variable is
// set, and the final argument 1 lets each new instance overwrite the value an earlier one left.
class TempDataHome {
public:
    TempDataHome() { ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1); }

private:
    fixtures::TempDir dir_;
};

// Gives each test its own app with the start-up state registered and setup completed, plus helpers
// to route a command and wait for its answer, to unwrap an answer's text, and to poison the
// library.
class RouterTest : public ::testing::Test {
protected:
    // State is registered before setup runs on it. A fatal assertion here keeps the test body from
    // running against a half-built app.
    void SetUp() override {
        app::register_startup_state(app_);
        ASSERT_TRUE(app::setup(app_));
    }

    // Routes one command and blocks until its responder has fired, so a test can treat main-thread
    // rows, library rows and pooled tasks alike. Capturing the local promise by reference works
    // because get() does not return before the promise is set. The name must be one the router
    // knows: an unknown name is never answered, and get() would go on waiting.
    router::Answer call(const std::string& name, Json args) {
        std::promise<router::Answer> done;
        auto answer = done.get_future();
        bool handled = router::route(app_, {name, std::move(args), [&](router::Answer a) { done.set_value(std::move(a)); }});
        EXPECT_TRUE(handled) << name;
        return answer.get();
    }

    // Unwraps an answer that is a JSON string, so "\"The library is busy.\"" compares as plain
    // text. Anything else, such as an account error that is an object, or text that does not
    // parse, comes back as the raw JSON.
    static std::string error_text(const router::Answer& answer) {
        auto value = support::parse_json(answer.json);
        return value && value->is_string() ? value->get<std::string>() : answer.json;
    }

    // Leaves the library poisoned by letting an exception unwind through a scope that holds its
    // lock. The exception itself carries no information the tests need, so it is swallowed, and
    // the final assertion confirms the effect before a test relies on it.
    void poison_library() {
        auto library = app_.state().get<commands::ManagedLibrary>();
        try {
            // The guard has to be a named local: it must still be alive when the throw below
            // unwinds the scope, or the library would be released normally first.
            auto guard = library->lock("busy");
            throw std::runtime_error("a body ended abnormally");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(library->poisoned());
    }

    // Declared before app_ because members are built in order and destroyed in reverse: the
    // variable is set before the app exists, and the directory is removed only after the app is
    // gone.
    TempDataHome home_;
    app::App app_;
};

// A value of the right form for each argument type.
// Records that rows of the table take, by key: the least each reader accepts.
Json sample_record(std::string_view key, std::string_view command = "") {
    if (key == "inventory") return Json{{"gear", Json::array()}, {"critters", Json::array()}, {"sightings", Json::array()}};
    if (key == "item")
        return Json{{"id", "g1"}, {"name", "Reg"}, {"category", "regulator"}, {"maker", ""}, {"model", ""},
                    {"serialNumber", ""}, {"acquiredOn", ""}, {"status", "active"}, {"notes", ""}, {"serviceDueOn", ""}};
    if (key == "service")
        return Json{{"id", "s1"}, {"gearId", "g1"}, {"performedOn", "2024-06-01"}, {"provider", ""}, {"notes", "x"},
                    {"nextDueOn", ""}};
    if (key == "skipChanges") return Json{{"skip", Json::array()}, {"include", Json::array()}};
    // Several commands take a key named "request" with different record kinds, so the command name
    // decides. These two specific checks must stay above the general "request" line, which would
    // otherwise catch them.
    if (key == "request" && command == "account_request") return Json{{"kind", "sites"}};
    if (key == "request" && command == "desktop_oauth") return Json{{"kind", "cancel"}, {"id", "x"}};
    if (key == "request") return Json{{"kind", "list"}};
    if (key == "copy") return Json{{"id", "c"}, {"kind", "story"}, {"siteId", "local"}, {"data", Json::object()}, {"revision", 0}};
    if (key == "critter")
        return Json{{"id", "c"}, {"name", "n"}, {"scientificName", ""}, {"group", "fish"}, {"identification", "unknown"},
                    {"notes", ""}};
    // This record is written as an array, so its seven values are told apart by position alone,
    // and the last may be null.
    if (key == "trip") return Json::array({"t", "n", "", "", "", "", nullptr});
    if (key == "sighting") return Json{{"id", "s"}, {"critterId", "c"}, {"diveId", "d"}, {"notes", ""}, {"removed", false}};
    if (key == "edit") return Json{{"kind", "tags"}, {"tags", Json::array({"reef"})}, {"remove", false}};
    if (key == "writeMode") return "acknowledged";
    // A record key added to the table without a sample is reported here by name. The failure is
    // not fatal, so the walk goes on with null as the value.
    ADD_FAILURE() << "no sample record for `" << key << "`";
    return nullptr;
}

// Gives a value that decodes for the type. Only records look at the key and the command; the other
// types get the same value whatever the argument is called.
Json sample(ArgType type, std::string_view key, std::string_view command = "") {
    switch (type) {
        case ArgType::integer: return 7;
        case ArgType::unsigned_integer: return 7u;
        case ArgType::number: return 1.5;
        case ArgType::text: return "x";
        case ArgType::boolean: return false;
        case ArgType::texts: return Json::array({"a"});
        case ArgType::values: return Json::array();
        case ArgType::json: return Json::object();
        case ArgType::record: return sample_record(key, command);
    }
    return nullptr;
}

// A value of the wrong form, or nullopt when every value fits.
std::optional<Json> wrong(ArgType type) {
    // The caller tests the result before use: nullopt means there is no wrong form to try, since a
    // json argument takes any value.
    switch (type) {
        case ArgType::json: return std::nullopt;
        case ArgType::text:
        case ArgType::texts: return 1;
        // The text "1" looks like a number, so a reader that quietly converted texts to integers
        // or numbers would be caught as well as one that skipped the check.
        default: return "1";
    }
}

// Builds a complete argument object from the row's own declaration, optional keys included, so a
// row added to the table is covered without a change here.
Json valid_args(const commands::Command& command) {
    Json args = Json::object();
    for (const auto& arg : command.args) args[std::string(arg.key)] = sample(arg.type, arg.key, command.name);
    return args;
}

// Gathers facts from every row first and compares them with fixed expectations afterwards, so
// adding, moving or relocking a command has to be repeated here deliberately.
TEST(CommandTable, SplitAndLocksAsDeclared) {
    const auto& rows = commands::table();
    std::set<std::string_view> names, router_locked, local_busy;
    int sync = 0;
    for (const auto& row : rows) {
        names.insert(row.name);
        // The boolean adds 1 for a synchronous row and 0 for any other, which makes the remainder
        // of the table the asynchronous rows.
        sync += row.synchronous();
        if (row.lock == commands::Lock::router) router_locked.insert(row.name);
        if (row.library_busy == "The local library is busy.") local_busy.insert(row.name);
        // Lock and text go together: a row that takes no lock has an empty busy text, and any
        // other row has one of exactly two texts.
        if (row.lock == commands::Lock::none) EXPECT_EQ(row.library_busy, "") << row.name;
        else EXPECT_THAT(row.library_busy, ::testing::AnyOf("The local library is busy.", "The library is busy.")) << row.name;
    }
    // The set drops repeated names, while the two counts below add up to the rows themselves: 33 +
    // 18 = 51. Together they show that no name is declared twice.
    EXPECT_EQ(names.size(), 51u);
    EXPECT_EQ(sync, 33);
    EXPECT_EQ(rows.size() - sync, 18u);
    const std::set<std::string_view> expected_router = {
        "load_library", "save_draft", "save_trip", "save_trip_draft", "save_gear", "delete_gear",
        "save_gear_usage", "add_gear_service", "save_critter", "save_sighting", "preview_import_inventory"};
    EXPECT_EQ(router_locked, expected_router);
    // The local text is not tied to the router's lock alone: the 11 rows above use it, and so do
    // four rows that lock in another way, 15 in total.
    auto expected_local = expected_router;
    expected_local.insert({"commit_import", "batch_edit_dives", "save_dive_tags", "save_dive_buddies"});
    EXPECT_EQ(local_busy, expected_local);
    for (auto name : {"computer_models", "cancel_computer_download"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(commands::find(name)->lock, commands::Lock::none);
        EXPECT_TRUE(commands::find(name)->synchronous());
    }
}

// The order of keys is part of the behaviour, since decoding stops at the first failure and names
// that key. Comparing vectors rather than sets makes a reordering fail here.
TEST(CommandTable, DeclaredKeysInDecodingOrder) {
    struct Case {
        const char* name;
        std::vector<std::string_view> keys;
    };
    const Case cases[] = {
        {"commit_import", {"revision", "records", "inventory", "skipChanges", "computerToken", "computerReviewToken"}},
        {"delete_local_log", {"revision", "id", "token", "deleteStory", "preservedStoryId"}},
        {"delete_local_trip", {"id", "revision", "libraryRevision"}},
        {"read_log_media_range", {"revision", "id", "offset", "length"}},
        {"save_critter", {"revision", "critter", "sighting"}},
        {"account_request", {"request", "libraryScope"}},
        {"desktop_oauth", {"request", "libraryScope"}},
        {"load_library", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> keys;
        for (const auto& arg : commands::find(c.name)->args) keys.push_back(arg.key);
        EXPECT_EQ(keys, c.keys);
    }
    // Index 1 is "libraryScope" in both rows, as the lists above have just checked. The same key
    // may be left out of one command and is required by the other.
    EXPECT_TRUE(commands::find("account_request")->args[1].optional);
    EXPECT_FALSE(commands::find("desktop_oauth")->args[1].optional);
}

// Tries a changed first letter, a changed last letter, a missing letter, a trailing space and an
// empty name. For each, route() returns false and leaves the responder uncalled, so the caller has
// to produce the answer.
TEST_F(RouterTest, NamesMatchExactly) {
    for (const char* name : {"Load_library", "load_librarY", "load_librar", "load_library ", ""}) {
        SCOPED_TRACE(name);
        bool answered = false;
        EXPECT_FALSE(router::route(app_, {name, Json::object(), [&](router::Answer) { answered = true; }}));
        EXPECT_FALSE(answered);
    }
    // The text for an unknown name is built by a separate function that repeats the name exactly
    // as it was asked.
    EXPECT_EQ(router::not_found("Load_library"), "Command Load_library not found");
}

// Walks every command's keys in order: each missing required key is named with the
// missing-key reason, and a wrong form at key i is reported for key i, before any later key.
TEST_F(RouterTest, DecodesEveryCommandInDeclaredOrder) {
    for (const auto& row : commands::table()) {
        SCOPED_TRACE(std::string(row.name));
        // Holds valid values for the keys already passed and nothing for later ones. With
        // delete_local_trip at its second key, only "id" is present, so a bad "revision" must be
        // reported even though "libraryRevision" is missing too.
        Json args = Json::object();
        for (const auto& arg : row.args) {
            std::string key(arg.key);
            if (auto bad = wrong(arg.type)) {
                // The wrong value goes into a copy, so the missing-key check below still sees the
                // arguments without this key.
                Json with_bad = args;
                with_bad[key] = *bad;
                auto answer = call(std::string(row.name), with_bad);
                EXPECT_FALSE(answer.ok);
                // Only the start is compared, because the reason after the colon differs between
                // argument types.
                EXPECT_THAT(error_text(answer), ::testing::StartsWith(fmt::format(
                                                    "invalid args `{}` for command `{}`: ", key, row.name)));
            }
            // An absent optional key is no failure, so there is nothing to expect for it. Its
            // sample is still added before the walk moves on.
            if (!arg.optional) {
                auto answer = call(std::string(row.name), args);
                EXPECT_FALSE(answer.ok);
                EXPECT_EQ(error_text(answer), fmt::format("invalid args `{0}` for command `{1}`: command {1} missing required key {0}",
                                                          key, row.name));
            }
            args[key] = sample(arg.type, arg.key, row.name);
        }
        // Now every key is valid and the command really runs. Its body may succeed or refuse for
        // reasons of its own; the test only demands that decoding is no longer what fails.
        auto answer = call(std::string(row.name), args);
        EXPECT_THAT(error_text(answer), ::testing::Not(::testing::HasSubstr("invalid args")));
    }
}

// Repeats a few checks with the texts written out in full, so they do not depend on the table or
// on the format strings that the walk over all commands uses.
TEST_F(RouterTest, ExactTextsOfTheFoundationChecks) {
    auto missing = call("save_gear", Json{{"revision", 1}});
    EXPECT_EQ(error_text(missing),
              "invalid args `item` for command `save_gear`: command save_gear missing required key item");
    auto text_revision = call("save_gear", Json{{"revision", "1"}, {"item", Json::object()}});
    EXPECT_THAT(error_text(text_revision), ::testing::StartsWith("invalid args `revision` for command `save_gear`: "));
    // "item" is not examined once "revision" has failed.
    auto both = call("save_gear", Json{{"revision", 1.5}});
    EXPECT_THAT(error_text(both), ::testing::StartsWith("invalid args `revision` for command `save_gear`: "));
}

TEST_F(RouterTest, OptionalKeysMayBeMissingOrNullAndExtraKeysAreIgnored) {
    struct Case {
        const char* name;
        Json args;
    };
    // The second and third cases give null for an optional key, the others leave theirs out.
    // Unknown keys are ignored both inside a record and at the top level, where load_library
    // declares no keys and so never looks at the text given as "revision".
    const Case cases[] = {
        {"save_critter", Json{{"revision", 1}, {"critter", sample_record("critter")}}},
        {"save_critter", Json{{"revision", 1}, {"critter", sample_record("critter")}, {"sighting", nullptr}}},
        {"account_request", Json{{"request", Json{{"kind", "status"}, {"unknown", 1}}}, {"libraryScope", nullptr}}},
        {"commit_import", Json{{"revision", 1}, {"records", Json::array()}}},
        {"load_library", Json{{"unexpected", true}, {"revision", "ignored"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(error_text(call(c.name, c.args)), ::testing::Not(::testing::HasSubstr("invalid args")));
    }
    // An integer is accepted where a number is declared: 2 for "seconds" decodes. The reverse does
    // not hold, as 1.5 is refused for an integer argument.
    auto integer_as_fraction = call("change_log_media", Json{{"revision", 1}, {"id", "m"}, {"remove", false}, {"seconds", 2}});
    EXPECT_THAT(error_text(integer_as_fraction), ::testing::Not(::testing::HasSubstr("invalid args")));
    // A negative value has the form of an integer but does not fit an unsigned argument, so it
    // fails in decoding and never reaches the command's body.
    auto negative_offset = call("read_log_media_range", Json{{"revision", 1}, {"id", "m"}, {"offset", -1}, {"length", 1}});
    EXPECT_THAT(error_text(negative_offset), ::testing::StartsWith("invalid args `offset`"));
}

// Argument texts go through the reader: an integer too large for 64 bits arrives as a
// floating-point number and is named out of range, not fractional.
TEST_F(RouterTest, IntegersBeyondSixtyFourBitsAreOutOfRange) {
    struct Case {
        const char* name;
        std::string args;
        const char* failure;  // nullptr: decoded
    };
    constexpr const char* signed_range =
        "invalid args `revision` for command `save_gear`: expected a signed 64-bit integer, found an integer out of range";
    constexpr const char* unsigned_range =
        "invalid args `offset` for command `read_log_media_range`: expected an unsigned 64-bit integer, found an integer out of range";
    constexpr const char* negative =
        "invalid args `offset` for command `read_log_media_range`: expected an unsigned 64-bit integer, found a negative integer";
    // The rows sit on either side of each limit. For signed values, -9223372036854775808 decodes
    // while one less, or 9223372036854775808, is out of range. For unsigned ones,
    // 18446744073709551615 decodes and one more does not. Minus zero counts as zero, and a value
    // below the signed range is still called negative rather than out of range.
    const Case cases[] = {
        {"save_gear", R"({"revision":-9223372036854775809,"item":{}})", signed_range},
        {"save_gear", R"({"revision":9223372036854775808,"item":{}})", signed_range},
        {"save_gear", R"({"revision":18446744073709551616,"item":{}})", signed_range},
        {"save_gear", R"({"revision":-9223372036854775808,"item":)" + sample_record("item").dump() + "}", nullptr},
        {"save_gear", R"({"revision":1.5,"item":{}})",
         "invalid args `revision` for command `save_gear`: expected a signed 64-bit integer, found a fractional number"},
        {"read_log_media_range", R"({"revision":1,"id":"m","offset":18446744073709551616,"length":1})", unsigned_range},
        {"read_log_media_range", R"({"revision":1,"id":"m","offset":18446744073709551615,"length":1})", nullptr},
        {"read_log_media_range", R"({"revision":1,"id":"m","offset":-0,"length":1})", nullptr},
        {"read_log_media_range", R"({"revision":1,"id":"m","offset":-1,"length":1})", negative},
        {"read_log_media_range", R"({"revision":1,"id":"m","offset":-9223372036854775809,"length":1})", negative},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The arguments are parsed from text because the values beyond 64 bits have no integer
        // literal in C++, and what the parser makes of them is the very thing under test.
        auto args = support::parse_json(c.args);
        ASSERT_TRUE(args);
        auto answer = error_text(call(c.name, std::move(*args)));
        if (c.failure) EXPECT_EQ(answer, c.failure);
        else EXPECT_THAT(answer, ::testing::Not(::testing::HasSubstr("invalid args")));
    }
}

TEST_F(RouterTest, APoisonedLibraryAnswersEachCommandsBusyTextForGood) {
    poison_library();
    // The second round shows that answering with the busy text does not clear the poisoned state.
    for (int round = 0; round < 2; ++round) {
        for (const auto& row : commands::table()) {
            if (row.library_busy.empty()) continue;
            SCOPED_TRACE(std::string(row.name));
            // Their dialog comes before the lock, and a host without dialogs cancels it.
            if (row.name == "export_library_backup" || row.name == "preview_library_backup" ||
                row.name == "pick_log_media")
                continue;
            // Nothing is staged, and the staged backup is checked before the library is taken.
            if (row.name == "restore_library_backup" || row.name == "open_backup_logbook") continue;
            // The scan takes the library only for each computer it finds, and here finds no adapter.
            if (row.name == "scan_computers") continue;
            // Cancelling a browser sign-in takes no library.
            if (row.name == "desktop_oauth") continue;
            // The arguments must be complete and valid, since decoding comes before the lock and a
            // bad value would hide the busy text.
            auto args = valid_args(row);
            // A download checks its mode and operation before it takes the library.
            if (row.name == "download_computer") args["mode"] = "all";
            auto answer = call(std::string(row.name), std::move(args));
            EXPECT_FALSE(answer.ok);
            if (row.name == "account_request" || row.name == "desktop_oauth") continue;  // not built: structured
            EXPECT_EQ(error_text(answer), row.library_busy);
        }
    }
    // The same poisoned library gives two different texts, because the text belongs to the row
    // that asks and not to the library.
    EXPECT_EQ(error_text(call("save_gear", Json{{"revision", 1}, {"item", sample_record("item")}})),
              "The local library is busy.");
    EXPECT_EQ(error_text(call("load_working_copies", Json::object())), "The library is busy.");
    // Commands that take no lock still answer.
    EXPECT_TRUE(call("computer_models", Json::object()).ok);
    // Cancelling has to work even while the library cannot be taken, which is why its row declares
    // no lock.
    EXPECT_TRUE(call("cancel_computer_download", Json::object()).ok);
}

// Both failures are possible here: "item" is missing and the library is poisoned. Only the
// argument is reported, which shows that the lock is not tried until decoding has succeeded.
TEST_F(RouterTest, ArgumentFailuresComeBeforeTheLock) {
    poison_library();
    auto answer = call("save_gear", Json{{"revision", 1}});
    EXPECT_THAT(error_text(answer), ::testing::StartsWith("invalid args `item`"));
}

TEST_F(RouterTest, AsynchronousCommandsAnswerFromATaskAndMayOverlap) {
    auto library = app_.state().get<commands::ManagedLibrary>();
    std::promise<router::Answer> first, second;
    auto first_answer = first.get_future(), second_answer = second.get_future();
    {
        // Holding the library keeps both tasks waiting; route() must return anyway.
        auto held = library->lock("busy");
        ASSERT_TRUE(held);
        // Read through the guard already held, so that the requests carry the library's current
        // revision and are not refused as stale.
        auto revision = support::query_int64((*held)->connection(), "SELECT revision FROM library_meta");
        ASSERT_TRUE(revision);
        Json args{{"revision", *revision}, {"id", "m1"}};
        ASSERT_TRUE(router::route(app_, {"preview_log_media", args, [&](router::Answer a) { first.set_value(a); }}));
        // The first request took its own copy of the arguments, so keys added from here on reach
        // only the second one.
        args["offset"] = 0;
        args["length"] = 4;
        ASSERT_TRUE(router::route(app_, {"read_log_media_range", args, [&](router::Answer a) { second.set_value(a); }}));
        // A timeout proves that the task is waiting for the library, not merely slow to be
        // noticed: nothing can complete it until the guard leaves this scope.
        EXPECT_EQ(first_answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
    EXPECT_EQ(error_text(first_answer.get()), "This item is stored in the logbook.");
    // Both requests get past the lock and are answered by their own bodies, so waiting at the same
    // time lost neither.
    EXPECT_EQ(error_text(second_answer.get()), "This item is stored in the logbook.");
}

// Answers as they come, from whichever thread, each with the place its command was asked in.
class Answers {
public:
    struct Answered {
        std::size_t asked;
        std::thread::id thread;
        router::Answer answer;
    };
    // The count must be at least one and match the number of requests exactly, because completion
    // is signalled only when the list reaches that size.
    explicit Answers(std::size_t expected) : expected_(expected) {}
    // Makes the responder for one request and remembers its place. It captures this object's
    // address, so the object must outlive every request it was handed to.
    router::Responder to(std::size_t asked) {
        return [this, asked](router::Answer a) {
            // Answers may arrive from several threads, so both the append and the size check
            // happen under the lock. Exactly one answer can then find the list at the expected
            // size, and the promise is set once.
            std::lock_guard lock(mutex_);
            list_.push_back({asked, std::this_thread::get_id(), std::move(a)});
            if (list_.size() == expected_) all_.set_value();
        };
    }
    bool none() {
        std::lock_guard lock(mutex_);
        return list_.empty();
    }
    // Waits for the last expected answer and then returns the list without locking, since nothing
    // more will be appended. Call it once per object: a promise hands out its future a single
    // time.
    const std::vector<Answered>& all() {
        all_.get_future().wait();
        return list_;
    }

private:
    std::size_t expected_;
    std::mutex mutex_;
    std::vector<Answered> list_;
    std::promise<void> all_;
};

// The synchronous rows that take the library run on one worker, never on the caller's
// thread (the main loop), and answer in the order they were asked; the two that take
// none still answer before route() returns.
TEST_F(RouterTest, LibraryRowsRunOnTheLibrarysWorkerInTheOrderAsked) {
    auto library = app_.state().get<commands::ManagedLibrary>();
    // The mix is deliberate: index 1 is refused for its revision, index 3 lacks "item" and fails
    // in decoding, and index 5 repeats index 0 so that the two results can be compared.
    const std::pair<const char*, Json> asked[] = {
        {"load_library", Json::object()},
        {"save_gear", Json{{"revision", 1}, {"item", sample_record("item")}}},
        {"load_working_copies", Json::object()},
        {"save_gear", Json{{"revision", 1}}},
        {"pending_computer_review", Json::object()},
        {"load_library", Json::object()},
    };
    Answers answered(std::size(asked));
    {
        // Held here, so none of them can have run when route() returns.
        auto held = library->lock("busy");
        for (std::size_t i = 0; i < std::size(asked); ++i)
            ASSERT_TRUE(router::route(app_, {asked[i].first, asked[i].second, answered.to(i)}));
        // Index 3 could be refused without the library, yet it has not answered either: decoding
        // waits its turn on the worker along with the rest.
        EXPECT_TRUE(answered.none());
        bool listed = false;
        ASSERT_TRUE(router::route(app_, {"computer_models", Json::object(), [&](router::Answer a) { listed = a.ok; }}));
        EXPECT_TRUE(listed) << "answered before route() returned, while the library rows wait";
    }
    // Must come after the scope above has released the library, or this wait would never end.
    const auto& answers = answered.all();
    ASSERT_EQ(answers.size(), std::size(asked));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(asked[i].first);
        // Position in the list is the order of arrival, so equality with the recorded place means
        // that no answer overtook another.
        EXPECT_EQ(answers[i].asked, i);
        EXPECT_NE(answers[i].thread, std::this_thread::get_id());
        EXPECT_EQ(answers[i].thread, answers[0].thread) << "one worker";
    }
    // Each answer is the one the row gives, whatever thread gave it.
    EXPECT_TRUE(answers[0].answer.ok);
    // Index 1 asks with revision 1, which is not the library's current one, so its body refuses it
    // and nothing is saved.
    EXPECT_EQ(error_text(answers[1].answer), library::stale_revision);
    EXPECT_THAT(error_text(answers[3].answer), ::testing::StartsWith("invalid args `item` for command `save_gear`"));
    // Both saves in between were refused, so loading again has to give the identical text.
    EXPECT_EQ(answers[5].answer.json, answers[0].answer.json);
}

TEST_F(RouterTest, ArgumentTextIsReadWhereTheCommandRunsAndRefusedInTurn) {
    auto library = app_.state().get<commands::ManagedLibrary>();
    // Guards read_on, which the readers append to from whichever thread the router runs them on.
    std::mutex mutex;
    std::vector<std::thread::id> read_on;
    const std::pair<const char*, std::string> asked[] = {
        {"load_library", "{}"},
        {"save_gear", R"({"revision":)"},                    // no JSON
        {"save_gear", "[1]"},                                // no object
        {"save_gear", R"({"revision":1,"revision":2})"},     // a key twice
        {"save_gear", R"({"revision":1,"item":7})"},         // read, then refused by the row
        {"load_library", "{}"},
    };
    Answers answered(std::size(asked));
    // Wraps a text in a reader that notes its thread and then parses. The text is captured by copy
    // because the parameter is gone once this lambda returns, while the mutex and the list are
    // captured by reference and outlive every request.
    auto reader = [&](std::string text) -> router::ArgsReader {
        return [&, text] {
            {
                std::lock_guard lock(mutex);
                read_on.push_back(std::this_thread::get_id());
            }
            // Refusing repeats turns a key given twice into a parse failure; otherwise the fourth
            // case would not be stopped at this stage.
            return support::parse_json(text, support::Repeats::refuse);
        };
    };
    {
        // Held here: the first row waits for it on the worker, and every other row behind it.
        auto held = library->lock("busy");
        // The argument object passed here is empty, and the reader in the last position supplies
        // the real arguments. The fifth request shows this: it is refused for the value 7 of
        // "item", which only its text contains.
        for (std::size_t i = 0; i < std::size(asked); ++i)
            ASSERT_TRUE(router::route(
                app_, {asked[i].first, Json::object(), answered.to(i), nullptr, reader(asked[i].second)}));
        EXPECT_TRUE(answered.none()) << "even the refusals wait their turn";
    }
    const auto& answers = answered.all();
    ASSERT_EQ(answers.size(), std::size(asked));
    // One entry per request: each text is read exactly once, including those that turn out to be
    // unreadable.
    ASSERT_EQ(read_on.size(), std::size(asked));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(asked[i].second);
        EXPECT_EQ(answers[i].asked, i);
        EXPECT_NE(read_on[i], std::this_thread::get_id());
        EXPECT_EQ(read_on[i], answers[i].thread) << "read on the library's worker";
    }
    EXPECT_TRUE(answers[0].answer.ok);
    // Compared with the parser's own message, so the router is shown to pass it on without adding
    // a prefix or naming the command.
    EXPECT_EQ(error_text(answers[1].answer), support::parse_json(asked[1].second).error().message);
    // Valid JSON that is not an object gets a text of its own, which names the command but no key,
    // as no key has been looked at yet.
    EXPECT_EQ(error_text(answers[2].answer), "invalid args for command `save_gear`: expected an object");
    EXPECT_EQ(error_text(answers[3].answer),
              support::parse_json(asked[3].second, support::Repeats::refuse).error().message);
    EXPECT_THAT(error_text(answers[4].answer), ::testing::StartsWith("invalid args `item` for command `save_gear`"));
    EXPECT_EQ(answers[5].answer.json, answers[0].answer.json);

    // A row of the main thread reads its text there, before route() returns; a task on its pool thread.
    read_on.clear();
    router::Answer listed;
    ASSERT_TRUE(router::route(app_, {"computer_models", Json::object(), [&](router::Answer a) { listed = std::move(a); },
                                     nullptr, reader("[1]")}));
    EXPECT_EQ(error_text(listed), "invalid args for command `computer_models`: expected an object");
    std::promise<router::Answer> pooled;
    // The text breaks off in the middle, so the command fails on reading and its body never
    // starts. The promise is needed because the answer comes from another thread.
    ASSERT_TRUE(router::route(app_, {"export_social_photos", Json::object(),
                                     [&](router::Answer a) { pooled.set_value(std::move(a)); }, nullptr,
                                     reader(R"({"photos":)")}));
    EXPECT_EQ(error_text(pooled.get_future().get()), support::parse_json(R"({"photos":)").error().message);
    ASSERT_EQ(read_on.size(), 2u);
    // The two requests ran one after the other, so index 0 belongs to the main-thread row and
    // index 1 to the pooled task.
    EXPECT_EQ(read_on[0], std::this_thread::get_id());
    EXPECT_NE(read_on[1], std::this_thread::get_id());
}

TEST_F(RouterTest, ComputerBodiesCarriedByTheRouter) {
    auto models = call("computer_models", Json::object());
    ASSERT_TRUE(models.ok);
    auto list = support::parse_json(models.json);
    // Fatal on purpose: the lines below index the first and the twelfth entry.
    ASSERT_EQ(list->size(), 12u);
    EXPECT_EQ((*list)[0]["model"], "NERD 2");
    EXPECT_EQ((*list)[11]["model"], "Tern TX");

    // The test looks at the same flag the command sets, so it sees the effect of cancelling and
    // not just the answer. The check before the call makes sure that the flag was not already
    // raised.
    auto computers = app_.state().get<computers::Computers>();
    EXPECT_FALSE(computers->cancel->load());
    auto cancelled = call("cancel_computer_download", Json::object());
    EXPECT_TRUE(cancelled.ok);
    // A command that succeeds without a value still answers with valid JSON, namely null.
    EXPECT_EQ(cancelled.json, "null");
    EXPECT_TRUE(computers->cancel->load());
}

TEST_F(RouterTest, AccountCommandsFailWithTheStructuredError) {
    auto answer = call("account_request", Json{{"request", Json{{"kind", "signOut"}}}});
    ASSERT_FALSE(answer.ok);
    auto error = support::parse_json(answer.json);
    ASSERT_TRUE(error && error->is_object());
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so the check also fixes the order in which the
    // error's fields are written, besides their names.
    for (const auto& [key, value] : error->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "status", "details"}));
}

// State is looked up in the order a row declares it (the computers before the library),
// so the first missing value is the one named.
TEST(RouterState, MissingStateIsNamedByField) {
    // Has to come before the apps below, so that the data directory is redirected before any of
    // them exists.
    TempDataHome home;
    // Does what the fixture's call() and error_text() do together, but takes the app as a
    // parameter because this test compares two of them.
    auto ask = [](app::App& app, const char* name) {
        std::promise<router::Answer> done;
        auto answer = done.get_future();
        router::route(app, {name, Json::object(), [&](router::Answer a) { done.set_value(a); }});
        auto json = answer.get().json;
        auto value = support::parse_json(json);
        return value && value->is_string() ? value->get<std::string>() : json;
    };
    auto missing = [](const char* field, const char* command) {
        return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                           field, command);
    };
    struct Case {
        const char* name;
        const char* field_when_bare;            // nothing registered
        const char* field_with_computers;       // only the start-up state; nullptr: none missing
    };
    // The field named is the row's own label for its state. With nothing registered,
    // scan_computers stops at "state"; once the computers exist it gets past that and stops at
    // "library". The two commands that need only the computers then have nothing missing.
    const Case cases[] = {
        {"load_library", "library", "library"},
        {"cancel_computer_download", "state", nullptr},
        {"scan_computers", "state", "library"},
        {"download_computer", "state", "library"},
        {"read_computer_clock", "state", nullptr},
    };
    app::App bare;
    // Only the start-up registration is done and setup is not run, so the computers are present
    // and the library is not.
    app::App started;
    app::register_startup_state(started);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(bare, c.name), missing(c.field_when_bare, c.name));
        if (c.field_with_computers) EXPECT_EQ(ask(started, c.name), missing(c.field_with_computers, c.name));
        else EXPECT_THAT(ask(started, c.name), ::testing::Not(::testing::HasSubstr("state not managed")));
    }
}

}  // namespace
