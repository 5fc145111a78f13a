// The dive-computer state: one operation at a time, the advertised-name rule, the
// `Computer` record as stored and read back, the progress rule, and the stable ids a
// scan gives computers in the library.
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

#include "computers/computer.hpp"
#include "computers/computers.hpp"
#include "computers/models.hpp"
#include "computers/progress.hpp"
#include "computers/storage.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using computers::models::Model;
using fixtures::exec;
using fixtures::query_text;

TEST(ComputerOperation, OnlyOneOfManyAtOnceEntersAndTheLoserLeavesTheCancelRequestAlone) {
    computers::Computers state;
    constexpr int contenders = 8;
    // Holds the threads until all eight have arrived, so that they call enter as close together as
    // possible.
    std::latch start(contenders);
    std::latch entered(1);
    std::atomic<int> winners = 0, refused = 0;
    {
        // Declared before the threads so that it outlives them: leaving the block joins the
        // jthreads first and destroys this latch afterwards.
        std::latch decided(contenders);
        std::vector<std::jthread> threads;
        for (int i = 0; i < contenders; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                auto guard = computers::enter(state);
                if (guard) {
                    ++winners;
                    // The user cancels the winner; every loser must leave that request set.
                    computers::request_cancel(state);
                    entered.count_down();
                    // The winner keeps its guard until all eight have decided. If it left earlier,
                    // a slow thread could find the operation free and become a second winner.
                    decided.arrive_and_wait();
                } else {
                    EXPECT_EQ(guard.error().message, "A computer operation is already running.");
                    ++refused;
                    // Waits for the winner's cancel request, so no loser drops its refused result
                    // until that request is in place.
                    entered.wait();
                    decided.arrive_and_wait();
                }
            });
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(refused, contenders - 1);
    // Checked after the join, so neither the refusals nor the winner's own release may clear the
    // request.
    EXPECT_TRUE(state.cancel->load());
    EXPECT_FALSE(state.running->load());
}

TEST(ComputerOperation, EveryWayOutReleasesTheOperationAndTheNextDropsAnEarlierCancel) {
    computers::Computers state;
    { auto guard = computers::enter(state); ASSERT_TRUE(guard); }
    EXPECT_FALSE(state.running->load());

    // Returns an error while the guard is held, so the release has to come from the guard's
    // destructor on an early return.
    auto fails = [&]() -> support::Result<int> {
        auto guard = computers::enter(state);
        if (!guard) return std::unexpected(guard.error());
        return support::fail("Choose new dives or all dives.");
    };
    EXPECT_FALSE(fails());
    EXPECT_FALSE(state.running->load());

    // The same for an exception: unwinding destroys the guard before the handler runs.
    try {
        auto guard = computers::enter(state);
        throw std::runtime_error("reader fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(state.running->load());

    // A cancel with nothing running stays set until the next operation begins, then goes.
    computers::request_cancel(state);
    EXPECT_TRUE(state.cancel->load());
    auto next = computers::enter(state);
    ASSERT_TRUE(next);
    // Entering clears the flag; otherwise a cancel pressed while nothing ran would stop this
    // operation at its start.
    EXPECT_FALSE(state.cancel->load());
}

TEST(ComputerModels, AdvertisedNamesMatchTheirModel) {
    struct Case {
        const char* name;
        // The row's position in the model table, which is also the value of the Model enum;
        // nullopt means the name must not be recognised.
        std::optional<int> model;
    };
    // Case and separators do not matter, and the maker's name may lead once but not twice. A name
    // may end in a separate word of four hex digits: "0123" passes, "12" is too short and "01G3"
    // has a letter outside the range. "Petrel 3 ABCD" is row 9, while "Petrel C0DE" falls back to
    // row 8. With a bracketed part, that part decides: "Petrel [Perdix 2 BEEF]" is row 4, and
    // "Teric [Teric 12]" is refused although the outer name alone would match.
    const Case cases[] = {
        {"NERD2", 0}, {"Nerd-2", 0}, {"nerd_2", 0}, {"NERD 2", 0}, {"NERD2ABCD", std::nullopt},
        {"Teric 12", std::nullopt}, {"Teric 0123", 1}, {"Teric 01G3", std::nullopt},
        {"Shearwater Teric 1A2B", 1}, {"Shearwater", std::nullopt}, {"", std::nullopt}, {"-- !!", std::nullopt},
        {"Shearwater Shearwater Teric", std::nullopt}, {"Perdix AI", 3}, {"Perdix", 2}, {"Petrel", 8},
        {"Petrel 2", 8}, {"Petrel 3", 9}, {"Petrel 3 ABCD", 9}, {"Petrel C0DE", 8}, {"Tern", 10}, {"Tern TX", 11},
        {"Tern TX 0042", 11}, {"TERIC", 1}, {"Teric\u00e9", 1},  // a non-ASCII letter separates words
        // The platform's own name with the advertised one in brackets.
        {"Teric [Teric 1A2B]", 1}, {"Petrel [Perdix 2 BEEF]", 4}, {"Phone [Galaxy]", std::nullopt},
        {"Teric [Teric 12]", std::nullopt}, {"[Teric]", 1}, {"Tern]", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = computers::models::advertised(c.name);
        // Both sides must agree on whether there is a model before the values are compared, as
        // reading an empty optional is undefined.
        ASSERT_EQ(model.has_value(), c.model.has_value());
        if (model) {
            EXPECT_EQ(static_cast<int>(*model), *c.model);
        }
    }
    // Every display name is recognised as its own row (a saved review's model is checked so).
    for (const auto& row : computers::models::table()) EXPECT_EQ(computers::models::advertised(row.display_name), row.model);
}

TEST(ComputerRecord, WrittenInItsKeyOrderAndReadBackStrictly) {
    // The call gives just an id, a model and the checkpoint flag; the maker, display name and
    // capabilities in the text below follow from the model.
    auto teric = computers::scanned("c1", Model{1}, true);
    const char* text =
        R"({"id":"c1","maker":"Shearwater","model":"Teric","capabilities":{"experimental":false,"readClock":true,"setClock":true},"hasCheckpoint":true})";
    EXPECT_EQ(support::dump(computers::to_json(teric)), text);

    struct Case {
        const char* what;
        std::string json;
        const char* error;  // nullptr: reads back as the Teric above
    };
    // A record reads from an object or from an array of its values in order, and the nested
    // capabilities accept both forms too. Unknown keys are skipped, but a missing or repeated key,
    // a wrong length or a wrong type is an error. An error inside a field is prefixed with that
    // field and its struct, so a bad capabilities object names both levels.
    const Case cases[] = {
        {"its own form", text, nullptr},
        {"unknown keys ignored",
         R"({"id":"c1","maker":"Shearwater","model":"Teric","colour":"red","capabilities":{"experimental":false,"readClock":true,"setClock":true,"x":1},"hasCheckpoint":true})",
         nullptr},
        {"five values in order", R"(["c1","Shearwater","Teric",[false,true,true],true])", nullptr},
        {"no hasCheckpoint", R"({"id":"c1","maker":"Shearwater","model":"Teric","capabilities":[false,true,true]})",
         "missing field `hasCheckpoint` in struct Computer"},
        {"a key twice",
         R"({"id":"c1","id":"c2","maker":"Shearwater","model":"Teric","capabilities":[false,true,true],"hasCheckpoint":true})",
         "The text repeats the key `id`."},
        {"four values", R"(["c1","Shearwater","Teric",[false,true,true]])",
         "invalid length 4, expected struct Computer with 5 elements"},
        {"a string", R"("c1")", "invalid type: a string, expected struct Computer"},
        {"capabilities of another shape", R"(["c1","Shearwater","Teric",{"experimental":false},true])",
         "`capabilities` in struct Computer: missing field `readClock` in struct Capabilities"},
        {"capabilities as text", R"(["c1","Shearwater","Teric","none",true])",
         "`capabilities` in struct Computer: invalid type: a string, expected struct Capabilities"},
        {"a number for the id", R"([1,"Shearwater","Teric",[false,true,true],true])",
         "`id` in struct Computer: invalid type: an integer, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = computers::parse_computer(c.json);
        if (!c.error) {
            // Prints the parser's message when a form that should be accepted is refused.
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(*read, teric);
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.error);
    }
}

TEST(ComputerProgress, AtMostOneReportPer100MsButTheFinalOneAlways) {
    using Clock = computers::ProgressThrottle::Clock;
    // The reports carry offsets from this one instant, so the throttle sees exact times and the
    // test never sleeps.
    auto start = Clock::now();
    computers::ProgressThrottle throttle(start);
    struct Report {
        std::chrono::milliseconds at;
        std::uint32_t current, maximum;
        bool sent;
    };
    // A refused report does not restart the 100 ms: had the one at 99 ms done so, the one at 100
    // would be held back. A report sent for reaching the maximum does restart it: 200 ms is
    // refused because it counts from 160, not from 100, and 260 is exactly 100 later.
    const Report reports[] = {
        {0ms, 0, 100, true},      // the first report of a session
        {10ms, 5, 100, false},    // a burst inside 100 ms
        {60ms, 20, 100, false},
        {99ms, 30, 100, false},
        {100ms, 40, 100, true},   // 100 ms after the last one sent
        {150ms, 100, 100, true},  // reaching the maximum is never held back
        {160ms, 100, 100, true},
        {200ms, 80, 100, false},  // 40 ms after the last one sent
        {260ms, 90, 100, true},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(r.at.count());
        EXPECT_EQ(throttle.admit(r.current, r.maximum, start + r.at), r.sent);
    }
    EXPECT_EQ(support::dump(computers::progress_payload("op-1", 40, 100)),
              R"({"completed":40,"operation":"op-1","total":100})");
}

// Gives each test a new library file in its own temporary folder, with direct access to the
// database so that a test can check and alter the stored rows.
class RememberComputer : public ::testing::Test {
protected:
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    RememberComputer() {
        auto opened = library::Library::open(dir_.file("a.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        library_ = std::make_unique<library::Library>(std::move(*opened));
    }
    support::Database& db() { return library_->connection(); }
    // A failure is recorded and an empty record returned, so the test goes on and its later
    // comparisons fail too instead of reading a missing value.
    computers::storage::Remembered remember(const std::string& peripheral) {
        auto remembered = computers::storage::remember_computer(db(), peripheral);
        EXPECT_TRUE(remembered) << remembered.error().message;
        return remembered.value_or(computers::storage::Remembered{});
    }

    // Declared before the library, so it is destroyed after it: the database inside the folder
    // closes first.
    fixtures::TempDir dir_;
    std::unique_ptr<library::Library> library_;
};

TEST_F(RememberComputer, TheFirstIdStaysPerScopeKeyedByTheIdentifiersDigest) {
    const std::string peripheral = "11111111-2222-4333-8444-555555555555";
    // Taken before the first call, to show later that remembering a computer does not count as a
    // change to the library.
    auto revision = query_text(db(), "SELECT revision FROM library_meta");
    auto first = remember(peripheral);
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_FALSE(first.has_checkpoint);
    // Only the digest of the identifier is kept: the standard SHA-256 of its text.
    EXPECT_EQ(query_text(db(), "SELECT scope||'|'||lookup||'|'||id FROM computer_downloads"),
              "local|cf4c4732fd3b8f8a55b60871950a2f22c893ea7afd75d2146826534e3f67cc49|" + first.id);
    // The same identifier in the same scope finds its row again instead of drawing a new id.
    EXPECT_EQ(remember(peripheral).id, first.id);

    // A stored checkpoint shows; the revision never moves.
    exec(db(), "UPDATE computer_downloads SET fingerprint=X'0102'");
    // The fingerprint column is what makes has_checkpoint true; the id must survive its being set.
    auto again = remember(peripheral);
    EXPECT_EQ(again.id, first.id);
    EXPECT_TRUE(again.has_checkpoint);
    EXPECT_EQ(query_text(db(), "SELECT revision FROM library_meta"), revision);

    // Another scope (a library bound to a site) gives the same computer a new id and no checkpoint.
    exec(db(), R"(INSERT INTO sync_binding VALUES(1,'{"siteName":"Reef","siteId":"s","email":"","userId":"u"}'))");
    auto bound = remember(peripheral);
    EXPECT_NE(bound.id, first.id);
    EXPECT_FALSE(bound.has_checkpoint);
    // The bound scope is the user id and the site id joined by a colon, here "u:s". The local row
    // stays beside it, so binding a library adds a row rather than moving the old one.
    EXPECT_EQ(query_text(db(), "SELECT scope FROM computer_downloads ORDER BY scope"), "local\nu:s");
    EXPECT_EQ(remember("99999999-2222-4333-8444-555555555555").id.size(), 36u);
    // Five calls leave three rows: the first computer under local, the same one under u:s, and the
    // second computer under u:s. The two repeats added nothing.
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM computer_downloads"), "3");
}

}  // namespace
