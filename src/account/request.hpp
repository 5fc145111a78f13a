// One account request as the front end sends it: an object tagged by "kind", the kind's
// fields beside it. The reader checks every declared field's JSON type once, so the kinds'
// code reads its fields through accessors that cannot fail.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace account {

// The kinds by their fixed numbers: the command and the dispatcher select kinds by them.
enum class Kind : std::uint8_t {
    account_inventory, delete_account_record, connect_local_logbook, connect_publishing_site, switch_logbook,
    account_records, account_record, commit_account_record, logbooks, logbook_readiness,
    save_logbook, place_search, buddy_search, buddy_statuses, buddy_profile,
    invite_buddy, inventory_delete, inventory_state, inventory_manifest, inventory_read,
    inventory_write, inventory_commit, deletions, apply_log_deletion, log_deletion_review,
    delete_log, site_library, story_share_photo, upload_story_video, trip_media,
    trip_media_preview, import_trip_media, content, preview_content, sync_content,
    delete_content, unpublish_content, publish_content, status, sign_in,
    send_code, verify_code, sign_out, sites, trips,
    delete_trip, trip_layout, trip_entry, trip_order, trip,
    stories, story, bind, manifest, download,
    downloads, upload, uploads, commit,
};
inline constexpr std::size_t kind_count = 59;

[[nodiscard]] constexpr std::size_t index(Kind kind) { return static_cast<std::size_t>(kind); }
// The tag the front end sends ("placeSearch").
[[nodiscard]] std::string_view tag(Kind kind);

class Request {
public:
    Kind kind = Kind::status;

    // Each accessor answers a field the kind declares with that type; asking for any other
    // key is a programming error.
    [[nodiscard]] const std::string& text(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> optional_text(std::string_view key) const;  // absent or null: none
    [[nodiscard]] std::int64_t integer(std::string_view key) const;
    [[nodiscard]] std::uint32_t u32(std::string_view key) const;
    [[nodiscard]] bool boolean(std::string_view key) const;
    [[nodiscard]] std::vector<std::string> texts(std::string_view key) const;  // a defaulted list: [] when absent
    // Any JSON, an object or a structured field as sent; an absent optional one is null.
    [[nodiscard]] const support::Json& value(std::string_view key) const;
    // Hands a field of any JSON over to the kind that stores or sends it (a dive record, a batch
    // of payloads) instead of copying it; the field reads as null afterwards.
    [[nodiscard]] support::Json take(std::string_view key);
    // The request nested in accountInventory.
    [[nodiscard]] const Request& nested() const;
    [[nodiscard]] Request& nested();

private:
    friend std::expected<Request, std::string> read_request(support::Json&& value);
    support::Json fields_ = support::Json::object();  // every declared field, in declared order
    std::shared_ptr<Request> nested_;
};

// Unknown keys are ignored; a missing or mistyped field, or an unknown kind, fails with a
// reason naming it. A repeated key never gets here: the argument text refuses it. The
// rvalue form takes the declared fields over from `value`.
[[nodiscard]] std::expected<Request, std::string> read_request(support::Json&& value);
[[nodiscard]] std::expected<Request, std::string> read_request(const support::Json& value);

// The command row's readers of the `request` argument.
[[nodiscard]] std::optional<std::string> read_arg(const support::Json& value, Request& out);
[[nodiscard]] std::optional<std::string> read_arg(support::Json&& value, Request& out);

}  // namespace account
