// The computer's side of the wire: requests reassembled from writes, one reply frame cut
// into notifications, and the compression of dive data. Written from the device's point of
// view, apart from the protocol library, so a round trip checks one against the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dcsim {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hexadecimal, and back (nullopt for odd lengths or other characters).
[[nodiscard]] std::string hex(const Bytes& bytes);
[[nodiscard]] std::optional<Bytes> from_hex(const std::string& text);

// Collects the SLIP bytes of writes until an END closes a frame. Each write starts with a
// 2-byte packet header, which is skipped.
class RequestReader {
public:
    // The request payload once a frame is complete and starts FF 01 L 00 with L = length - 3;
    // an empty optional while the frame is still open or when it was malformed (dropped, as
    // a garbled frame on the radio would be).
    [[nodiscard]] std::optional<Bytes> feed(const Bytes& write);

private:
    Bytes frame_;
    bool escaped_ = false;
};

// 01 FF L 00 payload, SLIP-escaped with one END, cut into notifications of at most `size`
// bytes, each headed [number of notifications, index]. One frame, never two, per call.
[[nodiscard]] std::vector<Bytes> reply_notifications(const Bytes& payload, std::size_t size);

// The inverse of the computer's dive compression: the XOR of each byte with the one 32
// before it, then 9-bit codes (a literal 0x100 | byte, or a run of 1 to 255 zero bytes) and
// the end code 0, packed most significant bit first, padded to a multiple of 9 bytes and
// cut into blocks of `block` bytes (a multiple of 9, at most 252); only the last is short.
[[nodiscard]] std::vector<Bytes> compress(const Bytes& plain, std::size_t block = 252);

}  // namespace dcsim
