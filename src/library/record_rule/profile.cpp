// Profile documents, their columns and the dive document's profile descriptors, checked as the page checks
// them: known channels with their ranges, samples of one width whose time starts at 0 and rises strictly,
// events in order within the dive, and a canonical size within the bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "library/record_rule/rules.hpp"

namespace library::record_rule {
namespace {

constexpr std::size_t max_samples = 100'000;
constexpr std::size_t max_events = 10'000;
constexpr std::size_t max_profile_bytes = 12'582'912;
constexpr std::string_view pressure_prefix = "pressureBar:";

struct Channel {
    double min;
    double max;
    bool nullable;
};

// The channel a column name denotes, when it is one.
std::optional<Channel> channel_of(std::string_view name) {
    if (name == "elapsedSeconds") return Channel{0, 31'536'000, false};
    if (name == "depthM") return Channel{0, 10'000, false};
    if (name == "temperatureC") return Channel{-5, 50, true};
    if (name == "decoStopDepthM") return Channel{0, 10'000, true};
    if (name == "ppo2Bar" || name == "ppo2Bar:1" || name == "ppo2Bar:2" || name == "ppo2Bar:3" || name == "setpointBar")
        return Channel{0, 10, true};
    if (name.starts_with(pressure_prefix)) return Channel{0, 500, true};
    return std::nullopt;
}

void require_channel(const Json& value, std::string_view path, const CylinderIds& cylinders) {
    const auto& name = require_string(value, path, 96);
    if (!channel_of(name)) invalid(path, "is not a supported profile channel");
    if (name.starts_with(pressure_prefix)) {
        Json cylinder = name.substr(pressure_prefix.size());
        require_id(cylinder, path);
        if (!cylinders.contains(cylinder.get_ref<const std::string&>())) invalid(path, "references an unknown cylinder");
    }
}

void check_descriptor_summary(const Json& value, std::string_view path, bool recording) {
    const auto& summary = object_with_keys(value, path, {"durationSeconds", "maxDepthM", "meanDepthM",
                                                         "minTemperatureC", "maxTemperatureC"});
    double duration_limit = recording ? 31'536'000 : 172'800;
    double depth_limit = recording ? 10'000 : 350;
    auto at = [&](std::string_view key) { return key_path(path, key); };
    require_number(field(summary, "durationSeconds"), at("durationSeconds"), 0, duration_limit);
    double max_depth = require_number(field(summary, "maxDepthM"), at("maxDepthM"), 0, depth_limit);
    double mean_depth = require_number(field(summary, "meanDepthM"), at("meanDepthM"), 0, depth_limit);
    std::optional<double> min_temperature;
    std::optional<double> max_temperature;
    if (const Json* t = member(summary, "minTemperatureC"); t && !t->is_null())
        min_temperature = require_number(*t, at("minTemperatureC"), -5, 50);
    if (const Json* t = member(summary, "maxTemperatureC"); t && !t->is_null())
        max_temperature = require_number(*t, at("maxTemperatureC"), -5, 50);
    if (mean_depth > max_depth) invalid(at("meanDepthM"), "must not exceed maxDepthM");
    if (min_temperature && max_temperature && *min_temperature > *max_temperature)
        invalid(at("minTemperatureC"), "min must not exceed max");
}

bool asset_of_form(std::string_view asset, std::string_view prefix, std::string_view suffix) {
    if (!asset.starts_with(prefix) || !asset.ends_with(suffix) || asset.size() < prefix.size() + suffix.size()) return false;
    auto digest = asset.substr(prefix.size(), asset.size() - prefix.size() - suffix.size());
    return is_sha256(digest);
}

void check_events(const Json* value, double last_seconds, const CylinderIds& cylinders) {
    if (!value) return;
    const auto& events = require_array(*value, "$.events", max_events);
    double previous = 0;
    for (std::size_t index = 0; index < events.size(); ++index) {
        auto path = index_path("$.events", index);
        const auto& event = object_with_keys(events[index], path, {"atSeconds", "type", "cylinderId", "value"});
        double at = require_number(field(event, "atSeconds"), key_path(path, "atSeconds"), 0, last_seconds);
        if (at < previous) invalid(key_path(path, "atSeconds"), "events must be monotonic");
        previous = at;
        const auto& type = require_one_of(field(event, "type"), key_path(path, "type"),
                                          {"gas-change", "bookmark", "deco", "alarm", "mode-change", "unknown"});
        bool has_cylinder = false;
        if (const Json* cylinder = member(event, "cylinderId"); cylinder && !cylinder->is_null()) {
            const auto& id = require_id(*cylinder, key_path(path, "cylinderId"));
            if (!cylinders.contains(id)) invalid(key_path(path, "cylinderId"), "references an unknown cylinder");
            has_cylinder = true;
        }
        if (type == "gas-change" && !has_cylinder) invalid(key_path(path, "cylinderId"), "is required for gas-change events");
        if (const Json* sent = member(event, "value"); sent && !sent->is_null()) {
            auto value_path = key_path(path, "value");
            if (sent->is_boolean()) continue;
            if (sent->is_string()) {
                // A mode change may name the new mode; any other text could carry private notes into a profile.
                const auto& text = sent->get_ref<const std::string&>();
                bool mode = type == "mode-change" && (text == "open-circuit" || text == "ccr" || text == "scr" ||
                                                      text == "freedive" || text == "gauge");
                if (!mode) invalid(value_path, "free-form strings are not allowed in public profile events");
                continue;
            }
            require_number(*sent, value_path, -1'000'000, 1'000'000);
        }
    }
}

// The longest text of one sample value, so that only a profile that may be over the bound is measured.
constexpr std::size_t longest_number_text = 25;

// Every sample of the document against its channels, in the page's order, with the page's sentences;
// `last_time` is the last sample's time.
void check_samples(const Json::array_t& samples, const std::vector<std::size_t>& order,
                   const std::vector<Channel>& channels, double& last_time) {
    if (samples.size() < 2) invalid("$.samples", "must contain at least two samples");
    double previous_time = 0;
    for (std::size_t row = 0; row < samples.size(); ++row) {
        const auto& values = samples[row];
        if (!values.is_array() || values.size() != order.size()) {
            auto path = index_path("$.samples", row);
            require_array(values, path, order.size());
            invalid(path, "must contain exactly " + std::to_string(order.size()) + " values");
        }
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto& cell = values[order[k]];
            if (cell.is_number()) {
                double number = cell.get<double>();
                if (number >= channels[k].min && number <= channels[k].max) continue;
            } else if (cell.is_null() && channels[k].nullable) {
                continue;
            }
            require_number(cell, index_path(index_path("$.samples", row), order[k]), channels[k].min, channels[k].max);
        }
        double time = values[0].get<double>();
        if (row == 0 && time != 0) invalid(index_path(index_path("$.samples", row), 0), "the first elapsedSeconds value must be 0");
        if (row > 0 && time <= previous_time)
            invalid(index_path(index_path("$.samples", row), 0), "elapsedSeconds must increase strictly");
        previous_time = time;
    }
    last_time = previous_time;
}

// Whether a column read from its text keeps its channel: nulls only where the channel allows them, and its
// least and greatest number in the channel's range. Every bound is a whole number, so the ranks decide it
// exactly: a number passes check_samples whenever its rank passes here, since rounding to a double keeps
// the order and the bounds are doubles exactly; one whose digits lie outside but whose double rounds onto a
// bound is left to check_samples.
bool column_keeps(const SampleColumn& column, const Channel& channel) {
    if (column.null && !channel.nullable) return false;
    if (column.least > column.most) return true;  // nulls alone
    auto rank = [](double bound) { return 2 * static_cast<std::int64_t>(bound); };
    return column.least >= rank(channel.min) && column.most <= rank(channel.max);
}

// Whether rows read from the text keep every rule check_samples applies; rows that break one are left to
// check_samples, for its sentence.
bool rows_pass(const SampleRows& rows, const std::vector<std::size_t>& order, const std::vector<Channel>& channels,
               double& last_time) {
    if (rows.count < 2 || rows.count > max_samples || rows.width != order.size() || !rows.times_rise) return false;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (!column_keeps(rows.columns[order[k]], channels[k])) return false;
    last_time = rows.last_time;
    return true;
}

}  // namespace

void require_columns(const Json& value, std::string_view path, const CylinderIds& cylinders) {
    const auto& list = require_array(value, path, 41);
    for (std::size_t index = 0; index < list.size(); ++index) require_channel(list[index], index_path(path, index), cylinders);
    if (list.size() < 2 || list[0] != "elapsedSeconds" || list[1] != "depthM")
        invalid(path, "must begin with elapsedSeconds and depthM");
    std::unordered_set<std::string_view> seen;
    for (const auto& name : list)
        if (!seen.insert(name.get_ref<const std::string&>()).second) invalid(path, "must not contain duplicates");
}

void check_descriptor(const Json& value, std::string_view path, const CylinderIds& cylinders) {
    const auto& descriptor = object_with_keys(value, path, {"id", "device", "asset", "sampleCount", "channels", "summary"});
    require_id(field(descriptor, "id"), key_path(path, "id"));
    if (const Json* device = member(descriptor, "device"); device && !device->is_null()) {
        auto device_path = key_path(path, "device");
        object_with_keys(*device, device_path, {"maker", "model"});
        for (std::string_view key : {"maker", "model"})
            if (const Json* text = member(*device, key); text && !text->is_null()) require_string(*text, key_path(device_path, key), 100);
    }
    auto asset_path = key_path(path, "asset");
    const auto& asset = require_string(field(descriptor, "asset"), asset_path, 96);
    bool recording = asset_of_form(asset, "_recordings/", "/_profile.json");
    if (!recording && !asset_of_form(asset, "data/profile.", ".v1.json"))
        invalid(asset_path, "must be data/profile.<sha256>.v1.json");
    require_integer(field(descriptor, "sampleCount"), key_path(path, "sampleCount"), 2, 100'000);
    require_columns(field(descriptor, "channels"), key_path(path, "channels"), cylinders);
    check_descriptor_summary(field(descriptor, "summary"), key_path(path, "summary"), recording);
}

void check_profile(const Json& value, const CylinderIds& cylinders, const SampleRows* rows) {
    const auto& document = object_with_keys(value, "$", {"schemaVersion", "columns", "samples", "events"});
    const Json* version = member(document, "schemaVersion");
    if (!version || !version->is_number() || version->get<double>() != 1) invalid("$.schemaVersion", "unsupported schema version");
    const Json& columns_value = field(document, "columns");
    require_columns(columns_value, "$.columns", cylinders);
    const auto& columns = columns_value.get_ref<const Json::array_t&>();
    // The order the page checks a sample's values in: the canonical column order.
    std::vector<std::size_t> order(columns.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto sort_key = [&](std::size_t i) {
        const auto& name = columns[i].get_ref<const std::string&>();
        if (name == "elapsedSeconds") return std::string("0");
        if (name == "depthM") return std::string("1");
        if (name == "temperatureC") return std::string("2");
        if (name.starts_with(pressure_prefix)) return "3:" + name.substr(pressure_prefix.size());
        if (name == "decoStopDepthM") return std::string("4");
        if (name == "ppo2Bar") return std::string("5:0");
        if (name.starts_with("ppo2Bar:")) return "5:" + name.substr(8);
        return std::string("6");
    };
    std::vector<std::string> keys(columns.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = sort_key(i);
    // Compared as UTF-16 code units by the page; the ids of pressure columns are ASCII, so bytes agree.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<Channel> channels;
    channels.reserve(order.size());
    for (auto column : order) channels.push_back(*channel_of(columns[column].get_ref<const std::string&>()));

    double previous_time = 0;
    std::size_t count = 0;
    if (rows) {
        if (!rows_pass(*rows, order, channels, previous_time)) throw NotPlain{};
        count = rows->count;
    } else {
        const auto& samples = require_array(field(document, "samples"), "$.samples", max_samples);
        check_samples(samples, order, channels, previous_time);
        count = samples.size();
    }
    const Json* events = member(document, "events");
    check_events(events, previous_time, cylinders);
    // At least the canonical size, reckoned without writing the samples out; measured only when it may be over.
    std::size_t row_bound = 2 + columns.size() * longest_number_text + (columns.size() - 1);
    std::size_t bound = count * (row_bound + 1) + canonical_size(columns_value) +
                        (events ? canonical_size(*events) : 2) + 64;
    if (bound > max_profile_bytes) {
        // Rows read from the text are not in the document to be measured.
        if (rows) throw NotPlain{};
        // The checked profile always lists its events, an empty list when it had none.
        std::size_t size = canonical_size(document) + (events ? 0 : std::string_view(",\"events\":[]").size());
        if (size > max_profile_bytes) invalid("$", "canonical profile exceeds " + std::to_string(max_profile_bytes) + " bytes");
    }
}

}  // namespace library::record_rule
