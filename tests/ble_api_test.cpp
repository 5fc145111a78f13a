// The Bluetooth LE vocabulary: identifier texts, property flags, the record order that
// decides every set handed to callers, error texts, and the Pending/Stream shapes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bluetooth/api/central.hpp"

using namespace lunwick;
using namespace lunwick::api;
using namespace std::chrono_literals;

namespace {

// The parse result is dereferenced unchecked, so callers must pass a literal in the full
// hyphenated form.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

// Bound for waits that should expire or that already have their answer. The clock is read at the
// call, so a deadline has to be made right where the wait begins.
Deadline soon() { return std::chrono::steady_clock::now() + 20ms; }
// Bound for waits that should succeed. It is long so that a slow machine does not fail the test,
// and a passing run does not use it up.
Deadline far() { return std::chrono::steady_clock::now() + 10s; }

}  // namespace

TEST(BleApiUuid, TextIsLowerCaseHyphenated) {
    // The last group is given in upper case, so this checks both that the text is normalised and
    // that two spellings of one identifier compare equal.
    auto id = PeripheralId{uuid("11111111-2222-4333-8444-55555555AAAA")};
    EXPECT_EQ(id.to_string(), "11111111-2222-4333-8444-55555555aaaa");
    EXPECT_EQ(id.to_string().size(), 36u);
    EXPECT_EQ(PeripheralId{uuid("11111111-2222-4333-8444-55555555aaaa")}, id);
    EXPECT_EQ(debug(id), "PeripheralId(11111111-2222-4333-8444-55555555aaaa)");
}

TEST(BleApiUuid, ParseRefusesAnythingButTheHyphenatedForm) {
    // The short 16-bit and 32-bit forms are refused too, not expanded. The later entries are near
    // misses: no hyphens, one digit too few, one too many, a plus for a hyphen, a non-hex letter,
    // and braces.
    const char* refused[] = {"",
                             "180D",
                             "12345678",
                             "111111112222433384445555555555555555",
                             "11111111-2222-4333-8444-55555555555",
                             "11111111-2222-4333-8444-5555555555555",
                             "11111111+2222-4333-8444-555555555555",
                             "1111111g-2222-4333-8444-555555555555",
                             "{1111111-2222-4333-8444-555555555555}"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uuid::parse(text));
    }
}

TEST(BleApiUuid, OrderIsTheBytesUnsignedLikeTheText) {
    // The first bytes are 0x7f and 0x80. Compared as signed chars they would be 127 and -128 and
    // the order would flip, disagreeing with the text, where '7' sorts before '8'.
    auto low = uuid("7fffffff-0000-1000-8000-00805f9b34fb");
    auto high = uuid("80000000-0000-1000-8000-00805f9b34fb");
    EXPECT_LT(low, high);
    EXPECT_LT(low.to_string(), high.to_string());
}

TEST(BleApiCharPropFlags, DebugTextNamesTheBitsInTableOrder) {
    struct Case { std::uint8_t bits; const char* text; };
    // The names follow ascending bits: 0x0A is 0x02 | 0x08, so READ then WRITE, and 0x1A adds 0x10
    // for NOTIFY. No bits set prints the number, so the parentheses are not left empty.
    const Case cases[] = {
        {0x00, "CharPropFlags(0x0)"},
        {0x0A, "CharPropFlags(READ | WRITE)"},
        {0x1A, "CharPropFlags(READ | WRITE | NOTIFY)"},
        {0x04, "CharPropFlags(WRITE_WITHOUT_RESPONSE)"},
        {0xFF, "CharPropFlags(BROADCAST | READ | WRITE_WITHOUT_RESPONSE | WRITE | NOTIFY | INDICATE | "
               "AUTHENTICATED_SIGNED_WRITES | EXTENDED_PROPERTIES)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(debug(CharPropFlags{c.bits}), c.text);
    }
}

TEST(BleApiState, PlatformStatesMapToThreeValues) {
    struct Case { int platform; CentralState state; const char* text; };
    // Just 5 and 4 have values of their own. Other numbers, including the out-of-range -1, must
    // fall back to Unknown.
    const Case cases[] = {{5, CentralState::PoweredOn, "PoweredOn"},  {4, CentralState::PoweredOff, "PoweredOff"},
                          {0, CentralState::Unknown, "Unknown"},      {2, CentralState::Unknown, "Unknown"},
                          {3, CentralState::Unknown, "Unknown"},      {-1, CentralState::Unknown, "Unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(central_state_from_platform(c.platform), c.state);
        EXPECT_EQ(debug(central_state_from_platform(c.platform)), c.text);
    }
}

TEST(BleApiOrdering, RecordsCompareFieldByField) {
    // The two identifiers differ in the last byte alone, 0xfa against 0xfb, so a comparison that
    // stops early would call them equal.
    auto a = uuid("0000180d-0000-1000-8000-00805f9b34fa");
    auto b = uuid("0000180d-0000-1000-8000-00805f9b34fb");
    // The identifier outranks the primary flag: the left service is primary and still sorts first.
    EXPECT_LT((Service{a, true, {}}), (Service{b, false, {}})) << "the last byte decides";
    EXPECT_LT((Service{a, false, {}}), (Service{a, true, {}})) << "non-primary first";

    Characteristic one{a, a, CharPropFlags{0x02}, {}};
    Characteristic two{b, a, CharPropFlags{0x02}, {}};
    EXPECT_LT((Service{a, true, {one}}), (Service{a, true, {one, two}})) << "a prefix set orders first";
    // The first elements already differ, one before two, so the longer set on the left is still
    // the smaller.
    EXPECT_LT((Service{a, true, {one, two}}), (Service{a, true, {two}})) << "sets compare element by element";
    // With both identifiers equal the property bits decide, 0x02 before 0x0A.
    EXPECT_LT((Characteristic{a, a, CharPropFlags{0x02}, {}}), (Characteristic{a, a, CharPropFlags{0x0A}, {}}));

    // Inserted out of order. The two records for a differ in the primary flag alone and must both
    // survive, since a set drops elements that compare equal.
    std::set<Service> services{{b, true, {}}, {a, true, {}}, {a, false, {}}};
    std::vector<Service> ordered(services.begin(), services.end());
    EXPECT_EQ(ordered, (std::vector<Service>{{a, false, {}}, {a, true, {}}, {b, true, {}}}));
}

TEST(BleApiBuildServices, EveryLevelBecomesAnOrderedSetWithItsHolders) {
    auto service = uuid("fe25c237-0ece-443c-b0aa-e02033e7029d");
    auto write_char = uuid("27b7570b-359e-45a3-91bb-cf7e70049bd2");
    auto notify_char = uuid("00000001-0000-1000-8000-00805f9b34fb");
    auto cccd = uuid("00002902-0000-1000-8000-00805f9b34fb");
    // Discovery results are keyed by identifier in hash order, and the entries do not name their
    // parents. build_services has to supply both the order and the holders.
    std::unordered_map<Uuid, DiscoveredService> discovered;
    discovered[service] = DiscoveredService{
        true,
        {{write_char, {CharPropFlags{0x0C}, {}}}, {notify_char, {CharPropFlags{0x10}, {cccd}}}}};

    auto services = build_services(discovered);
    ASSERT_EQ(services.size(), 1u);
    const auto& built = *services.begin();
    EXPECT_EQ(built.uuid, service);
    EXPECT_TRUE(built.primary);
    std::vector<Characteristic> chars(built.characteristics.begin(), built.characteristics.end());
    ASSERT_EQ(chars.size(), 2u);
    // The notifying characteristic was listed second but starts with byte 0x00, against 0x27 for
    // the other.
    EXPECT_EQ(chars[0].uuid, notify_char) << "ordered by UUID, not by discovery";
    EXPECT_EQ(chars[0].service_uuid, service);
    // The descriptor was discovered as a bare identifier; the built one also carries its service
    // and characteristic.
    EXPECT_EQ(chars[0].descriptors, (std::set<Descriptor>{{cccd, service, notify_char}}));
    EXPECT_EQ(chars[1].properties, CharPropFlags{0x0C});
    // With one service, flattening must give back exactly that service's set.
    EXPECT_EQ(all_characteristics(services), built.characteristics);
    EXPECT_TRUE(all_characteristics(build_services({})).empty());
}

TEST(BleApiError, TextsOfTheVariants) {
    struct Case { Error error; const char* text; };
    // The last two share the Internal variant and are told apart by their message alone.
    const Case cases[] = {
        {Error::not_authorized(), "NotAuthorized"},
        {Error::peripheral_not_found(), "PeripheralNotFound"},
        {Error::command_failed("Write queue is full"), "CommandFailed(Write queue is full)"},
        {Error::channel_closed(), "Internal(Channel closed)"},
        {Error::adapter_failed_to_connect(), "Internal(Adapter failed to connect.)"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug(c.error), c.text);
}

TEST(BleApiEvent, DebugTextsCarryThePayload) {
    PeripheralId id{uuid("11111111-2222-4333-8444-555555555555")};
    EXPECT_EQ(debug(CentralEvent{events::StateUpdate{CentralState::PoweredOn}}), "StateUpdate(PoweredOn)");
    // Company number and payload bytes print in decimal, unlike the hexadecimal used for
    // identifiers.
    EXPECT_EQ(debug(CentralEvent{events::ManufacturerDataAdvertisement{id, {{89, {1, 2}}}}}),
              "ManufacturerDataAdvertisement { id: PeripheralId(11111111-2222-4333-8444-555555555555), "
              "manufacturer_data: {89: [1, 2]} }");
}

TEST(BlePending, AnswerArrivesThroughTheContinuationInTheWaitersThread) {
    auto slot = std::make_shared<common::ReplySlot<int>>();
    std::thread::id ran_on;
    // The continuation records its thread, which shows whether it ran in the waiter or in the
    // thread that set the reply.
    auto pending = Pending<int>::from_slot(slot, [&ran_on](int reply) -> Result<int> {
        ran_on = std::this_thread::get_id();
        return reply * 2;
    });
    // A wait that times out does not use up the pending: the same object is waited on again below.
    EXPECT_FALSE(pending.wait_until(soon())) << "no answer yet: the caller's bound ends the wait";

    std::thread answering([slot] { slot->set_reply(21); });
    auto result = pending.wait_until(far());
    // Joined before the assertion, because ASSERT_TRUE returns on failure and destroying a
    // joinable std::thread ends the process.
    answering.join();
    ASSERT_TRUE(result);
    // The outer layer says the answer came in time, the inner one that it succeeded. The value is
    // 21 * 2 = 42; running the continuation on its own result again would give 84.
    EXPECT_EQ(**result, 42);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(*pending.wait(), 42) << "asking again gives the same answer";
}

TEST(BlePending, DestroyingAbandonsTheSlotAndReleasesTheContinuation) {
    auto slot = std::make_shared<common::ReplySlot<int>>();
    // The use count shows whether the continuation is still alive: its capture holds a second
    // reference until it is destroyed.
    auto owned = std::make_shared<int>(0);
    {
        auto pending = Pending<void>::from_slot(slot, [owned](int) -> Result<> { return {}; });
        EXPECT_FALSE(slot->cancelled());
    }
    EXPECT_TRUE(slot->cancelled());
    // The test still holds the slot here, so a continuation kept inside it would leave the count
    // at 2.
    EXPECT_EQ(owned.use_count(), 1) << "whatever the continuation held is released with it";
    slot->set_reply(1);  // a late answer to an abandoned slot is harmless
}

TEST(BlePending, ReadyCompletesAtOnce) {
    auto pending = Pending<void>::ready(std::unexpected(Error::channel_closed()));
    // The short bound is enough, as no other thread has to answer. An error counts as completion,
    // so the outer result is set and the inner one holds the error.
    auto result = pending.wait_until(soon());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), Error::channel_closed());
}

TEST(BleStream, NotificationReadersAreToldOfLossEventReadersSkipIt) {
    common::Broadcast<int> broadcast(16);
    // Both readers subscribe before anything is sent, so both fall behind by the same one value.
    Stream<int> reporting(broadcast.subscribe(), OnLag::Report);
    Stream<int> skipping(broadcast.subscribe(), OnLag::Skip);
    // Seventeen values into room for sixteen push out the oldest, 1, and leave 2 to 17.
    for (int i = 1; i <= 17; ++i) ASSERT_TRUE(broadcast.send(i));

    auto first = reporting.next_until(far());
    ASSERT_TRUE(std::holds_alternative<Lagged>(first));
    EXPECT_EQ(std::get<Lagged>(first).count, 1u);
    auto skipped = skipping.next_until(far());
    ASSERT_TRUE(std::holds_alternative<int>(skipped));
    EXPECT_EQ(std::get<int>(skipped), 2);
    // The loss report takes the place of the lost value only; the sixteen kept values then follow
    // in order.
    for (int i = 2; i <= 17; ++i) EXPECT_EQ(std::get<int>(reporting.next_until(far())), i);
    EXPECT_TRUE(std::holds_alternative<TimedOut>(reporting.next_until(soon())));
}
