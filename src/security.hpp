// The page's security rules: the content security policy, command admission (own
// origin, window "main", the per-run key, the allow-list) and the asset scope.
// Minimal version for the desktop shell; the security module replaces it whole.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace security {

inline constexpr const char* page_scheme = "quorvel";
inline constexpr const char* page_origin = "quorvel://app";
inline constexpr const char* asset_scheme = "asset";

// The policy sent with every HTML page, with the digests of the injected scripts.
[[nodiscard]] std::string content_security_policy(std::span<const std::string> injected_scripts);

struct Request {
    std::string_view window_label;
    std::string_view origin;
    std::string_view key;
    std::string_view command;
};

class Admission {
public:
    Admission();  // draws a fresh key for this run
    [[nodiscard]] const std::string& key() const { return key_; }
    [[nodiscard]] support::Result<> admit(const Request& request) const;

private:
    std::string key_;
};

// The local files the page may read through the asset scheme; starts empty, only grows.
class AssetScope {
public:
    void allow(const std::filesystem::path& file);
    [[nodiscard]] bool allows(const std::filesystem::path& file) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
};

}  // namespace security
