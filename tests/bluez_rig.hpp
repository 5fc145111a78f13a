// A private bus with the BlueZ double on it, and a delegate that writes down every
// callback, for the tests of the BlueZ platform. The bus is this process's system bus
// ($DBUS_SYSTEM_BUS_ADDRESS) while the rig lives.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/corebluetooth/platform.hpp"

namespace bluez_rig {

namespace platform = lunwick::platform;
using namespace std::chrono_literals;

// Generous: the machine may be busy; nothing here waits this long unless it is broken.
inline constexpr auto bound = 30s;

// A forked program whose standard output comes back through a pipe. It owns the process and the
// read end, and stop(), which the destructor also calls, ends both. If pipe() fails, both members
// stay at -1; poll ignores a negative descriptor, so line() then waits out the whole bound before
// giving nullopt.
class Child {
public:
    Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            // The pointers borrow from argv, whose strings exec leaves alone, and the list must
            // end in a null pointer. execv searches no PATH, so argv[0] has to be a path.
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only when execv fails. _exit ends the forked copy without running the exit
            // handlers or flushing the stdio buffers it inherited from the test process.
            _exit(127);
        }
        // Only the child may hold a write end: its exit then ends the pipe, and line() gives
        // nullopt at once instead of waiting out the bound.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of its output, within the bound.
    std::optional<std::string> line() {
        // Reads byte by byte so that nothing past the newline is taken; what follows stays in the
        // pipe for the next call. The deadline covers the whole line, not each byte, and a partial
        // line is dropped on a timeout or at the end of the output.
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char c;
            if (read(out_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return text;
            text += c;
        }
    }
    // A second call does nothing, as pid_ is -1 by then. waitpid has no time limit, so this relies
    // on the child ending on SIGTERM; once it returns the child writes nothing more, which
    // Double::stop() needs before it reads the log.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Points the whole process at its own bus daemon through the environment. Programs started later
// inherit the variable, so a PrivateBus is built before the Double that serves on it and destroyed
// after it. One lives at a time, as each sets and clears the same variable.
class PrivateBus {
public:
    // --print-address=1 writes the address to descriptor 1, which is the pipe that line() reads,
    // and --nofork keeps the daemon in the very process that Child signals and reaps.
    PrivateBus() : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
        address = daemon_.line().value_or("");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    std::string address;

private:
    Child daemon_;
};

// The double serving `radio` (a radio file's JSON) on the current system bus.
class Double {
public:
    explicit Double(const std::string& radio) {
        // The process id keeps parallel test programs apart and the counter keeps the doubles of
        // one program apart: the first gets a name ending in "-1", the second one ending in "-2".
        dir_ = std::filesystem::temp_directory_path() / ("bluez-rig-" + std::to_string(getpid()) + "-" + std::to_string(++count()));
        std::filesystem::create_directories(dir_);
        // The temporary stream is closed at the end of this statement, so the file is written out
        // before the child starts.
        std::ofstream(dir_ / "radio.json") << radio;
        child_.emplace(std::vector<std::string>{QUORVEL_BLUEZ_DOUBLE, "--radio", (dir_ / "radio.json").string(), "--log",
                                                (dir_ / "log").string()});
        // Blocks until the double has printed its first line. Any other line, a timeout or an
        // early exit leaves ready false, so tests check it before going on.
        ready = child_->line() == "ready";
    }
    ~Double() {
        stop();
        std::filesystem::remove_all(dir_);
    }
    // Ends it; its log from then on.
    std::vector<std::string> stop() {
        // Destroying the Child waits for the process to end, so the log is complete when it is
        // read. A later call finds no child and reads the same log again.
        if (child_) child_.reset();
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool ready = false;

private:
    static int& count() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
    std::optional<Child> child_;
};

// Two lower-case digits for each byte, high half first: 0x0a becomes "0a".
inline std::string hex(const platform::Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every callback as one line; the objects the callbacks carried, for the next requests.
class Recorder final : public platform::CentralDelegate {
public:
    void on_state_updated(int state) override { add("state " + std::to_string(state)); }
    void on_connected(std::shared_ptr<platform::Peripheral>) override { add("connected"); }
    void on_disconnected(std::shared_ptr<platform::Peripheral>, const platform::Error*) override { add("disconnected"); }
    void on_connection_failed(std::shared_ptr<platform::Peripheral>, const platform::Error* e) override {
        add("connection failed " + (e ? e->localized_description : "-"));
    }
    void on_discovered(std::shared_ptr<platform::Peripheral> p, const platform::AdvertisementData& data,
                       int rssi) override {
        std::lock_guard lock(mutex_);
        // The object is stored before its line is added, under one lock. A test that has seen the
        // line through wait_for() can therefore read the public field without locking; the same
        // holds for services and characteristics.
        peripheral = p;
        lines_.push_back("discovered " + data.local_name.value_or("none") + " rssi=" + std::to_string(rssi));
        changed_.notify_all();
    }
    void on_ready_to_send_without_response(std::shared_ptr<platform::Peripheral>) override { add("ready"); }
    void on_services_discovered(std::shared_ptr<platform::Peripheral>,
                                std::optional<std::vector<std::shared_ptr<platform::Service>>> s,
                                const platform::Error*) override {
        std::lock_guard lock(mutex_);
        // A reply without a list keeps the earlier services, and the line then counts those kept.
        services = s.value_or(services);
        lines_.push_back("services " + std::to_string(services.size()));
        changed_.notify_all();
    }
    void on_included_services_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Service>,
                                         std::optional<std::vector<std::shared_ptr<platform::Service>>>,
                                         const platform::Error*) override {}
    void on_characteristics_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Service>,
                                       std::optional<std::vector<std::shared_ptr<platform::Characteristic>>> c,
                                       const platform::Error*) override {
        std::lock_guard lock(mutex_);
        // Characteristics gather over all replies under their full UUID text, and a repeated UUID
        // replaces the earlier object. The line counts this reply alone, with 0 when it brought no
        // list.
        for (const auto& one : c.value_or(std::vector<std::shared_ptr<platform::Characteristic>>{}))
            characteristics[platform::full_uuid_text(one->uuid())] = one;
        lines_.push_back("characteristics " + std::to_string(c ? c->size() : 0));
        changed_.notify_all();
    }
    void on_descriptors_discovered(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                                   std::optional<std::vector<std::shared_ptr<platform::Descriptor>>>,
                                   const platform::Error*) override {}
    void on_characteristic_value(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                                 std::optional<platform::Bytes> value, const platform::Error* e) override {
        // The hook runs on the calling thread without the mutex, and its values leave no line.
        // Errors and missing values are still recorded as lines.
        if (on_value && value && !e) return on_value(*value);
        add(e ? "value error " + e->localized_description : "value " + hex(value.value_or(platform::Bytes{})));
    }
    void on_characteristic_written(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                                   const platform::Error* e) override {
        add("written " + (e ? e->localized_description : "ok"));
    }
    void on_notification_state(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Characteristic>,
                               bool notifying, const platform::Error* e) override {
        add(std::string("notifying ") + (notifying ? "true" : "false") + (e ? " " + e->localized_description : ""));
    }
    void on_descriptor_value(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Descriptor>,
                             platform::DescriptorValue, const platform::Error*) override {}
    void on_descriptor_written(std::shared_ptr<platform::Peripheral>, std::shared_ptr<platform::Descriptor>,
                               const platform::Error*) override {}

    // Waits until some line (from the `from`-th on) starts with `prefix`; its index, or nullopt.
    std::optional<std::size_t> wait_for(const std::string& prefix, std::size_t from = 0) {
        // The condition is tested before the first wait, so a line that is already there counts.
        // The match is at the start of the line: "connected" does not match "disconnected". To
        // skip older lines, take lines().size() before the request and pass it as `from`.
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        changed_.wait_for(lock, bound, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].starts_with(prefix)) return (found = i), true;
            return false;
        });
        return found;
    }
    std::vector<std::string> lines() {
        // Returns a copy, so the caller can walk it while callbacks go on adding lines.
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Set before any value comes: takes the values instead of the lines (benchmarks).
    std::function<void(const platform::Bytes&)> on_value;
    std::shared_ptr<platform::Peripheral> peripheral;
    std::vector<std::shared_ptr<platform::Service>> services;
    std::map<std::string, std::shared_ptr<platform::Characteristic>> characteristics;

private:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace bluez_rig
