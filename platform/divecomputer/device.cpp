// Device open and close, and the exchanges every operation is built from.
#include "device.hpp"

#include <algorithm>
#include <new>

#include "compression.hpp"
#include "framing.hpp"
#include "iostream.hpp"

namespace divecomputer {

namespace {

// Given to the stream once, in dc_device_open; exchange sets no timeout of its own.
constexpr int read_timeout_ms = 3000;
constexpr unsigned settle_pause_ms = 300;
constexpr std::uint8_t negative_reply = 0x7F, rdbi = 0x22, wdbi = 0x2E, upload = 0x35, transfer = 0x36, transfer_exit = 0x37;
constexpr std::uint8_t reply_offset = 0x40;  // a reply's code is its request's plus this
// The reply room each kind of request hands to the reader. 3 and 2 are also the exact lengths
// download_region accepts for the upload and exit replies.
constexpr std::size_t room_data = 254, room_upload = 3, room_exit = 2;

// Sends one request and, unless reply is null, reads its reply payload.
dc_status_t exchange(dc_device_t& device, View request, std::size_t room, Bytes* reply) {
    // Cancelling is asked for once, before anything is written; an exchange under way runs on to
    // its reply or its first failure.
    if (device.cancel && device.cancel(device.cancel_userdata)) return DC_STATUS_CANCELLED;
    if (request.size() > framing::max_payload) return DC_STATUS_INVALIDARGS;
    for (const auto& packet : framing::request_packets(request)) {
        if (auto status = stream_write(*device.stream, packet.data(), packet.size()); status != DC_STATUS_SUCCESS)
            return status;
    }
    // The shutdown request takes this way out: it is written and nothing is read back.
    if (!reply) return DC_STATUS_SUCCESS;

    framing::ReplyReader reader;
    std::uint8_t notification[framing::max_notification];
    // One reply may span several notifications. Each is fed to the reader until it reports the
    // reply complete; a stream or framing error ends the exchange at once.
    for (;;) {
        size_t actual = 0;
        if (auto status = stream_read(*device.stream, notification, sizeof notification, actual);
            status != DC_STATUS_SUCCESS)
            return status;
        auto complete = reader.feed(View(notification, actual));
        if (!complete) return complete.error();
        if (*complete) break;
    }
    auto payload = reader.payload(room);
    if (!payload) return payload.error();
    *reply = std::move(*payload);
    return DC_STATUS_SUCCESS;
}

// The third byte is not looked at, so every refusal of this command counts the same. A refusal
// naming another command does not match and ends as a protocol error in the callers.
bool is_negative_reply(const Bytes& reply, std::uint8_t command) {
    return reply.size() == 3 && reply[0] == negative_reply && reply[1] == command;
}

// Scales done to 0..10000, rounded to nearest: 3 of 104 gives 30052 / 104 = 288. total must not be
// 0; download_region's is at least 4.
std::uint64_t step(std::uint64_t done, std::uint64_t total) { return (10000 * done + total / 2) / total; }

}  // namespace

std::expected<Bytes, dc_status_t> read_by_identifier(dc_device_t& device, std::uint16_t id, std::size_t size,
                                                     bool exact) {
    // The identifier goes high byte first: 0x8060 is sent as 22 80 60, and a good reply starts 62
    // 80 60.
    const Bytes request{rdbi, std::uint8_t(id >> 8), std::uint8_t(id)};
    Bytes reply;
    if (auto status = exchange(device, request, room_data, &reply); status != DC_STATUS_SUCCESS)
        return std::unexpected(status);
    // Tested ahead of the echo check, which would otherwise turn a plain refusal into
    // DC_STATUS_PROTOCOL.
    if (is_negative_reply(reply, rdbi)) return std::unexpected(DC_STATUS_UNSUPPORTED);
    if (reply.size() < 3 || reply[0] != rdbi + reply_offset || reply[1] != request[1] || reply[2] != request[2])
        return std::unexpected(DC_STATUS_PROTOCOL);
    std::size_t length = reply.size() - 3;
    if (exact ? length != size : length > size) return std::unexpected(DC_STATUS_PROTOCOL);
    return Bytes(reply.begin() + 3, reply.end());
}

// Builds the same header as a read, followed by the data. The three header bytes count towards the
// payload limit, and exchange answers DC_STATUS_INVALIDARGS when the whole is too long.
dc_status_t write_by_identifier(dc_device_t& device, std::uint16_t id, View data) {
    Bytes request{wdbi, std::uint8_t(id >> 8), std::uint8_t(id)};
    request.insert(request.end(), data.begin(), data.end());
    Bytes reply;
    if (auto status = exchange(device, request, room_data, &reply); status != DC_STATUS_SUCCESS) return status;
    if (is_negative_reply(reply, wdbi)) return DC_STATUS_UNSUPPORTED;
    // Bytes after the echo are ignored.
    if (reply.size() < 3 || reply[0] != wdbi + reply_offset || reply[1] != request[1] || reply[2] != request[2])
        return DC_STATUS_PROTOCOL;
    return DC_STATUS_SUCCESS;
}

void emit_progress(dc_device_t& device, std::uint64_t current, std::uint64_t maximum) {
    if (!(device.events & DC_EVENT_PROGRESS) || !device.event) return;
    // The event data lives on this stack frame, so a callback must copy what it wants to keep.
    dc_event_progress_t progress{unsigned(current), unsigned(maximum)};
    device.event(&device, DC_EVENT_PROGRESS, &progress, device.event_userdata);
}

// Runs the three stages in order, and the first failure returns at once: the exit request is then
// not sent and the bytes received so far are dropped.
std::expected<Bytes, dc_status_t> download_region(dc_device_t& device, std::uint32_t address, std::uint32_t size,
                                                  bool compressed, ProgressSpan progress) {
    // Progress counts the request upload as 3 units, each data byte as one and the exit as one.
    const std::uint64_t units = std::uint64_t(size) + 4;
    // The region fills up to 10000 progress units above progress.current, so the caller's maximum
    // has to leave room for them.
    auto report = [&](std::uint64_t done) {
        emit_progress(device, progress.current + step(done, units), progress.maximum);
    };
    report(0);

    Bytes request{upload, std::uint8_t(compressed ? 0x10 : 0x00), 0x34};
    put_be32(request, address);
    // The size travels in three bytes, high byte first, so it must be below 0x1000000: 0x012345 is
    // sent as 01 23 45.
    request.insert(request.end(), {std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)});
    Bytes reply;
    if (auto status = exchange(device, request, room_upload, &reply); status != DC_STATUS_SUCCESS)
        return std::unexpected(status);
    // The third byte announces the computer's block size; it is only checked, never used.
    if (reply.size() != 3 || reply[0] != upload + reply_offset || reply[1] != 0x10 || reply[2] > 0xFE)
        return std::unexpected(DC_STATUS_PROTOCOL);
    report(3);

    Bytes plain;
    compression::Decompressor decompressor;
    std::uint32_t received = 0;
    // The counter starts at 1 and wraps from 255 to 0 in long transfers. A compressed region
    // usually stops at its end code before size is reached; a size of 0 skips the loop but still
    // sends the exit.
    for (std::uint8_t counter = 1; received < size && !decompressor.ended(); ++counter) {
        const Bytes block_request{transfer, counter};
        if (auto status = exchange(device, block_request, room_data, &reply); status != DC_STATUS_SUCCESS)
            return std::unexpected(status);
        // The echoed counter ties the data to this request, so a repeated or skipped block is
        // refused rather than appended.
        if (reply.size() < 2 || reply[0] != transfer + reply_offset || reply[1] != counter)
            return std::unexpected(DC_STATUS_PROTOCOL);
        // An empty block would never bring the transfer closer to its end.
        View data = View(reply).subspan(2);
        // received is below size inside the loop, so the subtraction cannot wrap. With size 300
        // and 252 received, a block of more than 48 bytes is refused.
        if (data.empty() || data.size() > size - received) return std::unexpected(DC_STATUS_PROTOCOL);
        if (compressed) {
            if (auto status = decompressor.feed(data); status != DC_STATUS_SUCCESS) return std::unexpected(status);
        } else {
            plain.insert(plain.end(), data.begin(), data.end());
        }
        // Counts bytes as transferred, before decompression, because size and the progress units
        // are measured that way.
        received += std::uint32_t(data.size());
        report(3 + received);
    }

    const Bytes exit_request{transfer_exit};
    if (auto status = exchange(device, exit_request, room_exit, &reply); status != DC_STATUS_SUCCESS)
        return std::unexpected(status);
    if (reply != Bytes{transfer_exit + reply_offset, 0x00}) return std::unexpected(DC_STATUS_PROTOCOL);
    // A plain region has received == size here and reaches the full 10000. A compressed one that
    // ended early stays lower: 500 of 1000 bytes gives 504 of 1004 units, or 5020.
    report(3 + received + 1);
    return compressed ? std::move(decompressor).finish() : plain;
}

}  // namespace divecomputer

extern "C" {

// The device keeps the stream pointer but does not own it: neither a failed open nor
// dc_device_close closes the stream, which must outlive the device.
dc_status_t dc_device_open(dc_device_t** device, dc_context_t*, dc_descriptor_t* descriptor, dc_iostream_t* stream) {
    using namespace divecomputer;
    if (!device) return DC_STATUS_INVALIDARGS;
    *device = nullptr;
    if (!descriptor || !stream) return DC_STATUS_INVALIDARGS;
    // Only the Bluetooth LE framing is spoken; the other transports frame differently.
    if (dc_descriptor_get_type(descriptor) != DC_FAMILY_SHEARWATER_PETREL || stream->transport != DC_TRANSPORT_BLE)
        return DC_STATUS_UNSUPPORTED;
    auto* opened = new (std::nothrow) dc_device_t{stream};
    if (!opened) return DC_STATUS_NOMEMORY;

    // The pause lets a serial line settle; over Bluetooth the slot is usually empty and the
    // first request follows the purge at once. No request is sent here.
    dc_status_t status = stream_configure(*stream, 115200, 8, DC_PARITY_NONE, DC_STOPBITS_ONE, DC_FLOWCONTROL_NONE);
    // Each step runs only if the one before succeeded, and the first failure is the status
    // returned. The purge comes last so that input arriving during the pause is discarded too.
    if (status == DC_STATUS_SUCCESS) status = stream_set_timeout(*stream, read_timeout_ms);
    if (status == DC_STATUS_SUCCESS) status = stream_sleep(*stream, settle_pause_ms);
    if (status == DC_STATUS_SUCCESS) status = stream_purge(*stream, DC_DIRECTION_ALL);
    if (status != DC_STATUS_SUCCESS) {
        delete opened;
        return status;
    }
    *device = opened;
    return DC_STATUS_SUCCESS;
}

// Replaces any earlier callback; a null one turns cancelling off.
dc_status_t dc_device_set_cancel(dc_device_t* device, dc_cancel_callback_t callback, void* userdata) {
    if (!device) return DC_STATUS_INVALIDARGS;
    device->cancel = callback;
    device->cancel_userdata = userdata;
    return DC_STATUS_SUCCESS;
}

// Both the mask and the callback must be set for emit_progress to send anything.
dc_status_t dc_device_set_events(dc_device_t* device, unsigned int events, dc_event_callback_t callback,
                                 void* userdata) {
    if (!device) return DC_STATUS_INVALIDARGS;
    device->events = events;
    device->event = callback;
    device->event_userdata = userdata;
    return DC_STATUS_SUCCESS;
}

dc_status_t dc_device_set_fingerprint(dc_device_t* device, const unsigned char* data, unsigned int size) {
    if (!device || (size != 0 && size != sizeof device->fingerprint) || (size && !data)) return DC_STATUS_INVALIDARGS;
    // The flag, not the bytes, records whether a fingerprint is set; clearing also zeroes the
    // bytes.
    device->has_fingerprint = size != 0;
    for (unsigned int i = 0; i < sizeof device->fingerprint; ++i) device->fingerprint[i] = size ? data[i] : 0;
    return DC_STATUS_SUCCESS;
}

dc_status_t dc_device_read_identifier(dc_device_t* device, unsigned int id, unsigned char* data, unsigned int size) {
    // Three bytes of the reply room go to the code and the echoed identifier.
    if (!device || id > 0xFFFF || (size && !data) || size > divecomputer::framing::max_payload - 3)
        return DC_STATUS_INVALIDARGS;
    // data is written only on success; on a failure the caller's buffer stays as it was.
    auto read = divecomputer::read_by_identifier(*device, std::uint16_t(id), size, true);
    if (!read) return read.error();
    std::copy(read->begin(), read->end(), data);
    return DC_STATUS_SUCCESS;
}

// The device is freed whatever the write answers, so the pointer is dead after an error too. The
// stream must still be open at this point.
dc_status_t dc_device_close(dc_device_t* device) {
    if (!device) return DC_STATUS_INVALIDARGS;
    // The cancel callback goes first, so the computer leaves upload mode even after a cancel.
    device->cancel = nullptr;
    // A write of 0x00 to identifier 0x9020. It goes straight to exchange because
    // write_by_identifier would wait for a reply; the room of 0 is unused when reply is null.
    const divecomputer::Bytes shutdown{0x2E, 0x90, 0x20, 0x00};
    auto status = divecomputer::exchange(*device, shutdown, 0, nullptr);
    delete device;
    return status;
}

}  // extern "C"
