// Absolute URLs parsed and put together by libcurl's URL API, for the cloud's addresses.
// Parsing is strict: white space, an unknown scheme or a malformed authority fail.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace support {

class Url {
public:
    [[nodiscard]] static std::optional<Url> parse(std::string_view text);

    // Each part as parsed, empty when absent; the scheme and host in lower case.
    [[nodiscard]] std::string scheme() const;
    [[nodiscard]] std::string host() const;
    [[nodiscard]] std::string user() const;
    [[nodiscard]] std::string password() const;
    [[nodiscard]] std::string path() const;  // "/" at least
    [[nodiscard]] bool has_query() const;
    [[nodiscard]] std::string query() const;  // as sent, without the "?"
    [[nodiscard]] bool has_fragment() const;

    // Replace the path or the query with text already encoded as it must be sent.
    [[nodiscard]] bool set_path(const std::string& encoded);
    [[nodiscard]] bool set_query(const std::string& encoded);

    // The whole URL; a default port is left out, as browsers write it.
    [[nodiscard]] std::string text() const;

private:
    struct Free { void operator()(void* handle) const; };
    explicit Url(void* handle) : handle_(handle) {}
    [[nodiscard]] std::optional<std::string> part(int which, unsigned flags = 0) const;
    std::unique_ptr<void, Free> handle_;
};

// application/x-www-form-urlencoded bytes: letters, digits and "*-._" as they are, a
// space as "+", every other byte as "%XX".
[[nodiscard]] std::string form_encode(std::string_view text);

}  // namespace support
