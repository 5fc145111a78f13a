// The page's files: the embedded front end, and local files under the asset scope.
// Minimal version for the desktop shell; the assets module replaces it whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "security.hpp"

namespace assets {

struct Response {
    int status;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The embedded file at `path`; a path that names no file answers with the index page.
[[nodiscard]] Response lookup(std::string_view path);

// A local file the scope allows, whole or the byte range of a "Range" header value
// (empty when none): 403 outside the scope, 404 when missing, 206 for a range.
[[nodiscard]] Response serve_local(const security::AssetScope& scope, const std::filesystem::path& path,
                                   std::string_view range);

}  // namespace assets
