// What the log media tests share: a volume table they can change, the first bytes of each
// supported kind, and a library whose dive d1 lasts 1,140 s, its files in a temporary folder
// on the volume "/" (TestDisk) and a card folder on a volume of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "log_media_files.hpp"
#include "support/json.hpp"
#include "volumes.hpp"

namespace fixtures {

namespace fs = std::filesystem;

// Gives the log media tests a library on disk and a volume table they can alter in mid-test. SetUp
// opens the library, inserts three dives, creates the two folders and registers a volume for "/"
// and one for the card. reference() then adds an attachment as two rows, one in log_media and one
// in log_media_files that ties the path to a volume's root and uuid. Calling set or unplug on the
// table afterwards makes that stored identity disagree with what describe answers.
class FakeVolumes final : public volumes::Provider {
public:
    // Only an exact root matches: a folder below "/" that was not registered gives nullopt, not
    // the entry for "/". The description is returned as a copy, so a later set or unplug cannot
    // change it. Misses count as lookups too.
    std::optional<volumes::Description> describe(const std::string& root) const override {
        ++lookups;
        std::lock_guard lock(mutex_);
        auto found = table_.find(root);
        if (found == table_.end()) return std::nullopt;
        return found->second;
    }
    // Replaces the entry when the root is already known, which is how a test puts a different disk
    // at the same place.
    void set(const std::string& root, std::string name, std::optional<std::string> uuid) {
        std::lock_guard lock(mutex_);
        table_[root] = {std::move(name), std::move(uuid)};
    }
    void unplug(const std::string& root) {
        std::lock_guard lock(mutex_);
        table_.erase(root);
    }
    mutable std::atomic<int> lookups{0};

private:
    mutable std::mutex mutex_;
    std::map<std::string, volumes::Description> table_;
};

inline const std::string jpeg_head = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF";
inline const std::string png_head = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR";
// The explicit length keeps the leading zero bytes; built from the bare literal, the string would
// stop at the first one and be empty.
inline const std::string mp4_head = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(4, '\0');

// The temporary stream closes at the end of the statement, so the bytes are in the file on return.
// An existing file is truncated first.
inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class MediaLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = library::Library::open(dir_.file("library.sqlite3"));
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
        exec(db(), R"(INSERT INTO dives(id,import_key,record) VALUES
            ('d1','k1','{"id":"d1","importKey":"k1","sidecar":{"dive":{"durationSeconds":1140}}}'),
            ('d2','k2','{"id":"d2","importKey":"k2","sidecar":{"dive":{"durationSeconds":600}}}'),
            ('d3','k3','{"id":"d3","importKey":"k3","sidecar":{"dive":{}}}'))");
        fs::create_directory(files_);
        fs::create_directory(card_);
        volumes_.set("/", "TestDisk", "uuid-root");
        volumes_.set(card_.string(), "Card", "uuid-card");
    }
    library::Library& lib() { return *library_; }
    support::Database& db() { return library_->connection(); }
    // Queried on each call, because writes made during a test can move the revision.
    std::int64_t revision() { return std::stoll(query_text(db(), "SELECT revision FROM library_meta")); }

    // A referenced attachment of d1 written as the picker stores it, on the card by default.
    void reference(const std::string& id, const fs::path& path, std::optional<std::string> uuid = "uuid-card",
                   const std::string& root = "") {
        // The type follows from the path, and image/jpeg stands in when media_mime has no answer.
        auto mime = log_media_files::media_mime(path.string());
        exec(db(), "INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('" + id + "','d1','" +
                       path.filename().string() + "','" + mime.value_or("image/jpeg") + "','')");
        auto row = db().prepare("INSERT INTO log_media_files VALUES(?1,?2,'Card',?3,?4)");
        ASSERT_TRUE(row);
        // A missing uuid is stored as SQL NULL, which makes a reference without a disk identity.
        // An empty root means the card folder.
        ASSERT_TRUE(row->bind(1, id) && row->bind(2, path.string()) &&
                    row->bind(3, root.empty() ? card_.string() : root) &&
                    (uuid ? row->bind(4, *uuid) : row->bind_null(4)));
        ASSERT_TRUE(row->run());
    }

    // The order of these members matters: files_ and card_ are computed from dir_, and library_
    // comes last so that it is destroyed, and its database closed, before dir_ goes.
    TempDir dir_;
    const fs::path files_ = dir_.path() / "files";
    const fs::path card_ = dir_.path() / "card";
    FakeVolumes volumes_;
    std::optional<library::Library> library_;
};

}  // namespace fixtures
