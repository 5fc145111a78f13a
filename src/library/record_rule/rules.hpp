// The primitive rules the record rule is built from, as the page states them: objects with listed keys,
// strings counted in UTF-16 code units, finite numbers in a range, ids, timestamps and digests. A broken
// rule throws `Refused` with the page's sentence; check_record turns it into an error value, so nothing
// thrown here leaves the record rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace library::record_rule {

struct Refused {
    std::string message;
};

using Json = support::Json;
using Keys = std::initializer_list<std::string_view>;
using CylinderIds = std::set<std::string, std::less<>>;

[[noreturn]] void invalid(std::string_view path, std::string_view text);
[[nodiscard]] std::string key_path(std::string_view path, std::string_view key);
[[nodiscard]] std::string index_path(std::string_view path, std::size_t index);

// The member, or null when the object has none (absent, as opposed to JSON null).
[[nodiscard]] const Json* member(const Json& object, std::string_view key);
// The member's value, JSON null when it is absent: for rules that refuse both alike.
[[nodiscard]] const Json& field(const Json& object, std::string_view key);
// The length of UTF-8 text in UTF-16 code units, the measure of the page's limits.
[[nodiscard]] std::size_t utf16_length(std::string_view text);
// A limit as the page prints it: plain decimal digits (31536000, 0.1, -1000000).
[[nodiscard]] std::string limit_text(double value);

const Json& require_object(const Json& value, std::string_view path);
// The object, after refusing the first member the table does not list.
const Json& object_with_keys(const Json& value, std::string_view path, Keys allowed);
const Json::array_t& require_array(const Json& value, std::string_view path, std::size_t max_items);
const std::string& require_string(const Json& value, std::string_view path, std::size_t max_length);
// Text of any length.
const std::string& require_text(const Json& value, std::string_view path);
double require_number(const Json& value, std::string_view path, double min, double max);
double require_integer(const Json& value, std::string_view path, double min, double max);
bool require_boolean(const Json& value, std::string_view path);
const std::string& require_one_of(const Json& value, std::string_view path, Keys allowed);
const std::string& require_id(const Json& value, std::string_view path);
void require_sha256(const Json& value, std::string_view path);
void require_timestamp(const Json& value, std::string_view path);

[[nodiscard]] bool is_sha256(std::string_view text);
[[nodiscard]] bool is_uuid(std::string_view text);
[[nodiscard]] bool is_number(const Json& value);

// The byte length of the page's canonical text of a value: keys sorted, numbers in their shortest form,
// strings escaped as the page's JSON writer escapes them, no white space.
[[nodiscard]] std::size_t canonical_size(const Json& value);

// The dive document with the stored limits; returns its cylinder ids.
CylinderIds check_sidecar(const Json& value);
// What one column of a profile's samples holds, read straight from its text: whether any value is null, and
// its least and greatest number as a rank that keeps their order against whole numbers exactly. A number
// of whole part w (held at 10^18 when larger) ranks 2w, or 2w + 1 when a digit after its point is not
// zero, negated when it is negative; so it lies in [min, max], two whole numbers, exactly when its rank
// lies in [2 min, 2 max]. A column of nulls alone has `least` above `most`.
struct SampleColumn {
    std::int64_t least = INT64_MAX;
    std::int64_t most = INT64_MIN;
    bool null = false;
};
// A profile's samples read straight from its text: `count` rows of `width` values, each column's summary,
// whether the times (each row's first value) start at 0 and rise strictly, and the last row's time.
struct SampleRows {
    std::size_t count = 0;
    std::size_t width = 0;
    std::vector<SampleColumn> columns;
    bool times_rise = true;
    double last_time = 0;
};
// The profiles whose samples were read from the text, by the address of the profile document in the value
// read without them.
using ReadSamples = std::unordered_map<const Json*, SampleRows>;
// Thrown where samples read from the text do not plainly pass: only a whole reading can say why.
struct NotPlain {};

// The profile descriptor of the dive document and the profile document itself; with `rows`, the samples
// are those rows and not the document's own.
void check_descriptor(const Json& value, std::string_view path, const CylinderIds& cylinders);
void check_profile(const Json& value, const CylinderIds& cylinders, const SampleRows* rows = nullptr);
// A column list: known channels, elapsedSeconds and depthM first, no repeats.
void require_columns(const Json& value, std::string_view path, const CylinderIds& cylinders);
// The record's fields beside its identity, document and profiles.
void check_record_fields(const Json& record);
void check_annotations(const Json& value);
// The whole rule, with the samples of the profiles in `read` taken from there; NotPlain passes through.
[[nodiscard]] support::Result<> check_record_with(const Json& record, const ReadSamples* read);

}  // namespace library::record_rule
