/*
 * Waits on a loopback port for the browser to come back from sign-in and turns its request into a
 * code or a reason for failure. bind_loopback opens the socket, local_address reads the port it
 * got, and listen then takes connections one at a time: read_head collects the request, callback
 * judges it and respond writes a page. A request whose evaluation carries a result ends the wait;
 * others are answered or dropped and listening goes on. ResultChannel hands a result from one
 * thread to another under its mutex.
 */
#include "account/oauth_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "support/percent.hpp"
#include "support/url.hpp"

namespace account::oauth {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t max_head_bytes = 8192;
constexpr std::size_t read_piece_bytes = 1024;
constexpr auto head_time = 300ms;
constexpr auto idle_poll = 25ms;
constexpr long io_timeout_ms = 200;
constexpr std::size_t max_code_bytes = 2048;
constexpr std::string_view end_of_head = "\r\n\r\n";

constexpr std::string_view title = "<!doctype html><meta charset=utf-8><title>Quorvel sign-in</title><h1>Return to Quorvel</h1>";

std::string page_body(Page page) {
    switch (page) {
        case Page::finishing:
            return std::string(title) + "<p>The app is finishing sign-in. You can close this tab.</p>";
        case Page::relay:
            // Browsers don't send the part after "#", so a provider that answers there reaches
            // this page, whose script asks for the same path again with the error in the query.
            // That second request carries a result, so the page isn't served twice in a row.
            return std::string(title) +
                   "<p>Sign-in could not be completed. Return to the app to try again.</p><script>const p=new "
                   "URLSearchParams(location.hash.slice(1));location.replace(location.pathname+'?error='+(p.get('"
                   "error')==='access_denied'?'access_denied':'oauth_failed'));</script>";
        case Page::not_found: return "Not found.";
        case Page::bad_request: return "Invalid callback.";
    }
    return {};
}

const char* status_text(Page page) {
    switch (page) {
        case Page::finishing:
        case Page::relay: return "200 OK";
        case Page::not_found: return "404 Not Found";
        case Page::bad_request: return "400 Bad Request";
    }
    return "400 Bad Request";
}

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view at) {
    std::vector<std::string_view> pieces;
    for (;;) {
        auto found = text.find(at);
        // The last piece is pushed even when empty, so callers may read pieces[0] of any text, the
        // empty one included.
        pieces.push_back(text.substr(0, found));
        if (found == std::string_view::npos) return pieces;
        text.remove_prefix(found + at.size());
    }
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && white(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !white(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

bool is_host(std::string_view name) {
    constexpr std::string_view host = "host";
    if (name.size() != host.size()) return false;
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != host[i]) return false;
    }
    return true;
}

// The path carries the flow's secret token: compared without an early exit.
bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string form_decode(std::string_view text) {
    std::string plus(text);
    // Pluses turn into spaces before the escapes are decoded, so an escaped plus survives:
    // "a+b%2Bc" becomes "a b+c".
    for (auto& c : plus)
        if (c == '+') c = ' ';
    return support::percent_decode_lossy(plus);
}

bool request_line_ok(std::string_view line) {
    auto parts = words(line);
    return parts.size() == 3 && parts[0] == "GET" && (parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0");
}

// The one Host line, trimmed, must name the listener itself: a page elsewhere that makes
// the browser send to this port under another name is turned away.
bool host_ok(const std::vector<std::string_view>& pieces, std::string_view address) {
    std::size_t hosts = 0;
    std::string_view value;
    // Starts after the request line. The first colon ends the name, so the port stays in the
    // value; a missing or repeated Host line fails the count below.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto colon = pieces[i].find(':');
        if (colon == std::string_view::npos || !is_host(pieces[i].substr(0, colon))) continue;
        ++hosts;
        value = pieces[i].substr(colon + 1);
    }
    return hosts == 1 && trim(value) == address;
}

std::optional<std::string> read_head(int fd) {
    auto started = std::chrono::steady_clock::now();
    std::string buffer;
    char piece[read_piece_bytes];
    // The time is looked at between reads only, and one read may wait 200 ms, so a slow peer can
    // hold the listener for about 500 ms.
    while (std::chrono::steady_clock::now() - started < head_time) {
        ssize_t got = recv(fd, piece, sizeof piece, 0);
        if (got <= 0) break;  // the 200 ms read time-out, an error or the end of the stream
        // The end marker may straddle two reads, so the search goes back three bytes: with 1,024
        // bytes ending in "\r\n\r", it starts at 1021 and finds the marker once "\n" arrives.
        std::size_t from = buffer.size() < 3 ? 0 : buffer.size() - 3;
        buffer.append(piece, static_cast<std::size_t>(got));
        if (buffer.find(end_of_head, from) != std::string::npos || buffer.size() >= max_head_bytes) break;
    }
    // The loop may overshoot by one read, up to 9,215 bytes, hence the second size check; a
    // request of exactly 8,192 bytes still passes.
    if (buffer.size() > max_head_bytes || buffer.find(end_of_head) == std::string::npos || !support::is_utf8(buffer))
        return std::nullopt;
    return buffer;
}

void set_timeout(int fd, int option) {
    timeval limit{0, io_timeout_ms * 1000};
    setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

bool set_blocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

// Writes one reply; a peer that stops reading costs at most the write time-out.
void respond(int fd, Page page) {
    set_timeout(fd, SO_SNDTIMEO);
    auto bytes = reply_bytes(page);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE
        // signal sent otherwise would by default end the whole process.
        ssize_t sent = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Errors accept reports for a connection that failed before it was taken: Linux passes
// them on, and they say nothing about the listening socket, so it waits on.
bool passing_accept_error(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
        case ECONNABORTED:
        case ENETDOWN:
        case EPROTO:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH: return true;
        default: return false;
    }
}

}  // namespace

void ResultChannel::send(ListenResult result) {
    std::lock_guard lock(mutex_);
    // The first result stays: a send after another send or after close changes nothing.
    if (!closed_) result_ = std::move(result);
    closed_ = true;
}

void ResultChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

ResultChannel::Taken ResultChannel::try_take(std::optional<ListenResult>& out) {
    std::lock_guard lock(mutex_);
    if (result_) {
        out = std::move(result_);
        // A moved-from optional still counts as full, so without the reset the next call would
        // hand out an emptied result instead of closed.
        result_.reset();
        return Taken::result;
    }
    return closed_ ? Taken::closed : Taken::nothing;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<Socket> bind_loopback() {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.open()) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port; local_address reads back which one.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    if (::listen(socket.fd(), SOMAXCONN) != 0) return std::nullopt;
    return socket;
}

std::optional<std::string> local_address(const Socket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return std::nullopt;
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return std::nullopt;
    // The port is stored in network byte order; left unconverted on a little-endian machine, 8080
    // would read 36895.
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool loopback_peer(const void* address, std::size_t length) {
    const auto* any = static_cast<const sockaddr*>(address);
    if (length >= sizeof(sockaddr_in) && any->sa_family == AF_INET) {
        const auto* v4 = static_cast<const sockaddr_in*>(address);
        // The top byte is the first number of the address, so the whole 127 block counts as
        // loopback, not just the one address the socket is bound to.
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (length >= sizeof(sockaddr_in6) && any->sa_family == AF_INET6) {
        const auto* v6 = static_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

std::string reply_bytes(Page page) {
    auto body = page_body(page);
    std::string head = std::string("HTTP/1.1 ") + status_text(page) + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Referrer-Policy: no-referrer\r\n";
    // The relay page works by an inline script, which script-src has to allow; a stricter rule
    // here would leave the error after "#" unread.
    head += "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; frame-ancestors 'none'; "
            "base-uri 'none'\r\n";
    head += "Connection: close\r\n\r\n";
    return head + body;
}

Evaluation callback(std::string_view head, std::string_view address, std::string_view callback_path) {
    auto pieces = split(head, "\r\n");
    if (!request_line_ok(pieces[0]) || !host_ok(pieces, address)) return {Page::bad_request, std::nullopt};
    auto target = words(pieces[0])[1];
    // A target that is a full address or starts with "//" is refused, as the listener's own
    // address is put in front of it below.
    if (!target.starts_with("/") || target.starts_with("//")) return {Page::bad_request, std::nullopt};

    auto url = support::Url::parse("http://" + std::string(address) + std::string(target));
    if (!url) return {};
    // No result here, so a stray request for another path gets its 404 and the wait goes on.
    if (!same_secret(url->path(), callback_path) || url->has_fragment()) return {Page::not_found, std::nullopt};

    std::vector<std::string> codes;
    std::vector<std::string> errors;
    auto query = url->query();
    for (auto pair : split(query, "&")) {
        if (pair.empty()) continue;
        auto equals = pair.find('=');
        // Names are decoded before they are compared, so "%63ode" counts as "code"; a pair without
        // "=" has an empty value and, as the only code, fails below.
        auto name = form_decode(pair.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
        if (name == "code") codes.push_back(std::move(value));
        else if (name == "error") errors.push_back(std::move(value));
    }
    if (codes.empty() && errors.empty()) return {Page::relay, std::nullopt};

    // A provider's refusal decides, whatever code came beside it.
    if (errors.size() == 1 && errors[0] == "access_denied")
        return {Page::finishing, std::unexpected(std::string(sign_in_cancelled))};
    // Repeated parameters are refused rather than one of them chosen, and a code may have at most
    // 2,048 bytes.
    if (!errors.empty() || codes.size() != 1 || codes[0].empty() || codes[0].size() > max_code_bytes)
        return {Page::finishing, std::unexpected(std::string(not_completed))};
    return {Page::finishing, std::move(codes[0])};
}

ListenResult listen(Socket socket, const std::string& callback_path, const std::shared_ptr<std::atomic<bool>>& cancel,
                    TimePoint deadline, const Clock& clock) {
    auto address = local_address(socket);
    // Accepting must not block, or the loop couldn't look at the deadline and the cancel flag
    // while no browser connects.
    if (!address || !set_blocking(socket.fd(), false)) return std::unexpected(std::string(not_completed));
    for (;;) {
        if (clock() >= deadline || cancel->load(std::memory_order_acquire))
            return std::unexpected(std::string(listener_ended));
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd = accept4(socket.fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            int error = errno;
            if (!passing_accept_error(error)) return std::unexpected(std::string(not_completed));
            // Sleeps only when no connection is waiting; after other passing errors the next one
            // may already be in the queue.
            if (error == EAGAIN || error == EWOULDBLOCK) std::this_thread::sleep_for(idle_poll);
            continue;
        }
        // Owns the descriptor from here, so each continue and return below closes the connection.
        Socket connection(fd);
        if (!loopback_peer(&peer, length)) continue;
        timeval limit{0, io_timeout_ms * 1000};
        // The read time-out works only on a blocking socket; on a non-blocking one recv would give
        // up at once when no bytes have arrived.
        if (!set_blocking(fd, true) || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) continue;
        auto head = read_head(fd);
        if (!head) continue;
        auto evaluation = callback(*head, *address, callback_path);
        if (evaluation.page) respond(fd, *evaluation.page);
        if (evaluation.result) return std::move(*evaluation.result);
    }
}

}  // namespace account::oauth
