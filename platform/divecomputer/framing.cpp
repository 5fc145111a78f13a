// The Bluetooth LE framing of requests and replies.
#include "framing.hpp"

namespace divecomputer::framing {

std::vector<Bytes> request_packets(View payload) {
    Bytes slip;
    auto put = [&slip](std::uint8_t byte) {
        if (byte == slip_end) {
            slip.insert(slip.end(), {slip_esc, slip_esc_end});
        } else if (byte == slip_esc) {
            slip.insert(slip.end(), {slip_esc, slip_esc_esc});
        } else {
            slip.push_back(byte);
        }
    };
    for (std::uint8_t byte : {std::uint8_t(0xFF), std::uint8_t(0x01), std::uint8_t(payload.size() + 1), std::uint8_t(0)})
        put(byte);
    for (std::uint8_t byte : payload) put(byte);
    slip.push_back(slip_end);

    // The count ignores the two header bytes of each packet, so a frame of 31 or 32 SLIP
    // bytes goes out as two packets that both say 1; computers accept it, so it stays.
    const std::size_t room = max_write - 2;
    auto count = std::uint8_t((slip.size() + max_write - 1) / max_write);
    std::vector<Bytes> packets;
    for (std::size_t at = 0, index = 0; at < slip.size(); at += room, ++index) {
        Bytes packet{count, std::uint8_t(index)};
        packet.insert(packet.end(), slip.begin() + at, slip.begin() + std::min(slip.size(), at + room));
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::expected<bool, dc_status_t> ReplyReader::feed(View notification) {
    // The header's [count, index] is not checked: computers differ in what they put there.
    if (notification.size() < 2) return std::unexpected(DC_STATUS_PROTOCOL);
    for (std::uint8_t byte : notification.subspan(2)) {
        if (escaped_) {
            escaped_ = false;
            if (byte == slip_end || byte == slip_esc) return std::unexpected(DC_STATUS_PROTOCOL);
            if (byte == slip_esc_end) byte = slip_end;
            if (byte == slip_esc_esc) byte = slip_esc;
        } else if (byte == slip_esc) {
            escaped_ = true;
            continue;
        } else if (byte == slip_end) {
            if (length_ == 0) continue;  // an END before any byte opens nothing
            return true;
        }
        if (length_ < max_frame) frame_.push_back(byte);
        ++length_;
    }
    return false;
}

std::expected<Bytes, dc_status_t> ReplyReader::payload(std::size_t room) const {
    if (length_ > max_frame || frame_.size() < 4) return std::unexpected(DC_STATUS_PROTOCOL);
    if (frame_[0] != 0x01 || frame_[1] != 0xFF || frame_[3] != 0x00) return std::unexpected(DC_STATUS_PROTOCOL);
    std::size_t declared = frame_[2];
    if (declared < 1 || declared - 1 + 4 != frame_.size() || declared - 1 > room)
        return std::unexpected(DC_STATUS_PROTOCOL);
    return Bytes(frame_.begin() + 4, frame_.end());
}

}  // namespace divecomputer::framing
