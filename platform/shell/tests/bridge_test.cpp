// The bridge's dispatch without a window: admission before anything runs, the shell's
// own commands and their subscriptions, and commands answered through the router.
#include "bridge.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <tuple>

#include "answer_pieces.hpp"
#include "app.hpp"
#include "page_memory.hpp"
#include "snapshot_changes.hpp"
#include "support/large_text.hpp"
#include "support/sqlite.hpp"

namespace {

// Runs the bridge against a real app whose data lives in a temporary folder, with messages passed
// in as text in place of a window. A message goes through receive(), and reply() blocks until the
// callback has run. send() and load_from() build on it: they ask for one piece after another until
// `next` is 0 and join the text. write() changes the library file through a connection of its own,
// so the tests can compare a snapshot sent as changes with one sent whole. The tests without the
// fixture drive the answer pieces, the page memory and the event script directly.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs running at the same time apart. Tests within one
        // process share the path, so each relies on TearDown having emptied it.
        home_ = std::filesystem::temp_directory_path() / ("bridge-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        // XDG_DATA_HOME is set before setup() runs, so the library is made under home_, where
        // write() opens it. app_ and bridge_ are members and so already constructed by now.
        app::register_startup_state(app_);
        ASSERT_TRUE(app::setup(app_));
    }
    // Runs before the members are destroyed, so app_ still exists when its folder is removed.
    void TearDown() override { std::filesystem::remove_all(home_); }

    // Sends one message from the page, as JSON text with the arguments apart (when
    // given), and waits for its reply (which may come from a pool).
    shell::Piece reply(std::string message, std::optional<std::string> args = std::nullopt,
                       std::string_view origin = "quorvel://app", shell::Bridge* page = nullptr) {
        // Shared for two reasons: it makes the lambda copyable, which a captured promise would not
        // be, and it keeps the promise alive while a pool thread is still inside set_value() after
        // get() has returned here. A second answer to the same message would throw from
        // set_value().
        auto answer = std::make_shared<std::promise<shell::Piece>>();
        auto done = answer->get_future();
        (page ? *page : bridge_)
            .receive(origin, std::move(message), std::move(args),
                     [answer](shell::Piece piece) { answer->set_value(std::move(piece)); });
        // Waits without a time limit, so refusals too must arrive through the callback.
        return done.get();
    }
    // What a page naming `base` is sent for load_library: the whole text of all pieces,
    // with the first piece's token and mark.
    struct Sent {
        std::string text;
        std::string token;
        bool change = false;
    };
    // An empty `base` asks for a first load; a token from an earlier load asks for what changed
    // since then. `page` chooses another bridge than the fixture's.
    Sent load_from(const std::string& base, shell::Bridge* page = nullptr) {
        support::Json envelope{{"key", admission_.key()}, {"name", "load_library"}, {"base", base}};
        auto piece = reply(support::dump(envelope), "{}", "quorvel://app", page);
        EXPECT_TRUE(piece.ok) << piece.text;
        // Token and mark are copied now because the loop overwrites `piece` with the later ones.
        Sent sent{std::string(piece.text), piece.token, piece.change};
        // A request for a further piece repeats the key and the name but carries no base and no
        // arguments: the number in `next` is enough to find the rest of the answer.
        while (piece.ok && piece.next) {
            piece = reply(support::dump(support::Json{{"key", admission_.key()}, {"name", "load_library"},
                                                      {"piece", piece.next}}),
                          std::nullopt, "quorvel://app", page);
            sent.text += piece.text;
        }
        return sent;
    }
    // The library's file, written behind the app's back as another window would.
    void write(const std::string& sql) {
        auto db = support::Database::open((home_ / app::identifier / "library.sqlite3").string());
        // A failed ASSERT returns from this helper only; the calling test goes on after recording
        // the failure.
        ASSERT_TRUE(db);
        auto done = db->exec(sql.c_str());
        ASSERT_TRUE(done) << done.error().message;
    }
    // The snapshot as a caller without a base gets it.
    support::Json full() { return *support::parse_json(send(call("load_library")).json); }
    // The page's whole answer, asking for each piece in turn.
    router::Answer send(const support::Json& message, std::string_view origin = "quorvel://app") {
        // Works on a copy, because the arguments are cut out of the envelope and sent as a text of
        // their own, the way receive() takes them. A message that is no object is sent unchanged,
        // so that the bridge has to refuse it.
        support::Json envelope = message;
        std::optional<std::string> args;
        if (envelope.is_object() && envelope.contains("args")) {
            args = support::dump(envelope["args"]);
            envelope.erase("args");
        }
        auto piece = reply(support::dump(envelope), std::move(args), origin);
        std::string text(piece.text);
        // If a later piece fails, the text joined so far is dropped and the answer is that failure
        // alone, never half a value.
        while (piece.ok && piece.next) {
            piece = reply(support::dump(support::Json{{"key", admission_.key()}, {"name", text_of(envelope, "name")},
                                                      {"piece", piece.next}}));
            text += piece.ok ? std::string(piece.text) : "";
        }
        return {piece.ok, piece.ok ? text : std::string(piece.text)};
    }
    static std::string text_of(const support::Json& object, const char* key) {
        return object.is_object() && object.contains(key) ? object[key].get<std::string>() : "";
    }
    support::Json call(std::string_view name, support::Json args = support::Json::object()) {
        return {{"key", admission_.key()}, {"name", name}, {"args", std::move(args)}};
    }

    std::filesystem::path home_;
    // Members are constructed in the order declared: app_ and admission_ have to stay above
    // bridge_, which is built from them.
    app::App app_;
    shell::core::Admission admission_;
    // Counts the runs of the callback behind plugin:window|destroy, which shows whether a refused
    // command ran after all.
    int destroyed_ = 0;
    // Small pieces, so that an ordinary answer already comes in several.
    shell::Bridge bridge_{app_, admission_, shell::Identity{"Quorvel", "0.1.0", "main"}, [this] { ++destroyed_; }, 64};
};

TEST_F(BridgeTest, RefusesBeforeRunningAnything) {
    struct Case {
        const char* what;
        support::Json message;
        std::string origin;
        std::string expected;
    };
    // The first three rows name the destroy command because running it leaves a trace in
    // destroyed_. The origin row carries the right key and a listed command, so only its origin
    // can be what refuses it.
    const Case cases[] = {
        {"wrong key", {{"key", "guess"}, {"name", "plugin:window|destroy"}, {"args", support::Json::object()}},
         "quorvel://app", R"("Command plugin:window|destroy refused: the request key is missing or wrong")"},
        {"no key", {{"name", "plugin:window|destroy"}}, "quorvel://app",
         R"("Command plugin:window|destroy refused: the request key is missing or wrong")"},
        {"other origin", call("plugin:window|destroy"), "https://quorvel.example",
         R"("Command plugin:window|destroy not allowed from this page")"},
        {"not on the list", call("plugin:window|set_size"), "quorvel://app",
         R"("Command plugin:window|set_size not allowed by ACL")"},
        {"near-miss name", call("Load_library"), "quorvel://app", R"("Command Load_library not allowed by ACL")"},
        {"not an object", support::Json::array(), "quorvel://app",
         R"("The page sent a message that could not be read.")"},
    };
    for (const auto& c : cases) {
        auto answer = send(c.message, c.origin);
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_EQ(answer.json, c.expected) << c.what;
    }
    EXPECT_EQ(destroyed_, 0);
}

TEST_F(BridgeTest, AnswersTheShellsOwnCommands) {
    EXPECT_EQ(send(call("plugin:app|name")).json, R"("Quorvel")");
    EXPECT_EQ(send(call("plugin:app|version")).json, R"("0.1.0")");

    auto destroyed = send(call("plugin:window|destroy"));
    EXPECT_TRUE(destroyed.ok);
    EXPECT_EQ(destroyed.json, "null");
    // Read as soon as the reply is in, so the callback has to run before the answer is given, not
    // at some later turn of a loop.
    EXPECT_EQ(destroyed_, 1);

    // {1, 2} becomes a JSON list here: an initializer list turns into an object only when each of
    // its elements is a pair that starts with a string.
    auto arguments = send({{"key", admission_.key()}, {"name", "computer_models"}, {"args", {1, 2}}});
    EXPECT_FALSE(arguments.ok);
    EXPECT_EQ(arguments.json, R"("invalid args for command `computer_models`: expected an object")");
}

TEST_F(BridgeTest, KeepsSubscriptionsUntilEndedOrANewPage) {
    auto progress = send(call("plugin:event|listen", {{"event", "computer-progress"}}));
    auto close = send(call("plugin:window|close_requested"));
    ASSERT_TRUE(progress.ok && close.ok);
    EXPECT_NE(progress.json, close.json);
    EXPECT_TRUE(bridge_.has_listeners("computer-progress"));
    EXPECT_TRUE(bridge_.has_listeners(shell::close_requested_event));

    // The answer to listen is a bare number, which unlisten takes back as `id`. The two
    // subscriptions have different numbers, so ending one leaves the other in place.
    EXPECT_TRUE(send(call("plugin:event|unlisten", {{"id", support::parse_json(progress.json)->get<int>()}})).ok);
    EXPECT_FALSE(bridge_.has_listeners("computer-progress"));
    EXPECT_TRUE(bridge_.has_listeners(shell::close_requested_event));

    // Wrong types are refused, not converted: 7 is no event name, and the text "1" is no
    // subscription number.
    EXPECT_FALSE(send(call("plugin:event|listen", {{"event", 7}})).ok);
    EXPECT_FALSE(send(call("plugin:event|unlisten", {{"id", "1"}})).ok);

    bridge_.forget_page();
    EXPECT_FALSE(bridge_.has_listeners(shell::close_requested_event));
}

TEST_F(BridgeTest, HandsTheFiftyOneCommandsToTheRouter) {
    auto models = send(call("computer_models"));  // synchronous
    ASSERT_TRUE(models.ok);
    EXPECT_TRUE(support::parse_json(models.json)->is_array());

    // The empty photo list breaks the command's own 1–10 rule, so the error text comes from the
    // command itself and shows that the call got past the bridge.
    auto pooled = send(call("export_social_photos", {{"photos", support::Json::array()}, {"caption", ""}}));  // from a pool thread
    EXPECT_FALSE(pooled.ok);
    EXPECT_EQ(pooled.json, R"("Choose 1–10 photos and a caption up to 5000 characters.")");
}

TEST_F(BridgeTest, ReadsThePagesOddText) {
    // A lone surrogate under a key no command reads, and in a subscription's event name.
    auto models = send(call("computer_models", {{"note", "x"}}));
    // The same command with an ordinary unknown key passes first, so a failure below can only come
    // from the odd text.
    ASSERT_TRUE(models.ok);
    auto cut = reply(support::dump(support::Json{{"key", admission_.key()}, {"name", "computer_models"}}),
                     R"({"note":"cut \ud83d","\udc00":1})");
    EXPECT_TRUE(cut.ok) << cut.text;
    // The same for a row whose arguments are read on the library's worker.
    auto loaded = reply(support::dump(support::Json{{"key", admission_.key()}, {"name", "load_library"}}),
                        R"({"note":"cut \ud83d"})");
    EXPECT_TRUE(loaded.ok) << loaded.text;
    auto listened = reply(support::dump(support::Json{{"key", admission_.key()}, {"name", "plugin:event|listen"}}),
                          R"({"event":"cut \ud83d"})");
    ASSERT_TRUE(listened.ok) << listened.text;
    // The lone half was replaced by U+FFFD instead of being dropped or refused, so the
    // subscription is found under the replaced name.
    EXPECT_TRUE(bridge_.has_listeners("cut \uFFFD"));

    struct Case {
        const char* what;
        std::string message;
        std::optional<std::string> args;
        std::string expected;
    };
    const std::string key = admission_.key();
    // The messages are complete texts here, since several could not be made by dumping a value: a
    // cut escape, unfinished JSON, a repeated key. The wrong-key piece gets the key refusal and
    // not the "no longer available" text, so the key is checked before the piece is looked up.
    const Case cases[] = {
        {"a name cut inside an emoji", R"({"key":")" + key + R"(","name":"computer_models\ud83d"})", "{}",
         "\"Command computer_models\uFFFD not allowed by ACL\""},
        {"arguments that are no JSON", R"({"key":")" + key + R"(","name":"computer_models"})", "{\"a\":",
         R"("The text is not valid JSON.")"},
        {"arguments that are a list", R"({"key":")" + key + R"(","name":"computer_models"})", "[1]",
         R"("invalid args for command `computer_models`: expected an object")"},
        {"a library row's arguments that repeat a key", R"({"key":")" + key + R"(","name":"save_gear"})",
         R"({"revision":1,"revision":2})", R"("The text repeats the key `revision`.")"},
        {"a library row's arguments that are a list", R"({"key":")" + key + R"(","name":"save_gear"})", "[1]",
         R"("invalid args for command `save_gear`: expected an object")"},
        {"a message that is no JSON", "", std::nullopt, R"("The page sent a message that could not be read.")"},
        {"a piece with the wrong key", R"({"key":"guess","name":"computer_models","piece":1})", std::nullopt,
         R"("Command computer_models refused: the request key is missing or wrong")"},
        {"a piece of no answer", R"({"key":")" + key + R"(","name":"computer_models","piece":99})", std::nullopt,
         R"("The rest of this answer is no longer available. Try again.")"},
    };
    for (const auto& c : cases) {
        auto answer = reply(c.message, c.args);
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_EQ(answer.text, c.expected) << c.what;
    }
}

TEST_F(BridgeTest, APageIsSentTheWholeSnapshotFirstThenWhatChangedSinceItsBase) {
    // As text "10" sorts before "9", so the order of insertion and the order of the ids differ.
    // The comparisons of dumped text below would notice records put back in another order.
    write(R"(INSERT INTO dives VALUES('9','k9','{"id":"9"}'),('10','k10','{"id":"10"}');)");
    auto first = load_from("");
    EXPECT_FALSE(first.change);
    EXPECT_FALSE(first.token.empty());
    EXPECT_EQ(first.text, send(call("load_library")).json) << "the whole snapshot, as a caller without a base gets it";

    write(R"(INSERT INTO dives VALUES('A','kA','{"id":"A"}'); UPDATE dives SET record='{"id":"9","n":1}' WHERE id='9';)");
    auto second = load_from(first.token);
    ASSERT_TRUE(second.change);
    EXPECT_NE(second.token, first.token);
    // Two records: "A" is new and "9" was rewritten, while "10" did not change and is not sent
    // again.
    EXPECT_EQ(fixtures::records_sent(second.text), 2u);
    EXPECT_EQ(support::dump(fixtures::apply_change(*support::parse_json(first.text), second.text)), support::dump(full()));

    // Not the last one sent, or never sent: the whole snapshot again.
    for (const std::string& stale : {first.token, std::string("7.1"), std::string("")}) {
        auto again = load_from(stale);
        EXPECT_FALSE(again.change) << stale;
        EXPECT_EQ(again.text, send(call("load_library")).json) << stale;
    }
    // A caller without a base leaves the page's memory alone.
    auto base = load_from("").token;
    static_cast<void>(send(call("load_library")));
    // Nothing was written since `base`, yet the mark is set: it tells which form the answer has,
    // not that something differs.
    EXPECT_TRUE(load_from(base).change);
}

TEST_F(BridgeTest, AReloadOrASecondWindowHoldsNoneOfTheFirstPagesSnapshots) {
    write(R"(INSERT INTO dives VALUES('a','ka','{"id":"a"}'),('b','kb','{"id":"b"}');)");
    // Shares the app and the admission with bridge_, so the same key is accepted and only the
    // memory of what was sent is separate.
    shell::Bridge other(app_, admission_, shell::Identity{"Quorvel", "0.1.0", "main"}, [] {}, 64);
    auto mine = load_from("");
    auto theirs = load_from("", &other);
    write(R"(UPDATE dives SET record='{"id":"b","v":2}' WHERE id='b';)");

    auto own = load_from(theirs.token, &other);
    ASSERT_TRUE(own.change);
    EXPECT_EQ(fixtures::records_sent(own.text), 1u);
    EXPECT_EQ(support::dump(fixtures::apply_change(*support::parse_json(theirs.text), own.text)), support::dump(full()));
    auto foreign = load_from(mine.token, &other);
    EXPECT_FALSE(foreign.change) << "a token of another page is not this page's base";

    // The three loads through the other bridge came in between and did not move this page's base.
    auto changed = load_from(mine.token);
    ASSERT_TRUE(changed.change) << "the first page's base is its own";
    EXPECT_EQ(fixtures::records_sent(changed.text), 1u);
    EXPECT_EQ(support::dump(fixtures::apply_change(*support::parse_json(mine.text), changed.text)), support::dump(full()));

    bridge_.forget_page();  // a reload: the old page's last token names nothing now
    auto reloaded = load_from(changed.token);
    EXPECT_FALSE(reloaded.change);
    // The new token differs from the old one, so a token kept from before the reload cannot match
    // by chance.
    EXPECT_NE(reloaded.token, changed.token);
    EXPECT_EQ(reloaded.text, send(call("load_library")).json);
}

TEST(AnswerPieces, SplitsLargeAnswersBetweenCharacters) {
    // 27 bytes in UTF-8, with characters of one, two, three and four bytes. At size 5 the first
    // piece cannot reach past [", and é: those take 4 bytes, and the 3 of € would make 7.
    const std::string json = "[\"\u00e9\u20ac\U0001F600 dive \u00e9\u00e9\u00e9\u00e9\"]";
    for (std::size_t size : {1, 2, 5}) {
        shell::AnswerPieces pieces(size);
        auto piece = pieces.start({true, json});
        std::uint64_t id = piece.next;
        ASSERT_NE(id, 0u);
        std::string joined;
        // Each piece holds at least one byte, so 27 rounds are enough; the limit of 100 only stops
        // a loop that would never end.
        for (int guard = 0; guard < 100; ++guard) {
            ASSERT_TRUE(piece.ok);
            ASSERT_FALSE(piece.text.empty());
            // A character longer than the piece size is sent alone and whole: at size 1, € makes a
            // piece of 3 bytes and the emoji one of 4.
            EXPECT_LE(piece.text.size(), std::max<std::size_t>(size, 4));  // an emoji goes whole
            // In UTF-8 the bytes after a character's first have the top bits 10, so masking with
            // 0xC0 gives 0x80 for them alone.
            EXPECT_NE(static_cast<unsigned char>(piece.text.front()) & 0xC0, 0x80) << "a piece starts inside a character";
            joined += piece.text;
            EXPECT_EQ(piece.last, piece.next == 0) << "only the piece that ends the answer is its last";
            if (!piece.next) break;
            // The number names the answer, not the position: it stays the same from piece to
            // piece, and the pieces object remembers how far it got.
            EXPECT_EQ(piece.next, id);
            piece = pieces.next(id);
        }
        EXPECT_EQ(joined, json) << size;
        EXPECT_FALSE(pieces.next(id).ok) << "a finished answer is forgotten";
    }

    shell::AnswerPieces pieces(5);
    auto small = pieces.start({true, "[1]"});
    EXPECT_EQ(small.text, "[1]");
    EXPECT_EQ(small.next, 0u);
    // `last` therefore marks the end of an answer that came in several pieces; a caller that wants
    // to know whether more follows has to look at `next`.
    EXPECT_FALSE(small.last) << "an answer of one piece went in one";
    auto error = pieces.start({false, "\"A sentence longer than one piece.\""});
    EXPECT_FALSE(error.ok);
    EXPECT_EQ(error.next, 0u) << "errors are never split";
    EXPECT_FALSE(error.last);
    EXPECT_FALSE(pieces.next(12345).last) << "no answer has that number";
    EXPECT_EQ(error.text, "\"A sentence longer than one piece.\"");

    auto begun = pieces.start({true, json});
    pieces.forget();
    EXPECT_FALSE(pieces.next(begun.next).ok);
    // forget() ends the number, but a piece holds on to the memory its text points into.
    EXPECT_EQ(begun.text, json.substr(0, begun.text.size())) << "a piece already handed out stays valid";
}

TEST(AnswerPieces, ALargeAnswersMemoryServesTheNextOnceItsLastPieceIsGone) {
    std::string json;
    support::reserve_large(json, 24 << 20);
    json.assign(json.capacity() - 2, 'x');
    json = "\"" + json + "\"";
    // Read only now, because joining on the quotes built a new string with a buffer of its own.
    const char* memory = json.data();
    shell::AnswerPieces pieces;
    // Moving a string this long hands over its buffer, so the pieces point at `memory` itself and
    // not at a copy.
    auto piece = pieces.start({true, std::move(json)});
    while (piece.next) {
        // Had the buffer been given back too early, this request for the same size could be served
        // with it and the addresses would match.
        std::string probe;
        support::reserve_large(probe, 24 << 20);
        EXPECT_NE(probe.data(), memory) << "the answer is still being handed over";
        piece = pieces.next(piece.next);
    }
    std::string while_held;
    support::reserve_large(while_held, 24 << 20);
    EXPECT_NE(while_held.data(), memory) << "the last piece still points into it";
    // Drops the last holder of the answer. Only then may the buffer be handed out again.
    piece = {};
    std::string after;
    support::reserve_large(after, 24 << 20);
    EXPECT_EQ(after.data(), memory);
}

// The memory of a taken answer is kept only while a command is under way or another
// answer's pieces are still to be taken; after that it goes back to the system.
TEST(AnswerPieces, TheKeptMemoryGoesBackOnceNothingIsUnderWay) {
    // Earlier tests may have left memory kept in the process, and kept_large() has to start from
    // nothing for the checks below.
    support::release_large();
    auto memory = std::make_shared<shell::AnswerMemory>();
    shell::AnswerPieces pieces(shell::AnswerPieces::piece_bytes, memory);
    auto large = [] {
        std::string json;
        // Filled to its capacity and quoted in place, so the string never grows and keeps the
        // buffer it reserved.
        support::reserve_large(json, 24 << 20);
        json.assign(json.capacity(), 'x');
        json.front() = json.back() = '"';
        return json;
    };
    // Every piece but the last, which the caller drops when the page has it.
    auto take_all_but_last = [&](shell::Piece piece) {
        while (piece.next) piece = pieces.next(piece.next);
        return piece;
    };
    constexpr std::size_t some = 24 << 20;

    // Stands for a command under way until it is reset. `memory` is shared with the pieces, so
    // both count against the same state.
    auto command = memory->hold();
    auto last = take_all_but_last(pieces.start({true, large()}));
    EXPECT_EQ(support::kept_large(), 0u) << "the last piece still points into it";
    last = {};
    // At least, not exactly: the buffer may be larger than the 24 MiB asked for.
    EXPECT_GE(support::kept_large(), some) << "kept while a command is under way";
    command.reset();
    EXPECT_EQ(support::kept_large(), 0u) << "nothing under way";

    last = take_all_but_last(pieces.start({true, large()}));
    last = {};
    EXPECT_EQ(support::kept_large(), 0u) << "nothing under way once the last piece is gone";

    // Two answers wait together. Finishing the first must not release the kept memory, since the
    // second still has pieces to be taken.
    auto first = pieces.start({true, large()});
    auto second = pieces.start({true, large()});
    last = take_all_but_last(std::move(first));
    last = {};
    EXPECT_GE(support::kept_large(), some) << "kept while another answer's pieces wait";
    last = take_all_but_last(std::move(second));
    last = {};
    EXPECT_EQ(support::kept_large(), 0u);

    auto begun = pieces.start({true, large()});
    pieces.forget();
    begun = {};
    EXPECT_EQ(support::kept_large(), 0u) << "a new page asks for none of the old one's pieces";
}

// A snapshot whose index marks out its records, cut at them: the rest first with an
// empty list and the number of entries, then runs of whole entries. Joined back the way
// the page does, it is the snapshot itself.
TEST(AnswerPieces, CutsASnapshotAtItsRecordsWhenAsked) {
    auto indexed = [](std::string json) {
        auto index = std::make_shared<support::ItemIndex>();
        // Takes the first [ in the text as the start of the records and the next ] as their end,
        // so the sample must have no earlier list and no list inside a record.
        index->begin = json.find('[');
        index->end = json.find(']', index->begin) + 1;
        std::size_t at = index->begin + 1;
        while (at < index->end - 1) {
            // An object ends at its next }, so records must be flat; another entry, such as 7,
            // ends before the comma or the closing bracket. Stepping one past the end skips the
            // comma, or leaves the loop after the final entry.
            std::size_t end = json[at] == '{' ? json.find('}', at) + 1 : json.find_first_of(",]", at);
            index->items.push_back({std::to_string(index->items.size()), at, end - at, {}});
            at = end + 1;
        }
        return router::Answer{true, std::move(json), std::move(index)};
    };
    const std::string snapshot = R"({"revision":3,"records":[{"id":"a","n":"aaaaaaaaaaaaaaaa"},7,{"id":"b"},{"id":"c","x":"c"}],"gear":[]})";
    for (std::size_t size : {1, 20, 40, 200}) {
        shell::AnswerPieces pieces(size);
        auto piece = pieces.start(indexed(snapshot), true);
        if (size >= snapshot.size()) {
            EXPECT_EQ(piece.text, snapshot) << "an answer of one piece goes as it is";
            EXPECT_FALSE(piece.entries);
            continue;
        }
        ASSERT_TRUE(piece.entries) << size;
        EXPECT_EQ(*piece.entries, 4u);
        // The first piece is complete JSON by itself, even at size 1, because it is cut only
        // around the list and not by length.
        auto value = *support::parse_json(std::string(piece.text));
        EXPECT_EQ(value["records"], support::Json::array());
        std::size_t runs = 0;
        EXPECT_FALSE(piece.last);
        while (piece.next) {
            piece = pieces.next(piece.next);
            ASSERT_TRUE(piece.ok);
            EXPECT_EQ(piece.last, piece.next == 0);
            // A run has commas between its entries but none at its ends, so brackets alone make it
            // a list.
            auto run = support::parse_json("[" + std::string(piece.text) + "]");
            ASSERT_TRUE(run) << piece.text;
            for (auto& entry : *run) value["records"].push_back(entry);
            ++runs;
        }
        // Holds for the order of keys too: revision, records, gear is not alphabetical, so it is
        // the order read that has to survive.
        EXPECT_EQ(support::dump(value), snapshot) << size;
        // At 20 the first record is too long and goes alone, then 7 with "b" takes 12 bytes, and
        // adding "c" would make 31, so "c" is the third run. At 40 the first record and 7 fit
        // together, then "b" and "c" make 29.
        EXPECT_EQ(runs, size == 1 ? 4u : size == 20 ? 3u : 2u) << "whole entries up to a piece, a longer one alone";
    }

    shell::AnswerPieces pieces(8);
    auto bytes = pieces.start(indexed(snapshot));
    EXPECT_FALSE(bytes.entries) << "cut by bytes unless asked";
    EXPECT_EQ(bytes.text, snapshot.substr(0, 8));
    // With no entries there is no run to follow: the first piece is the whole answer although it
    // is far longer than 8 bytes, and `entries` is 0 rather than unset.
    auto empty = pieces.start(indexed(R"({"revision":3,"records":[],"gear":["long enough"]})"), true);
    ASSERT_TRUE(empty.entries);
    EXPECT_EQ(*empty.entries, 0u);
    EXPECT_EQ(empty.next, 0u);
    EXPECT_EQ(empty.text, R"({"revision":3,"records":[],"gear":["long enough"]})");
}

// The web process is asked to collect once for each page that replaced another, when the
// page has taken the last piece of its first answer in several: never for the view's first
// page, and not again for the same page.
TEST(PageMemory, AsksOnceForEachPageThatReplacedAnother) {
    shell::PageMemory memory;
    memory.committed();
    EXPECT_FALSE(memory.answer_taken()) << "the first page replaced nothing";
    memory.committed();
    EXPECT_TRUE(memory.answer_taken()) << "a reload left the old page behind";
    EXPECT_FALSE(memory.answer_taken()) << "once for that page";
    memory.committed();
    memory.committed();
    EXPECT_TRUE(memory.answer_taken()) << "two reloads before any large answer: one collection frees both";
    EXPECT_FALSE(memory.answer_taken());
}

TEST_F(BridgeTest, AChangeGoesCutAtItsEntriesToAPageThatAsks) {
    write(R"(INSERT INTO dives VALUES('a','ka','{"id":"a","pad":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}'),)"
          R"(('b','kb','{"id":"b","pad":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}');)");
    shell::Bridge page(app_, admission_, shell::Identity{"Quorvel", "0.1.0", "main"}, [] {}, 64);
    auto load = [&](const std::string& base) {
        // `byRecord` stands in the envelope beside `base`, not among the command's arguments.
        support::Json envelope{{"key", admission_.key()}, {"name", "load_library"}, {"base", base}, {"byRecord", true}};
        auto piece = reply(support::dump(envelope), "{}", "quorvel://app", &page);
        EXPECT_TRUE(piece.ok && piece.entries) << piece.text;
        auto value = *support::parse_json(std::string(piece.text));
        std::string token = piece.token;
        bool change = piece.change;
        // The later requests do not repeat `byRecord`: how an answer is cut is settled when it
        // begins.
        while (piece.ok && piece.next) {
            piece = reply(support::dump(support::Json{{"key", admission_.key()}, {"name", "load_library"},
                                                      {"piece", piece.next}}),
                          std::nullopt, "quorvel://app", &page);
            auto run = support::parse_json("[" + std::string(piece.text) + "]");
            EXPECT_TRUE(run) << piece.text;
            if (run)
                for (auto& entry : *run) value["records"].push_back(entry);
        }
        // Gives the joined value dumped anew, not the bytes as sent, so it is compared with full()
        // dumped the same way.
        return std::tuple{support::dump(value), token, change};
    };
    auto [first, token, first_change] = load("");
    EXPECT_FALSE(first_change);
    EXPECT_EQ(first, support::dump(full()));
    write(R"(UPDATE dives SET record='{"id":"b","pad":"new"}' WHERE id='b';)");
    auto [second, second_token, second_change] = load(token);
    ASSERT_TRUE(second_change);
    EXPECT_EQ(fixtures::records_sent(second), 1u);
    EXPECT_EQ(support::dump(fixtures::apply_change(*support::parse_json(first), second)), support::dump(full()));
}

TEST(BridgeScript, EventScriptCarriesNamesAndPayloadsAsJson) {
    // The quote in the name has to be escaped, or it would end the string early. U+2028 and the
    // apostrophe pass as they are, since JSON allows both inside double quotes. The test on
    // window.__QUORVEL_EVENT__ makes the script do nothing in a page that has not defined it.
    auto script = shell::Bridge::event_script("a\"b</script>", {{"text", "\u2028'"}});
    EXPECT_EQ(script, "window.__QUORVEL_EVENT__ && window.__QUORVEL_EVENT__(\"a\\\"b</script>\", {\"text\":\"\u2028'\"});");
}

}  // namespace
