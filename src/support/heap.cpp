#include "support/heap.hpp"

#include <malloc.h>

namespace support {

namespace {
// Well above what one request frees (a few hundred kilobytes); a block as large as a
// whole library's text is still mapped on its own and handed back as soon as it is freed.
constexpr int trim_threshold = 16 << 20;
constexpr int mmap_threshold = 4 << 20;
}  // namespace

void keep_freed_memory() {
    // Either call also stops the thresholds from adapting; a refusal leaves the defaults,
    // which are slower but correct.
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
}

}  // namespace support
