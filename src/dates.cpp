// The one shared check of stored calendar dates.
// Text of this form compares correctly as plain bytes, so no date value is built.
#include "dates.hpp"

namespace dates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

}  // namespace

bool valid_date(std::string_view text) {
    if (text.empty()) return true;
    if (text.size() != 10) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool separator = i == 4 || i == 7;
        if (separator ? text[i] != '-' : !is_digit(text[i])) return false;
    }
    int year = number(text.substr(0, 4));
    int month = number(text.substr(5, 2));
    int day = number(text.substr(8, 2));
    return year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= days_in(year, month);
}

}  // namespace dates
