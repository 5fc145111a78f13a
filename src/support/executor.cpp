// The async run time over asio's thread pools.
// Work items must not throw; callers catch at their own border.
#include "support/executor.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <future>

namespace support {

Executor::Executor(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(std::make_unique<asio::thread_pool>(task_threads)),
      blocking_(std::make_unique<asio::thread_pool>(blocking_threads)),
      library_(std::make_unique<asio::thread_pool>(1)) {}

Executor::~Executor() {
    library_->join();
    tasks_->join();
    blocking_->join();
}

void Executor::spawn(std::function<void()> task) { asio::post(*tasks_, std::move(task)); }

void Executor::spawn_blocking(std::function<void()> work) { asio::post(*blocking_, std::move(work)); }

void Executor::spawn_library(std::function<void()> work) { asio::post(*library_, std::move(work)); }

void Executor::settle_library() {
    std::promise<void> reached;
    auto done = reached.get_future();
    spawn_library([&reached] { reached.set_value(); });
    done.wait();
}

}  // namespace support
