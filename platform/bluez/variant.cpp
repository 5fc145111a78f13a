/*
 * Reads typed values out of the variants BlueZ sends. The two dictionary readers build maps whose
 * entries own their values, and the lookups then check a value's type before extracting it,
 * because GLib's getters require the right type. A property of another type is treated like an
 * absent one. Results are copies, so they outlive the map.
 */
#include "platform/bluez/variant.hpp"

namespace lunwick::platform::bluez {

void merge_properties(GVariant* dictionary, Properties& into) {
    GVariantIter iter;
    const gchar* name;
    GVariant* value;
    // Names missing from the dictionary keep their earlier values, so a partial update can be
    // merged into a full map. Each value arrives with its own reference, which take adopts without
    // adding another.
    g_variant_iter_init(&iter, dictionary);
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) into.insert_or_assign(name, Variant::take(value));
}

Interfaces read_interfaces(GVariant* dictionary) {
    Interfaces interfaces;
    GVariantIter iter;
    const gchar* name;
    GVariant* properties;
    g_variant_iter_init(&iter, dictionary);
    while (g_variant_iter_next(&iter, "{&s@a{sv}}", &name, &properties)) {
        // Indexing creates the entry even when the inner dictionary is empty, so an interface
        // without properties is still listed.
        merge_properties(properties, interfaces[name]);
        // Drops only the inner dictionary; the merged values hold references of their own.
        g_variant_unref(properties);
    }
    return interfaces;
}

namespace {

// The pointer is borrowed: it lasts only while the map keeps that entry.
GVariant* find(const Properties& properties, const char* name) {
    auto found = properties.find(name);
    return found == properties.end() ? nullptr : found->second.get();
}

}  // namespace

std::optional<std::string> text(const Properties& properties, const char* name) {
    auto* value = find(properties, name);
    if (!value || !(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                    g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)))
        return std::nullopt;
    return g_variant_get_string(value, nullptr);
}

std::optional<bool> boolean(const Properties& properties, const char* name) {
    auto* value = find(properties, name);
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value) != FALSE;
}

// 64 bits hold both signed and unsigned sources: -70 from an int16 and 4294967295 from a uint32
// come through unchanged. Bytes and 64-bit types give nullopt.
std::optional<std::int64_t> integer(const Properties& properties, const char* name) {
    auto* value = find(properties, name);
    if (!value) return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16)) return g_variant_get_int16(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT16)) return g_variant_get_uint16(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
    return std::nullopt;
}

// Empty for an absent property, a wrong type and an empty array alike; a caller that must tell
// them apart checks the map.
std::vector<std::string> texts(const Properties& properties, const char* name) {
    std::vector<std::string> out;
    auto* value = find(properties, name);
    if (!value || !(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY) ||
                    g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH_ARRAY)))
        return out;
    GVariantIter iter;
    const gchar* item;
    g_variant_iter_init(&iter, value);
    while (g_variant_iter_next(&iter, "&s", &item)) out.emplace_back(item);
    return out;
}

Bytes bytes_of(GVariant* value) {
    if (!value) return {};
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        // Unboxes one level and recurses, so nested variants work too. The inner value is held
        // until its bytes have been copied.
        Variant inner = Variant::take(g_variant_get_variant(value));
        return bytes_of(inner.get());
    }
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) return {};
    gsize size = 0;
    // Points into the variant's own storage, hence the copy. An empty array gives size 0 and so
    // empty Bytes.
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &size, 1));
    return Bytes(data, data + size);
}

GVariant* bytes_variant(const Bytes& bytes) {
    // GLib copies the bytes, so the argument may go at once.
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

}  // namespace lunwick::platform::bluez
