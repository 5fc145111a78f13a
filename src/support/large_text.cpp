// Large reservations: below a few megabytes the allocator's own reuse is cheaper than a hint
// or a kept buffer. madvise only ever changes how the pages are backed, never their content.
#include "support/large_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <mutex>

namespace support {
namespace {

constexpr std::size_t worth_hinting = std::size_t{8} << 20;  // bytes

// The one kept buffer; any thread may reserve or give back.
std::mutex spare_mutex;
std::string spare;

void hint_huge_pages(std::string& text) {
    auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto start = reinterpret_cast<std::uintptr_t>(text.data());
    auto end = start + text.capacity();
    auto first = (start + page - 1) & ~(page - 1);
    auto last = end & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void reserve_large(std::string& text, std::size_t bytes) {
    if (bytes >= worth_hinting && text.empty()) {
        std::string kept;
        {
            std::lock_guard lock(spare_mutex);
            kept.swap(spare);
        }
        // Twice the need at most: a kept buffer from a far larger library would hold its
        // memory for as long as this smaller one is loaded.
        if (kept.capacity() >= bytes && kept.capacity() / 2 <= bytes) {
            kept.clear();
            text.swap(kept);
            return;
        }
    }
    try {
        text.reserve(bytes);
    } catch (const std::exception&) {
        return;  // no room for the whole of it: the text grows as it is written instead
    }
    if (text.capacity() >= worth_hinting) hint_huge_pages(text);
}

void give_back_large(std::string&& text) {
    if (text.capacity() < worth_hinting) return;
    std::string kept = std::move(text);
    std::lock_guard lock(spare_mutex);
    spare.swap(kept);  // the one kept before, if any, is freed once the lock is released
}

void release_large() {
    std::string kept;
    std::lock_guard lock(spare_mutex);
    kept.swap(spare);
}

std::size_t kept_large() {
    std::lock_guard lock(spare_mutex);
    return spare.capacity() >= worth_hinting ? spare.capacity() : 0;
}

}  // namespace support
