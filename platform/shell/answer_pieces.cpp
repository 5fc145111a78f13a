#include "answer_pieces.hpp"

#include "answer.hpp"
#include "support/large_text.hpp"

namespace shell {

namespace {

// The page holds its own copy once the last piece is handed over: the answer's memory
// then serves the next large answer instead of being mapped afresh, for as long as
// `busy` says more is under way.
std::shared_ptr<const std::string> hold(std::string&& text, AnswerMemory::Hold busy) {
    return std::shared_ptr<const std::string>(new std::string(std::move(text)),
                                              [busy = std::move(busy)](const std::string* held) mutable {
                                                  auto* owned = const_cast<std::string*>(held);  // made non-const just above
                                                  support::give_back_large(std::move(*owned));
                                                  delete owned;
                                                  busy.reset();
                                              });
}

}  // namespace

Piece AnswerPieces::start(router::Answer answer, bool by_record) {
    auto json = hold(std::move(answer.json), memory_ ? memory_->hold() : nullptr);
    if (!answer.ok || json->size() <= piece_size_) return Piece{answer.ok, *json, 0, json};
    if (by_record && answer.index) {
        const auto& index = *answer.index;
        auto head = std::make_shared<const std::string>(json->substr(0, index.begin) + "[]" + json->substr(index.end));
        Piece piece{true, *head, 0, head};
        piece.entries = index.items.size();
        if (index.items.empty()) return piece;
        std::lock_guard lock(mutex_);
        piece.next = next_id_++;
        pending_.emplace(piece.next, Pending{std::move(json), 0, std::move(answer.index)});
        return piece;
    }
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_id_++;
    return take(id, pending_.emplace(id, Pending{std::move(json)}).first->second);
}

Piece AnswerPieces::next(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) {
        auto error = std::make_shared<const std::string>(
            router::error_answer("The rest of this answer is no longer available. Try again.").json);
        return Piece{false, *error, 0, error};
    }
    return found->second.index ? take_entries(id, found->second) : take(id, found->second);
}

void AnswerPieces::forget() {
    std::lock_guard lock(mutex_);
    pending_.clear();
}

// Called with the lock held.
Piece AnswerPieces::take(std::uint64_t id, Pending& pending) {
    const std::string& json = *pending.json;
    // Never inside a UTF-8 sequence: each piece must be text on its own. A character
    // longer than a whole piece goes whole.
    auto inside = [&json](std::size_t at) {
        return at < json.size() && (static_cast<unsigned char>(json[at]) & 0xC0) == 0x80;
    };
    std::size_t limit = std::min(json.size(), pending.sent + piece_size_), end = limit;
    while (end > pending.sent && inside(end)) --end;
    if (end == pending.sent)
        for (end = limit; inside(end); ++end) {}
    Piece piece{true, std::string_view(json).substr(pending.sent, end - pending.sent), id, pending.json};
    pending.sent = end;
    if (end == json.size()) {
        piece.next = 0;
        piece.last = true;
        pending_.erase(id);  // `piece.held` keeps the text alive
    }
    return piece;
}

// Called with the lock held. Whole entries, at least one, up to about a piece's size.
Piece AnswerPieces::take_entries(std::uint64_t id, Pending& pending) {
    const auto& items = pending.index->items;
    std::size_t first = pending.sent, last = first + 1;
    const std::size_t from = items[first].offset;
    while (last < items.size() && items[last].offset + items[last].size - from <= piece_size_) ++last;
    const auto& end = items[last - 1];
    Piece piece{true, std::string_view(*pending.json).substr(from, end.offset + end.size - from), id, pending.json};
    pending.sent = last;
    if (last == items.size()) {
        piece.next = 0;
        piece.last = true;
        pending_.erase(id);  // `piece.held` keeps the text alive
    }
    return piece;
}

}  // namespace shell
