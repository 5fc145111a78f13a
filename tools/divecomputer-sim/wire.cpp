/*
 * Frames replies and unframes requests with SLIP escapes, packs dive data into 9-bit codes, and
 * converts bytes to and from hex text. The functions are independent of each other; only
 * RequestReader carries state between calls, so a frame or an escape pair may span several writes
 * and the writes must be fed in order.
 */
#include "wire.hpp"

namespace dcsim {

namespace {

constexpr std::uint8_t end = 0xC0, esc = 0xDB, esc_end = 0xDC, esc_esc = 0xDD;

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 folds upper case onto lower, 'A' (0x41) to 'a' (0x61), so from_hex takes
    // both cases.
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// MSB-first 9-bit codes.
class CodeWriter {
public:
    void put(unsigned code) {
        for (int bit = 8; bit >= 0; --bit) {
            // A fresh zero byte starts every eighth bit, so codes straddle bytes: 0x141 written
            // first gives A0 80, and the next code continues at bit 1 of the second byte.
            if (used_ % 8 == 0) bytes.push_back(0);
            if (code >> bit & 1) bytes.back() |= std::uint8_t(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    Bytes bytes;

private:
    std::size_t used_ = 0;
};

}  // namespace

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<Bytes> from_hex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(std::uint8_t(high << 4 | low));
    }
    return out;
}

std::optional<Bytes> RequestReader::feed(const Bytes& write) {
    for (std::size_t i = 2; i < write.size(); ++i) {
        const std::uint8_t byte = write[i];
        if (escaped_) {
            escaped_ = false;
            // An escape before any other byte is dropped and that byte kept as it is.
            frame_.push_back(byte == esc_end ? end : byte == esc_esc ? esc : byte);
        } else if (byte == esc) {
            escaped_ = true;
        } else if (byte == end) {
            // An END with nothing collected is skipped, so a leading or doubled END does not
            // finish a frame.
            if (frame_.empty()) continue;
            Bytes frame = std::move(frame_);
            frame_.clear();
            // Whatever follows the END in this write belongs to no request.
            if (frame.size() < 4 || frame[0] != 0xFF || frame[1] != 0x01 || frame[2] != frame.size() - 3 ||
                frame[3] != 0x00)
                return std::nullopt;
            return Bytes(frame.begin() + 4, frame.end());
        } else {
            frame_.push_back(byte);
        }
    }
    return std::nullopt;
}

std::vector<Bytes> reply_notifications(const Bytes& payload, std::size_t size) {
    Bytes frame{0x01, 0xFF, std::uint8_t(payload.size() + 1), 0x00};
    frame.insert(frame.end(), payload.begin(), payload.end());
    Bytes slip;
    for (auto b : frame) {
        if (b == end) slip.insert(slip.end(), {esc, esc_end});
        else if (b == esc) slip.insert(slip.end(), {esc, esc_esc});
        else slip.push_back(b);
    }
    slip.push_back(end);

    const std::size_t room = size - 2;
    // Rounds up, since every header needs the total beforehand: 41 bytes at size 20 leave room for
    // 18 each, so 3 notifications. The cut comes after escaping and may split an escape pair.
    const std::size_t count = (slip.size() + room - 1) / room;
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < slip.size(); at += room) {
        Bytes n{std::uint8_t(count), std::uint8_t(out.size())};
        n.insert(n.end(), slip.begin() + long(at), slip.begin() + long(std::min(slip.size(), at + room)));
        out.push_back(std::move(n));
    }
    return out;
}

std::vector<Bytes> compress(const Bytes& plain, std::size_t block) {
    CodeWriter codes;
    unsigned zeros = 0;
    auto flush_zeros = [&] {
        // A run of 300 zeros becomes codes 255 and 45; no run code is ever 0, which stays free for
        // the end.
        for (; zeros > 0; zeros -= std::min(zeros, 255u)) codes.put(std::min(zeros, 255u));
    };
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The XOR uses the plain bytes, not earlier results; the first 32 pass unchanged.
        const std::uint8_t x = i < 32 ? plain[i] : std::uint8_t(plain[i] ^ plain[i - 32]);
        if (x == 0) {
            ++zeros;
            continue;
        }
        flush_zeros();
        codes.put(0x100u | x);
    }
    // Trailing zeros are still only counted here and must go out before the end code.
    flush_zeros();
    codes.put(0);
    Bytes packed = std::move(codes.bytes);
    packed.resize((packed.size() + 8) / 9 * 9, 0);

    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at < packed.size(); at += block)
        blocks.emplace_back(packed.begin() + long(at), packed.begin() + long(std::min(packed.size(), at + block)));
    return blocks;
}

}  // namespace dcsim
