/*
 * Converts what BlueZ reports into the platform's own values. Most of the work is in sighting,
 * which reads one property map through the typed readers and walks the two nested dictionaries by
 * hand. Absent properties leave the matching optional fields empty. Nothing is kept between calls.
 */
#include "platform/bluez/mapping.hpp"

#include <uuid/uuid.h>

#include <array>
#include <utility>

namespace lunwick::platform::bluez {

Identifier identifier(const std::string& adapter_address, const std::string& device_address) {
    // The adapter comes first, so one device seen through two adapters has two ids. Changing the
    // prefix, separator or order changes every id.
    auto name = "bluez:" + adapter_address + "/" + device_address;
    Identifier id{};
    uuid_generate_sha1(id.data(), *uuid_get_template("url"), name.data(), name.size());
    return id;
}

std::uint32_t property_bits(const std::vector<std::string>& flags) {
    // The extended-properties words all live in the descriptor that bit 0x80 announces.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 10> bits{{
        {"broadcast", 0x01},
        {"read", 0x02},
        {"write-without-response", 0x04},
        {"write", 0x08},
        {"notify", 0x10},
        {"indicate", 0x20},
        {"authenticated-signed-writes", 0x40},
        {"extended-properties", 0x80},
        {"reliable-write", 0x80},
        {"writable-auxiliaries", 0x80},
    }};
    std::uint32_t out = 0;
    // {"read", "notify"} gives 0x02 | 0x10 = 0x12. Repeated words, or several that share 0x80, set
    // the bit once.
    for (const auto& flag : flags)
        for (const auto& [word, bit] : bits)
            if (flag == word) out |= bit;
    return out;
}

std::string error_text(const GError* error) {
    if (!error) return {};
    // Stripping rewrites the message in place, so it is done on a copy and the caller's error
    // stays whole.
    GError* copy = g_error_copy(error);
    std::string text;
    if (gchar* remote = g_dbus_error_get_remote_error(copy)) {
        std::string name = remote;
        g_free(remote);
        g_dbus_error_strip_remote_error(copy);
        // "org.bluez.Error.NotPermitted" is cut to "NotPermitted"; a name without a dot is used
        // whole.
        auto dot = name.rfind('.');
        text = (dot == std::string::npos ? name : name.substr(dot + 1)) + ": " + copy->message;
    } else {
        text = copy->message;
    }
    g_error_free(copy);
    return text;
}

Sighting sighting(const Properties& carried) {
    Sighting out;
    if (auto rssi = integer(carried, "RSSI")) out.rssi = static_cast<int>(*rssi);
    AdvertisementData first;
    first.local_name = text(carried, "Name");
    // Tested for presence first, so an empty list stays distinct from no list: texts returns an
    // empty vector for both.
    if (carried.contains("UUIDs")) first.service_uuids = texts(carried, "UUIDs");
    if (auto found = carried.find("ServiceData"); found != carried.end()) {
        auto& entries = first.service_data.emplace();
        GVariantIter iter;
        const gchar* uuid;
        GVariant* value;
        g_variant_iter_init(&iter, found->second.get());
        // The key is borrowed from the dictionary and copied; the value comes with a reference
        // that must be dropped on each pass.
        while (g_variant_iter_next(&iter, "{&sv}", &uuid, &value)) {
            entries.emplace_back(std::string(uuid), bytes_of(value));
            g_variant_unref(value);
        }
    }
    std::vector<Bytes> companies;
    if (auto found = carried.find("ManufacturerData"); found != carried.end()) {
        GVariantIter iter;
        guint16 company;
        GVariant* value;
        g_variant_iter_init(&iter, found->second.get());
        while (g_variant_iter_next(&iter, "{qv}", &company, &value)) {
            // The company id goes low byte first: 0x1234 gives 34 12, then the payload.
            Bytes block{static_cast<std::uint8_t>(company & 0xff), static_cast<std::uint8_t>(company >> 8)};
            auto payload = bytes_of(value);
            block.insert(block.end(), payload.begin(), payload.end());
            companies.push_back(std::move(block));
            g_variant_unref(value);
        }
    }
    if (!companies.empty()) first.manufacturer_data = companies.front();
    // Pushed even when there is no manufacturer data, so the result holds at least one
    // advertisement.
    out.advertisements.push_back(std::move(first));
    for (std::size_t i = 1; i < companies.size(); ++i) {
        AdvertisementData more;
        more.manufacturer_data = companies[i];
        out.advertisements.push_back(std::move(more));
    }
    return out;
}

}  // namespace lunwick::platform::bluez
