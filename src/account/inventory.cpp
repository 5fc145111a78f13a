#include "account/inventory.hpp"

namespace account::kinds {

Answer place_search(Frame&) { return refuse(not_built); }
Answer buddy_search(Frame&) { return refuse(not_built); }
Answer buddy_statuses(Frame&) { return refuse(not_built); }
Answer buddy_profile(Frame&) { return refuse(not_built); }
Answer invite_buddy(Frame&) { return refuse(not_built); }
Answer inventory_delete(Frame&) { return refuse(not_built); }
Answer inventory_state(Frame&) { return refuse(not_built); }
Answer inventory_manifest(Frame&) { return refuse(not_built); }
Answer inventory_read(Frame&) { return refuse(not_built); }
Answer inventory_write(Frame&) { return refuse(not_built); }
Answer inventory_commit(Frame&) { return refuse(not_built); }

}  // namespace account::kinds
