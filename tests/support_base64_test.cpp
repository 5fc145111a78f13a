// Strict Base64: canonical padding only.
#include <gtest/gtest.h>

#include "support/base64.hpp"

namespace {

// Runs one table through the decoder: accepted texts must decode to exact bytes, the others must
// yield no value.
TEST(SupportBase64, DecodesCanonicalTextAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* decoded;  // nullptr: refused
    };
    // "Zh==" is refused for its leftover bits: h is 33, 100001, so four bits 0001 remain after
    // "f", where g, 100000, leaves zeros.
    const Case cases[] = {
        {"", ""},         {"Zg==", "f"},      {"Zm8=", "fo"},    {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
        {"Zg", nullptr},  {"Zh==", nullptr},  {"Zm9=", nullptr}, {"Z===", nullptr}, {"Zg==Zg==", nullptr},
        {"Zm 9", nullptr}, {"Zm-v", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = support::decode_base64(c.text);
        if (!c.decoded) {
            EXPECT_FALSE(decoded);
            continue;
        }
        // Stops here on a refusal, since the next line dereferences the result.
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, c.decoded);
    }
}

}  // namespace
