// The attachment checks of a backup: stored photos and videos, file references, moments.
#include <gtest/gtest.h>

#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "log_media.hpp"
#include "log_media_files.hpp"

namespace {

// Checks the rules for attachments in a backup by the exact sentence each broken rule gives. A
// table case describes one attachment; check() writes it as raw rows into a fresh in-memory
// library, runs the validator over that library and hands back either ok or the error message. The
// small builders start from ordinary data, so a case names only what differs from it. Two further
// tests call the JPEG data URL rule and the mapping from file extension to MIME type directly,
// without a library.
constexpr const char* jpeg = "data:image/jpeg;base64,/9j/2Q==";  // FF D8 FF D9
const std::string mp4 = "data:video/mp4;base64,AAAAGGZ0eXBtcDQy";

// A JPEG data URL of exactly `bytes` characters (3 more than a multiple of 4): a JPEG
// whose middle is zeros.
std::string jpeg_of(std::size_t bytes) {
    // The prefix and first group make 27 characters, and groups of 4 follow, so the reachable
    // lengths are 31, 35, 39 and so on. For 35 the loop adds one group (27 + 4 < 35), stops at 31,
    // and the end marker brings it to 35. Any other length would be rounded up to the next
    // reachable one.
    std::string url = "data:image/jpeg;base64,/9j/";
    while (url.size() + 4 < bytes) url += "AAAA";
    return url + "AP/Z";  // 00 FF D9: the end marker
}

struct Attachment {
    std::string filename = "a.jpg";
    std::string mime = "image/jpeg";
    std::optional<std::string> captured_at;
    std::optional<double> seconds;
    // A stored attachment keeps its original here. Once path is set this has to be empty, or the
    // check refuses the row.
    std::string data_url = jpeg;
    std::optional<std::string> poster;
    std::optional<std::string> path;  // a file reference on /media/diver/Card with this path
    // Read only when path is set; without a value the reference row gets a null UUID, which the
    // check accepts.
    std::optional<std::string> uuid = "0A1B-2C3D";
};

// Returns a single string for both outcomes, so that a table can state success and each failure in
// the same column.
std::string check(const Attachment& media) {
    auto library = library::Library::open(":memory:");
    EXPECT_TRUE(library);
    auto& db = library->connection();
    // The media row names the dive d1, so the dive goes in first.
    fixtures::exec(db, "INSERT INTO dives VALUES('d1','k1','{}')");
    auto statement = db.prepare("INSERT INTO log_media VALUES('m1','d1',?1,?2,?3,?4,?5,?6)");
    auto text_or_null = [&](int index, const std::optional<std::string>& text) {
        return text ? statement->bind(index, *text) : statement->bind_null(index);
    };
    EXPECT_TRUE(statement->bind(1, media.filename) && statement->bind(2, media.mime) &&
                text_or_null(3, media.captured_at) && statement->bind_null(4) && statement->bind(5, media.data_url) &&
                text_or_null(6, media.poster));
    EXPECT_TRUE(statement->run());
    // The insert leaves the time null, and this sets it afterwards. The update needs no WHERE
    // because the library holds just this one attachment.
    if (media.seconds) fixtures::exec(db, "UPDATE log_media SET elapsed_seconds=" + std::to_string(*media.seconds));
    if (media.path) {
        auto reference = db.prepare("INSERT INTO log_media_files VALUES('m1',?1,'Card','/media/diver/Card',?2)");
        EXPECT_TRUE(reference->bind(1, *media.path));
        // The root in this row is fixed, so a case can move path outside it and make the two
        // disagree.
        EXPECT_TRUE(media.uuid ? reference->bind(2, *media.uuid) : reference->bind_null(2));
        EXPECT_TRUE(reference->run());
    }
    auto checked = log_media::validate_log_media(db);
    return checked ? "ok" : checked.error().message;
}

Attachment stored_video() {
    Attachment media;
    media.filename = "clip.mp4";
    media.mime = "video/mp4";
    media.data_url = mp4;
    media.poster = jpeg;
    return media;
}

// The path is joined as plain text and not normalized, which lets a case pass .. through. The file
// name stays a.jpg whatever the path or type.
Attachment referenced(std::string path, std::string mime) {
    Attachment media;
    media.mime = std::move(mime);
    media.data_url = "";
    media.path = "/media/diver/Card/" + path;
    return media;
}

// Takes the attachment by value and returns the changed copy, so a case can alter one member
// inside the initializer of the table.
template <class F>
Attachment with(Attachment media, F change) {
    change(media);
    return media;
}

TEST(LogMediaBackupCheck, EachAttachmentRule) {
    struct Case {
        const char* what;
        Attachment media;
        std::string result;
    };
    // Stored and referenced files follow different rules: a PNG or a blank 501-byte name is
    // refused when stored but accepted by reference. The case with .. begins with the root's text,
    // yet /media/diver/Card/../../../etc/a.jpg climbs to /etc/a.jpg, so comparing prefixes would
    // not be enough.
    const Case cases[] = {
        {"a stored JPEG photo at 12.5 s", with(Attachment{}, [](auto& m) { m.seconds = 12.5; }), "ok"},
        {"a stored MP4 video with a JPEG poster", stored_video(), "ok"},
        {"a stored video with another type's prefix",
         with(stored_video(), [](auto& m) { m.data_url = "data:video/webm;base64,AAAAGGZ0eXBtcDQy"; }),
         "Invalid video data."},
        {"a stored video without poster", with(stored_video(), [](auto& m) { m.poster.reset(); }),
         "The video needs a poster."},
        {"a stored empty video", with(stored_video(), [](auto& m) { m.data_url = "data:video/mp4;base64,"; }),
         "Choose a video smaller than 100 MB."},
        {"a stored PNG", with(Attachment{}, [](auto& m) { m.mime = "image/png"; }), "Choose a supported photo or video."},
        {"a stored file name of 501 bytes", with(Attachment{}, [](auto& m) { m.filename = std::string(501, 'a'); }),
         "Invalid media filename."},
        {"a stored file name of white space", with(Attachment{}, [](auto& m) { m.filename = " \t "; }),
         "Invalid media filename."},
        {"a capture time with a line feed", with(Attachment{}, [](auto& m) { m.captured_at = "2024\n"; }),
         "Invalid capture time."},
        {"a stored JPEG that is not one", with(Attachment{}, [](auto& m) { m.data_url = "data:image/jpeg;base64,/9j/AA=="; }),
         "Invalid JPEG photo."},
        {"a moment of -1", with(Attachment{}, [](auto& m) { m.seconds = -1; }), "Invalid attachment time in backup."},
        {"a referenced PNG", referenced("DCIM/a.png", "image/png"), "ok"},
        {"a referenced file with a long blank name",
         with(referenced("a.mp4", "video/mp4"), [](auto& m) { m.filename = std::string(501, ' '); }), "ok"},
        {"a referenced file without UUID", with(referenced("a.jpg", "image/jpeg"), [](auto& m) { m.uuid.reset(); }),
         "ok"},
        {"a reference that still holds its original",
         with(referenced("a.jpg", "image/jpeg"), [](auto& m) { m.data_url = jpeg; }),
         "File references must not contain originals."},
        {"a reference outside its root", with(referenced("a.jpg", "image/jpeg"), [](auto& m) { m.path = "/etc/a.jpg"; }),
         "Invalid media reference in backup."},
        {"a reference with ..", referenced("../../../etc/a.jpg", "image/jpeg"), "Invalid media reference in backup."},
        {"a reference of another type", referenced("a.jpg", "image/png"), "Invalid media reference in backup."},
        {"a reference to a text file", referenced("notes.txt", "text/plain"),
         "Choose a JPEG, PNG, WebP, MP4, MOV, or WebM file."},
        {"a poster just under the preview limit",
         with(referenced("a.mov", "video/quicktime"), [](auto& m) { m.poster = jpeg_of(524'287); }), "ok"},
        {"a poster over the preview limit",
         with(referenced("a.mov", "video/quicktime"), [](auto& m) { m.poster = jpeg_of(524'291); }),
         "Media preview is too large."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.media), c.result);
    }
}

TEST(LogMediaJpeg, TheDataUrlRule) {
    EXPECT_TRUE(log_media::jpeg(jpeg));
    EXPECT_EQ(log_media::jpeg("data:image/jpeg;base64,/9j/AA==").error().message, "Invalid JPEG photo.");
    EXPECT_EQ(log_media::jpeg("data:image/jpeg;base64,").error().message, "Invalid JPEG photo.");
    EXPECT_EQ(log_media::jpeg("data:image/png;base64,/9j/2Q==").error().message, "Invalid JPEG photo.");
    // 3,145,731 and 3,145,727 are neighbouring lengths that jpeg_of can build; they lie on either
    // side of 3 MiB (3,145,728).
    EXPECT_EQ(log_media::jpeg(jpeg_of(3'145'731)).error().message, "Choose a smaller photo or poster.");
    EXPECT_TRUE(log_media::jpeg(jpeg_of(3'145'727)));
    EXPECT_FALSE(log_media::jpeg("data:image/jpeg;base64,/9j/2Q="));   // padding missing
    EXPECT_FALSE(log_media::jpeg("data:image/jpeg;base64,/9j/2R=="));  // bits left over
}

TEST(LogMediaFiles, MimeTypesComeFromTheExtensionInAnyCase) {
    // The test creates no file at these paths, so the type has to come from the text of the name.
    EXPECT_EQ(*log_media_files::media_mime("/Volumes/Card/DCIM/100/IMG_1.JPG"), "image/jpeg");
    EXPECT_EQ(*log_media_files::media_mime("/a/b.MOV"), "video/quicktime");
    EXPECT_EQ(*log_media_files::media_mime("/a/b.webm"), "video/webm");
    // A leading dot starts a bare name and not an extension, so .jpg gets no type, just like jpg.
    EXPECT_FALSE(log_media_files::media_mime("/a/.jpg"));
    EXPECT_FALSE(log_media_files::media_mime("/a/jpg"));
}

}  // namespace
