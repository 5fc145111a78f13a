// The one place where the shell meets the manifest, the security rules and the page's
// files. Everything else in the shell goes through these few calls.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets.hpp"
#include "manifest.hpp"
#include "security.hpp"
#include "support/error.hpp"

namespace shell::core {

using Manifest = manifest::Manifest;
using Response = assets::Response;
using assets::plain;
using Admission = security::Admission;
using AssetScope = security::AssetScope;

[[nodiscard]] Manifest build_manifest();

[[nodiscard]] std::string_view page_scheme();
[[nodiscard]] std::string_view page_origin();
[[nodiscard]] std::string_view asset_scheme();

// True for an address on the app's own page origin, where the main frame may go.
[[nodiscard]] bool own_page(std::string_view uri);

// The page's policy, allowing the scripts the shell injects; computed once at start.
// `media_origin` is the loopback media origin, or empty when it could not start.
[[nodiscard]] std::string policy(std::span<const std::string> injected_scripts, std::string_view media_origin);

// An embedded file; pages carry `policy` as their security header.
[[nodiscard]] Response page_file(std::string_view path, const std::string& policy);

// The same for a file read from a folder on disk (test builds serve a fixture page).
[[nodiscard]] Response page_file_from(const std::filesystem::path& root, std::string_view path,
                                      const std::string& policy);

// `request_path` is the asset URL's path as received, still percent-encoded.
[[nodiscard]] Response local_file(const AssetScope& scope, std::string_view request_path,
                                  std::optional<std::string_view> range);

// A request to the loopback media origin: `request_path` as received, still percent-encoded.
[[nodiscard]] Response media_file(const AssetScope& scope, std::string_view secret, std::string_view request_path,
                                  std::optional<std::string_view> range);

// The media origin's per-run secret.
[[nodiscard]] std::string random_secret();

[[nodiscard]] support::Result<> admit(const Admission& admission, std::string_view window_label,
                                      std::string_view origin, std::string_view key, std::string_view command);

}  // namespace shell::core
