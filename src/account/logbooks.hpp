// The request kinds of account logbooks, their records, the site library and the binding.
// Each runs once the dispatcher's common steps have passed (account/frame.hpp).
#pragma once

#include "account/frame.hpp"

namespace account::kinds {

[[nodiscard]] Answer connect_local_logbook(Frame& frame);  // 2 connectLocalLogbook
[[nodiscard]] Answer connect_publishing_site(Frame& frame);  // 3 connectPublishingSite
[[nodiscard]] Answer switch_logbook(Frame& frame);  // 4 switchLogbook
[[nodiscard]] Answer account_records(Frame& frame);  // 5 accountRecords
[[nodiscard]] Answer account_record(Frame& frame);  // 6 accountRecord
[[nodiscard]] Answer commit_account_record(Frame& frame);  // 7 commitAccountRecord
[[nodiscard]] Answer logbooks(Frame& frame);  // 8 logbooks
[[nodiscard]] Answer logbook_readiness(Frame& frame);  // 9 logbookReadiness
[[nodiscard]] Answer save_logbook(Frame& frame);  // 10 saveLogbook
[[nodiscard]] Answer site_library(Frame& frame);  // 26 siteLibrary
[[nodiscard]] Answer bind(Frame& frame);  // 52 bind

}  // namespace account::kinds
