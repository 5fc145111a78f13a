// Story and trip working copies: the record, its strict JSON form, and the store that keeps
// copies per publishing site under their own revision. Store operations run with the
// library lock held by the caller; they never read or raise the library revision.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/sqlite.hpp"

namespace working_copies {

enum class ContentKind { trip, story };
enum class RecoverySource { local, cloud };

[[nodiscard]] std::string_view text(ContentKind kind);

// A saved version of another copy, kept when a conflict was settled.
struct RecoveryCopy {
    std::string original_id;
    RecoverySource source = RecoverySource::local;
    std::string saved_at;
};

struct WorkingCopy {
    bool automatic_account_save = false;
    std::optional<RecoveryCopy> recovery;
    std::optional<std::string> cover_data_url;
    std::optional<std::string> media_base;
    std::optional<std::string> published_at;
    std::string id;
    ContentKind kind = ContentKind::story;
    std::string site_id;
    std::optional<std::string> origin_key;
    support::Json data;                    // any value when read; the store requires an object
    std::optional<support::Json> base_data;
    std::optional<std::string> base_revision;
    std::int64_t revision = 0;  // local save counter: 0 before the first store
};

// Strict: id, kind, siteId, data and revision are required, optional keys may be null,
// and an unknown key fails; the error names the key. Text is read refusing repeated keys.
[[nodiscard]] support::Result<WorkingCopy> read_working_copy(const support::Json& value);
[[nodiscard]] support::Result<WorkingCopy> parse_working_copy(std::string_view text);
// The `copy` argument of a command: nullopt when it reads, else the reader's reason.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, WorkingCopy& out);
// Compact, every key in declaration order, absent values as null.
[[nodiscard]] support::Json to_json(const WorkingCopy& copy);

inline constexpr const char* other_site = "This draft belongs to another site.";
inline constexpr const char* invalid_saved_version = "Invalid saved-version identity.";
inline constexpr const char* invalid_identity = "Invalid draft identity.";
inline constexpr const char* invalid_address = "Invalid cover or media address.";
inline constexpr const char* invalid_document = "Invalid or oversized draft.";
inline constexpr const char* changed_before_saving =
    "This working copy changed. Reopen it before saving; your current text is still here.";
inline constexpr const char* not_found = "The working copy was not found.";
inline constexpr const char* removed_while_saving = "The working copy was removed while saving.";
inline constexpr const char* changed_while_saving = "This story changed while saving. Check for account updates.";
inline constexpr const char* changed_before_deleting = "This working copy changed. Reopen it before deleting.";
inline constexpr const char* in_account = "This story is in your account. Use Delete story instead.";

// The site every operation is scoped to: the binding's siteId, else "local".
[[nodiscard]] support::Result<std::string> library_site(library::Library& library);

// The database that holds, or will hold, a copy: the active library unless the publishing
// library is open and the active one holds no copy of that kind and id (of any site).
[[nodiscard]] support::Result<support::Database*> working_copy_connection(library::Library& library, ContentKind kind,
                                                                          std::string_view id);
// The stored copy of the library site, or none.
[[nodiscard]] support::Result<std::optional<WorkingCopy>> working_copy(library::Library& library, ContentKind kind,
                                                                       std::string_view id);
// Whether the dive has a story working copy, of any site: in the active library or, for a
// logbook that publishes through the root library, in that one.
[[nodiscard]] support::Result<bool> has_story_copy(library::Library& library, std::string_view dive_id);
// Every copy of the library site, newest first: the publishing library's, then the active one's.
[[nodiscard]] support::Result<std::vector<WorkingCopy>> working_copies(library::Library& library);

// Checks the copy, then stores it when its revision is the stored one (0 for a new copy)
// and its origin key unchanged; answers it with the revision raised by one.
[[nodiscard]] support::Result<WorkingCopy> save_working_copy(library::Library& library, WorkingCopy copy);

// A story photo the account stored during a request, and where.
struct UploadedPhoto {
    std::string hash;
    std::string address;
};
// After the account accepted `sent`: stores `saved` (the sent copy with the account's
// answer applied), merging text the user stored meanwhile.
[[nodiscard]] support::Result<WorkingCopy> checkpoint_working_copy(library::Library& library, const WorkingCopy& sent,
                                                                   WorkingCopy saved,
                                                                   std::span<const UploadedPhoto> uploaded);

// Deletes a story copy. Without an expected revision (the account has deleted the story
// already) the stored one is not compared; `protect_account_stories` refuses a copy the
// account holds.
[[nodiscard]] support::Result<> delete_story_working_copy(library::Library& library, std::string_view id,
                                                          std::optional<std::int64_t> expected_revision,
                                                          bool protect_account_stories);

}  // namespace working_copies
