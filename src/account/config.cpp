#include "account/config.hpp"

#include "cloud_build.hpp"
#include "support/url.hpp"

namespace account {

std::optional<std::string> origin(std::string_view text) {
    // A "?" or "#" can only open a query or a fragment in an https URL, even an empty one,
    // which the parser would drop without a trace.
    if (text.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    auto url = support::Url::parse(text);
    if (!url || url->scheme() != "https" || url->host().empty() || !url->user().empty() ||
        !url->password().empty() || url->path() != "/")
        return std::nullopt;
    std::string kept(text);
    while (kept.ends_with('/')) kept.pop_back();
    return kept;
}

std::optional<Config> make_config(std::string_view auth_base, std::string_view api_base, std::string_view anon_key) {
    auto auth = origin(auth_base);
    auto api = origin(api_base);
    if (!auth || !api) return std::nullopt;
    return Config{std::move(*auth), std::move(*api), std::string(anon_key)};
}

std::optional<Config> built_in_config() {
    return make_config(built_in::auth_base, built_in::api_base, built_in::anon_key);
}

}  // namespace account
