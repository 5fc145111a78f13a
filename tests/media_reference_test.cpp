// File references: the volume root rule, the content tests of each kind, a picked file made
// a reference (a link stored as its target), and whether a reference opens now.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "log_media_files.hpp"
#include "media_fixtures.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using fixtures::write_file;

// Takes log_media_files from bare path strings to stored references: volume_root on text alone,
// check_media_file on files written to a temporary directory, then FileReference on the
// MediaLibrary fixture. FileReference::selected records where a picked file lies and which volume
// holds it; availability later compares that record with the disk and the volume's present
// identifier. The fixture's volumes_ is the shared state: a test sets or unplugs a volume before
// the call it is about, and lookups counts how often volumes were asked. Each VolumeCache belongs
// to the test, so its lifetime decides how long an answer is reused.
TEST(MediaReference, TheVolumeRootFollowsThePrefixTable) {
    // A root is the prefix plus a fixed number of components: one after /Volumes and /mnt, two
    // after /media and /run/media. The file name counts as a component, so /media/diver/a.jpg
    // comes back whole, and a path outside the prefixes answers "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/Volumes/Card/DCIM/100/IMG_1.JPG", "/Volumes/Card"},
        {"/media/diver/Disk/a.mp4", "/media/diver/Disk"},
        {"/run/media/diver/Disk/a.mp4", "/run/media/diver/Disk"},
        {"/mnt/usb/a.mp4", "/mnt/usb"},
        {"/mnt/a.mp4", "/mnt/a.mp4"},          // fewer components than the rule takes
        {"/media/diver/a.jpg", "/media/diver/a.jpg"},
        {"/Volumesx/Card/a.jpg", "/"},         // compared by components
        {"/home/diver/a.jpg", "/"},
        {"/run/mediax/a/b/c.jpg", "/"},
    };
    for (const auto& [path, root] : cases) EXPECT_EQ(log_media_files::volume_root(path), root) << path;
}

TEST(MediaReference, EachKindHasItsContentTest) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* sentence;  // nullptr: accepted
    };
    const char* not_media = log_media_files::not_media;
    // Bytes that contain NULs are built with an explicit length, since a plain literal would end
    // at the first one. The two WebP rows differ only in bytes 8 to 11, so the RIFF start alone is
    // not enough. The moov row has 12 bytes and passes, while the ftyp row stops after 8 and is
    // refused.
    const Case cases[] = {
        {"a.jpg", fixtures::jpeg_head, nullptr},
        {"a.JPEG", std::string("\xFF\xD8\xFF", 3), nullptr},
        {"a.jpg", std::string("\xFF\xD8", 2), not_media},  // 2 bytes
        {"a.jpg", fixtures::png_head, not_media},           // a PNG named .jpg
        {"a.png", fixtures::png_head, nullptr},
        {"a.png", fixtures::png_head.substr(0, 7), not_media},
        {"a.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), nullptr},
        {"a.webp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), not_media},
        {"a.mp4", fixtures::mp4_head, nullptr},
        {"a.MOV", std::string("\0\0\0\x08", 4) + "moov" + "xxxx", nullptr},
        {"a.mp4", std::string("\0\0\0\x08", 4) + "uuid" + "xxxx", not_media},  // another box type
        {"a.mp4", std::string("\0\0\0\x08", 4) + "ftyp", not_media},            // 8 bytes
        {"a.webm", "\x1A\x45\xDF\xA3", nullptr},
        {"a.webm", fixtures::jpeg_head, not_media},
        {"notes.txt", "hello", log_media_files::unsupported_extension},
        {".jpg", fixtures::jpeg_head, log_media_files::unsupported_extension},  // only a leading dot
        {"jpg", fixtures::jpeg_head, log_media_files::unsupported_extension},
    };
    fixtures::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.path() / c.name;
        write_file(path, c.bytes);
        auto checked = log_media_files::check_media_file(path);
        if (!c.sentence) EXPECT_TRUE(checked) << checked.error().message;
        else EXPECT_EQ(checked ? "ok" : checked.error().message, c.sentence);
        // Names repeat in the table (a.jpg three times), so each case starts without the file
        // before it; this also keeps a.jpg and a.JPEG apart where the file system ignores case.
        fs::remove(path);
    }
    EXPECT_EQ(log_media_files::check_media_file(dir.path()).error().message, "Choose a media file.");
    // A named pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.jpg").c_str(), 0600), 0);
    EXPECT_EQ(log_media_files::check_media_file(dir.path() / "pipe.jpg").error().message, "Choose a media file.");
    // This is the system's own text for a missing file, not a sentence of the module.
    EXPECT_EQ(log_media_files::check_media_file(dir.path() / "gone.jpg").error().message, "No such file or directory");
    // The type comes from the name alone, in either letter case; the test creates no such file.
    EXPECT_EQ(log_media_files::media_mime("/a/b.MOV").value(), "video/quicktime");
}

using MediaReferenceFiles = fixtures::MediaLibrary;

TEST_F(MediaReferenceFiles, ALinkIsStoredAsItsTargetOnItsVolume) {
    write_file(files_ / "a.jpg", fixtures::jpeg_head);
    fs::create_symlink(files_ / "a.jpg", dir_.path() / "link.jpg");
    // The picked path has both a "." step and a link, so the stored path can only match if both
    // are resolved.
    auto reference = log_media_files::FileReference::selected(dir_.path() / "." / "link.jpg", volumes_);
    ASSERT_TRUE(reference) << reference.error().message;
    // The expected path goes through canonical as well, because the temporary directory may itself
    // lie behind a link.
    EXPECT_EQ(reference->path, fs::canonical(files_ / "a.jpg").string());
    EXPECT_EQ(reference->volume_root, "/");
    EXPECT_EQ(reference->volume_name, "TestDisk");
    EXPECT_EQ(reference->volume_uuid, "uuid-root");
    EXPECT_EQ(support::dump(reference->to_json()),
              R"({"path":")" + reference->path + R"(","volumeName":"TestDisk","volumeRoot":"/","volumeUuid":"uuid-root"})");
}

TEST_F(MediaReferenceFiles, ADiskWithoutAStableIdentifierIsRefused) {
    write_file(files_ / "a.jpg", fixtures::jpeg_head);
    // An empty identifier must count as none, otherwise two disks without one would compare as
    // equal.
    const std::optional<std::string> uuids[] = {std::nullopt, ""};
    for (const auto& uuid : uuids) {
        volumes_.set("/", "TestDisk", uuid);
        EXPECT_EQ(log_media_files::FileReference::selected(files_ / "a.jpg", volumes_).error().message,
                  log_media_files::unverified_disk);
    }
    // Here the volume itself is unknown, not just its identifier, and the sentence stays the same.
    volumes_.unplug("/");
    EXPECT_EQ(log_media_files::FileReference::selected(files_ / "a.jpg", volumes_).error().message,
              log_media_files::unverified_disk);
}

TEST_F(MediaReferenceFiles, APathThatIsNotUtf8CannotBeRepresented) {
    // The byte E9 opens a three-byte UTF-8 sequence, but a dot follows it, so the name is not
    // valid UTF-8 and has no JSON form.
    auto name = files_ / std::string("caf\xE9.jpg");
    write_file(name, fixtures::jpeg_head);
    EXPECT_EQ(log_media_files::FileReference::selected(name, volumes_).error().message,
              "The file path cannot be represented.");
}

TEST_F(MediaReferenceFiles, AvailabilityLooksEachRootUpOncePerListing) {
    write_file(card_ / "a.jpg", fixtures::jpeg_head);
    fs::create_directory(card_ / "folder.jpg");
    // Builds the reference directly, without selected, so it can name files that are gone and
    // identifiers that do not match the disk.
    auto on_card = [&](const fs::path& path, std::optional<std::string> uuid = "uuid-card") {
        return log_media_files::FileReference{path.string(), "Card", card_.string(), std::move(uuid)};
    };
    struct Case {
        log_media_files::FileReference reference;
        std::string_view state;
    };
    const Case cases[] = {
        {on_card(card_ / "a.jpg"), log_media_files::available},
        {on_card(card_ / "gone.jpg"), log_media_files::file_missing},
        {on_card(card_ / "folder.jpg"), log_media_files::file_missing},  // now a directory
        {on_card(card_ / "a.jpg", "uuid-other"), log_media_files::disk_offline},  // another disk at the root
        {on_card(card_ / "a.jpg", std::nullopt), log_media_files::disk_offline},
        {{(dir_.path() / "absent/a.jpg").string(), "Gone", (dir_.path() / "absent").string(), "u"},
         log_media_files::disk_offline},  // the root cannot be reached
    };
    log_media_files::VolumeCache cache;
    for (const auto& c : cases) EXPECT_EQ(c.reference.availability(cache, volumes_), c.state) << c.reference.path;
    EXPECT_EQ(volumes_.lookups.load(), 1);  // the card, once; the absent root is never asked
    // The old cache still holds uuid-card, so the reference matches; a fresh cache reads uuid-new
    // and finds another disk at the same root.
    volumes_.set(card_.string(), "Card", "uuid-new");
    EXPECT_EQ(on_card(card_ / "a.jpg").availability(cache, volumes_), log_media_files::available);  // still cached
    log_media_files::VolumeCache fresh;
    EXPECT_EQ(on_card(card_ / "a.jpg").availability(fresh, volumes_), log_media_files::disk_offline);
}

TEST_F(MediaReferenceFiles, AnUnknownVolumeIsAskedOnceToo) {
    volumes_.unplug(card_.string());
    log_media_files::VolumeCache cache;
    log_media_files::FileReference reference{(card_ / "a.jpg").string(), "Card", card_.string(), "uuid-card"};
    EXPECT_EQ(reference.availability(cache, volumes_), log_media_files::disk_offline);
    // The first miss is cached too, so this call answers without a second lookup.
    EXPECT_EQ(reference.availability(cache, volumes_), log_media_files::disk_offline);
    EXPECT_EQ(volumes_.lookups.load(), 1);
}

}  // namespace
