// A record's digest is the library's XXH3-128 of its text, whichever of the library's
// entries computes it: the one that picks the processor's widest vector unit must answer
// what the portable one does, at every length where the hash changes its way of reading.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <string>

#include "support/digest.hpp"

namespace {

support::Digest portable_digest(const std::string& text) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(text.data(), text.size()));
    support::Digest digest{};
    std::copy_n(canonical.digest, digest.size(), digest.begin());
    return digest;
}

TEST(Digest, IsTheTextsXxh3At128BitsAtEveryLength) {
    std::string text;
    for (std::size_t i = 0; i < 70000; ++i) text += static_cast<char>("0123456789.,[]-nul"[(i * 7 + i / 13) % 18]);
    for (std::size_t size : {0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1024, 1025, 4096, 70000}) {
        SCOPED_TRACE(size);
        const std::string part = text.substr(0, size);
        EXPECT_EQ(support::digest_of(part), portable_digest(part));
        if (size == 0) continue;
        // One byte changed, first or last, is another text.
        for (std::size_t at : {std::size_t{0}, size - 1}) {
            std::string edited = part;
            edited[at] = edited[at] == '0' ? '1' : '0';
            EXPECT_NE(support::digest_of(edited), support::digest_of(part));
        }
    }
}

}  // namespace
