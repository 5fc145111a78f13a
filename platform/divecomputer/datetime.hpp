// Calendar arithmetic shared by the date calls and the parser: no time-zone database, no
// host state; the host's zone enters only through dc_datetime_localtime.
#pragma once

#include <cstdint>
#include <optional>

#include "divecomputer.h"

namespace divecomputer {

// Seconds since 1970 split into UTC fields; the time zone is left as DC_TIMEZONE_NONE.
dc_datetime_t split_utc(std::int64_t seconds);
// The fields read as UTC; nothing when a field is out of its range.
std::optional<std::int64_t> utc_seconds(const dc_datetime_t& datetime);

}  // namespace divecomputer
