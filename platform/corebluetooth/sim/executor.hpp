// The simulator's serial callback executor: one thread that runs posted callbacks one at
// a time, in order. Tests may hold it (pause) to build back-pressure, and wait until it
// has nothing left to run (idle).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lunwick::platform::sim {

class Executor {
public:
    explicit Executor(std::string label);
    ~Executor();  // stops
    // Drops what is still queued and returns once the running callback, if any, is done;
    // nothing runs afterwards. Safe to call twice.
    void stop();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    void post(std::function<void()> callback);
    void pause();
    void resume();
    // Waits until nothing is queued and nothing runs; while paused, until nothing runs.
    void wait_idle();
    [[nodiscard]] bool on_executor_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool paused_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lunwick::platform::sim
