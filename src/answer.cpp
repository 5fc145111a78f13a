// Serialising an outcome once, after every lock the command took is released.
#include "answer.hpp"

#include "support/json.hpp"

namespace router {

// Wrapping the sentence in Json makes the dump quote and escape it.
Answer error_answer(std::string_view sentence) { return {false, support::dump(support::Json(sentence))}; }

namespace {

Answer success(support::Reply&& reply) {
    std::shared_ptr<const support::ItemIndex> index;
    // Taken out before the dump, which consumes the reply; other kinds of reply leave the index
    // null.
    if (auto* raw = std::get_if<support::RawJson>(&reply)) index = std::move(raw->index);
    return {true, support::dump(std::move(reply)), std::move(index)};
}

}  // namespace

Answer answer(support::Result<support::Reply>&& outcome) {
    if (!outcome) return error_answer(outcome.error().message);
    return success(std::move(*outcome));
}

Answer answer(std::expected<support::Reply, support::Json>&& outcome) {
    // The error is already JSON and is written as it stands, so a structured one keeps its fields.
    if (!outcome) return {false, support::dump(outcome.error())};
    return success(std::move(*outcome));
}

}  // namespace router
