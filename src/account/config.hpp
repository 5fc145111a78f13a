// The cloud service's configuration: the two https origins and the anonymous key, fixed
// when the program is built (or, in test builds only, given for the local test cloud).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace account {

struct Config {
    std::string auth_base;  // https origin, no trailing "/"
    std::string api_base;   // https origin, no trailing "/"
    std::string anon_key;   // sent only on anonymous calls, never logged
};

// The origin text without its trailing "/"s, when it is an https URL with no user name,
// password, query or fragment and the path "/"; none otherwise. A port is kept.
[[nodiscard]] std::optional<std::string> origin(std::string_view text);

// Both bases validated; none when either fails.
[[nodiscard]] std::optional<Config> make_config(std::string_view auth_base, std::string_view api_base,
                                                std::string_view anon_key);

// The configuration this build was made with; none in a build without cloud settings.
[[nodiscard]] std::optional<Config> built_in_config();

}  // namespace account
