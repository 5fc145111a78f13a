// Story and trip working copies: the record and its strict JSON form.
// Only the reader and writer live here so far; the store and its commands come later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/json.hpp"

namespace working_copies {

// A saved version of another copy, kept when a conflict was settled.
struct RecoveryCopy {
    std::string original_id;
    std::string source;  // "local" or "cloud"
    std::string saved_at;
};

struct WorkingCopy {
    bool automatic_account_save = false;
    std::optional<RecoveryCopy> recovery;
    std::optional<std::string> cover_data_url;
    std::optional<std::string> media_base;
    std::optional<std::string> published_at;
    std::string id;
    std::string kind;  // "trip" or "story"
    std::string site_id;
    std::optional<std::string> origin_key;
    support::Json data;                    // any value when read; the store requires an object
    std::optional<support::Json> base_data;
    std::optional<std::string> base_revision;
    std::int64_t revision = 0;  // local save counter
};

// Strict: id, kind, siteId, data and revision are required, optional keys may be null,
// and an unknown or repeated key fails; the error names the key.
[[nodiscard]] support::Result<WorkingCopy> read_working_copy(const support::Json& value);
[[nodiscard]] support::Result<WorkingCopy> parse_working_copy(std::string_view text);
// Compact, every key in declaration order, absent values as null.
[[nodiscard]] support::Json to_json(const WorkingCopy& copy);

}  // namespace working_copies
