// A private session bus with its own keyring daemon for one test process: the real Secret
// Service, its files in a temporary home, never the machine's. Stopped with the rig.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.hpp"

extern char** environ;

namespace fixtures {

class KeyringRig {
public:
    KeyringRig() {
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        // The bus prints its address on the first line, then its process id.
        FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!bus) return;
        char line[512];
        if (std::fgets(line, sizeof line, bus)) address_ = trimmed(line);
        if (std::fgets(line, sizeof line, bus)) bus_pid_ = std::atoi(line);
        ::pclose(bus);
        if (address_.empty() || bus_pid_ <= 0) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // The login keyring is made and unlocked with the password given on standard input.
        int input[2];
        if (::pipe(input) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                                         "--control-directory", dir_.file("keyring")};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&keyring_pid_, "gnome-keyring-daemon", &actions, nullptr, argv.data(), environ) != 0)
            keyring_pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        static_cast<void>(::write(input[1], "test-login", 10));
        ::close(input[1]);
        // Until the daemon owns its name, a call would have the bus start another one.
        // Bounded only to catch a daemon that never comes up.
        for (int i = 0; i < 6000 && keyring_pid_ > 0 && !owned_; ++i) {
            FILE* ask = ::popen("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null", "r");
            std::string reply;
            for (char chunk[256]; ask && std::fgets(chunk, sizeof chunk, ask);) reply += chunk;
            if (ask) ::pclose(ask);
            owned_ = reply.find("boolean true") != std::string::npos;
            if (!owned_) ::usleep(10'000);
        }
    }
    ~KeyringRig() {
        if (keyring_pid_ > 0) {
            ::kill(keyring_pid_, SIGTERM);
            ::waitpid(keyring_pid_, nullptr, 0);
        }
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    }
    KeyringRig(const KeyringRig&) = delete;
    KeyringRig& operator=(const KeyringRig&) = delete;

    [[nodiscard]] bool started() const { return bus_pid_ > 0 && keyring_pid_ > 0 && owned_; }
    [[nodiscard]] std::string data_home() const { return dir_.file("data"); }

private:
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    TempDir dir_;
    std::string address_;
    pid_t bus_pid_ = -1;
    pid_t keyring_pid_ = -1;
    bool owned_ = false;
};

}  // namespace fixtures
