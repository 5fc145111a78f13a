// Rows of numbers checked 64 bytes at a time. A byte-by-byte check stops at every digit to
// ask what comes next, and the end of a number is where the processor guesses wrong; here
// nothing depends on the digits. The narrow reading makes each byte's class one bit of a mask
// and works the grammar out as rules on whole masks; the wide ones look each byte and the two
// before it up in tables, a vector at a time (AVX2, AVX-512, AVX-512 with byte permutes).
#include "support/number_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORVEL_ROWS_AVX2 1
#endif

namespace support {
namespace {

using Byte = unsigned char;
using Mask = std::uint64_t;  // one bit a byte of a block, the block's first byte lowest

constexpr std::size_t block_bytes = 64;

// Which bytes of a block are of each class; a byte of no class ends the rows.
struct Classes {
    Mask digit = 0, zero = 0, dot = 0, comma = 0, open = 0, close = 0, minus = 0, n = 0, u = 0, l = 0;
};

#if defined(__SSE2__)
Classes classify(const Byte* p) {
    Classes k;
    for (int part = 0; part < 4; ++part) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        auto bits = [&](__m128i found) {
            return static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * part);
        };
        auto is = [&](char c) { return bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))); };
        // A digit is a byte whose distance above '0' is at most 9, unsigned.
        __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        k.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(9)), above));
        k.zero |= is('0');
        k.dot |= is('.');
        k.comma |= is(',');
        k.open |= is('[');
        k.close |= is(']');
        k.minus |= is('-');
        k.n |= is('n');
        k.u |= is('u');
        k.l |= is('l');
    }
    return k;
}
#else
Classes classify(const Byte* p) {
    Classes k;
    for (std::size_t i = 0; i < block_bytes; ++i) {
        Mask bit = Mask{1} << i;
        Byte c = p[i];
        if (c >= '0' && c <= '9') k.digit |= bit;
        if (c == '0') k.zero |= bit;
        if (c == '.') k.dot |= bit;
        if (c == ',') k.comma |= bit;
        if (c == '[') k.open |= bit;
        if (c == ']') k.close |= bit;
        if (c == '-') k.minus |= bit;
        if (c == 'n') k.n |= bit;
        if (c == 'u') k.u |= bit;
        if (c == 'l') k.l |= bit;
    }
    return k;
}
#endif

// The masks a block hands to the next: their last bit is the class of the byte before
// the next block's first.
struct Carried {
    Mask close = 0, digit = 0, dot = 0, minus = 0, n = 0, u = 0, open = 0;
    Mask first_l = 0;        // the first 'l' of "null"
    Mask value_end = 0;      // a number's last digit, or the last 'l' of "null"
    Mask inner_comma = 0;    // a comma between two values of a row
    Mask outer_comma = 0;    // a comma between two rows
    Mask leading_zero = 0;   // a '0' that begins a number's integer part
    bool fraction_carry = false;  // a run of digits after a '.' goes on into the next block
};

Mask before(Mask here, Mask carried) { return (here << 1) | (carried >> 63); }

// The bytes of the block that break the rules, given what came before it.
Mask broken(const Classes& k, Carried& c) {
    Mask after_close = before(k.close, c.close), after_digit = before(k.digit, c.digit);
    Mask after_dot = before(k.dot, c.dot), after_minus = before(k.minus, c.minus);
    Mask after_n = before(k.n, c.n), after_u = before(k.u, c.u), after_open = before(k.open, c.open);
    Mask first_l = k.l & after_u;
    Mask after_first_l = before(first_l, c.first_l);
    Mask value_end = k.digit | (k.l & after_first_l);
    Mask after_value = before(value_end, c.value_end);
    Mask inner_comma = k.comma & after_value, outer_comma = k.comma & after_close;
    Mask after_outer_comma = before(outer_comma, c.outer_comma);
    Mask value_start = after_open | before(inner_comma, c.inner_comma);
    Mask leading_zero = k.zero & (value_start | after_minus);

    Mask known = k.digit | k.dot | k.comma | k.open | k.close | k.minus | k.n | k.u | k.l;
    Mask bad = ~known;
    bad |= k.open & ~after_outer_comma;  // a row opens only after the comma that ends the last
    bad |= (k.minus | k.n) & ~value_start;
    bad |= k.u & ~after_n;
    // An 'l' outside "null" needs no rule of its own: nothing may follow it.
    bad |= k.digit & ~(value_start | after_digit | after_dot | after_minus);
    bad |= k.digit & before(leading_zero, c.leading_zero);  // "01", "-00"
    bad |= k.dot & ~after_digit;
    bad |= k.comma & ~(after_value | after_close);
    bad |= k.close & ~after_value;
    // A second '.' in one number ("1.2.3"): adding each fraction's first digit to the digit
    // mask carries through the fraction's digits onto the byte just past them.
    Mask fraction_start = k.digit & after_dot;
    Mask sum;
    bool carry = __builtin_add_overflow(k.digit, fraction_start, &sum);
    carry |= __builtin_add_overflow(sum, static_cast<Mask>(c.fraction_carry), &sum);
    bad |= sum & ~k.digit & k.dot;

    c = {k.close, k.digit, k.dot, k.minus, k.n, k.u, k.open, first_l, value_end, inner_comma, outer_comma,
         leading_zero, carry};
    return bad;
}

template <Classes (*classify_block)(const Byte*)>
const Byte* rows_end(const Byte* p, const Byte* end) {
    // Before the first row, as if a row and its comma had just gone by.
    Carried carried;
    carried.outer_comma = Mask{1} << 63;
    const Byte* whole_until = p;  // just past the last row found whole
    const auto size = static_cast<std::size_t>(end - p);
    for (std::size_t done = 0; done < size; done += block_bytes) {
        const Byte* at = p + done;
        Byte padded[block_bytes];
        const Byte* bytes = at;
        if (size - done < block_bytes) {
            // The last bytes, followed by bytes of no class.
            std::memset(padded, 0, block_bytes);
            std::memcpy(padded, at, size - done);
            bytes = padded;
        }
        Classes k = classify_block(bytes);
        Mask bad = broken(k, carried);
        // Every ']' before the first broken byte closes a whole row.
        Mask closes = bad ? k.close & ((Mask{1} << std::countr_zero(bad)) - 1) : k.close;
        if (closes) whole_until = at + (63 - std::countl_zero(closes)) + 1;
        if (bad) break;
    }
    return whole_until;
}

// Most arrays of arrays are no rows of numbers: they are not worth a block's work.
bool may_be_rows(const Byte* p, const Byte* end) {
    return end - p >= 2 && ((p[1] >= '0' && p[1] <= '9') || p[1] == '-' || p[1] == 'n');
}

#if defined(QUORVEL_ROWS_AVX2)
// The wide reading, 64 bytes a step where the processor has the wider compares (nearly all
// that run this). It holds each byte to the two before it through table lookups, on whole
// vectors, and leaves to masks only what reaches further back: the row's end and a second
// '.' in a number.
//
// The rows end at their first broken byte, so a byte is judged as if every byte before it
// were right, which is what keeps the look back this short: a ',' is a row's last (outer)
// one when a ']' comes before it, and any other ',' that passed followed a value; a "null"
// that passed its "nu" ends at an 'l' after an 'l'; a '0' after '[', ',' or '-' began its
// number's integer part.
//
// A rule names the bytes it is about (c), the byte before (a) and the one before that (b).
// Each byte set is looked up by its high and its low half (a nibble), so it stands for every
// byte made of a high half and a low half of its bytes. The sets below are chosen so that
// this changes nothing: a following's c are exactly the bytes listed, and any other byte a
// set takes in is one that no right text has there.
struct ByteSet {
    std::uint16_t high = 0, low = 0;  // bit n: some byte of the set has that half n
};
constexpr ByteSet set_of(std::string_view listed) {
    ByteSet set;
    for (char x : listed) {
        set.high |= std::uint16_t(1u << (static_cast<Byte>(x) >> 4));
        set.low |= std::uint16_t(1u << (static_cast<Byte>(x) & 15));
    }
    return set;
}
constexpr ByteSet any{0xFFFF, 0xFFFF};
struct Rule {
    ByteSet c, a, b;
};
constexpr std::string_view digits = "0123456789";
// A byte is right when a rule here lets it follow the byte before it...
constexpr Rule may_follow[] = {
    {set_of(digits), set_of("0123456789,-."), any},
    {set_of(digits), set_of("["), any},
    {set_of("."), set_of(digits), any},
    {set_of("]"), set_of("0123456789l"), any},
    {set_of(","), set_of("0123456789]l"), any},
    {set_of("["), set_of(","), any},
    {set_of("-"), set_of("[,"), any},
    {set_of("n"), set_of("[,"), any},
    {set_of("u"), set_of("n"), any},
    {set_of("l"), set_of("ul"), any},
};
// ...and none of these three-byte rules refuses it.
constexpr Rule may_not_follow[] = {
    {set_of("0123456789-n"), set_of(","), set_of("]")},  // a value after the comma that ends a row
    {set_of("["), set_of(","), set_of("0123456789l")},  // a row opened after a value's comma
    {set_of(",]"), set_of("l"), set_of("u")},           // "nul" ended
    {set_of("l"), set_of("l"), set_of("l")},            // "nulll"
    {set_of(digits), set_of("0"), set_of("[,-")},       // a digit after a leading zero
};
// The rules as bits of two bytes: the first eight followings in the first byte, the other
// two in bits 0 and 1 of the second, the refusals in its bits 2 to 6.
constexpr std::size_t followings = std::size(may_follow);
constexpr Byte second_followings = 0x03, refusals = 0x7C;
static_assert(followings == 10 && std::size(may_not_follow) == 5);
// Six tables of sixteen: c, a and b by high and low half; in each, the rules' bits.
using Tables = std::array<std::array<Byte, 16>, 6>;
constexpr Tables tables(bool second) {
    Tables t{};
    auto mark = [&](const Rule& rule, Byte bit) {
        const ByteSet* sets[] = {&rule.c, &rule.a, &rule.b};
        for (int which = 0; which < 3; ++which)
            for (int half = 0; half < 16; ++half) {
                if (sets[which]->high & (1u << half)) t[2 * which][half] |= bit;
                if (sets[which]->low & (1u << half)) t[2 * which + 1][half] |= bit;
            }
    };
    for (std::size_t k = 0; k < followings; ++k)
        if ((k >= 8) == second) mark(may_follow[k], Byte(1u << (k % 8)));
    if (second)
        for (std::size_t k = 0; k < std::size(may_not_follow); ++k) mark(may_not_follow[k], Byte(4u << k));
    return t;
}
constexpr Tables first_tables = tables(false), second_tables = tables(true);

struct WideBlock {
    Mask right = 0;  // the bytes that may stand where they are, given the two before them
    Mask digit = 0, dot = 0, close = 0;
};

#define QUORVEL_WIDE __attribute__((target("avx2"), always_inline)) inline
QUORVEL_WIDE Mask bits_of(__m256i found) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(found)); }
QUORVEL_WIDE __m256i load(const Byte* from) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)); }
QUORVEL_WIDE __m256i table(const std::array<Byte, 16>& t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}
QUORVEL_WIDE __m256i is(__m256i v, char x) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(x)); }
QUORVEL_WIDE __m256i none(__m256i v) { return _mm256_cmpeq_epi8(v, _mm256_setzero_si256()); }

// The bits of the rules whose byte sets in tables `at` and `at` + 1 hold `v`.
QUORVEL_WIDE __m256i look(const Tables& t, int at, __m256i v) {
    const __m256i low_half = _mm256_set1_epi8(15);
    __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_half);
    return _mm256_and_si256(_mm256_shuffle_epi8(table(t[at]), high),
                            _mm256_shuffle_epi8(table(t[at + 1]), _mm256_and_si256(v, low_half)));
}

// The bits of the rules that hold for each byte of c, given a and b (the bytes one and two before).
QUORVEL_WIDE __m256i rules(const Tables& t, __m256i c, __m256i a, __m256i b, bool with_b) {
    __m256i found = _mm256_and_si256(look(t, 0, c), look(t, 2, a));
    return with_b ? _mm256_and_si256(found, look(t, 4, b)) : found;
}

// `at` has two readable bytes before it (the rows' own or stand-ins) and 64 after.
QUORVEL_WIDE WideBlock judge_avx2(const Byte* at) {
    WideBlock w;
    for (int part = 0; part < 2; ++part) {
        const Byte* here = at + 32 * part;
        __m256i c = load(here), a = load(here - 1), b = load(here - 2);  // a byte, the one before, the one before that
        __m256i first = rules(first_tables, c, a, b, false), second = rules(second_tables, c, a, b, true);
        __m256i followed = _mm256_or_si256(first, _mm256_and_si256(second, _mm256_set1_epi8(second_followings)));
        __m256i refused = _mm256_and_si256(second, _mm256_set1_epi8(static_cast<char>(refusals)));
        __m256i right = _mm256_andnot_si256(none(followed), none(refused));
        __m256i above = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));  // a digit is at most 9 above '0'
        __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(above, _mm256_set1_epi8(9)), above);
        int shift = 32 * part;
        w.right |= bits_of(right) << shift;
        w.digit |= bits_of(digit) << shift;
        w.dot |= bits_of(is(c, '.')) << shift;
        w.close |= bits_of(is(c, ']')) << shift;
    }
    return w;
}
#undef QUORVEL_WIDE

// The same tables for 64-byte vectors: the shuffle looks up within each 16-byte lane, so
// each lane holds the whole table.
using Tables512 = std::array<std::array<Byte, 64>, 6>;
constexpr Tables512 four_lanes(const Tables& t) {
    Tables512 wide{};
    for (std::size_t which = 0; which < t.size(); ++which)
        for (std::size_t i = 0; i < 64; ++i) wide[which][i] = t[which][i % 16];
    return wide;
}
constexpr Tables512 first_tables512 = four_lanes(first_tables), second_tables512 = four_lanes(second_tables);

#define QUORVEL_WIDE512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline
QUORVEL_WIDE512 __m512i look512(const Tables512& t, int at, __m512i v) {
    const __m512i low_half = _mm512_set1_epi8(15);
    __m512i high = _mm512_and_si512(_mm512_srli_epi16(v, 4), low_half);
    return _mm512_and_si512(_mm512_shuffle_epi8(_mm512_loadu_si512(t[at].data()), high),
                            _mm512_shuffle_epi8(_mm512_loadu_si512(t[at + 1].data()), _mm512_and_si512(v, low_half)));
}

// The digits, dots and closing brackets of a 64-byte vector.
QUORVEL_WIDE512 WideBlock classes512(__m512i c) {
    WideBlock w;
    w.digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    w.dot = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('.'));
    w.close = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(']'));
    return w;
}

// The same judgement on one 64-byte vector, its compares straight into masks.
QUORVEL_WIDE512 WideBlock judge_avx512(const Byte* at) {
    __m512i c = _mm512_loadu_si512(at), a = _mm512_loadu_si512(at - 1), b = _mm512_loadu_si512(at - 2);
    __m512i a_first = look512(first_tables512, 2, a), a_second = look512(second_tables512, 2, a);
    __m512i first = _mm512_and_si512(look512(first_tables512, 0, c), a_first);
    __m512i second =
        _mm512_and_si512(_mm512_and_si512(look512(second_tables512, 0, c), a_second), look512(second_tables512, 4, b));
    Mask followed = _mm512_test_epi8_mask(first, first) |
                    _mm512_test_epi8_mask(second, _mm512_set1_epi8(second_followings));
    Mask refused = _mm512_test_epi8_mask(second, _mm512_set1_epi8(static_cast<char>(refusals)));
    WideBlock w = classes512(c);
    w.right = followed & ~refused;
    return w;
}

// Where the processor can also look bytes up in 128-byte tables (one permute of two
// registers), a rule's byte sets need not be made of halves: each names its bytes exactly, so
// followings of the same bytes, or after the same bytes, are one rule, and a block is five
// lookups instead of ten.
struct ExactFollowing {
    std::string_view c, a;
};
struct ExactRefusal {
    std::string_view c, a, b;
};
constexpr ExactFollowing exact_follow[] = {
    {digits, "0123456789,-.["}, {".", digits}, {"]", "0123456789l"}, {",", "0123456789]l"},
    {"[", ","},                 {"-n", "[,"},  {"u", "n"},           {"l", "ul"},
};
constexpr ExactRefusal exact_refuse[] = {
    {"0123456789-n", ",", "]"}, {"[", ",", "0123456789l"}, {",]", "l", "u"}, {"l", "l", "l"}, {digits, "0", "[,-"},
};
static_assert(std::size(exact_follow) <= 8 && std::size(exact_refuse) <= 8);
using ExactTable = std::array<Byte, 128>;  // by byte below 0x80: the bits of the rules naming it
struct ExactTables {
    ExactTable follow_c{}, follow_a{}, refuse_c{}, refuse_a{}, refuse_b{};
};
constexpr ExactTables exact_tables = [] {
    ExactTables t;
    auto mark = [](ExactTable& table, std::string_view bytes, std::size_t rule) {
        for (char x : bytes) table[static_cast<Byte>(x)] |= Byte(1u << rule);
    };
    for (std::size_t k = 0; k < std::size(exact_follow); ++k) {
        mark(t.follow_c, exact_follow[k].c, k);
        mark(t.follow_a, exact_follow[k].a, k);
    }
    for (std::size_t k = 0; k < std::size(exact_refuse); ++k) {
        mark(t.refuse_c, exact_refuse[k].c, k);
        mark(t.refuse_a, exact_refuse[k].a, k);
        mark(t.refuse_b, exact_refuse[k].b, k);
    }
    return t;
}();

#define QUORVEL_EXACT __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline
// The bits of the rules naming each byte of `v` (its low seven bits: a byte from 0x80 up is
// refused on its own).
QUORVEL_EXACT __m512i exact_look(const ExactTable& t, __m512i v) {
    return _mm512_permutex2var_epi8(_mm512_loadu_si512(t.data()), v, _mm512_loadu_si512(t.data() + 64));
}

QUORVEL_EXACT WideBlock judge_exact(const Byte* at) {
    __m512i c = _mm512_loadu_si512(at), a = _mm512_loadu_si512(at - 1), b = _mm512_loadu_si512(at - 2);
    const ExactTables& t = exact_tables;
    Mask followed = _mm512_test_epi8_mask(exact_look(t.follow_c, c), exact_look(t.follow_a, a));
    __m512i refusing = _mm512_and_si512(_mm512_and_si512(exact_look(t.refuse_c, c), exact_look(t.refuse_a, a)),
                                        exact_look(t.refuse_b, b));
    WideBlock w = classes512(c);
    w.right = followed & ~_mm512_test_epi8_mask(refusing, refusing) & ~_mm512_movepi8_mask(c);
    return w;
}
#undef QUORVEL_EXACT
#undef QUORVEL_WIDE512

// What the wide readings share around their judge: the blocks' edges, a second '.' in one
// number (as in the narrow reading) and the end of the last whole row.
class WideRows {
public:
    using Copy = std::array<Byte, 2 + block_bytes + 2>;

    WideRows(const Byte* p, const Byte* end) : p_(p), size_(static_cast<std::size_t>(end - p)) {}

    // The 64 bytes from `done`, with two readable bytes before them. The first block and a
    // short last one are read from `copy`: before the rows stand the "]," of a row gone by,
    // and after their last byte bytes of no class.
    const Byte* block(std::size_t done, Copy& copy) const {
        const Byte* at = p_ + done;
        if (done != 0 && size_ - done >= block_bytes) return at;
        copy.fill(0);
        if (done == 0) {
            copy[0] = ']';
            copy[1] = ',';
        } else {
            std::memcpy(copy.data(), at - 2, 2);
        }
        std::memcpy(copy.data() + 2, at, std::min(block_bytes, size_ - done));
        return copy.data() + 2;
    }

    // Takes the judged block at `done`; false once the rows have ended in it.
    bool take(std::size_t done, const WideBlock& w) {
        Mask bad = ~w.right;
        Mask fraction_start = w.digit & ((w.dot << 1) | dot_before_);
        Mask sum;
        bool carry = __builtin_add_overflow(w.digit, fraction_start, &sum);
        carry |= __builtin_add_overflow(sum, static_cast<Mask>(fraction_carry_), &sum);
        bad |= sum & ~w.digit & w.dot;
        dot_before_ = w.dot >> 63;
        fraction_carry_ = carry;
        // Every ']' before the first broken byte closes a whole row; where the last of them
        // stands is worked out once, at the end.
        Mask closes = bad ? w.close & ((Mask{1} << std::countr_zero(bad)) - 1) : w.close;
        if (closes) {
            closes_ = closes;
            closes_at_ = done;
        }
        return !bad;
    }

    std::size_t size() const { return size_; }
    // Just past the last row found whole.
    const Byte* whole_until() const { return closes_ ? p_ + closes_at_ + (63 - std::countl_zero(closes_)) + 1 : p_; }

private:
    const Byte* p_;
    std::size_t size_;
    Mask closes_ = 0;  // the closing brackets of whole rows in the last block that had any
    std::size_t closes_at_ = 0;
    Mask dot_before_ = 0;          // the last byte of the block before was a '.'
    bool fraction_carry_ = false;  // a run of digits after a '.' goes on into this block
};

__attribute__((target("avx2"))) const Byte* rows_end_avx2(const Byte* p, const Byte* end) {
    WideRows rows(p, end);
    WideRows::Copy copy;
    for (std::size_t done = 0; done < rows.size() && rows.take(done, judge_avx2(rows.block(done, copy)));
         done += block_bytes) {
    }
    return rows.whole_until();
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) const Byte* rows_end_exact(const Byte* p, const Byte* end) {
    WideRows rows(p, end);
    WideRows::Copy copy;
    for (std::size_t done = 0; done < rows.size() && rows.take(done, judge_exact(rows.block(done, copy)));
         done += block_bytes) {
    }
    return rows.whole_until();
}

__attribute__((target("avx512f,avx512bw"))) const Byte* rows_end_avx512(const Byte* p, const Byte* end) {
    WideRows rows(p, end);
    WideRows::Copy copy;
    for (std::size_t done = 0; done < rows.size() && rows.take(done, judge_avx512(rows.block(done, copy)));
         done += block_bytes) {
    }
    return rows.whole_until();
}
#endif

}  // namespace

const Byte* number_rows_end_narrow(const Byte* p, const Byte* end) {
    return may_be_rows(p, end) ? rows_end<classify>(p, end) : p;
}

std::span<const RowsReading> wide_row_readings() {
    static const std::vector<RowsReading> readings = [] {
        std::vector<RowsReading> found;
#if defined(QUORVEL_ROWS_AVX2)
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi"))
            found.push_back([](const Byte* p, const Byte* end) { return may_be_rows(p, end) ? rows_end_exact(p, end) : p; });
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            found.push_back([](const Byte* p, const Byte* end) { return may_be_rows(p, end) ? rows_end_avx512(p, end) : p; });
        if (__builtin_cpu_supports("avx2"))
            found.push_back([](const Byte* p, const Byte* end) { return may_be_rows(p, end) ? rows_end_avx2(p, end) : p; });
#endif
        return found;
    }();
    return readings;
}

const Byte* number_rows_end(const Byte* p, const Byte* end) {
    static const RowsReading widest = wide_row_readings().empty() ? number_rows_end_narrow : wide_row_readings().front();
    return widest(p, end);
}

}  // namespace support
