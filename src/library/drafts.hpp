// Story drafts: the private story of one dive, kept beside it in the library, and the
// document rule that trip drafts share. Saving runs with the library lock held.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace library {

inline constexpr const char* no_block_list = "The draft has no block list.";
inline constexpr const char* draft_too_large = "This draft is too large.";
inline constexpr const char* unsupported_blocks = "This first desktop editor supports text blocks with unique IDs.";
inline constexpr const char* unreadable_dive = "This dive's stored record could not be read.";

// A document {title, blocks, …} the desktop editor can hold: a title, at most 500 text
// blocks with unique ids, at most 2 MiB written compactly. Other keys are not examined.
// Pure: fails with the first broken rule's sentence.
[[nodiscard]] support::Result<> validate_draft(const support::Json& document);

// Validates, then in one write guarded by `revision` stores the document as the dive's
// draft and marks its record's story "draft". Answers the new snapshot.
[[nodiscard]] support::Result<Snapshot> save_draft(Library& library, std::int64_t revision, std::string_view dive_id,
                                                   const support::Json& source);

}  // namespace library
