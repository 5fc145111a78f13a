#include "account/logbooks.hpp"

namespace account::kinds {

Answer connect_local_logbook(Frame&) { return refuse(not_built); }
Answer connect_publishing_site(Frame&) { return refuse(not_built); }
Answer switch_logbook(Frame&) { return refuse(not_built); }
Answer account_records(Frame&) { return refuse(not_built); }
Answer account_record(Frame&) { return refuse(not_built); }
Answer commit_account_record(Frame&) { return refuse(not_built); }
Answer logbooks(Frame&) { return refuse(not_built); }
Answer logbook_readiness(Frame&) { return refuse(not_built); }
Answer save_logbook(Frame&) { return refuse(not_built); }
Answer site_library(Frame&) { return refuse(not_built); }
Answer bind(Frame&) { return refuse(not_built); }

}  // namespace account::kinds
