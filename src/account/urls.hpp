// The request addresses of the cloud, built from an origin and checked identifiers. Every
// check runs before anything is sent, so a refused identifier never reaches the network.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/error.hpp"

namespace account {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* invalid_cloud_identifier = "Invalid cloud identifier.";
inline constexpr const char* invalid_account_address = "Invalid account address.";
inline constexpr const char* invalid_dive_identity = "Invalid dive identity.";
inline constexpr const char* invalid_inventory_identity = "Invalid inventory identity.";
inline constexpr const char* invalid_cloud_identity = "Invalid cloud identity.";

// The origin's path followed by the segments (1 to 128 bytes of ASCII letters, digits and
// "-" each), and the pairs form-encoded in order as the query (no "?" without pairs).
[[nodiscard]] AccountResult<std::string> cloud_read_url(std::string_view origin,
                                                        const std::vector<std::string>& segments,
                                                        const QueryPairs& query = {});

// /account/logbooks/<logbook id>/records/<record id>; the record id is 1 to 160 bytes,
// begins with a letter or digit (so never "." or "..") and holds only letters, digits
// and "-.:_".
[[nodiscard]] AccountResult<std::string> account_record_url(std::string_view origin, const std::string& logbook_id,
                                                            std::string_view record_id);

// <prefix segments>/<kind>/<item id>; the kind is "gear" or "critter", the id follows the
// record id's rule with up to 200 bytes.
[[nodiscard]] AccountResult<std::string> scoped_inventory_url(std::string_view origin,
                                                              const std::vector<std::string>& prefix,
                                                              std::string_view kind, std::string_view item_id);

// /sites/<site id>/logbook/<record id>, then the `after` segments. The record id is the cloud's
// own and may hold any bytes: it becomes one percent-encoded segment. Empty, "." and ".." are
// refused, since a client that resolves dot segments would address the logbook itself.
[[nodiscard]] AccountResult<std::string> site_record_url(std::string_view origin, const std::string& site_id,
                                                         std::string_view record_id,
                                                         const std::vector<std::string>& after = {});

// /profiles/<site id>, the id percent-encoded as one path segment (a braced or "urn:uuid:"
// form stays one segment); the caller has checked that it is a UUID.
[[nodiscard]] AccountResult<std::string> profile_url(std::string_view origin, std::string_view site_id);

}  // namespace account
