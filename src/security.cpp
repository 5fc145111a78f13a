// Admission checks and the policy text.
// Minimal version for the desktop shell; the security module replaces it whole.
#include "security.hpp"

#include <fmt/format.h>

#include <array>
#include <random>

#include "commands.hpp"

namespace security {
namespace {

constexpr std::array<std::string_view, 6> built_in = {
    "plugin:event|listen", "plugin:event|unlisten", "plugin:window|close_requested",
    "plugin:window|destroy", "plugin:app|name", "plugin:app|version",
};

bool allowed(std::string_view command) {
    for (auto name : built_in)
        if (name == command) return true;
    return commands::find(command) != nullptr;
}

std::filesystem::path normal(const std::filesystem::path& file) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(file, error);
    return error ? file.lexically_normal() : canonical;
}

}  // namespace

std::string content_security_policy(std::span<const std::string>) {
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob: https: asset:; media-src 'self' https: blob: asset:; "
           "connect-src ipc:; worker-src 'self' blob:; frame-src 'self' https:; "
           "object-src 'none'; base-uri 'self'";
}

Admission::Admission() {
    std::random_device random;
    for (int i = 0; i < 4; ++i) key_ += fmt::format("{:08x}", random());
}

support::Result<> Admission::admit(const Request& request) const {
    if (request.origin != page_origin || request.key != key_ || request.window_label != "main" ||
        !allowed(request.command))
        return support::fail(fmt::format("Command {} not allowed by ACL", request.command));
    return {};
}

void AssetScope::allow(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    files_.insert(normal(file));
}

bool AssetScope::allows(const std::filesystem::path& file) const {
    std::lock_guard lock(mutex_);
    return files_.contains(normal(file));
}

}  // namespace security
