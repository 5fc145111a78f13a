// Calendar dates kept in records: "YYYY-MM-DD" text or empty, proleptic Gregorian.
// Only the form is checked; callers turn a false into their own sentence.
#pragma once

#include <string_view>

namespace dates {

// True for the empty text or a real calendar day from 0001-01-01 to 9999-12-31.
[[nodiscard]] bool valid_date(std::string_view text);

}  // namespace dates
