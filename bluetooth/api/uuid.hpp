// 128-bit UUIDs as the library keeps them (attribute UUIDs and peripheral identifiers),
// with their hyphenated lower-case text. Order is the 16 bytes, each unsigned.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lunwick::api {

using Bytes = std::vector<std::uint8_t>;

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Exactly 8-4-4-4-12 hexadecimal digits, either case; anything else is no UUID.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
    // 36 characters, lower case.
    [[nodiscard]] std::string to_string() const;

    auto operator<=>(const Uuid&) const = default;
};

struct UuidHash {
    std::size_t operator()(const Uuid& uuid) const noexcept;
};

// The platform's identifier of a peripheral. Equality and hashing use the 16 bytes only.
struct PeripheralId {
    Uuid uuid;

    [[nodiscard]] std::string to_string() const { return uuid.to_string(); }
    auto operator<=>(const PeripheralId&) const = default;
};

// "PeripheralId(11111111-2222-4333-8444-555555555555)"
[[nodiscard]] std::string debug(const PeripheralId& id);
// "[1, 2, 3]": bytes in decimal, as trace lines and the probe print them.
[[nodiscard]] std::string debug_bytes(const Bytes& bytes);

}  // namespace lunwick::api

template <>
struct std::hash<lunwick::api::Uuid> : lunwick::api::UuidHash {};
template <>
struct std::hash<lunwick::api::PeripheralId> {
    std::size_t operator()(const lunwick::api::PeripheralId& id) const noexcept {
        return lunwick::api::UuidHash{}(id.uuid);
    }
};
