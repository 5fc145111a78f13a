// The Bluetooth LE framing: a protocol packet (header and payload) sent as a SLIP frame,
// cut into packets with a two-byte [count, index] header. Pure byte work, no I/O.
#pragma once

#include <cstdint>
#include <expected>

#include "bytes.hpp"
#include "divecomputer.h"

namespace divecomputer::framing {

inline constexpr std::uint8_t slip_end = 0xC0, slip_esc = 0xDB, slip_esc_end = 0xDC, slip_esc_esc = 0xDD;
inline constexpr std::size_t max_payload = 254;       // request or reply payload
inline constexpr std::size_t max_frame = max_payload + 4;
inline constexpr std::size_t max_write = 32;          // two header bytes and 30 SLIP bytes
inline constexpr std::size_t max_notification = 256;  // what one read asks for

// The writes that carry one request payload (FF 01 L 00 payload), in order.
std::vector<Bytes> request_packets(View payload);

// Reassembles one reply frame from notifications, one feed per notification.
class ReplyReader {
public:
    // true once a frame is complete (the rest of that notification is dropped), false while
    // more notifications are needed; a malformed notification is DC_STATUS_PROTOCOL.
    std::expected<bool, dc_status_t> feed(View notification);
    // The reply payload of the complete frame, checked against its header and against the
    // room the request leaves for it.
    std::expected<Bytes, dc_status_t> payload(std::size_t room) const;

private:
    Bytes frame_;
    std::size_t length_ = 0;  // decoded bytes, counted on past the buffer to the frame's end
    bool escaped_ = false;
};

}  // namespace divecomputer::framing
