// The record rule on a stored record's text. Nearly all of a record is its profiles' samples, and building
// a value of every sample took most of the time of checking a large library; here the samples are read as
// rows of numbers straight from the text and the rest of the record is read as a value without them. Only
// a record this reading cannot plainly pass is read whole, so every answer and sentence is the rule's own.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/record_rule/record_rule.hpp"
#include "library/record_rule/rules.hpp"
#include "support/json_members.hpp"

namespace library::record_rule {
namespace {

// Far above any record's nesting; a record nested deeper is read whole.
constexpr std::size_t scan_depth = 1000;

// Larger whole parts are held here: far beyond every channel's range, and still above it. A whole part of
// at most 18 digits is read exactly; one of more is held.
constexpr std::uint64_t held_whole = 1'000'000'000'000'000'000;
constexpr int read_digits = 18;
// A whole number of at most this many digits is a double exactly.
constexpr int exact_digits = 15;

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// One number from `p`, its place left just past it: its sign, its whole part and its digits, and whether a
// digit after its point is not zero; false where it is no number as JSON writes one. Each loop stops at
// the text's closing bracket, so none reads past it.
struct Number {
    std::uint64_t whole = 0;
    std::ptrdiff_t digits = 0;
    bool negative = false;
    bool fraction = false;
};
inline bool read_number(const char*& p, Number& n) {
    n.negative = *p == '-';
    p += n.negative;
    // One zero, or digits that do not start with one.
    if (*p == '0' && is_digit(p[1])) return false;
    const char* first = p;
    std::uint64_t whole = 0;
    for (; is_digit(*p); ++p) whole = whole * 10 + static_cast<unsigned>(*p - '0');
    n.digits = p - first;
    if (n.digits == 0) return false;
    n.whole = n.digits > read_digits ? held_whole : whole;
    if (*p == '.') {
        const char* point = ++p;
        unsigned nonzero = 0;
        for (; is_digit(*p); ++p) nonzero |= static_cast<unsigned>(*p - '0');
        if (p == point) return false;
        n.fraction = nonzero != 0;
    }
    return true;
}

// A number into its column's least and greatest.
inline void keep(SampleColumn& column, const Number& n) {
    auto rank = static_cast<std::int64_t>(2 * n.whole + n.fraction);
    if (n.negative) rank = -rank;
    column.least = std::min(column.least, rank);
    column.most = std::max(column.most, rank);
}

// A row's value after its time into its column's summary; false where it is neither a number nor null.
inline bool read_value(const char*& p, const char* end, SampleColumn& column) {
    if (*p == 'n') {
        if (end - p < 4 || std::string_view(p, 4) != "null") return false;
        column.null = true;
        p += 4;
        return true;
    }
    Number n;
    if (!read_number(p, n)) return false;
    keep(column, n);
    return true;
}

// A row's first value, its time, as a number, into its column's summary.
inline bool read_time(const char*& p, SampleColumn& column, double& time) {
    const char* start = p;
    Number n;
    if (!read_number(p, n)) return false;  // null too: the whole reading names the sample
    time = static_cast<double>(n.whole);
    if (n.fraction || n.digits > exact_digits) {
        auto [next, error] = std::from_chars(start, p, time);
        // Out of range for a double: nowhere near a time's range, and the whole reading says so.
        if (error != std::errc() || next != p) return false;
    } else if (n.negative) {
        time = -time;
    }
    keep(column, n);
    return true;
}

// The rows of a samples value written as plain numbers and nulls, with no blanks or exponents
// ("[[0,12.5,null],[2,12.6,18]]"), all of one width, from the start of `text` to the bracket that closes
// them, whose length is left in `length`; none for anything else, which the whole reading then judges.
// Each row's first value is its time, read as a number; the others need only their digits, and only each
// column's least and greatest are kept. The grammar is checked as it is read, so nothing but such rows is
// ever taken. The text ends in a closing bracket, at which every loop stops, so none reads past it.
std::optional<SampleRows> read_rows(std::string_view text, std::size_t& length) {
    if (text.size() < 2 || text.front() != '[' || (text.back() != ']' && text.back() != '}')) return std::nullopt;
    SampleRows rows;
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size() - 1;  // the last byte, a closing bracket
    double previous_time = 0;
    while (*p != ']') {
        if (rows.count > 0 && *p++ != ',') return std::nullopt;
        if (*p++ != '[') return std::nullopt;
        if (rows.count == 0) rows.columns.emplace_back();
        double time = 0;
        if (!read_time(p, rows.columns[0], time)) return std::nullopt;
        if (rows.count == 0 ? time != 0 : !(time > previous_time)) rows.times_rise = false;
        previous_time = time;
        std::size_t values = 1;
        for (; *p == ','; ++values) {
            ++p;
            if (rows.count == 0) {
                rows.columns.emplace_back();
            } else if (values == rows.width) {
                return std::nullopt;
            }
            if (!read_value(p, end, rows.columns[values])) return std::nullopt;
        }
        // The row's bracket, and a byte after it: its comma, or the samples' own bracket.
        if (p == end || *p++ != ']') return std::nullopt;
        if (rows.count == 0) rows.width = values;
        if (values != rows.width) return std::nullopt;
        ++rows.count;
    }
    length = static_cast<std::size_t>(p + 1 - text.data());
    rows.last_time = previous_time;
    return rows;
}

// One profile's samples found in the text: where they are written and what they read as.
struct FoundSamples {
    std::string_view text;
    SampleRows rows;
};

// The samples of a profile document's text, when the document plainly has one samples member of rows.
// They are read as the document's members are found, and not passed over first.
std::optional<FoundSamples> profile_samples(std::string_view profile) {
    if (!profile.starts_with('{')) return std::nullopt;
    std::optional<FoundSamples> read;
    auto members = support::object_members(profile, scan_depth, "samples", [&](std::string_view rest) -> std::size_t {
        std::size_t length = 0;
        auto rows = read_rows(rest, length);
        if (!rows) return 0;
        read = FoundSamples{rest.substr(0, length), std::move(*rows)};
        return length;
    });
    if (!members) return std::nullopt;
    auto samples = support::unique_member(*members, "samples");
    if (!samples || !read || read->text.data() != samples->data() || read->text.size() != samples->size())
        return std::nullopt;
    return read;
}

// A record read without its samples, and the rows each profile's samples read as.
struct Reading {
    Json record;
    ReadSamples samples;
};

std::optional<Reading> read_without_samples(std::string_view checked, const std::vector<support::JsonMember>& members) {
    // The record's own profile first, then each recording's, as they are paired with the value below.
    std::optional<FoundSamples> own;
    if (auto profile = support::unique_member(members, "profile")) own = profile_samples(*profile);
    std::vector<std::optional<FoundSamples>> recorded;
    if (auto recordings = support::unique_member(members, "recordings"); recordings && recordings->starts_with('[')) {
        auto elements = support::array_elements(*recordings, scan_depth);
        if (!elements) return std::nullopt;
        for (auto element : *elements) {
            std::optional<FoundSamples> found;
            if (element.starts_with('{')) {
                auto inside = support::object_members(element, scan_depth);
                if (!inside) return std::nullopt;
                if (auto profile = support::unique_member(*inside, "profile")) found = profile_samples(*profile);
            }
            recorded.push_back(std::move(found));
        }
    }
    // The text with each samples value found written as an empty list.
    std::vector<std::string_view> cut;
    if (own) cut.push_back(own->text);
    for (const auto& found : recorded)
        if (found) cut.push_back(found->text);
    if (cut.empty()) return std::nullopt;
    std::ranges::sort(cut, {}, [](std::string_view piece) { return piece.data(); });
    std::string reduced;
    const char* from = checked.data();
    for (auto piece : cut) {
        reduced.append(from, piece.data());
        reduced += "[]";
        from = piece.data() + piece.size();
    }
    reduced.append(from, checked.data() + checked.size());
    auto record = support::parse_json(reduced);
    if (!record || !record->is_object()) return std::nullopt;

    Reading reading{std::move(*record), {}};
    const Json& value = reading.record;
    if (own) {
        auto profile = value.find("profile");
        if (profile == value.end()) return std::nullopt;
        reading.samples.emplace(&*profile, std::move(own->rows));
    }
    if (!recorded.empty()) {
        auto recordings = value.find("recordings");
        if (recordings == value.end() || !recordings->is_array() || recordings->size() != recorded.size())
            return std::nullopt;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            if (!recorded[i]) continue;
            const Json& recording = (*recordings)[i];
            auto profile = recording.find("profile");
            if (profile == recording.end()) return std::nullopt;
            reading.samples.emplace(&*profile, std::move(recorded[i]->rows));
        }
    }
    return reading;
}

}  // namespace

support::Result<> check_record_text(std::string_view checked, const std::vector<support::JsonMember>& members) {
    if (auto reading = read_without_samples(checked, members)) {
        try {
            if (check_record_with(reading->record, &reading->samples)) return {};
        } catch (const NotPlain&) {
        }
    }
    auto record = support::parse_json(checked);
    if (!record) return std::unexpected(record.error());
    return check_record(*record);
}

support::Result<> check_record_text(std::string_view checked) {
    auto members = support::object_members(checked, scan_depth);
    return check_record_text(checked, members ? *members : std::vector<support::JsonMember>{});
}

}  // namespace library::record_rule
