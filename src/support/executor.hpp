// The async run time: a task pool for asynchronous commands, a larger pool for
// blocking work (dialogs, file copies, backups, network), and the library's worker: one
// thread for the commands that would otherwise hold the main loop while they read or
// write the library. Tasks may wait on the blocking pool; nothing on any of them may
// wait for the main thread while holding a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace asio { class thread_pool; }

namespace support {

class Executor {
public:
    Executor(std::size_t task_threads, std::size_t blocking_threads);
    ~Executor();  // waits for queued work to finish
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> work);
    // One item at a time, in the order given: the library's worker.
    void spawn_library(std::function<void()> work);
    // Returns once everything given to the library's worker so far has run. Never call
    // it from that worker.
    void settle_library();

    // Runs `work` on the blocking pool; the caller waits on the future.
    template <class F>
    auto blocking(F work) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto job = std::make_shared<std::packaged_task<R()>>(std::move(work));
        auto done = job->get_future();
        spawn_blocking([job] { (*job)(); });
        return done;
    }

private:
    std::unique_ptr<asio::thread_pool> tasks_;
    std::unique_ptr<asio::thread_pool> blocking_;
    std::unique_ptr<asio::thread_pool> library_;  // one thread
};

}  // namespace support
