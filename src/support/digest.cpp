#include "support/digest.hpp"

#include <xxhash.h>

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
