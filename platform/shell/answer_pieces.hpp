// Answers on their way to the page. Handing the page one string costs the main loop
// time in proportion to its length, so a large answer goes in pieces: the page asks
// for each next piece, and the loop turns between them. Errors are small and never
// split. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "answer.hpp"
#include "answer_memory.hpp"

namespace shell {

// One reply to the page: `text` is the answer's JSON text, or a stretch of it; when
// `next` is not 0 the page asks for the rest by that number. A piece with `ok` false
// is a whole error value. The first piece of a snapshot sent to a page that names its
// base carries the snapshot's `token`, and `change` when the text is a change.
//
// A snapshot may instead go cut at its records, so that the page can read each piece
// on its own in its own turn: the first piece is then the snapshot with an empty
// `records` list and `entries` the number of records to come; every later piece is a
// run of whole entries of the list, as they stand in it, without the brackets.
struct Piece {
    bool ok = true;
    std::string_view text;     // points into `held`
    std::uint64_t next = 0;
    std::shared_ptr<const std::string> held;
    std::string token{};
    bool change = false;
    std::optional<std::size_t> entries{};
    bool last = false;         // the last piece of an answer that went in several
};

class AnswerPieces {
public:
    // At most about this many bytes go to the page in one reply. Turning UTF-8 into a
    // script string and handing it over costs the loop about 5 to 50 ms a megabyte
    // (the more, the busier the machine); the page's own JSON.parse costs more still.
    static constexpr std::size_t piece_bytes = 1 << 20;

    // With `memory`, each answer text holds it until its last piece is gone.
    explicit AnswerPieces(std::size_t piece_size = piece_bytes, std::shared_ptr<AnswerMemory> memory = nullptr)
        : piece_size_(piece_size), memory_(std::move(memory)) {}

    // The first reply for `answer`; the rest is kept until asked for. With `by_record`, an
    // answer whose index marks out its records goes cut at them (see Piece).
    [[nodiscard]] Piece start(router::Answer answer, bool by_record = false);
    // The next piece of answer `id`; an error piece when there is no such answer.
    [[nodiscard]] Piece next(std::uint64_t id);
    // A new page asks for nothing the old one began.
    void forget();

private:
    struct Pending {
        std::shared_ptr<const std::string> json;
        std::size_t sent = 0;  // bytes, or with `index` entries
        std::shared_ptr<const support::ItemIndex> index = nullptr;
    };
    [[nodiscard]] Piece take(std::uint64_t id, Pending& pending);
    [[nodiscard]] Piece take_entries(std::uint64_t id, Pending& pending);

    std::size_t piece_size_;
    std::shared_ptr<AnswerMemory> memory_;
    std::mutex mutex_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t next_id_ = 1;
};

}  // namespace shell
