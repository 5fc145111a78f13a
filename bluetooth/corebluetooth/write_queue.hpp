// The paced queue of one peripheral's writes without response: at most 64 wait, oldest
// first, each with a weak hold on its reply slot, so a waiter that gives up frees its
// place at once. Such a dead entry is never sent and never answered. Used only on the
// Bluetooth thread.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "bluetooth/common/reply_slot.hpp"

namespace lunwick::corebluetooth::write_queue {

inline constexpr std::size_t limit = 64;  // entries, live or not, after pruning

template <class Item, class Reply>
class WriteQueue {
public:
    using Slot = common::ReplySlot<Reply>;

    // Prunes the dead entries, then appends; the item comes back when `limit` remain.
    [[nodiscard]] std::optional<Item> enqueue(Item item, const std::shared_ptr<Slot>& slot) {
        std::erase_if(entries_, [](const Entry& entry) { return !live(entry); });
        if (entries_.size() >= limit) return item;
        entries_.push_back({std::move(item), slot});
        return std::nullopt;
    }

    [[nodiscard]] bool has_pending() const {
        for (const auto& entry : entries_)
            if (live(entry)) return true;
        return false;
    }

    // Hands entries to `send` (Item → Reply) oldest first while `can_send` () → bool says
    // the platform takes one more. Each slot stays locked from its liveness test to its
    // answer, so a waiter cannot give up between the two, and the answer goes through
    // that lock. `can_send` and `send` therefore run under it and may take no lock a
    // waiter holds while it waits for its slot. A refusal leaves the entry at the front.
    template <class CanSend, class Send>
    void drain(CanSend can_send, Send send) {
        while (!entries_.empty()) {
            auto entry = std::move(entries_.front());
            entries_.pop_front();
            auto slot = entry.slot.lock();
            if (!slot) continue;
            auto locked = slot->lock();
            if (locked.cancelled()) continue;
            if (!can_send()) {
                entries_.push_front(std::move(entry));
                return;
            }
            locked.set_reply(send(entry.item));
        }
    }

    // Answers every live entry `reply`, oldest first; the queue is empty afterwards.
    void fail(const Reply& reply) {
        auto entries = std::exchange(entries_, {});
        for (auto& entry : entries) {
            auto slot = entry.slot.lock();
            if (!slot) continue;
            auto locked = slot->lock();
            if (!locked.cancelled()) locked.set_reply(reply);
        }
    }

    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Item item;
        std::weak_ptr<Slot> slot;
    };

    // Its waiter still holds the slot and has not given up.
    static bool live(const Entry& entry) {
        auto slot = entry.slot.lock();
        return slot && !slot->cancelled();
    }

    std::deque<Entry> entries_;
};

}  // namespace lunwick::corebluetooth::write_queue
