// The local test cloud as a child process for one test: its origin and CA, scripted
// replies and the journal of what reached it. Stopped when the rig goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"

extern char** environ;

namespace fixtures {

inline const nlohmann::ordered_json default_cloud_seed = {
    {"users", {{{"id", "u-1"}, {"email", "diver@example.com"}, {"password", "correct horse"}}}},
    {"sites",
     {{{"id", "s-1"}, {"userId", "u-1"}, {"name", "Reef notes"}, {"experience_key", "dive"}, {"access_role", "owner"}},
      {{"id", "s-2"}, {"userId", "u-2"}, {"name", "Not mine"}, {"experience_key", "dive"}, {"access_role", "owner"}}}}};

class TestCloudRig {
public:
    explicit TestCloudRig(const nlohmann::ordered_json& seed = default_cloud_seed) {
        write(dir_.file("seed.json"), seed.dump());
        std::string state = dir_.file("state");
        std::string seed_file = dir_.file("seed.json");
        std::vector<std::string> args = {QUORVEL_TEST_CLOUD, "--state", state, "--seed", seed_file, "--exit-after", "600"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QUORVEL_TEST_CLOUD, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // Bounded only to catch a server that never starts; a slow machine just waits longer.
        for (int i = 0; i < 6000 && pid_ > 0 && port_.empty(); ++i) {
            std::ifstream in(dir_.file("state/port"));
            std::getline(in, port_);
            if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TestCloudRig() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TestCloudRig(const TestCloudRig&) = delete;
    TestCloudRig& operator=(const TestCloudRig&) = delete;

    [[nodiscard]] bool ready() const { return !port_.empty(); }
    [[nodiscard]] std::string origin() const { return "https://127.0.0.1:" + port_; }
    [[nodiscard]] std::string ca_file() const { return dir_.file("state/ca.pem"); }
    // A file of the cloud's state directory, such as the one a reply scripted with waitFor awaits.
    [[nodiscard]] std::string state_file(const std::string& name) const { return dir_.file("state/" + name); }

    // Replaces the scripted replies; each list starts again from its first reply.
    void script(const nlohmann::json& replies) const { write(dir_.file("state/script.json"), replies.dump()); }
    // Another file of the state folder the cloud reads as it runs (the fault variants).
    void write_state(const std::string& name, const std::string& text) const { write(dir_.file("state/" + name), text); }

    [[nodiscard]] std::vector<nlohmann::json> journal() const {
        std::vector<nlohmann::json> lines;
        std::ifstream in(dir_.file("state/requests.jsonl"));
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

private:
    static void write(const std::string& path, const std::string& text) {
        std::string partial = path + ".partial";
        std::ofstream(partial, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::rename(partial, path);
    }
    TempDir dir_;
    pid_t pid_ = -1;
    std::string port_;
};

}  // namespace fixtures
