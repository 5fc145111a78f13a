// The record rule: the check every dive record passes before it is stored, the same table of rules and
// the same sentences as the page's record check, so that what the page refuses is never stored and what is
// stored never breaks the page's model. A record written by any road (an import, a sync, an account
// record, a restore) is judged alike.
#pragma once

#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"
#include "support/json_members.hpp"

namespace library::record_rule {

// The dive document with the stored limits, the record's own fields, then every recorded profile and the
// record's own profile against the document's cylinders. Fails with the page's sentence: a path from "$",
// a colon and the rule ("$.title: must contain 1-200 characters"), or an annotation sentence. The record's
// id and import key are the writer's to check; they are not looked at here.
[[nodiscard]] support::Result<> check_record(const support::Json& record);

// The same rule, with the same answers and sentences, on a record's text that has passed the JSON check (a
// stored record the load has read): far quicker on the profiles' samples, which it reads without building
// a value of each.
[[nodiscard]] support::Result<> check_record_text(std::string_view checked);
// The same, with the record's members as support::object_members found them in its text, for a caller that
// has found them already; none found (an empty list) reads the record whole.
[[nodiscard]] support::Result<> check_record_text(std::string_view checked,
                                                  const std::vector<support::JsonMember>& members);

}  // namespace library::record_rule
