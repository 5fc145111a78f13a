// Descriptors, device open and close, and how each reply is judged.
#include <gtest/gtest.h>

#include <cstring>

#include "divecomputer_fixtures.hpp"
#include "hardware.hpp"

namespace {

using namespace dcfixtures;

// Looks models up by number first, then walks the whole table, so that both ways in agree on the
// rows.
TEST(DcProtocolDescriptors, EveryModelOfTheModelTableHasAFamilyRow) {
    // Model number, the product of its first row: the numbers the model table hands over.
    const std::pair<unsigned, const char*> rows[] = {{7, "Nerd 2"},   {8, "Teric"},     {5, "Perdix"},
                                                     {6, "Perdix AI"}, {11, "Perdix 2"}, {14, "Perdix 3"},
                                                     {9, "Peregrine"}, {13, "Peregrine TX"}, {3, "Petrel"},
                                                     {10, "Petrel 3"}, {12, "Tern"}};
    for (auto [model, product] : rows) {
        SCOPED_TRACE(model);
        // Several products can share a number, and the lookup must settle on the first of them.
        auto* d = descriptor_for(model);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(dc_descriptor_get_product(d), product);
        EXPECT_STREQ(dc_descriptor_get_vendor(d), "Shearwater");
    }
    dc_iterator_t* it = nullptr;
    ASSERT_EQ(dc_descriptor_iterator_new(&it, nullptr), DC_STATUS_SUCCESS);
    dc_descriptor_t* d = nullptr;
    std::vector<unsigned> models;
    while (dc_iterator_next(it, &d) == DC_STATUS_SUCCESS) {
        EXPECT_EQ(dc_descriptor_get_type(d), DC_FAMILY_SHEARWATER_PETREL);
        models.push_back(dc_descriptor_get_model(d));
    }
    // An iterator that has run out keeps answering done and doesn't start over.
    EXPECT_EQ(dc_iterator_next(it, &d), DC_STATUS_DONE);
    dc_iterator_free(it);
    // Order and repeats both count: 3 and 12 stand twice because two rows carry each of those
    // numbers.
    EXPECT_EQ(models, (std::vector<unsigned>{3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14}));
}

// Holds a stream and the device opened on it for the length of a test. The address of the stream
// member is handed over as user data, so an object of this type must not be copied or moved.
struct Opened {
    ScriptedStream stream;
    dc_iostream_t* io = nullptr;
    dc_device_t* device = nullptr;
    dc_custom_cbs_t callbacks{};
    int open_status = 0;

    // The status is stored and not asserted, because a fatal assertion can't be used in a
    // constructor and because some tests expect the open to fail.
    explicit Opened(dc_transport_t transport = DC_TRANSPORT_BLE, unsigned model = 8) {
        callbacks = stream.callbacks();
        dc_custom_open(&io, nullptr, transport, &callbacks, &stream);
        open_status = dc_device_open(&device, nullptr, descriptor_for(model), io);
    }
    // The device goes first, since closing it still writes the shutdown through the stream. Its
    // pointer is null when the open failed or when a test has closed it and cleared the pointer.
    ~Opened() {
        if (device) dc_device_close(device);
        dc_iostream_close(io);
    }
};

TEST(DcProtocolDevice, OpenSetsTheTimeoutAndPurgesAndSendsNothing) {
    Opened opened;
    ASSERT_EQ(opened.open_status, DC_STATUS_SUCCESS);
    EXPECT_EQ(opened.stream.calls, (std::vector<std::string>{"timeout 3000", "purge 3"}));
    EXPECT_TRUE(opened.stream.writes.empty());

    // The transport is judged before any callback runs, so the refusal leaves no trace in the call
    // list.
    Opened serial(DC_TRANSPORT_SERIAL);
    EXPECT_EQ(serial.open_status, DC_STATUS_UNSUPPORTED);
    EXPECT_EQ(serial.device, nullptr);
    EXPECT_TRUE(serial.stream.calls.empty());
}

TEST(DcProtocolDevice, FilledSlotsAreCalledInOrderAndTheirFailureEndsTheOpen) {
    // The slots are plain function pointers, so their lambdas can't capture. A static list is
    // reachable without a capture, but it outlives the test and has to be cleared for a repeated
    // run.
    static std::vector<std::string> calls;
    calls.clear();
    // Slots that aren't filled in below stay null.
    dc_custom_cbs_t cbs{};
    cbs.configure = [](void*, unsigned baud, unsigned bits, dc_parity_t parity, dc_stopbits_t stop, dc_flowcontrol_t flow) {
        // The last three digits are parity, stop bits and flow control written without spaces, so
        // "000" means that all three are zero.
        calls.push_back("configure " + std::to_string(baud) + " " + std::to_string(bits) + " " + std::to_string(parity) +
                        std::to_string(stop) + std::to_string(flow));
        return DC_STATUS_SUCCESS;
    };
    cbs.set_timeout = [](void*, int ms) {
        calls.push_back("timeout " + std::to_string(ms));
        return DC_STATUS_SUCCESS;
    };
    cbs.sleep = [](void*, unsigned ms) {
        calls.push_back("sleep " + std::to_string(ms));
        return DC_STATUS_SUCCESS;
    };
    // The purge comes last in the sequence, so its failure shows that the earlier three calls were
    // made and that the status of a slot becomes the status of the open.
    cbs.purge = [](void*, dc_direction_t) { return DC_STATUS_IO; };
    dc_iostream_t* io = nullptr;
    ASSERT_EQ(dc_custom_open(&io, nullptr, DC_TRANSPORT_BLE, &cbs, nullptr), DC_STATUS_SUCCESS);
    dc_device_t* device = nullptr;
    EXPECT_EQ(dc_device_open(&device, nullptr, descriptor_for(7), io), DC_STATUS_IO);
    // A failed open leaves no device to close, only the stream.
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"configure 115200 8 000", "timeout 3000", "sleep 300"}));
    dc_iostream_close(io);
}

TEST(DcProtocolDevice, CloseSendsTheShutdownEvenAfterACancelAndAnswersItsWrite) {
    Opened opened;
    // A result other than zero asks for the running call to stop.
    opened.stream.cancel = [] { return 1; };
    ASSERT_EQ(dc_device_set_cancel(opened.device, &ScriptedStream::cancel_callback, &opened.stream), 0);
    unsigned char byte = 0;
    EXPECT_EQ(dc_device_read_identifier(opened.device, 0x8060, &byte, 1), DC_STATUS_CANCELLED);
    // The cancel is noticed before the request is written, so the one request found after the
    // close can only be the shutdown.
    EXPECT_TRUE(opened.stream.writes.empty());
    EXPECT_EQ(dc_device_close(opened.device), DC_STATUS_SUCCESS);
    // Keeps the destructor from closing the device a second time.
    opened.device = nullptr;
    EXPECT_EQ(opened.stream.requests, (std::vector<std::string>{"2e902000"}));

    // The write's own failure is the answer of close.
    dc_custom_cbs_t cbs{};
    // The open still succeeds with this slot because it writes nothing. The shutdown is the first
    // write to meet the failure.
    cbs.write = [](void*, const void*, size_t, size_t*) { return DC_STATUS_TIMEOUT; };
    dc_iostream_t* io = nullptr;
    dc_custom_open(&io, nullptr, DC_TRANSPORT_BLE, &cbs, nullptr);
    dc_device_t* device = nullptr;
    ASSERT_EQ(dc_device_open(&device, nullptr, descriptor_for(7), io), DC_STATUS_SUCCESS);
    EXPECT_EQ(dc_device_close(device), DC_STATUS_TIMEOUT);
    dc_iostream_close(io);
}

TEST(DcProtocolDevice, FingerprintSizes) {
    Opened opened;
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    // Only lengths of zero and four are accepted. Five bytes are refused and not cut down to four.
    for (unsigned size : {0u, 4u}) EXPECT_EQ(dc_device_set_fingerprint(opened.device, bytes, size), DC_STATUS_SUCCESS);
    for (unsigned size : {1u, 3u, 5u}) EXPECT_EQ(dc_device_set_fingerprint(opened.device, bytes, size), DC_STATUS_INVALIDARGS);
}

TEST(DcProtocolDevice, ReadByIdentifierOverTheStream) {
    Opened opened;
    Computer computer;
    opened.stream.answer = std::ref(computer);
    unsigned char byte = 0;
    ASSERT_EQ(dc_device_read_identifier(opened.device, 0x8060, &byte, 1), DC_STATUS_SUCCESS);
    EXPECT_EQ(byte, 8);
    // This is the raw write with its framing, in which the payload 22 80 60 is followed by the end
    // byte c0. The requests list used elsewhere holds just the payload. Passing the expected text
    // through hex and back drops its spaces.
    EXPECT_EQ(to_hex(opened.stream.writes.at(0)), to_hex(hex("01 00 ff 01 04 00 22 80 60 c0")));
    unsigned char four[4];
    EXPECT_EQ(dc_device_read_identifier(opened.device, 0x8050, four, 2), DC_STATUS_UNSUPPORTED);  // a negative reply
    // The reply must have exactly the length asked for; a shorter one is not handed over as a
    // partial result.
    EXPECT_EQ(dc_device_read_identifier(opened.device, 0x8060, four, 2), DC_STATUS_PROTOCOL);     // 1 byte, not 2
    // An identifier has 16 bits, and 0x10000 is the first number that doesn't fit.
    EXPECT_EQ(dc_device_read_identifier(opened.device, 0x10000, four, 1), DC_STATUS_INVALIDARGS);
    // Silence: the read callback's time-out passes through.
    opened.stream.answer = nullptr;
    EXPECT_EQ(dc_device_read_identifier(opened.device, 0x8060, &byte, 1), DC_STATUS_TIMEOUT);
}

TEST(DcProtocolDevice, AnEmptyReadSlotIsAProtocolFailureNotALoop) {
    dc_custom_cbs_t cbs{};  // every slot empty: writes succeed, reads bring 0 bytes
    dc_iostream_t* io = nullptr;
    dc_custom_open(&io, nullptr, DC_TRANSPORT_BLE, &cbs, nullptr);
    dc_device_t* device = nullptr;
    ASSERT_EQ(dc_device_open(&device, nullptr, descriptor_for(7), io), DC_STATUS_SUCCESS);
    unsigned char byte = 0;
    // A read that reports success with no bytes would never complete a reply, so waiting for more
    // would go on for ever.
    EXPECT_EQ(dc_device_read_identifier(device, 0x8060, &byte, 1), DC_STATUS_PROTOCOL);
    EXPECT_EQ(dc_device_close(device), DC_STATUS_SUCCESS);
    dc_iostream_close(io);
}

// One reply replaced by another: the status the whole download then ends with.
TEST(DcProtocolReplies, EachMalformedReplyHasItsStatus) {
    struct Case {
        const char* what;
        const char* request;  // payload in hex, as the stream records it
        int occurrence;       // which time that request is answered wrongly
        const char* reply;    // payload in hex; "" sends nothing
        int status;
    };
    // Wrong shape, such as a bad code, echo, counter or length, gives a protocol status. The right
    // shape with unreadable content, such as the letter Z in the serial, gives a data format
    // status. A negative reply means unsupported for an identifier read but a protocol failure for
    // init and exit. In the row for a short dive, the nine bytes unpack to the five bytes
    // 10000000c0, fewer than the 16 needed.
    const Case cases[] = {
        {"model: wrong code", "228060", 1, "63 80 60 08", DC_STATUS_PROTOCOL},
        {"model: another id echoed", "228060", 1, "62 80 61 08", DC_STATUS_PROTOCOL},
        {"model: negative reply", "228060", 1, "7f 22 31", DC_STATUS_UNSUPPORTED},
        {"model: negative reply with a byte more", "228060", 1, "7f 22 31 00", DC_STATUS_PROTOCOL},
        {"model: two bytes", "228060", 1, "62 80 60 08 00", DC_STATUS_PROTOCOL},
        {"model: no byte", "228060", 1, "62 80 60", DC_STATUS_PROTOCOL},
        {"model, read again in the enumeration: negative", "228060", 2, "7f 22 31", DC_STATUS_UNSUPPORTED},
        {"serial: not hexadecimal", "228010", 1, "62 80 10 31 32 33 34 35 36 37 5a", DC_STATUS_DATAFORMAT},
        {"serial: seven digits", "228010", 1, "62 80 10 31 32 33 34 35 36 37", DC_STATUS_PROTOCOL},
        {"serial: lower-case digits are fine", "228010", 1, "62 80 10 61 62 63 64 65 66 30 31", DC_STATUS_SUCCESS},
        {"firmware: 13 bytes", "228011", 1, "62 80 11 56 31 30 30 20 43 6c 61 73 73 69 63 21", DC_STATUS_PROTOCOL},
        {"firmware: empty", "228011", 1, "62 80 11", DC_STATUS_SUCCESS},
        {"log info: 8 bytes", "228021", 1, "62 80 21 00 80 00 00 00 00 00 00", DC_STATUS_PROTOCOL},
        {"log info: unknown base", "228021", 1, "62 80 21 00 a0 00 00 00 00 00 00 00", DC_STATUS_DATAFORMAT},
        {"init: block size ff", "350034e0000000000600", 1, "75 10 ff", DC_STATUS_PROTOCOL},
        {"init: short", "350034e0000000000600", 1, "75 10", DC_STATUS_PROTOCOL},
        {"init: a byte more", "350034e0000000000600", 1, "75 10 fe 00", DC_STATUS_PROTOCOL},
        {"init: negative", "350034e0000000000600", 1, "7f 35 31", DC_STATUS_PROTOCOL},
        {"block: wrong counter", "3601", 1, "76 02 00", DC_STATUS_PROTOCOL},
        {"block: wrong code", "3601", 1, "77 01 00", DC_STATUS_PROTOCOL},
        {"block: one byte", "3601", 1, "76", DC_STATUS_PROTOCOL},
        {"block: no data bytes", "3601", 1, "76 01", DC_STATUS_PROTOCOL},
        {"block: data past the page", "3607", 1, "76 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", DC_STATUS_PROTOCOL},
        {"dive block: not a multiple of 9", "3601", 2, "76 01 88 00 f8 00 00 00 00 00", DC_STATUS_PROTOCOL},
        {"dive block: no data bytes", "3601", 2, "76 01", DC_STATUS_PROTOCOL},
        {"dive shorter than 16 bytes", "3601", 2, "76 01 88 00 f8 00 00 00 00 00 00", DC_STATUS_PROTOCOL},
        {"exit: 77 01", "37", 1, "77 01", DC_STATUS_PROTOCOL},
        {"exit: 77", "37", 1, "77", DC_STATUS_PROTOCOL},
        {"exit: negative", "37", 1, "7f 37 31", DC_STATUS_PROTOCOL},
        {"no reply at all", "3601", 1, "", DC_STATUS_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Computer computer;
        // One dive is needed for the rows that spoil the second 3601: the first such request
        // belongs to the list of dives and the second to the dive itself.
        computer.dives = {plain_dive(0x5F000000)};
        int seen = 0;
        computer.override_reply = [&](const Bytes& p) -> std::optional<Bytes> {
            // The order of the two tests matters: the counter moves only when the request matches.
            // With occurrence 2 the first match counts to 1 and gets the normal reply, and the
            // second is replaced.
            if (to_hex(p) != c.request || ++seen != c.occurrence) return std::nullopt;
            return hex(c.reply);
        };
        ScriptedStream stream;
        stream.answer = std::ref(computer);
        auto run = run_download(8, stream);
        EXPECT_EQ(run.status, c.status);
        // Without this check a row that expects success would also pass if its request had never
        // been sent.
        EXPECT_EQ(seen >= c.occurrence, true) << "the request was never made";
        EXPECT_EQ(stream.requests.back(), "2e902000");  // every path still shuts the computer down
    }
}

// Different words may stand for the same model, as 0x0909 and 0x8838 both give 3. A word that
// isn't known gives 0, which callers can tell from the model numbers listed here.
TEST(DcProtocolHardware, WordsToModelNumbers) {
    const std::pair<std::uint16_t, unsigned> rows[] = {{0x0101, 2}, {0x0909, 3}, {0x8838, 3}, {0xB429, 10}, {0x7E2D, 7},
                                                       {0xC964, 11}, {0x1F1A, 8}, {0x63A5, 9}, {0x813A, 13}, {0xC0E0, 12},
                                                       {0x0000, 0}, {0xFFFF, 0}};
    for (auto [word, model] : rows) EXPECT_EQ(divecomputer::model_for_hardware(word), model) << word;
}

}  // namespace
