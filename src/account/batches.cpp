/*
 * Runs uploads or downloads of several records at once, one thread per task, and answers with an
 * array in the order of the request. Each function checks its input before any thread starts, then
 * wraps each record in a task for `run_batch`. A record that fails becomes an element with its
 * error, beside the others' results; only a task that throws, or a thread that cannot start,
 * refuses the whole batch.
 */
#include "account/batches.hpp"

#include <exception>
#include <optional>
#include <thread>
#include <unordered_set>

#include "account/site_logbook.hpp"
#include "support/json.hpp"

namespace account {
namespace {

support::Json failure(const std::string& record_id, const AccountError& error) {
    return support::Json{{"recordId", record_id}, {"error", to_json(error)}};
}

}  // namespace

AccountResult<support::Json> run_batch(std::vector<BatchTask> tasks, const char* interrupted) {
    struct Slot {
        std::optional<support::Json> element;  // none: the task ended abnormally
    };
    // Sized once and never resized, so the references held by the workers stay valid. Each worker
    // writes only its own slot, which needs no lock.
    std::vector<Slot> slots(tasks.size());
    std::vector<std::thread> workers;
    workers.reserve(tasks.size());
    bool started_all = true;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        try {
            workers.emplace_back([&task = tasks[i], &slot = slots[i]] {
                try {
                    slot.element = task();
                } catch (...) {
                    // An exception leaving a thread's function would end the program, so it
                    // becomes an empty slot.
                    slot.element.reset();
                }
            });
        } catch (const std::exception&) {
            // Stops starting more but does not return yet: destroying a thread that is still
            // joinable would end the program.
            started_all = false;
            break;
        }
    }
    // Every worker that started is joined, in order, before anything is answered.
    for (auto& worker : workers) worker.join();
    if (!started_all) return refuse(interrupted);
    auto answer = support::Json::array();
    for (auto& slot : slots) {
        // Slots are read only after the joins, so an empty one means its task threw.
        if (!slot.element) return refuse(interrupted);
        answer.push_back(std::move(*slot.element));
    }
    return answer;
}

AccountResult<support::Json> upload_many(const Account& account, const std::string& site_id,
                                         std::vector<LogbookUpload> uploads) {
    if (uploads.empty() || uploads.size() > max_batch) return refuse(upload_batch_size);
    // The whole batch is checked before anything is sent, so one bad or repeated record id, or a
    // payload that does not match its id, refuses all of it.
    std::unordered_set<std::string> seen;
    for (const auto& item : uploads)
        if (!addressable_record_id(item.record_id) || !seen.insert(item.record_id).second ||
            !upload_payload_matches(item.payload, item.record_id))
            return refuse(invalid_logbook_batch);
    // The tasks refer to `account` and `site_id` without copying them, which holds because
    // `run_batch` joins its workers before returning.
    std::vector<BatchTask> tasks;
    for (auto& item : uploads)
        tasks.emplace_back([&account, &site_id, item = std::move(item)]() mutable {
            auto reply = upload_record(account, site_id, item.record_id, item.payload, invalid_logbook_batch);
            // A dive record is thousands of values to free: each worker frees its own, beside the
            // others, rather than the batch freeing all eight one after another once they are done.
            support::free_value(item.payload);
            if (!reply) return failure(item.record_id, reply.error());
            return support::Json{{"recordId", item.record_id}, {"result", std::move(*reply)}};
        });
    return run_batch(std::move(tasks), upload_interrupted);
}

AccountResult<support::Json> download_many(const Account& account, const std::string& site_id,
                                           std::vector<std::string> record_ids) {
    if (record_ids.empty() || record_ids.size() > max_batch) return refuse(download_batch_size);
    std::vector<BatchTask> tasks;
    for (auto& record_id : record_ids)
        tasks.emplace_back([&account, &site_id, record_id = std::move(record_id)] {
            auto reply = download_record(account, site_id, record_id);
            if (!reply) return failure(record_id, reply.error());
            // A reply without a "record" member gives a null record, not an error.
            auto record = reply->is_object() && reply->contains("record") ? std::move((*reply)["record"])
                                                                           : support::Json(nullptr);
            return support::Json{{"recordId", record_id}, {"record", std::move(record)}};
        });
    return run_batch(std::move(tasks), download_interrupted);
}

}  // namespace account
