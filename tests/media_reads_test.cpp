// Reads of referenced files: the one resolution and its sentences, byte ranges, whole reads,
// the preview grant the asset scheme honours only for the file granted, and the picker.
#include <gtest/gtest.h>

#include <stdexcept>

#include "assets.hpp"
#include "log_media.hpp"
#include "log_media_files.hpp"
#include "media_fixtures.hpp"
#include "security.hpp"
#include "support/json.hpp"

namespace {

namespace fs = std::filesystem;
using fixtures::exec;
using fixtures::query_text;
using fixtures::write_file;

// The dialog answers its items and, when set, runs `meanwhile` while it is "open".
class FakeDialogs final : public dialogs::Provider {
public:
    // The callback runs before the items are returned, so its changes land after the picker was
    // called with its revision and before it has anything to attach. With items left empty the
    // dialog counts as cancelled.
    std::vector<fs::path> open(const dialogs::Request& request) override {
        asked = request;
        if (meanwhile) meanwhile();
        return items;
    }
    std::optional<fs::path> save(const dialogs::Request&) override { return std::nullopt; }
    std::optional<fs::path> folder(const dialogs::Request&) override { return std::nullopt; }
    std::vector<fs::path> items;
    std::function<void()> meanwhile;
    dialogs::Request asked;
};

class MediaReads : public fixtures::MediaLibrary {
protected:
    void SetUp() override {
        // The base has to run first: it creates the card folder and opens the library that the
        // next two lines write to.
        MediaLibrary::SetUp();
        write_file(card_ / "a.jpg", fixtures::jpeg_head);
        reference("r1", card_ / "a.jpg");
    }
    // The library behind its mutex, as the commands find it; the fixture's copy is gone then.
    library::ManagedLibrary& managed() {
        // The first call moves the library out, after which lib(), db(), revision() and
        // reference() would use an empty optional. A test therefore adds its rows through them
        // before it first calls access(), current() or range().
        if (!managed_) {
            managed_.emplace(std::move(*library_));
            library_.reset();
        }
        return *managed_;
    }
    log_media_files::Access access() { return {managed(), volumes_}; }
    std::int64_t current() {
        // The guard lives until the return, so the lock is free again when the revision is passed
        // on. Calling this while already holding a guard would lock twice.
        auto guard = managed().lock("");
        return std::stoll(query_text((*guard)->connection(), "SELECT revision FROM library_meta"));
    }
    // stale is subtracted from the current revision, so 1 imitates a caller that last saw the
    // library one write ago.
    std::string resolve_error(const char* id, std::int64_t stale = 0) {
        auto path = log_media_files::referenced_media_path(lib(), volumes_, revision() - stale, id);
        return path ? "ok" : path.error().message;
    }
    std::string range(std::uint64_t offset, std::uint64_t length, const char* id = "r1") {
        auto bytes = log_media_files::read_log_media_range(access(), current(), id, offset, length);
        return bytes ? *bytes : "err " + bytes.error().message;
    }
    std::optional<library::ManagedLibrary> managed_;
};

TEST_F(MediaReads, TheResolutionSaysWhyAFileCannotBeOpened) {
    // A row in log_media with no partner in log_media_files is a stored item. The id "nobody" has
    // neither row and gets the same sentence, as the resolution does not tell the two apart.
    exec(db(), "INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('s1','d1','s.jpg','image/jpeg','x')");
    reference("bare", card_ / "a.jpg", std::nullopt);
    reference("gone", card_ / "gone.jpg");
    fs::create_directory(dir_.path() / "other");
    write_file(dir_.path() / "other" / "b.jpg", fixtures::jpeg_head);
    fs::create_symlink(dir_.path() / "other" / "b.jpg", card_ / "moved.jpg");  // a link off the card
    reference("moved", card_ / "moved.jpg");
    // The name says JPEG but the bytes do not, so this one is refused for its content.
    write_file(card_ / "text.jpg", "plain text");
    reference("text", card_ / "text.jpg");
    EXPECT_EQ(resolve_error("r1"), "ok");
    EXPECT_EQ(resolve_error("s1"), "This item is stored in the logbook.");
    EXPECT_EQ(resolve_error("nobody"), "This item is stored in the logbook.");
    EXPECT_EQ(resolve_error("bare"),
              "This reference has no verified disk identity. Add the original file again to reconnect it.");
    EXPECT_EQ(resolve_error("gone"), "File unavailable on Card: " + (card_ / "gone.jpg").string());
    EXPECT_EQ(resolve_error("moved"), "The original media file has moved.");
    EXPECT_EQ(resolve_error("text"), log_media_files::not_media);
    EXPECT_EQ(resolve_error("r1", 1), library::stale_revision);
    // The root stays the same while the uuid changes, as when another card is mounted in the same
    // place. The sentence names the stored "Card", the disk to look for, not the one found.
    volumes_.set(card_.string(), "Other card", "uuid-other");
    EXPECT_EQ(resolve_error("r1"), "Connect Card to open this file.");
    volumes_.unplug(card_.string());
    EXPECT_EQ(resolve_error("r1"), "Connect Card to open this file.");
    // Neither the successful resolution nor the refused ones may leave a transaction open on the
    // connection.
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(MediaReads, RangesReadWhatTheFileHas) {
    // The file holds eight bytes, FF D8 FF E0 and "JFIF", and ranges come back as base64: the
    // first four give "/9j/4A==", and the last two, "IF", give "SUY=".
    EXPECT_EQ(range(0, 4), "/9j/4A==");
    EXPECT_EQ(range(6, 100), "SUY=");  // crossing the end: the rest
    EXPECT_EQ(range(8, 4), "");
    EXPECT_EQ(range(1'000'000, 4), "");
    // Adding 4 to this offset wraps round to 3, which would look like a position inside the file.
    // The answer must be empty, as for any offset at or past the end.
    EXPECT_EQ(range(std::numeric_limits<std::uint64_t>::max(), 4), "");
    EXPECT_EQ(range(0, 1'048'576), "/9j/4EpGSUY=");
    // The limit applies to the length asked for, not to what the file could supply: eight bytes
    // are far below it, yet one byte over 1,048,576 is refused.
    EXPECT_EQ(range(0, 1'048'577), "err The metadata read is too large.");
    EXPECT_EQ(range(0, 4, "nobody"), "err This item is stored in the logbook.");
}

TEST_F(MediaReads, WholeReadsAreDataUrlsOfAtMostOneHundredMebibytes) {
    exec(db(), "INSERT INTO log_media VALUES('s1','d1','s.mp4','video/mp4','2024',NULL,'data:video/mp4;base64,AAAA','p')");
    auto read = [&](const char* id) {
        auto media = log_media::log_media_data(lib(), volumes_, revision(), id);
        return media ? media->text : "err " + media.error().message;
    };
    EXPECT_EQ(read("s1"), R"({"filename":"s.mp4","mime":"video/mp4","capturedAt":"2024","dataUrl":"data:video/mp4;base64,AAAA","poster":"p"})");
    EXPECT_EQ(read("r1"), R"({"filename":"a.jpg","mime":"image/jpeg","capturedAt":null,"dataUrl":"data:image/jpeg;base64,/9j/4EpGSUY=","poster":null})");
    // Unlike the resolution, a whole read reports an unknown id as a missing row.
    EXPECT_EQ(read("nobody"), "err Query returned no rows");
    write_file(card_ / "big.mp4", fixtures::mp4_head);
    // Growing the file fills it with zero bytes behind the MP4 head, so it keeps its kind while
    // reaching the limit exactly.
    fs::resize_file(card_ / "big.mp4", log_media::max_whole_read);
    reference("big", card_ / "big.mp4");
    auto whole = read("big");
    auto start = whole.find("base64,") + 7, end = whole.rfind(R"(","poster":null})");
    EXPECT_TRUE(whole.starts_with(R"({"filename":"big.mp4","mime":"video/mp4","capturedAt":null,"dataUrl":"data:video/mp4;base64,AAAAGGZ0)"));
    // The closing text after the data is 16 characters long, so nothing else may follow the
    // base64.
    EXPECT_EQ(end + 16, whole.size());
    // Base64 turns each started group of three bytes into four characters: the eight bytes of
    // a.jpg give (8 + 2) / 3 * 4 = 12.
    EXPECT_EQ(end - start, (log_media::max_whole_read + 2) / 3 * 4);
    fs::resize_file(card_ / "big.mp4", log_media::max_whole_read + 1);
    EXPECT_EQ(read("big"), "err Story media must be smaller than 100 MB. The original remains referenced in your log.");
}

TEST_F(MediaReads, APreviewGrantsExactlyItsFileAsItWas) {
    security::AssetScope scope;
    auto allow = [&](const fs::path& file) { return scope.allow(file); };
    write_file(card_ / "b.jpg", fixtures::jpeg_head);
    auto status = [&](const fs::path& file) { return assets::serve_local(scope, "/" + file.string(), std::nullopt).status; };
    // Resolved before use, since the path in the preview's answer is compared with this one
    // character by character.
    auto file = fs::canonical(card_ / "a.jpg");
    EXPECT_EQ(status(file), 403);
    auto preview = log_media_files::preview_log_media(access(), allow, current(), "r1");
    ASSERT_TRUE(preview) << preview.error().message;
    EXPECT_EQ(support::dump(*preview), R"({"path":")" + file.string() + R"(","size":8})");
    EXPECT_EQ(status(file), 200);
    EXPECT_EQ(status(card_ / "b.jpg"), 403);  // its neighbour
    EXPECT_EQ(status(card_), 403);

    // A link swapped in after the grant, even to a file the diver may see, is not the file granted.
    fs::rename(file, card_ / "kept.jpg");
    fs::create_symlink(card_ / "b.jpg", file);
    EXPECT_EQ(status(file), 403);
    // Removes the link, not b.jpg behind it. The grant still stands for the name, so the answer is
    // now 404 for a file that is not there instead of 403.
    fs::remove(file);
    EXPECT_EQ(status(file), 404);
    // Same name and same bytes, yet still refused: the grant holds for the file itself. The first
    // one lives on as kept.jpg, so the new file cannot be given its inode number.
    write_file(file, fixtures::jpeg_head);  // another file under the granted name
    EXPECT_EQ(status(file), 403);
    ASSERT_TRUE(log_media_files::preview_log_media(access(), allow, current(), "r1"));
    EXPECT_EQ(status(file), 200);  // granted again: the file it names now
}

TEST_F(MediaReads, ThePickerAttachesWhatTheDiverChose) {
    FakeDialogs dialogs;
    auto pick = [&] { return log_media_files::pick_log_media(access(), dialogs, current(), "d1"); };
    auto start = current();
    auto cancelled = pick();
    ASSERT_TRUE(cancelled);
    // Cancelling is a success that carries nothing, not an error, and it leaves the revision
    // alone.
    EXPECT_FALSE(*cancelled);
    EXPECT_EQ(current(), start);
    EXPECT_EQ(dialogs.asked.title, "Reference photos and videos from disk");
    ASSERT_EQ(dialogs.asked.filters.size(), 1u);
    EXPECT_EQ(dialogs.asked.filters[0].name, "Photos and videos");
    EXPECT_EQ(dialogs.asked.filters[0].extensions,
              (std::vector<std::string>{"jpg", "jpeg", "png", "webp", "mp4", "mov", "webm"}));
    EXPECT_TRUE(dialogs.asked.multiple);

    write_file(files_ / "b c.mp4", fixtures::mp4_head);
    // A file URL for localhost is accepted and its %20 decoded to reach "b c.mp4". Another scheme
    // or another host is refused below.
    dialogs.items = {"file://localhost" + (files_ / "b%20c.mp4").string()};
    auto picked = pick();
    ASSERT_TRUE(picked) << picked.error().message;
    ASSERT_TRUE(*picked);
    EXPECT_EQ(current(), start + 1);
    dialogs.items = {"https://example.com/a.jpg"};
    EXPECT_EQ(pick().error().message, "Choose a file on disk.");
    dialogs.items = {"file://elsewhere/a.jpg"};
    EXPECT_EQ(pick().error().message, "Choose a file on disk.");

    // Another window writes while the dialog is open: the pick is refused and attaches nothing.
    dialogs.items = {card_ / "a.jpg"};
    dialogs.meanwhile = [&] {
        // This lock can be had only because the picker does not hold the library while its dialog
        // is open.
        auto guard = managed().lock("");
        ASSERT_TRUE(guard);
        exec((*guard)->connection(), "UPDATE library_meta SET revision=revision+1");
    };
    EXPECT_EQ(pick().error().message, library::stale_revision);
    // Taken after the last pick(), which locks the library itself. The two rows are r1 from SetUp
    // and the video picked above, so the refused pick added none.
    auto guard = managed().lock("");
    EXPECT_EQ(query_text((*guard)->connection(), "SELECT count(*) FROM log_media"), "2");
}

TEST_F(MediaReads, APoisonedLockAnswersTheBusySentence) {
    EXPECT_THROW(
        {
            auto guard = managed().lock("");
            throw std::runtime_error("a body ended abnormally");
        },
        std::runtime_error);
    FakeDialogs dialogs;
    dialogs.items = {card_ / "a.jpg"};
    auto allow = [](const fs::path&) { return support::Result<>(); };
    // The revision is a plain 1, since current() needs a working guard to read the real one. The
    // busy sentence comes back rather than a complaint about the revision.
    EXPECT_EQ(log_media_files::pick_log_media(access(), dialogs, 1, "d1").error().message, library::busy);
    EXPECT_EQ(log_media_files::preview_log_media(access(), allow, 1, "r1").error().message, library::busy);
    EXPECT_EQ(log_media_files::read_log_media_range(access(), 1, "r1", 0, 4).error().message, library::busy);
    // The size check comes before the lock.
    EXPECT_EQ(log_media_files::read_log_media_range(access(), 1, "r1", 0, 1'048'577).error().message,
              "The metadata read is too large.");
    // The refused calls have not cleared the poisoning.
    EXPECT_TRUE(managed().poisoned());
}

}  // namespace
