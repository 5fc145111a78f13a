// The logbook of the publishing site a library is bound to: its address, the check of an upload,
// and the one-record calls. Every check runs before anything is sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "account/account.hpp"
#include "account/error.hpp"
#include "account/urls.hpp"
#include "support/json.hpp"

namespace account {

inline constexpr const char* invalid_logbook_upload = "Invalid logbook upload.";
inline constexpr const char* invalid_logbook_batch = "Invalid logbook upload batch.";
inline constexpr std::string_view manifest_page_size = "200";

// API base, "sites", the site id, "logbook", each segment checked as every cloud address is
// (so a stored site id cannot change the path); with `query` pairs form-encoded in order.
[[nodiscard]] AccountResult<std::string> site_logbook_url(std::string_view api_base, const std::string& site_id,
                                                          const QueryPairs& query = {});
// Ids a client or server would read as the directory itself or its parent.
[[nodiscard]] bool addressable_record_id(std::string_view record_id);

// The payload's `record.id` is text equal to the record id, and the payload has no member
// "source" (not even null). The record id itself is not checked here.
[[nodiscard]] bool upload_payload_matches(const support::Json& payload, std::string_view record_id);

// One page of the site logbook from `cursor` (sent also when empty), 200 entries at most.
[[nodiscard]] AccountResult<support::Json> read_manifest(const Account& account, const std::string& site_id,
                                                         const std::string& cursor);
// One record of the site logbook, the reply as the cloud sent it.
[[nodiscard]] AccountResult<support::Json> download_record(const Account& account, const std::string& site_id,
                                                           const std::string& record_id);
// One record written with the payload as the body, the reply as the cloud sent it; `refused` is
// the sentence for a payload or id that may not be sent.
[[nodiscard]] AccountResult<support::Json> upload_record(const Account& account, const std::string& site_id,
                                                         const std::string& record_id, const support::Json& payload,
                                                         const char* refused = invalid_logbook_upload);

}  // namespace account
