#include "support/digest.hpp"

#include <xxhash.h>
#if defined(__x86_64__)
// The same XXH3 through the library's entry that picks the widest vector unit the processor
// has (twice the speed of the plain entry's baseline one here); the hash is the same either way.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>

namespace support {

Digest digest_of(std::string_view text) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(text.data(), text.size()));
    Digest digest{};
    std::copy_n(canonical.digest, digest.size(), digest.begin());
    return digest;
}

}  // namespace support
