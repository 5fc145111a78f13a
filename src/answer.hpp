// One command's answer as it leaves the native side, and the two ways of making one.
// Low in the tree: the command rows, the router and the shell all speak it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/reply.hpp"

namespace router {

// `json` is the success value, or the error value (a JSON string holding one sentence,
// or the structured account error).
struct Answer {
    bool ok;
    std::string json;
    // Set for a snapshot: where its records lie in `json`, for a receiver that can be
    // sent only what changed since its last one.
    std::shared_ptr<const support::ItemIndex> index = nullptr;
};

[[nodiscard]] Answer error_answer(std::string_view sentence);
// Take the outcome over: a pre-serialised answer moves on without a copy.
[[nodiscard]] Answer answer(support::Result<support::Reply>&& outcome);
[[nodiscard]] Answer answer(std::expected<support::Reply, support::Json>&& outcome);

}  // namespace router
