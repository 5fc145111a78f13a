// What the backup tests share: a started application whose dialogs answer from a list,
// a command call that waits for the answer, and a library with one dive in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "record_fixtures.hpp"
#include "router.hpp"
#include "support/json.hpp"
#include "temp_dir.hpp"

namespace fixtures {

// Answers each dialog with the next path of the list ("" cancels) and records the requests.
class ListedDialogs final : public dialogs::Provider {
public:
    explicit ListedDialogs(std::vector<std::string> answers) : answers_(std::move(answers)) {}
    std::vector<std::filesystem::path> open(const dialogs::Request& request) override {
        auto answer = next(request);
        if (answer.empty()) return {};
        return {answer};
    }
    std::optional<std::filesystem::path> save(const dialogs::Request& request) override {
        auto answer = next(request);
        if (answer.empty()) return std::nullopt;
        return answer;
    }
    std::optional<std::filesystem::path> folder(const dialogs::Request& request) override { return save(request); }
    std::vector<dialogs::Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::string next(const dialogs::Request& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        return requests_.size() <= answers_.size() ? answers_[requests_.size() - 1] : "";
    }
    std::mutex mutex_;
    std::vector<std::string> answers_;
    std::vector<dialogs::Request> requests_;
};

// The app as start-up leaves it, in a data directory of its own.
class StartedApp {
public:
    explicit StartedApp(std::vector<std::string> answers = {})
        : dialogs_(std::make_shared<ListedDialogs>(std::move(answers))) {
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        app::Facilities facilities;
        facilities.dialogs = dialogs_;
        app_ = std::make_unique<app::App>(std::move(facilities));
        auto started = app::start_headless(*app_);
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
    }

    router::Answer call(const std::string& name, support::Json args = support::Json::object()) {
        std::promise<router::Answer> done;
        auto answer = done.get_future();
        router::route(*app_, {name, std::move(args), [&](router::Answer a) { done.set_value(std::move(a)); }});
        return answer.get();
    }
    // The answer's sentence, or its JSON when it is not one.
    static std::string text(const router::Answer& answer) {
        auto value = support::parse_json(answer.json);
        return value && value->is_string() ? value->get<std::string>() : answer.json;
    }

    template <class Managed>
    void poison() {
        auto managed = app_->state().get<Managed>();
        try {
            auto guard = managed->lock("busy");
            throw std::runtime_error("a body ended abnormally");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(managed->poisoned());
    }

    app::App& app() { return *app_; }
    ListedDialogs& dialogs() { return *dialogs_; }
    library::Library& library_unlocked() {
        // Only while no command runs: the tests' own reads and writes of the live library.
        return **app_->state().get<library::ManagedLibrary>()->lock("busy");
    }

private:
    TempDir home_;
    std::shared_ptr<ListedDialogs> dialogs_;
    std::unique_ptr<app::App> app_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A dive row as the writer stores it: id, import key, and a record that repeats both.
inline void add_dive(support::Database& db, const std::string& id) {
    exec(db, "INSERT INTO dives VALUES('" + id + "','key-" + id + "',json_object('id','" + id +
                 "','importKey','key-" + id + "','sidecar',json('" + dive_document_text + "')))");
}

}  // namespace fixtures
