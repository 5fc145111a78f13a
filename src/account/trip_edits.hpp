// Changes to a trip on the personal site. Each reads the trip's current state from the
// cloud first, checks what the bound site may change, then sends one change request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "support/json.hpp"

namespace account {

// The one change request: the API base and checked segments, the method and an optional body.
[[nodiscard]] AccountResult<support::Json> trip_mutation(const Account& account, Method method,
                                                         const std::vector<std::string>& segments,
                                                         const std::optional<support::Json>& body = std::nullopt);

// Adds a page of the bound site to the trip, or removes one (the organizer any page,
// another site only its own).
[[nodiscard]] AccountResult<support::Json> update_trip_entry(const Account& account, const std::string& site_id,
                                                             const std::string& trip_id, const std::string& page_id,
                                                             bool remove);
[[nodiscard]] AccountResult<support::Json> update_trip_layout(const Account& account, const std::string& site_id,
                                                              const std::string& trip_id, const std::string& layout);
// The trip's pages in a new order; they must be exactly the pages the cloud holds now.
[[nodiscard]] AccountResult<support::Json> reorder_trip_entries(const Account& account, const std::string& site_id,
                                                                const std::string& trip_id,
                                                                const std::vector<std::string>& page_ids);
// Deletes a trip the bound site hosts; a trip the site's list no longer holds is deleted already.
[[nodiscard]] AccountResult<void> delete_account_trip(const Account& account, const std::string& site_id,
                                                      const std::string& trip_id);

}  // namespace account
