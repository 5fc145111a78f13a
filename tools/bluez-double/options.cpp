/*
 * Turns the scenario's JSON fault settings into Options and derives device addresses from
 * identifiers. read_options starts from the defaults and overwrites one field for each key it
 * meets, giving up at the first key that breaks its rule. device_address shares no state with it;
 * the server builds its object paths on the result.
 */
#include "options.hpp"

#include <nlohmann/json.hpp>

#include "platform/corebluetooth/sim/scenario.hpp"

namespace bluez_double {

std::expected<Options, std::string> read_options(const std::optional<std::string>& json_text) {
    Options o;
    if (!json_text) return o;
    auto j = nlohmann::json::parse(*json_text);
    auto fail = [](const std::string& key, const std::string& rule) {
        return std::unexpected("scenario.bluez." + key + ": " + rule);
    };
    for (const auto& [key, value] : j.items()) {
        if (key == "adapter") {
            if (!value.is_string()) return fail(key, "expected a text");
            o.adapter = value.get<std::string>();
        } else if (key == "powerOffAfterMs" || key == "writeDelayMs" || key == "mtu") {
            // Negative numbers and fractions fail here: -1 or 2.5 gives the error, 0 passes.
            if (!value.is_number_unsigned()) return fail(key, "expected a whole number");
            auto n = value.get<unsigned>();
            if (key == "powerOffAfterMs") o.power_off_after_ms = n;
            else if (key == "writeDelayMs") o.write_delay_ms = n;
            else o.mtu = n;
        } else if (key == "accessDenied") {
            if (!value.is_boolean()) return fail(key, "expected true or false");
            o.access_denied = value.get<bool>();
        } else if (key == "remove") {
            // The contains checks come first because value is const, and operator[] on a const
            // object needs the key to be there.
            if (!value.is_object() || !value.contains("id") || !value.contains("at") || !value["id"].is_string() ||
                !value["at"].is_string())
                return fail(key, "expected {\"id\": text, \"at\": method}");
            o.remove = lunwick::platform::sim::parse_identifier(value["id"].get<std::string>());
            if (!o.remove) return fail(key + ".id", "expected a UUID of 36 characters");
            o.remove_at = value["at"].get<std::string>();
        } else if (key == "errors") {
            if (!value.is_array()) return fail(key, "expected a list");
            for (const auto& e : value) {
                if (!e.is_object() || !e.contains("method") || !e.contains("name") || !e["method"].is_string() ||
                    !e["name"].is_string())
                    return fail(key, "expected {\"method\", \"name\", \"message\"}");
                o.errors.push_back({e["method"].get<std::string>(), e["name"].get<std::string>(),
                                    e.value("message", std::string("Refused"))});
            }
        } else {
            // A misspelt key stops the double instead of quietly playing no fault.
            return fail(key, "unknown key");
        }
    }
    return o;
}

std::string device_address(const lunwick::platform::Identifier& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Bytes 10 to 15 are the last six of sixteen. The high half goes first: 0xA5 gives 'A' from
    // 0xA5 >> 4 = 10, then '5' from 0xA5 & 15 = 5.
    for (std::size_t i = 10; i < 16; ++i) {
        if (!out.empty()) out += ':';
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

}  // namespace bluez_double
