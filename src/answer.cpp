// Serialising an outcome once, after every lock the command took is released.
#include "answer.hpp"

#include "support/json.hpp"

namespace router {

Answer error_answer(std::string_view sentence) { return {false, support::dump(support::Json(sentence))}; }

Answer answer(support::Result<support::Reply>&& outcome) {
    if (!outcome) return error_answer(outcome.error().message);
    return {true, support::dump(std::move(*outcome))};
}

Answer answer(std::expected<support::Reply, support::Json>&& outcome) {
    if (!outcome) return {false, support::dump(outcome.error())};
    return {true, support::dump(std::move(*outcome))};
}

}  // namespace router
