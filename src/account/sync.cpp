#include "account/sync.hpp"

namespace account::kinds {

Answer manifest(Frame&) { return refuse(not_built); }
Answer download(Frame&) { return refuse(not_built); }
Answer downloads(Frame&) { return refuse(not_built); }
Answer upload(Frame&) { return refuse(not_built); }
Answer uploads(Frame&) { return refuse(not_built); }
Answer commit(Frame&) { return refuse(not_built); }

}  // namespace account::kinds
