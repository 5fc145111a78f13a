// Batch transfers of the site logbook: one to eight records at once, one worker thread (and so
// one transport handle) per record, all started before any is waited for, answered in the
// request's order whatever order they finish in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "account/error.hpp"
#include "support/json.hpp"

namespace account {

inline constexpr std::size_t max_batch = 8;
inline constexpr const char* upload_batch_size = "Choose between one and eight uploads per batch.";
inline constexpr const char* download_batch_size = "Choose between one and eight downloads per batch.";
inline constexpr const char* upload_interrupted = "An upload was interrupted.";
inline constexpr const char* download_interrupted = "A download was interrupted.";

// One item of an upload batch.
struct LogbookUpload {
    std::string record_id;
    support::Json payload;
};

// Runs every task on its own thread and answers their elements in order. A task that throws,
// or a thread that cannot start, makes the whole batch answer `interrupted` (once every thread
// that did start has ended).
using BatchTask = std::function<support::Json()>;
[[nodiscard]] AccountResult<support::Json> run_batch(std::vector<BatchTask> tasks, const char* interrupted);

// PUT of each item; the items are all checked first, so a bad batch sends nothing.
[[nodiscard]] AccountResult<support::Json> upload_many(const Account& account, const std::string& site_id,
                                                       std::vector<LogbookUpload> uploads);
// GET of each id; a repeated id is fetched twice. Each element keeps only the reply's "record".
[[nodiscard]] AccountResult<support::Json> download_many(const Account& account, const std::string& site_id,
                                                         std::vector<std::string> record_ids);

}  // namespace account
