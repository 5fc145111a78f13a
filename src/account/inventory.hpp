// The request kinds of inventory sync, and the buddy and place requests.
// Each runs once the dispatcher's common steps have passed (account/frame.hpp).
#pragma once

#include "account/frame.hpp"

namespace account::kinds {

[[nodiscard]] Answer place_search(Frame& frame);  // 11 placeSearch
[[nodiscard]] Answer buddy_search(Frame& frame);  // 12 buddySearch
[[nodiscard]] Answer buddy_statuses(Frame& frame);  // 13 buddyStatuses
[[nodiscard]] Answer buddy_profile(Frame& frame);  // 14 buddyProfile
[[nodiscard]] Answer invite_buddy(Frame& frame);  // 15 inviteBuddy
[[nodiscard]] Answer inventory_delete(Frame& frame);  // 16 inventoryDelete
[[nodiscard]] Answer inventory_state(Frame& frame);  // 17 inventoryState
[[nodiscard]] Answer inventory_manifest(Frame& frame);  // 18 inventoryManifest
[[nodiscard]] Answer inventory_read(Frame& frame);  // 19 inventoryRead
[[nodiscard]] Answer inventory_write(Frame& frame);  // 20 inventoryWrite
[[nodiscard]] Answer inventory_commit(Frame& frame);  // 21 inventoryCommit

}  // namespace account::kinds
