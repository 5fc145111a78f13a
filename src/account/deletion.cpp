#include "account/deletion.hpp"

namespace account::kinds {

Answer delete_account_record(Frame&) { return refuse(not_built); }
Answer deletions(Frame&) { return refuse(not_built); }
Answer apply_log_deletion(Frame&) { return refuse(not_built); }
Answer log_deletion_review(Frame&) { return refuse(not_built); }
Answer delete_log(Frame&) { return refuse(not_built); }

}  // namespace account::kinds
