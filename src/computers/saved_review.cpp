/*
 * Converts a saved review between its record and its JSON text, and decides whether a record is
 * acceptable. Writing goes straight into one string, with the head and the download appended
 * separately so that a caller can find the boundary. Reading from text takes the points out during
 * the parse, collects them per dive and joins them to the rest in read_review, which also serves
 * values that are already parsed. Reading checks form only; validate holds the limits and the
 * agreement between parts, so it is called before a save and after a load.
 */
#include "computers/saved_review.hpp"

#include "computers/record_reader.hpp"
#include "support/json_taker.hpp"
#include "support/json_text.hpp"

namespace computers::storage {
namespace {

using support::Json;
using support::Result;

constexpr std::uint64_t max_downloaded_at = 8'640'000'000'000'000;
constexpr std::size_t max_dives = 10'000;
constexpr std::size_t max_points_per_dive = 100'000;
constexpr std::size_t max_fields = 100;
constexpr std::size_t max_fingerprint = 1'024;
// The total binds long before the two limits per list do: 20 dives of 100,000 points reach it,
// although 10,000 dives are allowed.
constexpr std::size_t max_points = 2'000'000;
constexpr std::size_t max_scope = 500;
constexpr std::size_t max_token = 100;
constexpr std::size_t max_device = 100;
constexpr std::size_t max_candidate = 512;

bool dives_within_limits(const Download& download) {
    if (download.dives.size() > max_dives) return false;
    std::size_t points = 0;
    for (const auto& dive : download.dives) {
        if (dive.points.size() > max_points_per_dive || dive.fields.size() > max_fields ||
            dive.fingerprint.size() > max_fingerprint)
            return false;
        // Each dive is checked before it is added, so the sum stays at or below 10,000 times
        // 100,000, which is 1,000,000,000, and cannot wrap.
        points += dive.points.size();
    }
    return points <= max_points;
}

// With `points` null the points are read from the value itself; otherwise they come from that
// list, one entry per dive index. The three lambdas fill the local review by reference and are
// used only within this call.
Result<SavedReview> read_review(const Json& value, std::vector<std::vector<protocol::Point>>* points) {
    SavedReview review;
    auto pending = [&](const Json& v) -> Result<> {
        auto read = read_pending(v);
        if (!read) return std::unexpected(read.error());
        review.pending = std::move(*read);
        return {};
    };
    auto computer = [&](const Json& v) -> Result<> {
        auto read = read_computer(v);
        if (!read) return std::unexpected(read.error());
        review.computer = std::move(*read);
        return {};
    };
    auto download = [&](const Json& v) -> Result<> {
        auto read = read_download(v, points);
        if (!read) return std::unexpected(read.error());
        review.download = std::move(*read);
        return {};
    };
    // The order of the entries matters: it is the element order when the review is given as an
    // array.
    auto read = read_record(value, "SavedReview",
                            {{"version", &review.version}, {"pending", pending}, {"computer", computer},
                             {"download", download}});
    if (!read) return std::unexpected(read.error());
    return review;
}

}  // namespace

Result<> SavedReview::validate() const {
    // The equalities carry limits across: the token's bounds also cover the download's token, and
    // the id's length limit also covers the pending device. A missing candidate is accepted, but
    // one that is present must hold 1 to 512 bytes.
    const bool valid = version == 1 && pending.scope.size() <= max_scope && !pending.token.empty() &&
                       pending.token.size() <= max_token && pending.token == download.token &&
                       computer.id == pending.device && computer.id.size() <= max_device &&
                       computer.maker == maker && models::advertised(computer.model).has_value() &&
                       download.completed && download.downloaded_at <= max_downloaded_at &&
                       dives_within_limits(download) &&
                       (!pending.candidate || (!pending.candidate->empty() && pending.candidate->size() <= max_candidate));
    if (!valid) return support::fail(invalid_review);
    return {};
}

void append_json(std::string& out, const Pending& p) {
    out += "{\"token\":";
    support::append_string(out, p.token);
    out += ",\"scope\":";
    support::append_string(out, p.scope);
    out += ",\"revision\":";
    support::append_integer(out, p.revision);
    out += ",\"device\":";
    support::append_string(out, p.device);
    out += ",\"candidate\":";
    if (!p.candidate) {
        out += "null";
    } else {
        out += '[';
        // The candidate is written as a list of byte values, since it need not be valid text; the
        // bytes 0x01 0xFF become [1,255].
        for (std::size_t i = 0; i < p.candidate->size(); ++i) {
            if (i) out += ',';
            // The step through unsigned char keeps bytes from 0x80 up positive. Where char is
            // signed, 0xFF would otherwise widen from -1 to 18446744073709551615.
            support::append_integer(out, static_cast<std::uint64_t>(static_cast<unsigned char>((*p.candidate)[i])));
        }
        out += ']';
    }
    out += '}';
}

// Leaves the object open right after the "download" key. The caller must append the download and
// then the closing brace, as review_text does.
void append_review_head(std::string& out, const SavedReview& review) {
    out += "{\"version\":";
    support::append_integer(out, static_cast<std::uint64_t>(review.version));
    out += ",\"pending\":";
    append_json(out, review.pending);
    out += ",\"computer\":";
    out += support::dump(to_json(review.computer));
    out += ",\"download\":";
}

std::string review_text(const SavedReview& review) {
    std::string out;
    append_review_head(out, review);
    append_json(out, review.download);
    out += '}';
    return out;
}

// Leaves out the version and the pending part, so this text cannot be read back as a saved review.
std::string review_download_text(const SavedReview& review) {
    std::string out = "{\"computer\":";
    out += support::dump(to_json(review.computer));
    out += ",\"download\":";
    append_json(out, review.download);
    out += '}';
    return out;
}

Json to_json(const ReviewSummary& summary) {
    Json j = Json::object();
    j["token"] = summary.token;
    j["computer"] = to_json(summary.computer);
    j["downloadedAt"] = summary.downloaded_at;
    j["dives"] = summary.dives;
    return j;
}

Result<SavedReview> read_saved_review(const Json& value) { return read_review(value, nullptr); }

Result<SavedReview> parse_saved_review(std::string_view text) {
    // A review may hold two million points: as parsed values they would take several
    // times the text, as records about as much as the text.
    std::vector<std::vector<protocol::Point>> points;
    // The stars match list positions, and `at` gives them in path order: at[0] is the dive and
    // at[1] the point. Each matched point is converted and its parsed value let go before the
    // next.
    support::ElementTaker taker{{"download", "dives", "*", "points", "*"},
                                [&points](std::span<const std::size_t> at, Json&& element) -> Result<> {
                                    auto point = protocol::read_point(element);
                                    if (!point)
                                        return support::fail("`download` in struct SavedReview: `dives` in struct "
                                                             "Download: `points` in struct RawDive: " +
                                                             point.error().message);
                                    // Grows to the dive's index, so dives without points keep an
                                    // empty slot: points in dives 0 and 2 alone give three
                                    // entries. Dives after the last one with points get none, so
                                    // the list can be shorter than the dives.
                                    if (points.size() <= at[0]) points.resize(at[0] + 1);
                                    points[at[0]].push_back(std::move(*point));
                                    return {};
                                }};
    auto value = support::parse_json(text, support::Repeats::refuse, taker);
    if (!value) return std::unexpected(value.error());
    // `points` is complete only once the parse has ended, so the records are joined here and not
    // earlier.
    return read_review(*value, &points);
}

}  // namespace computers::storage
