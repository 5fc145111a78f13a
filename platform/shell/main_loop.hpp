// Hands work to the GLib main loop from any thread.
// Posting never waits; `call` waits for the answer and must not be used while holding a lock.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace shell::main_loop {

[[nodiscard]] bool on_main_thread();

// Runs `work` on the main thread: at once when already there, else on a later turn.
void post(std::function<void()> work);

// Runs `work` on the main thread on a later turn of the loop, never before returning,
// even when called there: for work that must not run inside the caller's own signal.
void later(std::function<void()> work);

// Runs `work` on the main thread and waits for its result.
template <class F>
auto call(F work) -> std::invoke_result_t<F> {
    if (on_main_thread()) return work();
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto done = job->get_future();
    post([job] { (*job)(); });
    return done.get();
}

}  // namespace shell::main_loop
