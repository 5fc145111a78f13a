// A shortcut of the JSON text check for what nearly all of a stored dive is: its profile's
// samples, rows of plain numbers and nulls such as `[0,12.34,18.5,null],[2,12.4,18.5,null]`.
#pragma once

#include <cstddef>
#include <span>

namespace support {

// The end of the longest run of whole rows starting at `p` (a '[' inside an array),
// separated by commas: each row one or more numbers or nulls separated by commas,
// with no white space, exponent or nested value anywhere. Returns `p` itself when not
// even one row is whole. Everything up to the end returned is valid JSON array content;
// what follows is left to the general check, so the shortcut never refuses anything.
[[nodiscard]] const unsigned char* number_rows_end(const unsigned char* p, const unsigned char* end);
// The same, 16 bytes a step on any processor; where wider compares are at hand the one
// above uses them, and is held to this.
[[nodiscard]] const unsigned char* number_rows_end_narrow(const unsigned char* p, const unsigned char* end);

// The wide readings this processor can run, fastest first (AVX-512 with byte permutes,
// AVX-512, AVX2), each deciding as the two above: number_rows_end is the first of them, or
// the narrow one where there is none. The tests hold every one of them to the narrow one.
using RowsReading = const unsigned char* (*)(const unsigned char*, const unsigned char*);
[[nodiscard]] std::span<const RowsReading> wide_row_readings();

}  // namespace support
