// Large reservations reuse the memory of the last large text given back, when it fits
// and is not wastefully larger; a fresh reservation has exactly the size asked for, so
// the capacity tells which one a text got.
#include <gtest/gtest.h>

#include <string>

#include "support/large_text.hpp"

namespace {

constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::size_t kept = 32 * mib + 123;  // an odd size no fresh reservation here has

std::string text_of_capacity(std::size_t capacity) {
    std::string text;
    text.reserve(capacity);
    text.assign(1000, 'x');
    return text;
}

TEST(LargeText, AGivenBackTextServesTheNextReservationThatFitsIt) {
    struct Case {
        const char* what;
        std::size_t bytes;
        bool already_written;
        bool reused;
    };
    const Case cases[] = {
        {"the same size", kept, false, true},
        {"smaller", 20 * mib, false, true},
        {"half of it, rounded up", kept / 2 + 1, false, true},
        {"less than half", kept / 2 - 1, false, false},
        {"larger", kept + 1, false, false},
        {"into a text already written", kept - 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::give_back_large(text_of_capacity(kept));
        std::string text = c.already_written ? "abc" : "";
        support::reserve_large(text, c.bytes);
        EXPECT_EQ(text.capacity(), c.reused ? kept : c.bytes);
        EXPECT_EQ(text, c.already_written ? "abc" : "");
    }
}

TEST(LargeText, OneTextIsKeptAndSmallOnesAreNot) {
    support::give_back_large(text_of_capacity(kept));
    support::give_back_large(text_of_capacity(mib));  // too small to keep: the other stays
    std::string first;
    support::reserve_large(first, kept - 1);
    EXPECT_EQ(first.capacity(), kept);
    std::string second;  // nothing kept any more
    support::reserve_large(second, kept - 1);
    EXPECT_EQ(second.capacity(), kept - 1);

    support::give_back_large(text_of_capacity(kept));
    std::string too_large;  // a larger need drops the kept text rather than hold both
    support::reserve_large(too_large, kept + 1);
    std::string after;
    support::reserve_large(after, kept - 1);
    EXPECT_EQ(after.capacity(), kept - 1);
}

}  // namespace
