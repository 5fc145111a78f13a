// The body stream of an asset answer: exactly the part it names, from any offset of a
// file far larger than memory, and a sentence when the file cannot be opened.
#include "file_part_stream.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Everything the stream gives, read in small steps as the web view reads it.
std::string drain(GInputStream* stream) {
    std::string all;
    char buffer[3];
    for (;;) {
        gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        EXPECT_GE(got, 0);
        if (got <= 0) break;
        all.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
    return all;
}

TEST(FilePartStream, GivesExactlyThePartItNames) {
    fixtures::TempDir temp;
    const fs::path file = temp.path() / "clip.mp4";
    std::ofstream(file, std::ios::binary) << "0123456789";
    struct Case {
        std::uint64_t offset, length;
        const char* bytes;
    };
    const Case cases[] = {{0, 10, "0123456789"}, {2, 4, "2345"}, {7, 100, "789"}, {0, 0, ""}, {10, 5, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto stream = shell::open_file_part(file, c.offset, c.length);
        ASSERT_TRUE(stream) << stream.error().message;
        EXPECT_EQ(drain(*stream), c.bytes);
    }
}

TEST(FilePartStream, APieceAtTheEndOfAHugeFileIsReadAlone) {
    fixtures::TempDir temp;
    const fs::path file = temp.path() / "dive.mov";
    std::ofstream(file, std::ios::binary) << "";
    const std::uint64_t size = 40ull * 1000 * 1000 * 1000;
    fs::resize_file(file, size);
    std::fstream(file, std::ios::binary | std::ios::in | std::ios::out).seekp(size - 2) << "ok";
    auto stream = shell::open_file_part(file, size - 5, 5);
    ASSERT_TRUE(stream) << stream.error().message;
    EXPECT_EQ(drain(*stream), std::string("\0\0\0ok", 5));
}

TEST(FilePartStream, AFileThatCannotBeOpenedGivesASentence) {
    fixtures::TempDir temp;
    auto stream = shell::open_file_part(temp.path() / "gone.jpg", 0, 10);
    ASSERT_FALSE(stream);
    EXPECT_NE(stream.error().message.find("gone.jpg"), std::string::npos);
}

}  // namespace
