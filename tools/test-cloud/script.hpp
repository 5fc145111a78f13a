// One-shot replies a test scripts into DIR/script.json: {"METHOD /path" or "METHOD /path?query":
// [reply, ...]}, each reply {status, headers, body, padTo, delay, reset, cut, after, waitFor, gather}. The matching requests
// use them in turn; the file is read again whenever its text changes, and a new text starts
// every list from its first reply.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test_cloud {

struct ScriptedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // a JSON string's text as it is, any other JSON value as compact text
    std::optional<std::size_t> pad_to;  // spaces after the body up to exactly this many bytes
    int delay_ms = 0;
    bool reset = false;  // close the connection without an answer
    std::optional<std::size_t> cut;  // close after this many bytes of the body, its full length announced
    bool after = false;  // the route runs first (its changes stay); this reply replaces its answer
    // A file name in the state directory: the reply waits until the test makes that file, so
    // a test can act while a request is under way without guessing how long it takes.
    std::string wait_for;
    int gather = 0;  // held until this many gathering requests wait at once, before the delay
};

class Script {
public:
    explicit Script(std::filesystem::path file) : file_(std::move(file)) {}
    // The next unused reply for the whole target, else for the method and path.
    [[nodiscard]] std::optional<ScriptedReply> take(const std::string& method, const std::string& target);

private:
    void reload();
    std::filesystem::path file_;
    std::mutex mutex_;
    std::string text_;
    std::map<std::string, std::vector<ScriptedReply>> replies_;
    std::map<std::string, std::size_t> used_;
};

}  // namespace test_cloud
