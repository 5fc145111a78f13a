/*
 * Joins the protocol library's stream slots to a Device in the same process. A write hands its
 * bytes to the device at once and queues the notifications of the answer, each with the time it is
 * due; a read takes one from the front, sleeping until that time. Once the device has dropped the
 * connection, reads and writes fail with an I/O error for the rest of the link's life.
 */
#include "link.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

namespace dcsim {

namespace {

MemoryLink& as(void* self) { return *static_cast<MemoryLink*>(self); }

}  // namespace

MemoryLink::MemoryLink(Device& device) : device_(device) { device_.connect(); }

dc_custom_cbs_t MemoryLink::callbacks() const {
    dc_custom_cbs_t cbs{};
    cbs.set_timeout = [](void* self, int ms) { return as(self).set_timeout(ms); };
    cbs.read = [](void* self, void* data, size_t size, size_t* actual) { return as(self).read(data, size, actual); };
    cbs.write = [](void* self, const void* data, size_t size, size_t* actual) {
        return as(self).write(data, size, actual);
    };
    cbs.purge = [](void* self, dc_direction_t) { return as(self).purge(); };
    return cbs;
}

dc_status_t MemoryLink::set_timeout(int milliseconds) {
    timeout_ms_ = milliseconds;
    return DC_STATUS_SUCCESS;
}

dc_status_t MemoryLink::read(void* data, size_t size, size_t* actual) {
    if (actual) *actual = 0;
    if (disconnected_) return DC_STATUS_IO;
    const auto now = Clock::now();
    // Nothing else writes to this link, so an empty queue stays empty: a read without a
    // time-out would wait for ever, and answers at once instead.
    const auto deadline = timeout_ms_ < 0 ? Clock::time_point::max() : now + std::chrono::milliseconds(timeout_ms_);
    if (pending_.empty() || pending_.front().at > deadline) {
        if (timeout_ms_ > 0) std::this_thread::sleep_until(deadline);
        return DC_STATUS_TIMEOUT;
    }
    std::this_thread::sleep_until(pending_.front().at);
    Bytes bytes = std::move(pending_.front().bytes);
    pending_.pop_front();
    if (bytes.size() > size) return DC_STATUS_DATAFORMAT;
    std::memcpy(data, bytes.data(), bytes.size());
    if (actual) *actual = bytes.size();
    return DC_STATUS_SUCCESS;
}

dc_status_t MemoryLink::write(const void* data, size_t size, size_t* actual) {
    if (actual) *actual = 0;
    if (disconnected_ || !device_.connected()) return DC_STATUS_IO;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    auto answer = device_.on_write(Bytes(bytes, bytes + size));
    if (actual) *actual = size;
    // The write that causes the drop still succeeds; the loss shows at the next read or write, and
    // replies not yet read are gone.
    if (answer.disconnect) {
        disconnected_ = true;
        pending_.clear();
        return DC_STATUS_SUCCESS;
    }
    // Delays run on from the newest notification queued, or from now if that time has passed. With
    // one due in 50 ms, a new one with a delay of 10 ms is due in 60, so the queue stays in time
    // order.
    last_ = std::max(last_, Clock::now());
    for (auto& n : answer.notifications) {
        last_ += std::chrono::milliseconds(n.delay_ms);
        pending_.push_back({last_, std::move(n.bytes)});
    }
    return DC_STATUS_SUCCESS;
}

dc_status_t MemoryLink::purge() {
    pending_.clear();
    return DC_STATUS_SUCCESS;
}

}  // namespace dcsim
