// The calendar date check: form, range and the days of each month.
#include <gtest/gtest.h>

#include "dates.hpp"

namespace {

// Empty text passes, since a date may be left out, but a single space does not. Anything else
// needs exactly ten characters in the form YYYY-MM-DD, with years from 0001 to 9999.
TEST(ValidDate, AcceptsRealDaysAndRefusesEverythingElse) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The February rows cover the century rule: 1900 and 2100 divide by 100 but not by 400 and
    // have no 29th, while 2000 does.
    const Case cases[] = {
        {"", true},
        {" ", false},
        {"2024-1-05", false},
        {"2024-02-29", true},
        {"2000-02-29", true},
        {"2023-02-29", false},
        {"1900-02-29", false},
        {"2100-02-29", false},
        {"0000-01-01", false},
        {"0001-01-01", true},
        {"9999-12-31", true},
        {"2024-00-10", false},
        {"2024-13-01", false},
        {"2024-04-31", false},
        {"2024-04-30", true},
        {"2024-01-00", false},
        {"2024-12-31", true},
        {"2024-01-32", false},
        {"2024/01/05", false},
        {"2024-01-05T00:00", false},
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-05", false},  // full-width digits
        {"2024-01-0a", false},
        {"+024-01-05", false},
        {"2024-01-05 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dates::valid_date(c.text), c.valid);
    }
}

// Fixed width and leading zeros let plain string comparison sort dates; without the zero, "999"
// would sort after "1000".
TEST(ValidDate, TextOrderIsDateOrder) {
    EXPECT_LT(std::string("2024-02-28"), std::string("2024-02-29"));
    EXPECT_LT(std::string("0999-12-31"), std::string("1000-01-01"));
}

}  // namespace
