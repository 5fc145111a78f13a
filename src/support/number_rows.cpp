// Rows of numbers checked 64 bytes at a time: each byte's class becomes one bit of a mask,
// and the grammar becomes rules on which class may follow which, worked out on whole masks
// at once. A byte-by-byte check stops at every digit to ask what comes next, and the end of
// a number is where the processor guesses wrong; here nothing depends on the digits.
#include "support/number_rows.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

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

#if defined(QUORVEL_ROWS_AVX2)
// The same classes, 32 bytes a step, on processors that have the wider compares (nearly
// all that run this): the classes are most of a block's work.
__attribute__((target("avx2"))) Mask bits_avx2(__m256i found, int part) {
    return static_cast<Mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(found))) << (32 * part);
}

__attribute__((target("avx2"))) Mask is_avx2(__m256i bytes, char c, int part) {
    return bits_avx2(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)), part);
}

__attribute__((target("avx2"))) Classes classify_avx2(const Byte* p) {
    Classes k;
    for (int part = 0; part < 2; ++part) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
        __m256i above = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
        k.digit |= bits_avx2(_mm256_cmpeq_epi8(_mm256_min_epu8(above, _mm256_set1_epi8(9)), above), part);
        k.zero |= is_avx2(bytes, '0', part);
        k.dot |= is_avx2(bytes, '.', part);
        k.comma |= is_avx2(bytes, ',', part);
        k.open |= is_avx2(bytes, '[', part);
        k.close |= is_avx2(bytes, ']', part);
        k.minus |= is_avx2(bytes, '-', part);
        k.n |= is_avx2(bytes, 'n', part);
        k.u |= is_avx2(bytes, 'u', part);
        k.l |= is_avx2(bytes, 'l', part);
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

}  // namespace

const Byte* number_rows_end_narrow(const Byte* p, const Byte* end) {
    return may_be_rows(p, end) ? rows_end<classify>(p, end) : p;
}

const Byte* number_rows_end(const Byte* p, const Byte* end) {
#if defined(QUORVEL_ROWS_AVX2)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return may_be_rows(p, end) ? rows_end<classify_avx2>(p, end) : p;
#endif
    return number_rows_end_narrow(p, end);
}

}  // namespace support
