// A download kept in the library until the diver commits or discards it, and the two
// views the front end gets of it: the summary and the download itself.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "computers/computer.hpp"
#include "computers/download_record.hpp"
#include "computers/storage.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace computers::storage {

inline constexpr const char* invalid_review = "The saved computer review is invalid. Discard it and download again.";
inline constexpr std::size_t max_review_bytes = 268'435'456;

struct SavedReview {
    std::uint32_t version = 1;
    Pending pending;
    Computer computer;
    Download download;

    // The review as a download may save it and a load may hand it on, else `invalid_review`.
    [[nodiscard]] support::Result<> validate() const;
};

struct ReviewSummary {
    std::string token;
    Computer computer;
    std::uint64_t downloaded_at = 0;
    std::uint64_t dives = 0;
};

// {"token", "scope", "revision", "device", "candidate"}: the candidate a list of byte values or null.
void append_json(std::string& out, const Pending& pending);
// {"version", "pending", "computer", "download"}, compact.
[[nodiscard]] std::string review_text(const SavedReview& review);
// The same up to the download's value: `{"version":…,"download":`, which review_text follows
// with the download and '}'.
void append_review_head(std::string& out, const SavedReview& review);
// {"computer", "download"}: what `load_computer_review` answers.
[[nodiscard]] std::string review_download_text(const SavedReview& review);
// {"token", "computer", "downloadedAt", "dives"}.
[[nodiscard]] support::Json to_json(const ReviewSummary& summary);

// All four members required, unknown keys ignored, or the four as an array. Not validated.
[[nodiscard]] support::Result<SavedReview> read_saved_review(const support::Json& value);
// The same from text (a key given twice refused), without ever holding the points as a
// parsed value: each is read into its record as the parse reaches it.
[[nodiscard]] support::Result<SavedReview> parse_saved_review(std::string_view text);

}  // namespace computers::storage
