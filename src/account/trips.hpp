// Trips on the personal site: the checks made on a series as the cloud answers it, and on
// a reorder before anything is sent. Pure: the requests are made by trip_edits.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "support/json.hpp"

namespace account::trips {

inline constexpr const char* choose_trip = "Choose a trip.";
inline constexpr const char* choose_own_story = "Choose a story from your current site.";
inline constexpr const char* remove_own_only = "You can remove only your site's stories.";
inline constexpr const char* unsupported_layout = "Choose a supported trip layout.";
inline constexpr const char* layout_host_only = "Only the host site can change this trip layout.";
inline constexpr const char* every_story_once = "Choose every trip story once.";
inline constexpr const char* reorder_host_only = "Only the host site can reorder this trip.";
inline constexpr const char* unreadable_stories = "Could not read the trip stories.";
inline constexpr const char* stories_changed = "The trip stories changed. Refresh before reordering.";
inline constexpr const char* unverified_trips = "Could not verify the account trips. Your trip is kept.";
inline constexpr const char* delete_host_only = "Only the host site can delete this trip.";

inline constexpr std::size_t max_reorder_ids = 10'000;

// Success exactly when "series" → "kind" is "trip".
[[nodiscard]] AccountResult<void> writable_trip(const support::Json& series_reply);
// The site hosts the trip: kind "trip", role "organizer" and its own site id.
[[nodiscard]] bool organizer(const support::Json& series_reply, std::string_view site_id);
// The trip lists the page as one of the site's own.
[[nodiscard]] bool own_entry(const support::Json& series_reply, std::string_view page_id, std::string_view site_id);
// The page the editor answered is this page of this site.
[[nodiscard]] bool page_of_site(const support::Json& editor_reply, std::string_view page_id, std::string_view site_id);
[[nodiscard]] bool supported_layout(std::string_view layout);
// Each id at most once and no more than the cap.
[[nodiscard]] bool reorder_ids_acceptable(std::span<const std::string> page_ids);
// The ids asked for are exactly the set of the trip's pages; the unreadable or changed
// sentence otherwise.
[[nodiscard]] AccountResult<void> same_stories(const support::Json& series_reply, std::span<const std::string> page_ids);

// Where the site's series list holds the trip: none when it is not listed (it counts as
// deleted), the unverified sentence when the list cannot be read, "Choose a trip." when
// the item is not a trip.
enum class Listed { absent, trip };
[[nodiscard]] AccountResult<Listed> listed_trip(const support::Json& site_series_reply, std::string_view trip_id);

}  // namespace account::trips
