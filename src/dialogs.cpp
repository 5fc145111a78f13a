/*
 * Turns what a dialog hands back into a local path or none: text without a scheme passes through
 * unchanged, while a "file" URL loses its host, query and fragment before it is percent-decoded.
 */
#include "dialogs.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "support/percent.hpp"

namespace dialogs {

std::optional<std::filesystem::path> local_path(const std::filesystem::path& item) {
    const std::string& text = item.native();
    auto colon = text.find(':');
    // The text before the colon must start with a letter and hold only letters, digits, "+", "-"
    // or ".", so "a b:c.txt" stays a plain path.
    bool has_scheme = colon != std::string::npos && colon > 0 &&
                      std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                      }) &&
                      std::isalpha(static_cast<unsigned char>(text[0]));
    if (text.starts_with("/") || !has_scheme) return item;
    std::string scheme = text.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "file") return std::nullopt;
    std::string_view rest = std::string_view(text).substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        auto host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest == "/") return std::nullopt;  // no segments
    return std::filesystem::path(support::percent_decode_lossy(rest));
}

}  // namespace dialogs
