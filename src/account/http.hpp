// The HTTPS client of the account and the reading of cloud replies into JSON or an error.
// Each call has an easy handle of its own for as long as it runs, taken from the client's idle
// ones (which keep their open connection) or made afresh, so any number of threads may send
// at once and a batch does not pay a TLS handshake per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/error.hpp"

namespace account {

enum class Method { get, post, put, patch, del };

inline constexpr const char* unreachable = "Could not reach your account. Check your connection and retry.";
inline constexpr const char* unreadable = "Could not read the account response.";
inline constexpr const char* too_large = "The cloud response is too large.";
inline constexpr const char* invalid_response = "The account service returned an invalid response.";
inline constexpr const char* request_failed = "The account request failed.";
inline constexpr const char* sign_in_to_sync = "Sign in to sync your logbook.";

inline constexpr std::size_t max_reply_bytes = 64 * 1024 * 1024;
inline constexpr std::size_t max_error_characters = 1000;

struct ClientOptions {
    // Empty: the system's public roots. Otherwise the one CA trusted (the local test cloud's).
    std::string ca_file;
    long timeout_ms = 90'000;
    long connect_timeout_ms = 15'000;
    // A reply of more bytes is refused as too large; the read stops one byte past it.
    std::size_t reply_limit = max_reply_bytes;
};

struct RawReply {
    long status = 0;
    std::string body;
};

// A media transfer: bytes both ways with their own type, bounded reading, and a stall
// limit in place of the whole-request limit, so a large video on a slow line still goes.
struct MediaRequest {
    Method method = Method::get;
    std::string url;
    std::string bearer;             // the access token
    std::string content_type;       // of the body; empty without one
    const std::string* body = nullptr;
    std::size_t keep = 0;           // at most this many reply bytes are kept, then reading stops
    std::uint64_t max_declared = 0; // a larger Content-Length stops before the body is read
    bool read_refusals = false;     // read the body of a reply outside 200–299 too
};

struct MediaReply {
    enum class Outcome { not_sent, answered, read_failed };
    Outcome outcome = Outcome::not_sent;
    long status = 0;
    std::string content_type;  // the header as sent, empty when absent
    bool declared_too_large = false;
    std::string body;          // at most `keep` bytes
};

class Client {
public:
    explicit Client(ClientOptions options = {});
    // One request, https only, peer and host always verified, no redirect, cookie or retry.
    // `headers` are whole lines ("Name: value"); a body goes with the type of JSON. Fails
    // with the transport's sentence: unreachable, unreadable or too large.
    [[nodiscard]] AccountResult<RawReply> send(Method method, const std::string& url,
                                               const std::vector<std::string>& headers,
                                               const std::string* body) const;
    // One media transfer. Never a sentence: each operation words its own failures.
    [[nodiscard]] MediaReply transfer(const MediaRequest& request) const;

    class Handles;

private:
    ClientOptions options_;
    std::shared_ptr<Handles> handles_;
};

// A reply as the account answers it: an empty body is {}, a body that is not JSON an
// invalid response whatever the status, 2xx the value, anything else an error with the
// first string of message, error_description, msg or error, the status and the value.
[[nodiscard]] AccountResult<support::Json> read_reply(long status, std::string_view body);

// The first `limit` Unicode scalar values of valid UTF-8: how long cloud error texts are cut.
[[nodiscard]] std::string first_characters(const std::string& text, std::size_t limit);

// Whole seconds since the UNIX epoch; 0 for a clock set before it.
[[nodiscard]] std::uint64_t now();

}  // namespace account
