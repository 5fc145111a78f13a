/*
 * Turns the JSON text of a scenario into the structures the simulator runs from. Reading goes down
 * the document, from scenario to peripheral, service and characteristic, and each level passes on
 * the path of its place, so a failure reads like "scenario.peripherals[0].id: required". The first
 * failure ends the reading, and parse_scenario turns it into an error result, so no half-read
 * scenario is returned. Unknown keys are refused, which catches misspelt ones.
 */
#include "platform/corebluetooth/sim/scenario.hpp"

#include <uuid/uuid.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace lunwick::platform::sim {
namespace {

using nlohmann::json;

// Thrown only inside this file and caught at parse_scenario: the reader is a chain of
// small checks, and each failure names the place.
struct Invalid {
    std::string message;
};

// Being noreturn lets the readers end with a call to this in place of a return value.
[[noreturn]] void invalid(const std::string& where, const std::string& rule) { throw Invalid{where + ": " + rule}; }

// An object whose keys must all be known, read field by field.
class Fields {
public:
    // Only a reference to the JSON value is kept, so the document must outlive this object. The
    // object test has to come first, since the key check assumes named members.
    Fields(const json& value, std::string where, std::set<std::string> known)
        : value_(value), where_(std::move(where)) {
        if (!value.is_object()) invalid(where_, "expected an object");
        for (const auto& [key, unused] : value.items())
            if (!known.contains(key)) invalid(where_, "unknown key \"" + key + "\"");
    }

    // Null here means the key is absent; a key set to JSON null still gives a pointer. Callers
    // that treat the two alike have to test for both.
    const json* find(const std::string& key) const {
        auto found = value_.find(key);
        return found == value_.end() ? nullptr : &*found;
    }
    std::string at(const std::string& key) const { return where_ + "." + key; }

    std::optional<std::string> text(const std::string& key) const {
        auto* value = find(key);
        // An explicit null counts as absent, so a required text set to null is reported as
        // required.
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_string()) invalid(at(key), "expected a text");
        return value->get<std::string>();
    }
    std::string required_text(const std::string& key) const {
        auto value = text(key);
        if (!value) invalid(at(key), "required");
        return *value;
    }
    template <class Int>
    std::optional<Int> integer(const std::string& key) const {
        auto* value = find(key);
        if (!value || value->is_null()) return std::nullopt;
        // Judged by how the number is written: 3 is accepted, while 3.0 is a floating-point value
        // to the JSON library and is refused.
        if (!value->is_number_integer()) invalid(at(key), "expected a whole number");
        return value->get<Int>();
    }
    const json& list(const std::string& key) const {
        // Static because a reference is returned: the empty list for an absent key must outlive
        // the call. Unlike text and integer, an explicit null is refused here.
        static const json empty = json::array();
        auto* value = find(key);
        if (!value) return empty;
        if (!value->is_array()) invalid(at(key), "expected a list");
        return *value;
    }

private:
    const json& value_;
    std::string where_;
};

// For example, "scenario.peripherals" and 2 give "scenario.peripherals[2]".
std::string item(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes hex_bytes(const json& value, const std::string& where) {
    if (!value.is_string()) invalid(where, "expected hexadecimal text");
    const auto& text = value.get_ref<const std::string&>();
    // Checked before the loop, which reads two characters at a time and would otherwise run past
    // the last one. Empty text passes and gives no bytes.
    if (text.size() % 2) invalid(where, "expected an even number of hexadecimal digits");
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) invalid(where, "expected hexadecimal text");
        // The first digit is the high half: "3f" gives 3 and 15, and 3 * 16 + 15 = 63.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// Expects a JSON array, which callers ensure by passing the result of Fields::list. The texts are
// kept as written; only their being text is checked.
std::vector<PlatformUuid> uuid_list(const json& value, const std::string& where) {
    std::vector<PlatformUuid> uuids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) invalid(item(where, i), "expected a UUID text");
        uuids.push_back(value[i].get<std::string>());
    }
    return uuids;
}

Advertisement read_advertisement(const json& value, const std::string& where) {
    Fields f(value, where, {"localName", "manufacturerData", "serviceData", "serviceUuids", "rssi"});
    Advertisement ad;
    ad.data.local_name = f.text("localName");
    // An explicit null is not the same as leaving the key out: hex_bytes refuses it.
    if (auto* data = f.find("manufacturerData")) ad.data.manufacturer_data = hex_bytes(*data, f.at("manufacturerData"));
    if (f.find("serviceData")) {
        // Filled as soon as the key is present, so an empty list stays distinct from no service
        // data at all. The same holds for serviceUuids below.
        auto& entries = ad.data.service_data.emplace();
        const auto& list = f.list("serviceData");
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto at = item(f.at("serviceData"), i);
            // Entries are pairs in a list and not members of an object, so their order and any
            // repeated UUID survive.
            if (!list[i].is_array() || list[i].size() != 2 || !list[i][0].is_string())
                invalid(at, "expected [uuid, hex]");
            entries.emplace_back(list[i][0].get<std::string>(), hex_bytes(list[i][1], at));
        }
    }
    if (f.find("serviceUuids")) ad.data.service_uuids = uuid_list(f.list("serviceUuids"), f.at("serviceUuids"));
    ad.rssi = f.integer<int>("rssi").value_or(0);
    return ad;
}

DescriptorValue read_descriptor_value(const json* value, const std::string& where) {
    if (!value || value->is_null()) return std::monostate{};
    if (value->is_string()) return value->get<std::string>();
    // Whole numbers are tested before numbers in general, because is_number is true for both.
    // Either way the number is kept as text: 5 becomes "5" and 2.5 becomes "2.5".
    if (value->is_number_integer()) return NumberText{std::to_string(value->get<long long>())};
    if (value->is_number()) return NumberText{value->dump()};
    // Whatever is left must be an object; true or a list fails here. If both keys are given, data
    // wins and class is not read.
    Fields f(*value, where, {"data", "class"});
    if (auto* data = f.find("data")) return hex_bytes(*data, f.at("data"));
    if (auto name = f.text("class")) return UnknownClass{*name};
    invalid(where, "expected a text, a number, {\"data\": hex} or {\"class\": name}");
}

ScriptedCharacteristic read_characteristic(const json& value, const std::string& where) {
    Fields f(value, where,
             {"uuid", "properties", "descriptors", "notifyOnSubscribe", "writeErrors", "refuseSubscribe"});
    ScriptedCharacteristic c;
    c.uuid = f.required_text("uuid");
    c.properties = f.integer<std::uint32_t>("properties").value_or(0);
    const auto& descriptors = f.list("descriptors");
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        auto at = item(f.at("descriptors"), i);
        Fields d(descriptors[i], at, {"uuid", "value"});
        // A descriptor without a value is allowed and reads as the empty alternative.
        c.descriptors.push_back({d.required_text("uuid"), read_descriptor_value(d.find("value"), d.at("value"))});
    }
    const auto& notify = f.list("notifyOnSubscribe");
    for (std::size_t i = 0; i < notify.size(); ++i)
        c.notify_on_subscribe.push_back(hex_bytes(notify[i], item(f.at("notifyOnSubscribe"), i)));
    // Order matters: SimPeripheral::write_value takes these from the front, one for each write
    // with response.
    const auto& errors = f.list("writeErrors");
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (!errors[i].is_string()) invalid(item(f.at("writeErrors"), i), "expected a text");
        c.write_errors.push_back(errors[i].get<std::string>());
    }
    c.refuse_subscribe = f.text("refuseSubscribe");
    return c;
}

ScriptedService read_service(const json& value, const std::string& where) {
    Fields f(value, where, {"uuid", "primary", "includes", "characteristics"});
    ScriptedService s;
    s.uuid = f.required_text("uuid");
    // When the key is absent the structure's own default stands. An explicit null is refused,
    // being no boolean.
    if (auto* primary = f.find("primary")) {
        if (!primary->is_boolean()) invalid(f.at("primary"), "expected true or false");
        s.primary = primary->get<bool>();
    }
    s.includes = uuid_list(f.list("includes"), f.at("includes"));
    const auto& chars = f.list("characteristics");
    for (std::size_t i = 0; i < chars.size(); ++i)
        s.characteristics.push_back(read_characteristic(chars[i], item(f.at("characteristics"), i)));
    return s;
}

ConnectBehaviour read_connect(const json* value, const std::string& where) {
    // An absent key and "ok" both give the default behaviour. A JSON null is neither, and ends at
    // the error below.
    if (!value || *value == "ok") return {};
    if (*value == "never") return {ConnectBehaviour::Kind::Never, std::nullopt};
    // The size test refuses extra keys beside "fail". A null text means a failure that carries no
    // error text; any other type, such as a number, falls through to the error below.
    if (value->is_object() && value->size() == 1 && value->contains("fail")) {
        const auto& text = (*value)["fail"];
        if (text.is_null()) return {ConnectBehaviour::Kind::Fail, std::nullopt};
        if (text.is_string()) return {ConnectBehaviour::Kind::Fail, text.get<std::string>()};
    }
    invalid(where, "expected \"ok\", \"never\" or {\"fail\": text or null}");
}

std::optional<DiscoveryError> read_discovery_error(const json* value, const std::string& where) {
    if (!value || value->is_null()) return std::nullopt;
    Fields f(*value, where, {"level", "text"});
    static const std::pair<const char*, DiscoveryError::Level> levels[] = {
        {"services", DiscoveryError::Level::Services},
        {"includedServices", DiscoveryError::Level::IncludedServices},
        {"characteristics", DiscoveryError::Level::Characteristics},
        {"descriptors", DiscoveryError::Level::Descriptors}};
    auto level = f.required_text("level");
    // The level is matched exactly, and the text is read only after a match, so an unknown level
    // is reported before a missing text.
    for (const auto& [name, value_of] : levels)
        if (level == name) return DiscoveryError{value_of, f.required_text("text")};
    invalid(f.at("level"), "expected services, includedServices, characteristics or descriptors");
}

ScriptedPeripheral read_peripheral(const json& value, const std::string& where) {
    Fields f(value, where,
             {"id", "name", "advertisements", "connect", "discoveryError", "notifyIntervalUs", "services",
              "diveComputer"});
    ScriptedPeripheral p;
    auto id = parse_identifier(f.required_text("id"));
    if (!id) invalid(f.at("id"), "expected a UUID of 36 characters");
    p.id = *id;
    p.name = f.text("name");
    const auto& ads = f.list("advertisements");
    for (std::size_t i = 0; i < ads.size(); ++i)
        p.advertisements.push_back(read_advertisement(ads[i], item(f.at("advertisements"), i)));
    p.connect = read_connect(f.find("connect"), f.at("connect"));
    p.discovery_error = read_discovery_error(f.find("discoveryError"), f.at("discoveryError"));
    p.notify_interval_us = f.integer<std::uint32_t>("notifyIntervalUs").value_or(0);
    const auto& services = f.list("services");
    for (std::size_t i = 0; i < services.size(); ++i)
        p.services.push_back(read_service(services[i], item(f.at("services"), i)));
    if (auto* computer = f.find("diveComputer")) {
        if (!computer->is_object()) invalid(f.at("diveComputer"), "expected an object");
        // Kept as JSON text after checking only that it is an object; its keys are not checked
        // here. The bluez section in parse_scenario is handled the same way.
        p.dive_computer = computer->dump();
    }
    return p;
}

}  // namespace

std::expected<Scenario, std::string> parse_scenario(const std::string& json_text) {
    // The false argument turns off parse exceptions: broken JSON comes back as a discarded value,
    // tested on the next line.
    auto document = json::parse(json_text, nullptr, false);
    if (document.is_discarded()) return std::unexpected("scenario: not valid JSON");
    try {
        Fields f(document, "scenario", {"authorization", "state", "peripherals", "bluez"});
        Scenario scenario;
        scenario.authorization = f.integer<int>("authorization").value_or(AllowedAlways);
        // Absent and null differ here: without the key the state is powered on, while an explicit
        // null leaves the scenario with no state. For authorization both mean AllowedAlways.
        if (f.find("state")) scenario.state = f.integer<int>("state");
        else scenario.state = state_powered_on;
        const auto& peripherals = f.list("peripherals");
        for (std::size_t i = 0; i < peripherals.size(); ++i)
            scenario.peripherals.push_back(read_peripheral(peripherals[i], item("scenario.peripherals", i)));
        if (auto* bluez = f.find("bluez")) {
            if (!bluez->is_object()) invalid(f.at("bluez"), "expected an object");
            scenario.bluez = bluez->dump();
        }
        return scenario;
    } catch (const Invalid& error) {
        return std::unexpected(error.message);
    } catch (const json::exception& error) {
        // The library's own exceptions do not know the path built by the readers, so the message
        // names only the scenario.
        return std::unexpected(std::string("scenario: ") + error.what());
    }
}

std::expected<Scenario, std::string> load_scenario(const std::string& path) {
    // Binary mode hands the bytes to the parser without newline translation. An empty file gives
    // empty text, which is then reported as not valid JSON.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::unexpected("Could not read the scenario " + path + ".");
    std::ostringstream text;
    text << file.rdbuf();
    return parse_scenario(text.str());
}

std::string identifier_text(const Identifier& id) {
    // 36 characters and the terminating zero that uuid_unparse_lower writes.
    char text[37];
    uuid_unparse_lower(id.data(), text);
    return text;
}

std::optional<Identifier> parse_identifier(const std::string& text) {
    Identifier id{};
    // The length is checked on the string itself because uuid_parse stops at the first zero byte
    // and would miss anything after it. Upper-case digits are accepted, but identifier_text writes
    // lower case, so a round trip may change the spelling.
    if (text.size() != 36 || uuid_parse(text.c_str(), id.data()) != 0) return std::nullopt;
    return id;
}

}  // namespace lunwick::platform::sim
