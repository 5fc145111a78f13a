// Answers are read once, when the provider is made; the log is appended per request, so
// a check can see what was asked even when the command then failed.
#include "scripted_dialogs.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace shell::scripted {
namespace {

class ScriptedDialogs final : public dialogs::Provider {
public:
    explicit ScriptedDialogs(std::string file) : file_(std::move(file)) {
        std::ifstream answers(file_);
        // A blank line is kept as well: it uses up one request and yields no path, just as
        // "cancel" does.
        for (std::string line; std::getline(answers, line);) answers_.push_back(line);
    }
    std::vector<std::filesystem::path> open(const dialogs::Request& request) override {
        return next("open " + request.title);
    }
    std::optional<std::filesystem::path> save(const dialogs::Request& request) override {
        return first(next("save " + request.title + "\t" + request.suggested_name));
    }
    std::optional<std::filesystem::path> folder(const dialogs::Request& request) override {
        return first(next("folder " + request.title));
    }

private:
    // An answer naming several paths gives a save or folder request only the first; an empty one
    // reads as cancelled.
    static std::optional<std::filesystem::path> first(const std::vector<std::filesystem::path>& paths) {
        if (paths.empty()) return std::nullopt;
        return paths.front();
    }
    // One lock covers both the log line and the step to the next answer, so requests from several
    // threads are logged in the order they use up the answers.
    std::vector<std::filesystem::path> next(const std::string& log_line) {
        std::lock_guard lock(mutex_);
        std::ofstream(file_ + ".log", std::ios::app) << log_line << "\n";
        std::vector<std::filesystem::path> paths;
        if (used_ >= answers_.size()) return paths;
        std::istringstream answer(answers_[used_++]);
        // Empty parts and "cancel" are dropped wherever they stand: "/a|cancel||/b" gives /a and
        // /b.
        for (std::string path; std::getline(answer, path, '|');)
            if (path != "cancel" && !path.empty()) paths.emplace_back(path);
        return paths;
    }

    std::string file_;
    std::mutex mutex_;
    std::vector<std::string> answers_;
    std::size_t used_ = 0;
};

}  // namespace

// A variable set to nothing counts as unset. A file that cannot be read still gives a provider,
// one with no answers, so every dialog is cancelled.
std::shared_ptr<dialogs::Provider> from_environment() {
    const char* file = std::getenv("QUORVEL_TEST_DIALOGS");
    if (!file || !*file) return nullptr;
    return std::make_shared<ScriptedDialogs>(file);
}

Opener opener_from_environment() {
    const char* file = std::getenv("QUORVEL_TEST_OPENED");
    if (!file || !*file) return {};
    auto record = [file = std::string(file)](const std::string& what) -> support::Result<> {
        // Both functions returned below hold their own copy of this lambda; the static mutex is
        // common to the copies, so an address and a folder recorded at once do not mix.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::ofstream log(file, std::ios::app);
        log << what << "\n";
        if (!log) return support::fail("Could not record what was opened in " + file + ".");
        return {};
    };
    return {record, [record](const std::filesystem::path& path) { return record(path.string()); }};
}

}  // namespace shell::scripted
