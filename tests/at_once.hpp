// Running one piece of work many times at once, each with its own connection: on threads,
// or in child processes as another app on the same files would.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace fixtures {

// For each i below `count`, `prepare(i)` makes ready (opens its connection, say) and gives
// the work, which then runs at the same moment as every other: on threads, or in child
// processes as another app would. Returns each work's answer text; a child that does not
// end normally answers "the child ended abnormally".
template <class Prepare>
std::vector<std::string> prepared_at_once(bool processes, int count, Prepare prepare) {
    std::vector<std::string> answers(count);
    if (!processes) {
        std::latch start(count);
        std::vector<std::jthread> workers;
        for (int i = 0; i < count; ++i)
            workers.emplace_back([&, i] {
                std::function<std::string()> work = prepare(i);
                start.arrive_and_wait();
                answers[i] = work();
            });
        workers.clear();  // joins them before the answers move out
        return answers;
    }
    // Each child says it is ready on `ready`, then waits until the start pipe is closed,
    // and writes its answer back on its own pipe.
    int start[2], ready[2];
    if (::pipe(start) != 0 || ::pipe(ready) != 0) return {};
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < count; ++i) {
        int answer[2];
        if (::pipe(answer) != 0) break;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            ::close(ready[0]);
            std::function<std::string()> work = prepare(i);
            char byte = 'r';
            (void)::write(ready[1], &byte, 1);
            (void)::read(start[0], &byte, 1);
            auto text = work();
            (void)::write(answer[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(answer[1]);
        children.emplace_back(child, answer[0]);
    }
    ::close(ready[1]);
    char byte;
    for (std::size_t got = 0; got < children.size() && ::read(ready[0], &byte, 1) == 1;) ++got;
    ::close(ready[0]);
    ::close(start[0]);
    ::close(start[1]);
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto [child, from] = children[i];
        char buffer[512];
        for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;) answers[i].append(buffer, n);
        ::close(from);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answers[i] = "the child ended abnormally";
    }
    return answers;
}

// The same for work that needs no preparing: `open(i)` runs at once for every i.
template <class Open>
std::vector<std::string> at_once(bool processes, int count, Open open) {
    return prepared_at_once(processes, count, [&](int i) { return std::function<std::string()>([&open, i] { return open(i); }); });
}

}  // namespace fixtures
