// The request kinds of publishing: story media, content, stories and trips.
// Each runs once the dispatcher's common steps have passed (account/frame.hpp).
#pragma once

#include "account/frame.hpp"

namespace account::kinds {

[[nodiscard]] Answer story_share_photo(Frame& frame);  // 27 storySharePhoto
[[nodiscard]] Answer upload_story_video(Frame& frame);  // 28 uploadStoryVideo
[[nodiscard]] Answer trip_media(Frame& frame);  // 29 tripMedia
[[nodiscard]] Answer trip_media_preview(Frame& frame);  // 30 tripMediaPreview
[[nodiscard]] Answer import_trip_media(Frame& frame);  // 31 importTripMedia
[[nodiscard]] Answer content(Frame& frame);  // 32 content
[[nodiscard]] Answer preview_content(Frame& frame);  // 33 previewContent
[[nodiscard]] Answer sync_content(Frame& frame);  // 34 syncContent
[[nodiscard]] Answer delete_content(Frame& frame);  // 35 deleteContent
[[nodiscard]] Answer unpublish_content(Frame& frame);  // 36 unpublishContent
[[nodiscard]] Answer publish_content(Frame& frame);  // 37 publishContent
[[nodiscard]] Answer trips(Frame& frame);  // 44 trips
[[nodiscard]] Answer delete_trip(Frame& frame);  // 45 deleteTrip
[[nodiscard]] Answer trip_layout(Frame& frame);  // 46 tripLayout
[[nodiscard]] Answer trip_entry(Frame& frame);  // 47 tripEntry
[[nodiscard]] Answer trip_order(Frame& frame);  // 48 tripOrder
[[nodiscard]] Answer trip(Frame& frame);  // 49 trip
[[nodiscard]] Answer stories(Frame& frame);  // 50 stories
[[nodiscard]] Answer story(Frame& frame);  // 51 story

}  // namespace account::kinds
