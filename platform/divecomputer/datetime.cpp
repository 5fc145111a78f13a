// Dates: splitting and joining seconds since 1970 without the C library's time zone.
#include "datetime.hpp"

#include <time.h>

namespace divecomputer {

namespace {

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must already be 1 to 12, since it indexes the table as month - 1.
int days_in_month(std::int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (eras of 400 years).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Years are counted from March so that the leap day falls last: January and February belong to
    // the year before, and 2024-02-29 is counted in 2023.
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before the month: 0, 31, 61, 92 and
    // so on.
    std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01, so that
    // 1970-01-01 gives 0.
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

dc_datetime_t split_utc(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 becomes day -1 with
    // 86399 seconds, 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t day_of_era = days - era * 146097;
    // Leap days are taken out before dividing by 365. The last term keeps the era's final day,
    // 146096, in year 399 instead of 400.
    std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    std::int64_t year = year_of_era + era * 400 + (month <= 2);
    return {static_cast<int>(year), month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60), DC_TIMEZONE_NONE};
}

std::optional<std::int64_t> utc_seconds(const dc_datetime_t& d) {
    // The month is tested before days_in_month uses it as an index.
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > days_in_month(d.year, d.month) || d.hour < 0 || d.hour > 23 || d.minute < 0 || d.minute > 59 ||
        d.second < 0 || d.second > 59)
        return std::nullopt;
    return days_from_civil(d.year, d.month, d.day) * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
}

}  // namespace divecomputer

extern "C" {

dc_ticks_t dc_datetime_now(void) { return static_cast<dc_ticks_t>(::time(nullptr)); }

dc_datetime_t* dc_datetime_localtime(dc_datetime_t* result, dc_ticks_t ticks) {
    if (!result) return nullptr;
    time_t t = static_cast<time_t>(ticks);
    struct tm local {};
    if (!::localtime_r(&t, &local)) return nullptr;
    *result = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,       local.tm_hour,
               local.tm_min,         local.tm_sec,     static_cast<int>(local.tm_gmtoff)};
    return result;
}

dc_ticks_t dc_datetime_mktime(const dc_datetime_t* datetime) {
    if (!datetime) return -1;
    auto seconds = divecomputer::utc_seconds(*datetime);
    if (!seconds) return -1;
    // The offset is east of UTC, so it is subtracted: 12:00 at 3600 is 11:00 UTC.
    return datetime->timezone == DC_TIMEZONE_NONE ? *seconds : *seconds - datetime->timezone;
}

}  // extern "C"
