// Finding an object's members: strings are skipped to their closing quote and containers
// to their matching bracket, counting brackets only. Every step stays inside the text,
// whatever the text is; only its answers assume the text was checked.
#include "support/json_members.hpp"

#include <array>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support {
namespace {

using Byte = unsigned char;

// What a byte means to the skipping: most bytes (digits, commas, letters) mean nothing.
enum Kind : std::uint8_t { ordinary, quote, opening, closing, blank, separator };
constexpr std::array<Kind, 256> kinds = [] {
    std::array<Kind, 256> table{};
    table['"'] = quote;
    table['['] = table['{'] = opening;
    table[']'] = table['}'] = closing;
    for (Byte c : {' ', '\t', '\n', '\r'}) table[c] = blank;
    table[','] = table[':'] = separator;
    return table;
}();

// Sixteen bytes at a time: how many brackets open and close among them, and whether any is
// a quote or a backslash (a string starts, or goes on, there). Most of a record is numbers
// in nested arrays, which this passes at a few instructions a block.
struct Block {
    int opening = 0;
    int closing = 0;
    bool textual = false;
};
constexpr std::size_t block_bytes = 16;

#if defined(__SSE2__)
// The set bits of two 16-bit masks, counted together in one word: the x86-64 baseline has no popcount
// instruction, and std::popcount there is a call for each mask, which took about two fifths of the scan.
inline std::pair<int, int> bit_counts(unsigned low, unsigned high) {
    std::uint32_t x = low | high << 16;
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;  // each byte's count
    x = x + (x >> 8);                  // each half's count in its low byte, at most 16
    return {static_cast<int>(x & 0x1Fu), static_cast<int>((x >> 16) & 0x1Fu)};
}

inline Block block_at(const Byte* p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // '[' and '{' differ only in the bit 0x20, as do ']' and '}'.
    __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    auto mask = [](__m128i equal) { return static_cast<unsigned>(_mm_movemask_epi8(equal)); };
    unsigned opening = mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
    unsigned closing = mask(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
    unsigned textual = mask(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    auto [opened, closed] = bit_counts(opening, closing);
    return {opened, closed, textual != 0};
}
#else
inline Block block_at(const Byte* p) {
    Block block;
    for (std::size_t i = 0; i < block_bytes; ++i) {
        Byte c = p[i] | 0x20;
        block.opening += c == '{';
        block.closing += c == '}';
        block.textual |= p[i] == '"' || p[i] == '\\';
    }
    return block;
}
#endif

class Scanner {
public:
    Scanner(std::string_view text, std::size_t max_depth, std::string_view key = {}, const ValueReader* read = nullptr)
        : p_(reinterpret_cast<const Byte*>(text.data())), end_(p_ + text.size()), max_depth_(max_depth), key_(key),
          read_(read) {}

    std::optional<std::vector<JsonMember>> members() {
        std::vector<JsonMember> found;
        bool whole = items('{', '}', [&] {
            if (p_ == end_ || *p_ != '"') return false;
            const Byte* key = p_ + 1;
            if (!skip_string()) return false;
            std::string_view key_text = view(key, p_ - 1);
            skip_blanks();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_blanks();
            const Byte* value = p_;
            std::size_t read = read_ && key_text == key_ ? (*read_)(view(value, end_)) : 0;
            if (read > static_cast<std::size_t>(end_ - value)) return false;
            if (read > 0) {
                p_ += read;
            } else if (!skip_value()) {
                return false;
            }
            found.push_back({key_text, view(value, p_)});
            return true;
        });
        if (!whole) return std::nullopt;
        return found;
    }

    std::optional<std::vector<std::string_view>> elements() {
        std::vector<std::string_view> found;
        bool whole = items('[', ']', [&] {
            const Byte* value = p_;
            if (!skip_value()) return false;
            found.push_back(view(value, p_));
            return true;
        });
        if (!whole) return std::nullopt;
        return found;
    }

private:
    // The whole text is one container from `open` to `close`, each item read by `item`
    // and separated by commas, with nothing but blanks around it.
    template <typename Item>
    bool items(Byte open, Byte close, Item item) {
        skip_blanks();
        if (p_ == end_ || *p_ != open || max_depth_ < 1) return false;
        ++p_;
        skip_blanks();
        if (p_ < end_ && *p_ == close) {
            ++p_;
        } else {
            while (true) {
                if (!item()) return false;
                skip_blanks();
                if (p_ == end_) return false;
                if (*p_ == close) {
                    ++p_;
                    break;
                }
                if (*p_ != ',') return false;
                ++p_;
                skip_blanks();
            }
        }
        skip_blanks();
        return p_ == end_;
    }

    static std::string_view view(const Byte* from, const Byte* to) {
        return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
    }

    void skip_blanks() {
        while (p_ < end_ && kinds[*p_] == blank) ++p_;
    }

    // From the opening quote to just past the closing one.
    bool skip_string() {
        ++p_;
        while (p_ < end_) {
            Byte c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\' && end_ - p_ < 2) return false;
            p_ += c == '\\' ? 2 : 1;  // an escape's next byte is never its string's end
        }
        return false;
    }

    // One value inside the outer object: a string, a container to its matching bracket,
    // or a number or word up to what follows it.
    bool skip_value() {
        if (p_ == end_) return false;
        Kind kind = kinds[*p_];
        if (kind == quote) return skip_string();
        if (kind == opening) return skip_container();
        const Byte* start = p_;
        while (p_ < end_ && kinds[*p_] == ordinary) ++p_;
        return p_ != start;
    }

    bool skip_container() {
        std::size_t depth = 1;  // the outer object
        while (p_ < end_) {
            // A whole block at once while it holds no string and can neither close this
            // container nor open one too deep; otherwise the next byte alone.
            if (static_cast<std::size_t>(end_ - p_) >= block_bytes) {
                Block block = block_at(p_);
                auto closing = static_cast<std::size_t>(block.closing);
                if (!block.textual && depth > closing + 1 &&
                    depth + static_cast<std::size_t>(block.opening) <= max_depth_) {
                    depth = depth + static_cast<std::size_t>(block.opening) - closing;
                    p_ += block_bytes;
                    continue;
                }
            }
            switch (kinds[*p_]) {
                case quote:
                    if (!skip_string()) return false;
                    continue;
                case opening:
                    if (++depth > max_depth_) return false;
                    break;
                case closing:
                    if (--depth == 1) {
                        ++p_;
                        return true;
                    }
                    break;
                default:
                    break;
            }
            ++p_;
        }
        return false;
    }

    const Byte* p_;
    const Byte* end_;
    std::size_t max_depth_;
    std::string_view key_;
    const ValueReader* read_;
};

}  // namespace

std::optional<std::vector<JsonMember>> object_members(std::string_view checked, std::size_t max_depth) {
    return Scanner(checked, max_depth).members();
}

std::optional<std::vector<JsonMember>> object_members(std::string_view checked, std::size_t max_depth,
                                                      std::string_view key, const ValueReader& read) {
    return Scanner(checked, max_depth, key, &read).members();
}

std::optional<std::vector<std::string_view>> array_elements(std::string_view checked, std::size_t max_depth) {
    return Scanner(checked, max_depth).elements();
}

std::optional<std::string_view> unique_member(const std::vector<JsonMember>& members, std::string_view key) {
    std::optional<std::string_view> found;
    for (const auto& member : members) {
        if (member.key.find('\\') != std::string_view::npos) return std::nullopt;
        if (member.key != key) continue;
        if (found) return std::nullopt;
        found = member.value;
    }
    return found;
}

}  // namespace support
