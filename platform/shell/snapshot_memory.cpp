/*
 * Rewrites a whole snapshot answer as a change when the request names the token the page was last
 * sent, and records what the page will then hold as the next base. The token, the records and the
 * count change together under one mutex.
 */
#include "snapshot_memory.hpp"

#include <fmt/format.h>

#include "support/large_text.hpp"
#include "support/uuid.hpp"

namespace shell {

SnapshotMemory::SnapshotMemory() : page_(support::new_uuid_v4()) {}

std::shared_ptr<const library::DeliveredRecords> SnapshotMemory::receiver(const std::string& base) {
    std::lock_guard lock(mutex_);
    return !base.empty() && base == token_ ? delivered_ : nullptr;
}

SnapshotMemory::Sent SnapshotMemory::send(router::Answer& answer, const std::string& base) {
    // Built from the index the answer came with, before the rewrite below replaces it, and outside
    // the lock so receiver need not wait for it.
    auto delivered = std::make_shared<const library::DeliveredRecords>(library::DeliveredRecords::of(*answer.index));
    std::lock_guard lock(mutex_);
    bool change = answer.index->places;
    if (!change && delivered_ && !base.empty() && base == token_) {
        // The index moves with the text: the page takes the change in pieces cut at its entries.
        auto placed = std::make_shared<support::ItemIndex>();
        std::string full =
            std::exchange(answer.json, library::change_against(answer.json, *answer.index, *delivered_, *placed));
        support::give_back_large(std::move(full));
        answer.index = std::move(placed);
        change = true;
    }
    delivered_ = std::move(delivered);
    // The first two tokens end in ".1" and ".2"; once the second is out, a request naming the
    // first gets a whole snapshot.
    token_ = fmt::format("{}.{}", page_, ++sent_count_);
    return {token_, change};
}

}  // namespace shell
