// A generated library of real size for the benchmarks: valid dives of 3,000 samples each,
// written straight into the store's tables as the dive-record writer leaves them.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace bench {

inline constexpr int points_per_dive = 3000;

// Dive `index`'s id and import key, as its record and its row both carry them.
[[nodiscard]] std::string dive_id(int index);
[[nodiscard]] std::string import_key(int index);

// Dive `index`'s record, valid by the front end's record check: compact, keys in ascending
// order, with a primary profile of elapsed seconds, depth, temperature and the pressure of
// its one cylinder.
[[nodiscard]] std::string make_record(int index, std::mt19937& random);

// Creates the library at `path` (a new file) with `dives` dives, in one transaction;
// the records' bytes in all. Aborts on any failure: a benchmark without its library
// measures nothing.
std::size_t write_library(const std::string& path, int dives);

}  // namespace bench
