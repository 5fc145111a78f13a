// How long the UI process keeps the memory of a large answer. Mapping a hundred
// megabytes afresh costs more than reading the library, so the memory of an answer the
// page has taken serves the next large one (support/large_text.hpp); but only while more
// is under way: once every command the page asked has answered and the page has taken
// the last piece of every answer, the kept memory goes back to the system, and a library
// of ten thousand dives does not hold its answer's size for the rest of the run.
// Safe from any thread.
#pragma once

#include <atomic>
#include <memory>

namespace shell {

class AnswerMemory : public std::enable_shared_from_this<AnswerMemory> {
public:
    // Kept by each command under way and by each answer text not yet wholly taken; when
    // the last one goes, so does the kept memory.
    using Hold = std::shared_ptr<void>;
    [[nodiscard]] Hold hold();

private:
    std::atomic<std::size_t> holds_{0};
};

}  // namespace shell
