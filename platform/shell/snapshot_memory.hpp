// What one page load was last sent of the library snapshot, so that the next snapshot it
// gets carries only what changed. A page names the token of the snapshot it holds in each
// request; a token this memory did not give out last gets the whole snapshot. A reload or
// another window starts a memory of its own. Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "answer.hpp"
#include "library/snapshot_delta.hpp"

namespace shell {

class SnapshotMemory {
public:
    SnapshotMemory();

    struct Sent {
        std::string token;  // the page names it as its base from now on
        bool change;        // the answer's text is a change against the page's base
    };
    // What the page holds when a request names `base`: the records of the snapshot last
    // sent, if that is the one `base` names; else null. A command may load its snapshot as
    // a change against it, reading only what the page does not hold.
    [[nodiscard]] std::shared_ptr<const library::DeliveredRecords> receiver(const std::string& base);
    // For a snapshot answer to a request naming `base`: an answer loaded as a change goes
    // as it is; a whole one is rewritten as a change when `base` is what this page was sent
    // last. Remembers the answer as sent.
    [[nodiscard]] Sent send(router::Answer& answer, const std::string& base);

private:
    std::string page_;  // random: no other page load, in this window or another, has the same tokens
    std::mutex mutex_;
    std::uint64_t sent_count_ = 0;
    std::string token_;  // of the last snapshot sent; empty before the first
    std::shared_ptr<const library::DeliveredRecords> delivered_;
};

}  // namespace shell
