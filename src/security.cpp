// The page's security rules: the content security policy, the command allow-list with
// its admission check, and the scope of local files the asset scheme may serve.
#include "security.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace security {
namespace {

// Builds the content security policy header, decides whether a command sent by the page may run,
// and remembers which local files were granted. A command passes through `admit`, which checks the
// origin, then the window and name through `allowed`, then the key through `same_secret`; the
// first refusal ends the check. The key is fixed when `Admission` is constructed, from
// `random_secret` or from the caller. `AssetScope` shares one map between `allow`, which writes a
// file's identity, and `granted`, which reads it back, both under the same mutex and the same
// normalised name.
constexpr std::string_view allow_local_library[] = {
    "export_social_photos", "computer_models", "pending_computer_review", "load_computer_review",
    "discard_computer_review", "scan_computers", "read_computer_clock", "set_computer_clock",
    "download_computer", "test_computer_download", "cancel_computer_download", "export_library_backup",
    "preview_library_backup", "restore_library_backup", "open_backup_logbook", "discard_backup_preview",
    "show_recovery_backups", "batch_edit_dives", "save_dive_tags", "save_dive_buddies", "load_log_media",
    "pick_log_media", "preview_log_media", "read_log_media_range", "cache_log_media_preview",
    "read_log_media", "change_log_media", "load_story_photo", "save_story_photo", "load_working_copies",
    "save_working_copy", "delete_local_story", "delete_local_trip", "review_local_log_deletion",
    "delete_local_log", "open_cloud_url", "account_request", "desktop_oauth", "load_library",
    "local_logbooks", "commit_import", "preview_import_inventory", "save_draft", "save_trip",
    "save_trip_draft", "save_gear", "delete_gear", "save_gear_usage", "add_gear_service", "save_critter",
    "save_sighting",
};

std::string sha256_source(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    // Base64 turns each started group of three bytes into four characters, so the 32-byte digest
    // needs 4 * (34 / 3) = 44. `EVP_EncodeBlock` also writes a closing zero, which lands on the
    // string's own terminator and needs no extra room.
    std::string encoded(4 * ((size + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(size));
    return fmt::format("'sha256-{}'", encoded);
}

}  // namespace

std::string random_secret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Without a key no command could be guarded; starting without one is not an option.
        std::fputs("Could not make the command key: the system's random source failed.\n", stderr);
        std::abort();
    }
    std::string key;
    // The zero padding keeps two digits for small bytes (10 becomes "0a"), so the key has 64
    // characters whatever the bytes are.
    for (unsigned char byte : bytes) key += fmt::format("{:02x}", byte);
    return key;
}

bool same_secret(std::string_view expected, std::string_view given) {
    // An empty key guards nothing, so it never matches; the comparison takes the same
    // time wherever the first wrong character is.
    return !expected.empty() && expected.size() == given.size() &&
           CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

std::string content_security_policy(std::span<const std::string> injected_scripts, std::string_view media_origin) {
    std::string script_src = "'self'";
    // The digest covers the exact text, so the caller must pass each script just as it is
    // injected; one changed space gives another digest and the browser refuses to run it.
    for (const auto& script : injected_scripts) script_src += " " + sha256_source(script);
    // With its colon, "asset:" is a scheme source, which matches addresses of that scheme whatever
    // their host.
    const std::string asset = fmt::format("{}:", asset_scheme);
    // connect-src grants nothing: commands travel through the web view's message
    // handler, which no policy governs, so the page can reach no address at all.
    const std::pair<std::string_view, std::string> directives[] = {
        {"default-src", "'self'"},
        {"script-src", script_src},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self' data: blob: https: " + asset},
        {"media-src", "'self' https: blob: " + asset + (media_origin.empty() ? "" : " " + std::string(media_origin))},
        {"connect-src", "'none'"},
        {"worker-src", "'self' blob:"},
        {"frame-src", "'self' https:"},
        {"object-src", "'none'"},
        {"base-uri", "'self'"},
    };
    std::string policy;
    for (const auto& [name, sources] : directives) {
        if (!policy.empty()) policy += "; ";
        policy += fmt::format("{} {}", name, sources);
    }
    return policy;
}

std::span<const std::string_view> application_commands() { return allow_local_library; }

bool allowed(std::string_view command) {
    // Names are compared whole and with case, so a prefix or another spelling of a listed command
    // does not match.
    auto listed = [&](std::span<const std::string_view> names) {
        return std::find(names.begin(), names.end(), command) != names.end();
    };
    return listed(allow_local_library) || listed(builtin_commands);
}

Admission::Admission() : key_(random_secret()) {}

Admission::Admission(std::string key) : key_(std::move(key)) {}

support::Result<> Admission::admit(const Request& request) const {
    if (request.origin != page_origin)
        return support::fail(fmt::format("Command {} not allowed from this page", request.command));
    // A wrong window and an unlisted command get the same answer, and neither reaches the key
    // comparison.
    if (request.window_label != main_window_label || !allowed(request.command))
        return support::fail(fmt::format("Command {} not allowed by ACL", request.command));
    if (!same_secret(key_, request.key))
        return support::fail(fmt::format("Command {} refused: the request key is missing or wrong", request.command));
    return {};
}

support::Result<> AssetScope::allow(const std::filesystem::path& file) {
    if (!file.is_absolute()) return support::fail("Only a single file can be shown.");
    // Normalising works on the text alone: "/a/b/../c.jpg" becomes "/a/c.jpg". `granted` must do
    // the same, or a file granted under one spelling would not be found under another.
    auto name = file.lexically_normal();
    struct stat info {};
    // `lstat` describes a link in the last place of the path instead of its target, so the
    // regular-file test below refuses it.
    if (::lstat(name.c_str(), &info) != 0) return support::fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return support::fail("Only a single file can be shown.");
    std::lock_guard lock(mutex_);
    // Assignment through `[]` replaces an earlier identity, so a name has one entry, the latest.
    files_[name.string()] = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return {};
}

// Answers from the map without looking at the disk. The identity is the one recorded at the grant,
// so the caller has to compare it with the file it opens to notice a replacement.
std::optional<FileIdentity> AssetScope::granted(const std::filesystem::path& file) const {
    if (!file.is_absolute()) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto found = files_.find(file.lexically_normal().string());
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

}  // namespace security
