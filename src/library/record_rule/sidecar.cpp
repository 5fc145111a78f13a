// The dive document with the stored limits, in the page's order, so the first broken rule is the one the
// page reports: the top level, the dive, cylinders, gear, profile descriptors, the primary profile, site,
// conditions, provenance, presentation, title, the recorded summary and corrections, then the size.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "library/record_rule/rules.hpp"

namespace library::record_rule {
namespace {

// The canonical size that check_sidecar compares at its very end, in bytes. A document of exactly
// 131,072 bytes passes and one byte more is refused. The string limits further down count UTF-16
// code units instead, so the two measures can't be added up or exchanged.
constexpr std::size_t max_sidecar_bytes = 131'072;
// The wide pair of limits, in seconds and metres. It bounds the dive and the recorded summary, so
// a dive can pass here although it is beyond the entry pair below.
constexpr double stored_duration = 31'536'000;
constexpr double stored_depth = 10'000;
// The narrow pair of limits. It bounds the summary corrections, and it decides when check_sidecar
// must count a recorded summary that the document does not carry. It never refuses the dive
// itself.
constexpr double entry_duration = 172'800;
constexpr double entry_depth = 350;

// An optional field: absent or JSON null passes; anything else must pass the rule.
template <class Rule>
void optional_field(const Json& object, std::string_view path, std::string_view key, Rule rule) {
    // The rule runs at once, before this call returns, so callers may pass lambdas that hold
    // references to their own locals.
    if (const Json* value = member(object, key); value && !value->is_null()) rule(*value, key_path(path, key));
}

// The value of an optional number field that was checked, when it is a number.
std::optional<double> number_of(const Json& object, std::string_view key) {
    // Absent, null and non-number values all give nullopt. Callers run the field's own rule first,
    // so by then nullopt means that the value was left out, and a comparison between fields can
    // simply be skipped.
    const Json* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// Takes the required fields first, then the optional ones, and last the rule that ties two of them
// together. Moving a line changes which error is reported for a dive with several faults.
// check_sidecar runs this before anything else that reads the dive's numbers.
void check_dive(const Json& value) {
    const auto& dive = object_with_keys(value, "$.dive", {"number", "startedAt", "durationSeconds", "mode", "maxDepthM",
                                                          "meanDepthM", "waterTemperatureC", "visibilityM"});
    auto at = [](std::string_view key) { return key_path("$.dive", key); };
    require_one_of(field(dive, "mode"), at("mode"), {"open-circuit", "ccr", "scr", "freedive", "gauge"});
    require_timestamp(field(dive, "startedAt"), at("startedAt"));
    require_integer(field(dive, "durationSeconds"), at("durationSeconds"), 1, stored_duration);
    double max_depth = require_number(field(dive, "maxDepthM"), at("maxDepthM"), 0, stored_depth);
    optional_field(dive, "$.dive", "number", [](const Json& v, const std::string& p) { require_integer(v, p, 1, 1'000'000); });
    optional_field(dive, "$.dive", "meanDepthM", [](const Json& v, const std::string& p) { require_number(v, p, 0, stored_depth); });
    optional_field(dive, "$.dive", "waterTemperatureC", [](const Json& v, const std::string& path) {
        const auto& range = object_with_keys(v, path, {"min", "max"});
        double min = require_number(field(range, "min"), key_path(path, "min"), -5, 50);
        double max = require_number(field(range, "max"), key_path(path, "max"), -5, 50);
        // Each bound has already passed its own range, so only their order is left to check. Equal
        // bounds pass: 18 to 18 is a valid range, 20 to 18 is not.
        if (min > max) invalid(path, "min must not exceed max");
    });
    optional_field(dive, "$.dive", "visibilityM", [](const Json& v, const std::string& p) { require_number(v, p, 0, 200); });
    // Runs only after meanDepthM has passed its own rule. With a maximum of 30, a mean of 30
    // passes and 30.5 is refused; a dive without a mean skips the comparison.
    if (auto mean = number_of(dive, "meanDepthM"); mean && *mean > max_depth) invalid(at("meanDepthM"), "must not exceed maxDepthM");
}

// Checks one cylinder and hands back its id, which check_sidecar collects to find repeats and to
// check the profiles against. The gas is checked before the id, so a bad mix is reported first
// when both are wrong.
std::string check_cylinder(const Json& value, const std::string& path) {
    const auto& cylinder = object_with_keys(value, path, {"id", "gas", "volumeL", "workingPressureBar", "startPressureBar",
                                                          "endPressureBar"});
    auto gas_path = key_path(path, "gas");
    const auto& gas = object_with_keys(field(cylinder, "gas"), gas_path, {"o2Fraction", "heFraction"});
    double o2 = require_number(field(gas, "o2Fraction"), key_path(gas_path, "o2Fraction"), 0, 1);
    double he = require_number(field(gas, "heFraction"), key_path(gas_path, "heFraction"), 0, 1);
    // The tolerance lets fractions written as decimals (0.79 + 0.21) through despite rounding.
    if (o2 + he > 1 + 1e-12) invalid(gas_path, "o2Fraction + heFraction must not exceed 1");
    // The id is copied out of the document, so the result does not depend on the JSON value
    // staying alive.
    std::string id = require_id(field(cylinder, "id"), key_path(path, "id"));
    optional_field(cylinder, path, "volumeL", [](const Json& v, const std::string& p) { require_number(v, p, 0.1, 100); });
    for (std::string_view key : {"workingPressureBar", "startPressureBar", "endPressureBar"})
        optional_field(cylinder, path, key, [](const Json& v, const std::string& p) { require_number(v, p, 0, 500); });
    auto start = number_of(cylinder, "startPressureBar");
    auto end = number_of(cylinder, "endPressureBar");
    // Needs both pressures; with only one there is nothing to compare. A start of 200 with an end
    // of 50 or 200 passes, while an end of 210 is refused.
    if (start && end && *end > *start) invalid(path, "endPressureBar must not exceed startPressureBar");
    return id;
}

void check_gear(const Json& value, const std::string& path) {
    const auto& item = object_with_keys(value, path, {"kind", "maker", "model", "spec"});
    require_string(field(item, "kind"), key_path(path, "kind"), 64);
    optional_field(item, path, "maker", [](const Json& v, const std::string& p) { require_string(v, p, 100); });
    optional_field(item, path, "model", [](const Json& v, const std::string& p) { require_string(v, p, 100); });
    optional_field(item, path, "spec", [](const Json& v, const std::string& p) { require_string(v, p, 240); });
}

// Checks the position and its source each on its own, then how they depend on each other and on
// sharePosition, and only then the name and region. A site may have no position at all, provided
// that sharePosition is false.
void check_site(const Json& value) {
    const std::string path = "$.site";
    const auto& site = object_with_keys(value, path, {"name", "region", "position", "positionSource", "sharePosition"});
    optional_field(site, path, "position", [](const Json& v, const std::string& p) {
        const auto& position = object_with_keys(v, p, {"lat", "lng", "accuracyM"});
        require_number(field(position, "lat"), key_path(p, "lat"), -90, 90);
        require_number(field(position, "lng"), key_path(p, "lng"), -180, 180);
        optional_field(position, p, "accuracyM", [](const Json& a, const std::string& q) { require_number(a, q, 0, 100'000); });
    });
    optional_field(site, path, "positionSource", [](const Json& v, const std::string& p) {
        require_one_of(v, p, {"dive-file", "photo-gps", "manual"});
    });
    bool share = require_boolean(field(site, "sharePosition"), key_path(path, "sharePosition"));
    // field gives JSON null for an absent member too, so leaving the position out and writing null
    // count as the same thing here.
    bool positioned = !field(site, "position").is_null();
    if (share && !positioned) invalid(key_path(path, "position"), "is required when sharePosition is true");
    // The rule goes one way only: a position needs a source, but a source without a position
    // passes.
    if (positioned && field(site, "positionSource").is_null())
        invalid(key_path(path, "positionSource"), "is required when a position is present");
    require_string(field(site, "name"), key_path(path, "name"), 200);
    optional_field(site, path, "region", [](const Json& v, const std::string& p) { require_string(v, p, 200); });
}

// "https:" and a host, as the page's URL reader parses an https address.
void require_https_url(const Json& value, const std::string& path) {
    // The 500 limit is applied before any parsing. The reference and the view taken from it below
    // point into the JSON value, so nothing is copied except the six characters to be lowered.
    const auto& address = require_string(value, path, 500);
    std::string lower(address.substr(0, std::min<std::size_t>(address.size(), 6)));
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes outside ASCII.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool valid = lower == "https:";
    if (valid) {
        std::string_view rest(address);
        rest.remove_prefix(6);
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        // The host runs to the first slash, backslash, question mark or hash, or to the end of the
        // text when there is none. After the scheme, //a/b gives the host a, while /// is stripped
        // to nothing and refused for its empty host.
        auto host = rest.substr(0, rest.find_first_of("/\\?#"));
        valid = !host.empty() && host.find_first_of(" <>^|%\t\n\r") == std::string_view::npos;
    }
    if (!valid) invalid(path, "must be an https URL");
}

// The status is the one required field. The rest are checked when present, whatever the status is,
// and the status is used again at the end for the rule on ready conditions.
void check_conditions(const Json& value) {
    const std::string path = "$.conditions";
    const auto& conditions = object_with_keys(
        value, path, {"status", "provider", "providerTime", "fetchedAt", "model", "method", "airTemperatureC", "windSpeedMS",
                      "windDirectionDeg", "cloudCoverPct", "swellHeightM", "attributionUrl"});
    const auto& status = require_one_of(field(conditions, "status"), key_path(path, "status"),
                                        {"unavailable", "pending", "ready", "failed"});
    optional_field(conditions, path, "provider", [](const Json& v, const std::string& p) { require_one_of(v, p, {"open-meteo"}); });
    optional_field(conditions, path, "method", [](const Json& v, const std::string& p) { require_one_of(v, p, {"nearest-hour"}); });
    optional_field(conditions, path, "providerTime", [](const Json& v, const std::string& p) { require_timestamp(v, p); });
    optional_field(conditions, path, "fetchedAt", [](const Json& v, const std::string& p) { require_timestamp(v, p); });
    optional_field(conditions, path, "model", [](const Json& v, const std::string& p) { require_string(v, p, 80); });
    // A small table, so that the five measurements share one loop. Its order is also the order in
    // which their errors are reported.
    struct Range {
        std::string_view key;
        double min;
        double max;
    };
    for (const auto& range : {Range{"airTemperatureC", -80, 60}, Range{"windSpeedMS", 0, 120}, Range{"windDirectionDeg", 0, 360},
                              Range{"cloudCoverPct", 0, 100}, Range{"swellHeightM", 0, 30}}) {
        optional_field(conditions, path, range.key, [&](const Json& v, const std::string& p) { require_number(v, p, range.min, range.max); });
    }
    optional_field(conditions, path, "attributionUrl", require_https_url);
    // Only ready conditions must name their provider and attribution; pending, failed and
    // unavailable ones may leave both out. A null counts as missing here, since optional_field let
    // it through above.
    if (status == "ready" && (field(conditions, "provider").is_null() || field(conditions, "attributionUrl").is_null()))
        invalid(path, "ready conditions require provider and attributionUrl");
}

// Only sourceFormat is required. An exporter may be left out, but one that is given must have a
// name.
void check_provenance(const Json& value) {
    const std::string path = "$.provenance";
    const auto& provenance = object_with_keys(value, path, {"sourceFormat", "exporter", "loggedFrom", "fileSha256", "importedAt",
                                                            "warnings"});
    require_one_of(field(provenance, "sourceFormat"), key_path(path, "sourceFormat"),
                   {"uddf-3.2", "subsurface-xml", "garmin-fit", "device-native", "manual"});
    optional_field(provenance, path, "exporter", [](const Json& v, const std::string& p) {
        const auto& exporter = object_with_keys(v, p, {"name", "version"});
        require_string(field(exporter, "name"), key_path(p, "name"), 100);
        optional_field(exporter, p, "version", [](const Json& t, const std::string& q) { require_string(t, q, 50); });
    });
    optional_field(provenance, path, "loggedFrom", [](const Json& v, const std::string& p) { require_string(v, p, 200); });
    optional_field(provenance, path, "fileSha256", [](const Json& v, const std::string& p) { require_sha256(v, p); });
    optional_field(provenance, path, "importedAt", [](const Json& v, const std::string& p) { require_timestamp(v, p); });
    // Unlike the other optional fields, a null warnings list is refused: readers expect a list or nothing.
    if (const Json* warnings = member(provenance, "warnings")) {
        auto warnings_path = key_path(path, "warnings");
        const auto& list = require_array(*warnings, warnings_path, 50);
        for (std::size_t i = 0; i < list.size(); ++i) require_string(list[i], index_path(warnings_path, i), 500);
    }
}

// The order may leave sections out, as long as it names each at most once and includes narrative.
void check_presentation(const Json& value) {
    const std::string path = "$.presentation";
    const auto& presentation = object_with_keys(value, path, {"sectionOrder"});
    auto order_path = key_path(path, "sectionOrder");
    // Seven is the number of section names accepted below, so a longer list would have to repeat
    // one.
    const auto& order = require_array(field(presentation, "sectionOrder"), order_path, 7);
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < order.size(); ++i) {
        seen.insert(require_one_of(order[i], index_path(order_path, i),
                                   {"summary", "profile", "conditions", "site", "gear", "provenance", "narrative"}));
    }
    // The set drops repeats, so a smaller set means a duplicate: narrative, site, narrative gives
    // two names for three entries.
    if (seen.size() != order.size()) invalid(order_path, "must not contain duplicates");
    // An empty list has no duplicates and gets past the check above; it is refused here.
    if (!seen.contains("narrative")) invalid(order_path, "must include narrative");
}

// Uses the stored limits, as the dive does, and does not compare the values with the dive's.
void check_recorded_summary(const Json& value) {
    const std::string path = "$.recordedSummary";
    const auto& summary = object_with_keys(value, path, {"durationSeconds", "maxDepthM", "meanDepthM"});
    require_integer(field(summary, "durationSeconds"), key_path(path, "durationSeconds"), 1, stored_duration);
    require_number(field(summary, "maxDepthM"), key_path(path, "maxDepthM"), 0, stored_depth);
    optional_field(summary, path, "meanDepthM", [](const Json& v, const std::string& p) { require_number(v, p, 0, stored_depth); });
}

// A correction must lie within the entry limits and equal the value the dive shows. So a dive of
// 200,000 seconds can have no duration correction: the matching number is out of range. Needs a
// dive that check_dive has passed, because its numbers are read without another check.
void check_corrections(const Json& value, const Json& dive) {
    const std::string path = "$.summaryCorrections";
    const auto& corrections = object_with_keys(value, path, {"durationSeconds", "maxDepthM"});
    const Json* duration = member(corrections, "durationSeconds");
    if (duration) require_integer(*duration, key_path(path, "durationSeconds"), 1, entry_duration);
    const Json* depth = member(corrections, "maxDepthM");
    if (depth) require_number(*depth, key_path(path, "maxDepthM"), 0, entry_depth);
    // Both ranges are checked before either match, so a depth out of range is reported ahead of a
    // duration that differs from the dive's. Values are compared as doubles and exactly, so 40
    // matches 40.0 but not 40.1.
    for (auto [key, correction] : {std::pair{"durationSeconds", duration}, std::pair{"maxDepthM", depth}}) {
        if (correction && correction->get<double>() != field(dive, key).get<double>())
            invalid(key_path(path, key), "must match the displayed summary");
    }
}

}  // namespace

// Runs the section checks in the order their errors should appear, and lets the first Refused pass
// to the caller. Some steps feed later ones: the cylinder ids go to the descriptors, the profile
// ids to the primary profile check, and the checked dive to the corrections and the size.
CylinderIds check_sidecar(const Json& value) {
    const auto& document = object_with_keys(value, "$", {"schemaVersion", "title", "dive", "site", "cylinders", "gear",
                                                         "profiles", "primaryProfileId", "conditions", "provenance",
                                                         "presentation", "recordedSummary", "summaryCorrections"});
    const auto& version = field(document, "schemaVersion");
    // Compared as a number, so 1 and 1.0 both pass while the string "1" is refused.
    if (!version.is_number() || version.get<double>() != 1) invalid("$.schemaVersion", "unsupported schema version");
    const auto& dive = field(document, "dive");
    check_dive(dive);

    const auto& cylinders = require_array(field(document, "cylinders"), "$.cylinders", 32);
    CylinderIds ids;
    for (std::size_t i = 0; i < cylinders.size(); ++i) ids.insert(check_cylinder(cylinders[i], index_path("$.cylinders", i)));
    // Compared after the loop, so a broken cylinder is reported before a repeated id.
    if (ids.size() != cylinders.size()) invalid("$.cylinders", "ids must be unique");
    const auto& gear = require_array(field(document, "gear"), "$.gear", 100);
    for (std::size_t i = 0; i < gear.size(); ++i) check_gear(gear[i], index_path("$.gear", i));
    const auto& profiles = require_array(field(document, "profiles"), "$.profiles", 32);
    std::unordered_set<std::string> profile_ids;
    // The total over all descriptors. Two profiles of 60,000 samples are refused together even if
    // each passes alone; a total of exactly 100,000 passes.
    double samples = 0;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        check_descriptor(profiles[i], index_path("$.profiles", i), ids);
        // These reads use [] and get with no test of their own, so check_descriptor has to come
        // first.
        profile_ids.insert(profiles[i]["id"].get<std::string>());
        samples += profiles[i]["sampleCount"].get<double>();
    }
    if (profile_ids.size() != profiles.size()) invalid("$.profiles", "ids must be unique");
    if (samples > 100'000) invalid("$.profiles", "combined sampleCount exceeds 100000 for one revision");
    // Must follow the loop above, since the reference may be to any profile in the list. Absent or
    // null passes, even when there are several profiles.
    optional_field(document, "$", "primaryProfileId", [&](const Json& v, const std::string& p) {
        if (!profile_ids.contains(require_id(v, p))) invalid(p, "references an unknown profile");
    });
    // The path argument is ignored in these four calls because each check names its own path.
    optional_field(document, "$", "site", [](const Json& v, const std::string&) { check_site(v); });
    optional_field(document, "$", "conditions", [](const Json& v, const std::string&) { check_conditions(v); });
    optional_field(document, "$", "provenance", [](const Json& v, const std::string&) { check_provenance(v); });
    optional_field(document, "$", "presentation", [](const Json& v, const std::string&) { check_presentation(v); });
    require_string(field(document, "title"), "$.title", 200);
    // Tested with member and not optional_field, so a JSON null is handed to the rule and not
    // skipped. The pointer also tells the size step below whether the document already carries a
    // summary.
    const Json* recorded = member(document, "recordedSummary");
    if (recorded) check_recorded_summary(*recorded);
    if (const Json* corrections = member(document, "summaryCorrections")) check_corrections(*corrections, dive);

    // Measured last, so that a document which is both malformed and too large is reported for its
    // broken field.
    std::size_t size = canonical_size(document);
    // Either value past its entry limit is enough: 200,000 seconds at 40 metres counts, 3,600
    // seconds at 40 metres does not. A document with its own summary is skipped, as its size
    // already includes it.
    if (!recorded && (dive["durationSeconds"].get<double>() > entry_duration || dive["maxDepthM"].get<double>() > entry_depth)) {
        // The stored check adds the summary as recorded to a dive past the entry limits; it counts in the size.
        Json summary = {{"durationSeconds", dive["durationSeconds"]}, {"maxDepthM", dive["maxDepthM"]}};
        // A null mean is copied too, so it adds its bytes as well.
        if (const Json* mean = member(dive, "meanDepthM")) summary["meanDepthM"] = *mean;
        // The 1 is the comma that joins the new member to the others; there is always another,
        // since schemaVersion is required. For 200000 seconds and 40 metres without a mean, this
        // adds 1 + 18 + 41 = 60 bytes.
        size += 1 + std::string_view("\"recordedSummary\":").size() + canonical_size(summary);
    }
    if (size > max_sidecar_bytes) invalid("$", "canonical sidecar exceeds " + std::to_string(max_sidecar_bytes) + " bytes");
    return ids;
}

}  // namespace library::record_rule
