// GVariant values held by RAII, and the readings of them that BlueZ's objects need.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/corebluetooth/platform.hpp"

namespace lunwick::platform::bluez {

// Owns one reference; a floating value is sunk on adoption.
class Variant {
public:
    Variant() = default;
    explicit Variant(GVariant* value) : value_(value ? g_variant_ref_sink(value) : nullptr) {}
    // Takes over a reference the caller already owns (what *_finish and lookups return).
    static Variant take(GVariant* value) {
        Variant v;
        v.value_ = value;
        return v;
    }
    Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
    Variant(Variant&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Variant& operator=(Variant other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Variant() {
        if (value_) g_variant_unref(value_);
    }
    GVariant* get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    GVariant* value_ = nullptr;
};

// One object's properties by interface, then by name.
using Properties = std::map<std::string, Variant>;
using Interfaces = std::map<std::string, Properties>;

// a{sv} into the map, values unboxed.
void merge_properties(GVariant* dictionary, Properties& into);
// a{sa{sv}} into interfaces.
Interfaces read_interfaces(GVariant* dictionary);

std::optional<std::string> text(const Properties& properties, const char* name);
std::optional<bool> boolean(const Properties& properties, const char* name);
std::optional<std::int64_t> integer(const Properties& properties, const char* name);  // n, q, i, u
std::vector<std::string> texts(const Properties& properties, const char* name);       // as or ao
Bytes bytes_of(GVariant* value);  // ay, or a variant holding one
GVariant* bytes_variant(const Bytes& bytes);  // floating ay

}  // namespace lunwick::platform::bluez
