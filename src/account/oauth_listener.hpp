// The one-shot loopback listener of a browser sign-in: it waits on 127.0.0.1 for the
// browser to come back from the provider with the authorization code, answers each
// request with one of four fixed pages, and hands its one result to the flow.
// POSIX sockets of our own, so every byte read and written is the one specified.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace account::oauth {

using TimePoint = std::chrono::steady_clock::time_point;
using Clock = std::function<TimePoint()>;

inline constexpr const char* not_completed = "Browser sign-in could not be completed. Try again or use email sign-in.";
inline constexpr const char* cannot_start =
    "Could not start browser sign-in on this computer. Use email sign-in or try again.";
inline constexpr const char* listener_ended = "Sign-in timed out or was cancelled. Please try again.";
inline constexpr const char* sign_in_cancelled = "Sign-in was cancelled.";

// The listener's one result: the authorization code, or the sentence the flow ends with.
using ListenResult = std::expected<std::string, std::string>;

// The one-result channel between the listener thread and the flow. The sending end closes
// it when it goes without sending; a result sent after the receiving end is gone is dropped.
class ResultChannel {
public:
    enum class Taken { nothing, closed, result };
    void send(ListenResult result);
    void close();
    // Without waiting: nothing yet, closed without a result, or the result (moved out).
    [[nodiscard]] Taken try_take(std::optional<ListenResult>& out);

private:
    std::mutex mutex_;
    std::optional<ListenResult> result_;
    bool closed_ = false;
};

class ResultSender {
public:
    explicit ResultSender(std::shared_ptr<ResultChannel> channel) : channel_(std::move(channel)) {}
    ResultSender(ResultSender&&) noexcept = default;
    ResultSender& operator=(ResultSender&&) = delete;
    ~ResultSender() {
        if (channel_) channel_->close();
    }
    void send(ListenResult result) {
        if (channel_) channel_->send(std::move(result));
        channel_.reset();
    }

private:
    std::shared_ptr<ResultChannel> channel_;
};

// A listening socket, closed when this goes.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    ~Socket();
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] bool open() const { return fd_ >= 0; }

private:
    int fd_;
};

// A TCP socket bound to 127.0.0.1 at a port the system picks, listening; none on failure.
[[nodiscard]] std::optional<Socket> bind_loopback();
// "127.0.0.1:PORT", the socket's local address as text; none when it cannot be read.
[[nodiscard]] std::optional<std::string> local_address(const Socket& socket);

// Waits for the callback until the deadline (on `clock`) or the cancel flag, serving one
// connection at a time, and answers the result. The socket is closed on the way out.
[[nodiscard]] ListenResult listen(Socket socket, const std::string& callback_path,
                                  const std::shared_ptr<std::atomic<bool>>& cancel, TimePoint deadline,
                                  const Clock& clock);

// The pages, by what a request gets.
enum class Page { finishing, relay, not_found, bad_request };

// What one request gets: a page or nothing (closed unanswered), and maybe the result.
struct Evaluation {
    std::optional<Page> page;
    std::optional<ListenResult> result;
};

// The evaluation of one request head read whole (the text up to and including its empty
// line), for a listener at `address` waiting on `callback_path`.
[[nodiscard]] Evaluation callback(std::string_view head, std::string_view address, std::string_view callback_path);

// The exact bytes of a reply: the seven head lines, the empty line and the body.
[[nodiscard]] std::string reply_bytes(Page page);

// True for 127.0.0.0/8 and ::1, the only peers the listener talks to.
[[nodiscard]] bool loopback_peer(const void* address, std::size_t length);

}  // namespace account::oauth
