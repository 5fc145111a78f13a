#include "account/publish.hpp"

namespace account::kinds {

Answer story_share_photo(Frame&) { return refuse(not_built); }
Answer upload_story_video(Frame&) { return refuse(not_built); }
Answer trip_media(Frame&) { return refuse(not_built); }
Answer trip_media_preview(Frame&) { return refuse(not_built); }
Answer import_trip_media(Frame&) { return refuse(not_built); }
Answer content(Frame&) { return refuse(not_built); }
Answer preview_content(Frame&) { return refuse(not_built); }
Answer sync_content(Frame&) { return refuse(not_built); }
Answer delete_content(Frame&) { return refuse(not_built); }
Answer unpublish_content(Frame&) { return refuse(not_built); }
Answer publish_content(Frame&) { return refuse(not_built); }
Answer trips(Frame&) { return refuse(not_built); }
Answer delete_trip(Frame&) { return refuse(not_built); }
Answer trip_layout(Frame&) { return refuse(not_built); }
Answer trip_entry(Frame&) { return refuse(not_built); }
Answer trip_order(Frame&) { return refuse(not_built); }
Answer trip(Frame&) { return refuse(not_built); }
Answer stories(Frame&) { return refuse(not_built); }
Answer story(Frame&) { return refuse(not_built); }

}  // namespace account::kinds
