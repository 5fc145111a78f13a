// Large reservations: below a few megabytes the allocator's own reuse is cheaper than a kept
// buffer.
#include "support/large_text.hpp"

#include <exception>
#include <mutex>

namespace support {
namespace {

constexpr std::size_t worth_keeping = std::size_t{8} << 20;  // bytes

// The one kept buffer; any thread may reserve or give back.
std::mutex spare_mutex;
std::string spare;

}  // namespace

void reserve_large(std::string& text, std::size_t bytes) {
    if (bytes >= worth_keeping && text.empty()) {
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
}

void give_back_large(std::string&& text) {
    if (text.capacity() < worth_keeping) return;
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
    return spare.capacity() >= worth_keeping ? spare.capacity() : 0;
}

}  // namespace support
