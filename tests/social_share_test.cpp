/*
 * Checks how a social post is exported: Base64 photos are decoded and held to be JPEG, then
 * written with the caption and a readme into a new folder below a chosen one. Decoding is tested
 * apart from writing, so the later tests hand over raw JPEG bytes and no Base64. The tests that
 * write share a fixture that gives each of them a temporary root with an empty folder "out" in it.
 * The dialog is replaced by a provider with a fixed answer, which covers a cancel, a remote
 * address and a file URL.
 */
#include "social_share.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/base64.hpp"

namespace {

namespace fs = std::filesystem;

// One sentence answers for too few photos, too many photos and too long a caption.
const std::string range_message = "Choose 1\u201310 photos and a caption up to 5000 characters.";
// Four bytes make eight characters, the last two of them padding, which the "missing padding" case
// takes away.
const std::string tiny_jpeg = "/9j/2Q==";  // FF D8 FF D9

// Counts copies, not bytes: 5,000 copies of a four-byte emoji are 20,000 bytes.
std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Binary mode keeps "\r\n" as it was written. A file that doesn't open gives an empty string, just
// as an empty file does.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A set, because a directory is listed in no particular order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class SocialShareFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's folders.
        root_ = fs::temp_directory_path() /
                ("social-share-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so what an ended run left under this name goes first.
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
    }
    void TearDown() override {
        // One test takes the write permission away, and without it nothing inside "out" could be
        // removed.
        fs::permissions(root_ / "out", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    fs::path root_;
};

class Answering final : public dialogs::Provider {
public:
    explicit Answering(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
    std::vector<fs::path> open(const dialogs::Request&) override { return {}; }
    std::optional<fs::path> save(const dialogs::Request&) override { return std::nullopt; }
    // The only question with a real answer. An empty answer stands for a cancelled dialog, and the
    // titles are kept so that a test can see what was asked.
    std::optional<fs::path> folder(const dialogs::Request& request) override {
        titles.push_back(request.title);
        return answer_;
    }
    std::vector<std::string> titles;

private:
    std::optional<fs::path> answer_;
};

TEST(SocialShareDecode, RefusesWhatIsNoPostOfJpegCopies) {
    const std::string png = support::encode_base64("\x89PNG\r\n\x1a\n");
    // Begins as a JPEG does but doesn't end in FF D9.
    const std::string unclosed = support::encode_base64("\xFF\xD8\xFF\xE0\x00\x10");
    // The limits are tried from both sides: 10 photos pass and 11 don't, 5,000 code points pass
    // and 5,001 don't, whatever their bytes. The oversized text is 8,388,608 + 4 characters, still
    // a multiple of four; its letters decode to zero bytes, so the size sentence shows that size
    // is checked before content. With a PNG second and bad Base64 third the PNG answers, so each
    // photo is checked fully before the next one.
    struct Case {
        const char* name;
        std::vector<std::string> photos;
        std::string caption;
        std::string error;  // empty: accepted
    } cases[] = {
        {"no photo", {}, "hi", range_message},
        {"eleven photos", std::vector<std::string>(11, tiny_jpeg), "", range_message},
        {"ten photos", std::vector<std::string>(10, tiny_jpeg), "", ""},
        {"5,000 emoji are 20,000 bytes", {tiny_jpeg}, repeat("\xF0\x9F\x90\xA0", 5000), ""},
        {"5,001 code points", {tiny_jpeg}, repeat("a", 5001), range_message},
        {"a whole data URL", {"data:image/jpeg;base64," + tiny_jpeg}, "", "Invalid photo encoding."},
        {"missing padding", {"/9j/2Q"}, "", "Invalid photo encoding."},
        {"white space", {"/9j/ 2Q=="}, "", "Invalid photo encoding."},
        {"PNG bytes", {png}, "", "Export requires JPEG copies."},
        {"JPEG without its end", {unclosed}, "", "Export requires JPEG copies."},
        {"two bytes", {support::encode_base64("\xFF\xD9")}, "", "Export requires JPEG copies."},
        {"the first fault answers", {tiny_jpeg, png, "!!!!"}, "", "Export requires JPEG copies."},
        {"a text over 8,388,608 bytes", {std::string(8'388'612, 'A')}, "", "An exported photo is too large."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = social_share::decode_photos(c.photos, c.caption);
        if (c.error.empty()) {
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_EQ(decoded->size(), c.photos.size());
            // The accepted cases all begin with tiny_jpeg, so its four bytes must come first.
            EXPECT_EQ(decoded->front(), "\xFF\xD8\xFF\xD9");
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().message, c.error);
        }
    }
}

TEST_F(SocialShareFolder, WritesNumberedPhotosCaptionAndReadmeIntoANewFolderEachTime) {
    std::vector<std::string> photos;
    // The photos differ in one byte, 'a' to 'j', so a photo under a wrong number would show.
    for (int i = 0; i < 10; ++i) photos.push_back("\xFF\xD8\xFF" + std::string(1, static_cast<char>('a' + i)) + "\xFF\xD9");
    // A line break of two bytes, an emoji and no line end: the caption file must hold the same
    // bytes, with nothing converted or added.
    const std::string caption = "Reef \xF0\x9F\x90\xA0\r\nno line end";
    auto first = social_share::write_pack(root_ / "out", photos, caption);
    // The same parent again and an empty caption: the second pack must get a folder of its own and
    // not touch the first.
    auto second = social_share::write_pack(root_ / "out", photos, "");
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_NE(*first, *second);
    const std::regex name(R"(Tolvik-share-[A-Za-z0-9]{6})");
    for (const auto& written : {*first, *second}) {
        fs::path folder(written);
        EXPECT_EQ(folder.parent_path(), root_ / "out");
        EXPECT_TRUE(std::regex_match(folder.filename().string(), name)) << written;
    }
    fs::path folder(*first);
    std::set<std::string> expected{"caption.txt", "readme.txt"};
    // Two digits keep the order of names the order of photos; without the zero "10-photo.jpg"
    // would sort before "2-photo.jpg".
    for (int i = 1; i <= 10; ++i) expected.insert((i < 10 ? "0" : "") + std::to_string(i) + "-photo.jpg");
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(contents(folder / "01-photo.jpg"), photos[0]);
    EXPECT_EQ(contents(folder / "10-photo.jpg"), photos[9]);
    EXPECT_EQ(contents(folder / "caption.txt"), caption);
    EXPECT_EQ(contents(fs::path(*second) / "caption.txt"), "");
    const std::string readme = contents(folder / "readme.txt");
    // The length is stated here as a number because the next check compares the file only with the
    // program's own constant and would follow any change to it.
    EXPECT_EQ(readme.size(), 138u);
    EXPECT_EQ(readme, social_share::readme);
    EXPECT_TRUE(readme.ends_with("Tolvik has not published this post.\n"));

    // The default directory mode: what the umask leaves of 0777.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can be read only by setting another one, so it was set to 0 and put back at once.
    // With a mask of 022 the folder must have 0755.
    EXPECT_EQ(fs::status(folder).permissions(), static_cast<fs::perms>(0777 & ~mask));
}

TEST_F(SocialShareFolder, AFolderThatCannotBeWrittenAnswersTheSystemAndLeavesNothing) {
    const std::vector<std::string> photos{"\xFF\xD8\xFF\xD9"};
    std::ofstream(root_ / "file") << "x";
    auto into_file = social_share::write_pack(root_ / "file", photos, "hi");
    ASSERT_FALSE(into_file);
    EXPECT_EQ(into_file.error().message, "Not a directory");
    auto missing = social_share::write_pack(root_ / "gone", photos, "hi");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    if (::geteuid() != 0) {  // root writes anywhere
        // Only the owner's write permission goes, so "out" can still be listed at the end of the
        // test.
        fs::permissions(root_ / "out", fs::perms::owner_write, fs::perm_options::remove);
        auto read_only = social_share::write_pack(root_ / "out", photos, "hi");
        ASSERT_FALSE(read_only);
        EXPECT_EQ(read_only.error().message, "Permission denied");
    }
    // The missing parent "gone" was not created on the way to its error.
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"file", "out"}));
    EXPECT_TRUE(names_in(root_ / "out").empty());
}

TEST_F(SocialShareFolder, TheDialogAnswersCancelAFolderOrNoLocalPath) {
    const std::vector<std::string> photos{"\xFF\xD8\xFF\xD9"};
    Answering cancel(std::nullopt);
    auto cancelled = social_share::export_to_chosen_folder(cancel, photos, "hi");
    ASSERT_TRUE(cancelled);
    // A cancel is a success without a path, not an error.
    EXPECT_EQ(*cancelled, std::nullopt);
    EXPECT_EQ(cancel.titles, std::vector<std::string>{"Choose a folder for your social post"});

    Answering remote(fs::path("sftp://host/share"));
    auto refused = social_share::export_to_chosen_folder(remote, photos, "hi");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Choose a local folder.");
    EXPECT_TRUE(names_in(root_ / "out").empty());

    // The path begins with a slash, so the URL has three of them and names no host. The pack must
    // land in the plain folder.
    Answering url(fs::path("file://" + (root_ / "out").string()));
    auto written = social_share::export_to_chosen_folder(url, photos, "hi");
    // Two layers: the call must have succeeded and must also hold a path before both can be opened
    // below.
    ASSERT_TRUE(written && *written) << (written ? "null" : written.error().message);
    EXPECT_EQ(fs::path(**written).parent_path(), root_ / "out");
    EXPECT_EQ(contents(fs::path(**written) / "caption.txt"), "hi");
}

}  // namespace
