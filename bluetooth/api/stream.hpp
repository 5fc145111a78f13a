// Stream<T>: the items of a broadcast from the moment of subscribing. Each read names
// its deadline and gets an item, a time-out, the end, or (for streams that must not
// lose items silently) how many items this reader missed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <variant>

#include "bluetooth/common/broadcast.hpp"

namespace lunwick::api {

struct TimedOut {};
struct Ended {};
using common::Lagged;

template <class T>
using Next = std::variant<T, TimedOut, Ended, Lagged>;

// Whether a reader that fell behind is told so (notifications: lost bytes must fail a
// download) or simply goes on with the oldest item kept (adapter events).
enum class OnLag { Report, Skip };

template <class T>
class Stream {
public:
    Stream(common::BroadcastReceiver<T> receiver, OnLag on_lag) : receiver_(std::move(receiver)), on_lag_(on_lag) {}

    Next<T> next_until(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            auto next = receiver_.next_until(deadline);
            if (auto* item = std::get_if<T>(&next)) return std::move(*item);
            if (auto* lagged = std::get_if<Lagged>(&next)) {
                if (on_lag_ == OnLag::Report) return *lagged;
                continue;
            }
            if (std::holds_alternative<common::BroadcastTimedOut>(next)) return TimedOut{};
            return Ended{};
        }
    }

    // Hands each item to `deliver` as it is sent, on the sending thread, instead of keeping
    // it for `next_until`: first the items already waiting for this reader, then each new
    // one, then the end. A lag is handed on when this stream reports lags and skipped
    // otherwise. `deliver` must never wait; it returns false when it wants nothing more.
    // A stream that listens is not read, and listens once.
    void listen(std::function<bool(Next<T>)> deliver) {
        receiver_.listen([deliver = std::move(deliver), on_lag = on_lag_](common::BroadcastNext<T> next) {
            if (auto* item = std::get_if<T>(&next)) return deliver(std::move(*item));
            if (auto* lagged = std::get_if<Lagged>(&next)) return on_lag == OnLag::Skip || deliver(*lagged);
            return deliver(Ended{});
        });
    }
    // Once it returns, `deliver` is never called again and has been destroyed.
    void stop_listening() { receiver_.stop_listening(); }

private:
    common::BroadcastReceiver<T> receiver_;
    OnLag on_lag_;
};

}  // namespace lunwick::api
