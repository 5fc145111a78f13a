// Large reservations: below a few megabytes the allocator's own reuse is cheaper than a hint.
// madvise only ever changes how the pages are backed, never their content.
#include "support/large_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

namespace support {
namespace {

constexpr std::size_t worth_hinting = std::size_t{8} << 20;  // bytes

}  // namespace

void reserve_large(std::string& text, std::size_t bytes) {
    try {
        text.reserve(bytes);
    } catch (const std::exception&) {
        return;  // no room for the whole of it: the text grows as it is written instead
    }
    if (text.capacity() < worth_hinting) return;
    auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto start = reinterpret_cast<std::uintptr_t>(text.data());
    auto end = start + text.capacity();
    auto first = (start + page - 1) & ~(page - 1);
    auto last = end & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace support
