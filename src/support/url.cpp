/*
 * Wraps a libcurl URL handle: `parse` fills it, the getters copy single parts out through `part`,
 * and `text` puts the address together again from those parts. The setters change the handle
 * itself, so later getters and `text` see the new path or query. `form_encode` stands apart and
 * works on plain bytes.
 */
#include "support/url.hpp"

#include <curl/curl.h>

namespace support {
namespace {

CURLU* handle_of(void* handle) { return static_cast<CURLU*>(handle); }

std::string lower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

void Url::Free::operator()(void* handle) const { curl_url_cleanup(handle_of(handle)); }

std::optional<Url> Url::parse(std::string_view text) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    // The handle is owned from here on, so the early returns below free it.
    Url url(handle);
    // The text must be one C string: an embedded NUL would cut it short unseen.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // Without flags libcurl guesses no scheme, so "host/a" is refused.
    if (curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    return url;
}

// An absent part and a failed call both give nullopt. libcurl allocates the string it hands out,
// so it is copied and then released with `curl_free`.
std::optional<std::string> Url::part(int which, unsigned flags) const {
    char* value = nullptr;
    if (curl_url_get(handle_of(handle_.get()), static_cast<CURLUPart>(which), &value, flags) != CURLUE_OK)
        return std::nullopt;
    std::string text = value ? value : "";
    curl_free(value);
    return text;
}

std::string Url::scheme() const { return lower(part(CURLUPART_SCHEME).value_or("")); }
std::string Url::host() const { return lower(part(CURLUPART_HOST).value_or("")); }
std::string Url::user() const { return part(CURLUPART_USER).value_or(""); }
std::string Url::password() const { return part(CURLUPART_PASSWORD).value_or(""); }
std::string Url::path() const { return part(CURLUPART_PATH).value_or("/"); }
bool Url::has_query() const { return part(CURLUPART_QUERY).has_value(); }
std::string Url::query() const { return part(CURLUPART_QUERY).value_or(""); }
bool Url::has_fragment() const { return part(CURLUPART_FRAGMENT).has_value(); }

bool Url::set_path(const std::string& encoded) {
    return curl_url_set(handle_of(handle_.get()), CURLUPART_PATH, encoded.c_str(), 0) == CURLUE_OK;
}

bool Url::set_query(const std::string& encoded) {
    // A null pointer clears the part: an empty text takes the query away instead of setting an
    // empty one.
    return curl_url_set(handle_of(handle_.get()), CURLUPART_QUERY, encoded.empty() ? nullptr : encoded.c_str(),
                        0) == CURLUE_OK;
}

std::string Url::text() const {
    std::string text = scheme() + "://";
    auto user = part(CURLUPART_USER);
    auto password = part(CURLUPART_PASSWORD);
    // The "@" is written only when there is a user or a password: user u alone gives "u@", with
    // password p "u:p@", and a password alone ":p@".
    if (user.value_or("").size() + password.value_or("").size() > 0)
        text += user.value_or("") + (password && !password->empty() ? ":" + *password : "") + "@";
    text += host();
    // With the flag, https on port 443 yields no port here, while 8443 is kept.
    if (auto port = part(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) text += ":" + *port;
    text += path();
    if (auto query = part(CURLUPART_QUERY)) text += "?" + *query;
    if (auto fragment = part(CURLUPART_FRAGMENT)) text += "#" + *fragment;
    return text;
}

std::string form_encode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Bytes are taken as unsigned so that the shift below gives an index from 0 to 15: 0xC3 splits
    // into 12 and 3 and becomes "%C3".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace support
