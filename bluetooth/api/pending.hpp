// Pending<T>: an operation that completes later. The library never times out by itself,
// so every caller bounds its wait (`wait_until`); destroying a Pending abandons the
// operation: its reply slot is marked cancelled and whatever the continuation owned (a
// write attempt, say) is released and records that it was given up.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "bluetooth/common/reply_slot.hpp"
#include "bluetooth/error.hpp"

namespace lunwick::api {

using Deadline = std::chrono::steady_clock::time_point;

template <class T>
class Pending {
public:
    // Completes with `then(reply)` once the slot is answered; `then` runs in the waiter's thread.
    template <class R, class Then>
    static Pending from_slot(std::shared_ptr<common::ReplySlot<R>> slot, Then then) {
        return Pending(std::make_unique<FromSlot<R, Then>>(std::move(slot), std::move(then)));
    }
    static Pending ready(Result<T> result) {
        Pending pending(nullptr);
        pending.result_ = std::move(result);
        return pending;
    }

    Pending(Pending&&) noexcept = default;
    Pending& operator=(Pending&&) noexcept = default;
    ~Pending() = default;  // the source's destructor marks the slot cancelled

    // Waits as long as it takes. Only for operations that always answer at once.
    Result<T> wait() {
        if (!result_) result_ = source_->take();
        return *result_;
    }

    // nullopt when the deadline passed first; the operation stays pending.
    std::optional<Result<T>> wait_until(Deadline deadline) {
        if (!result_) result_ = source_->take_until(deadline);
        return result_;
    }

private:
    struct Source {
        virtual ~Source() = default;
        virtual Result<T> take() = 0;
        virtual std::optional<Result<T>> take_until(Deadline deadline) = 0;
    };

    template <class R, class Then>
    struct FromSlot final : Source {
        FromSlot(std::shared_ptr<common::ReplySlot<R>> s, Then t) : slot(std::move(s)), then(std::move(t)) {}
        ~FromSlot() override { slot->cancel(); }
        Result<T> take() override { return then(slot->take()); }
        std::optional<Result<T>> take_until(Deadline deadline) override {
            auto reply = slot->take_until(deadline);
            if (!reply) return std::nullopt;
            return then(std::move(*reply));
        }
        std::shared_ptr<common::ReplySlot<R>> slot;
        Then then;
    };

    explicit Pending(std::unique_ptr<Source> source) : source_(std::move(source)) {}

    std::unique_ptr<Source> source_;
    std::optional<Result<T>> result_;
};

}  // namespace lunwick::api
