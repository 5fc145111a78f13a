// Calls into the manifest, security and assets modules, and nothing else.
// Files of a test page folder get the same policy header as embedded pages.
#include "core_adapter.hpp"

#include <fstream>
#include <sstream>

namespace shell::core {

// Forwards the shell's requests unchanged to the modules behind it, except in two places that
// decide something here: own_page tests an address against the page origin, and page_file_from
// builds an answer from a folder on disk. No state is kept between calls, so the policy text,
// scope and secret come from the caller.
Manifest build_manifest() { return manifest::build_on_thread(); }

std::string_view page_scheme() { return security::page_scheme; }
std::string_view page_origin() { return security::page_origin; }
std::string_view asset_scheme() { return security::asset_scheme; }

// The character after the origin must be "/" or the end; a bare prefix test would also accept a
// longer host name that merely begins with the origin.
bool own_page(std::string_view uri) {
    return uri.starts_with(security::page_origin) &&
           (uri.size() == security::page_origin.size() || uri[security::page_origin.size()] == '/');
}

std::string policy(std::span<const std::string> injected_scripts, std::string_view media_origin) {
    return security::content_security_policy(injected_scripts, media_origin);
}

Response page_file(std::string_view path, const std::string& policy) { return assets::lookup(path, policy); }

Response page_file_from(const std::filesystem::path& root, std::string_view path, const std::string& policy) {
    // Dropping the root keeps the path under `root` when joined, and normalising folds inner "..":
    // "/a/../b.css" becomes "b.css", while "/a/../../b" becomes "../b" and is refused below with
    // 403.
    std::filesystem::path relative = std::filesystem::path(path).relative_path().lexically_normal();
    // A request for "/" has nothing left after the root is dropped, so it gets the start page.
    if (relative.empty() || relative == ".") relative = "index.html";
    if (!relative.empty() && *relative.begin() == "..") return plain(403, {});
    std::ifstream file(root / relative, std::ios::binary);
    if (!file) return plain(404, {});
    std::ostringstream body;
    body << file.rdbuf();
    Response response{200, assets::content_type(relative.string()), {}, body.str(), std::nullopt};
    if (relative.extension() == ".html") response.headers.emplace_back("Content-Security-Policy", policy);
    return response;
}

Response local_file(const AssetScope& scope, std::string_view request_path, std::optional<std::string_view> range) {
    return assets::serve_local(scope, request_path, range);
}

Response media_file(const AssetScope& scope, std::string_view secret, std::string_view request_path,
                    std::optional<std::string_view> range) {
    return assets::serve_media(scope, secret, request_path, range);
}

std::string random_secret() { return security::random_secret(); }

support::Result<> admit(const Admission& admission, std::string_view window_label, std::string_view origin,
                        std::string_view key, std::string_view command) {
    return admission.admit(security::Request{window_label, origin, key, command});
}

}  // namespace shell::core
