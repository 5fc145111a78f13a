// The listing of a dive's attachments, adding referenced files, moments and removal, and the
// preview cache, on a real library file; refusals leave every row and the revision as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log_media.hpp"
#include "log_media_files.hpp"
#include "media_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using fixtures::exec;
using fixtures::query_text;
using fixtures::write_file;
using support::Json;

constexpr const char* tiny_jpeg = "data:image/jpeg;base64,/9j/2Q==";  // FF D8 FF D9

// A JPEG data URL of exactly `bytes` characters (3 more than a multiple of 4).
std::string jpeg_of(std::size_t bytes) {
    // The prefix has 23 characters and "/9j/" 4, so the text starts at 27 and grows by 4. For 35:
    // 27 + 4 is below 35, so one group is added; 31 + 4 is not, so the loop stops and the ending
    // brings it to 35.
    std::string url = "data:image/jpeg;base64,/9j/";
    while (url.size() + 4 < bytes) url += "AAAA";
    // Decodes to 00 FF D9, so the data ends with the JPEG end marker whatever its length.
    return url + "AP/Z";
}

class LogMediaCommands : public fixtures::MediaLibrary {
protected:
    // Fails the test on an error and returns a null value, since ASSERT needs a function without a
    // result.
    Json listing(const char* dive = "d1") {
        auto list = log_media::log_media(lib(), volumes_, revision(), dive);
        EXPECT_TRUE(list) << (list ? "" : list.error().message);
        return list ? *list : Json();
    }
    std::string rows() { return query_text(db(), "SELECT group_concat(filename,' ') FROM log_media"); }
    support::Result<library::Snapshot> add(const std::vector<fs::path>& paths, const char* dive = "d1") {
        return log_media::add_log_media_files(lib(), volumes_, revision(), dive, paths);
    }
    // The command is passed as a callable, so that the dump is taken before it runs. Besides the
    // message, it checks that no transaction is left open and that every row and the revision are
    // unchanged. A failed ASSERT leaves only this helper; the calling test goes on.
    template <class Write>
    void expect_refused(const std::string& sentence, Write write) {
        auto before = fixtures::dump_everything(db());
        auto result = write();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, sentence);
        EXPECT_FALSE(db().in_transaction());
        EXPECT_EQ(fixtures::dump_everything(db()), before);
    }
};

TEST_F(LogMediaCommands, TheListingCarriesEachAttachmentInTheOrderAdded) {
    // Data and poster differ on purpose: a stored photo must show its own data as the thumbnail,
    // not its poster.
    exec(db(), std::string("INSERT INTO log_media VALUES('s1','d1','reef.jpg','image/jpeg','2024-05-01T10:05:00',12.5,'") +
                   tiny_jpeg + "','data:image/jpeg;base64,/9j/AP/Z')");
    exec(db(), std::string("INSERT INTO log_media VALUES('s2','d1','clip.mp4','video/mp4',NULL,NULL,"
                           "'data:video/mp4;base64,AAAA','") + tiny_jpeg + "')");
    // Only a.jpg is written to disk. Both references are listed, and b.jpg is the one reported as
    // missing.
    write_file(card_ / "a.jpg", fixtures::jpeg_head);
    reference("r1", card_ / "a.jpg");
    reference("r2", card_ / "b.jpg");
    // Belongs to another dive, so the listing must have four entries although five rows exist.
    exec(db(), "INSERT INTO log_media VALUES('other','d2','x.jpg','image/jpeg',NULL,NULL,'','')");
    auto list = listing();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(support::dump(list[0]),
              std::string(R"({"id":"s1","diveId":"d1","filename":"reef.jpg","mime":"image/jpeg",)") +
                  R"("capturedAt":"2024-05-01T10:05:00","elapsedSeconds":12.5,"thumbnail":")" + tiny_jpeg +
                  R"(","source":null,"availability":"stored"})");
    EXPECT_EQ(list[1]["thumbnail"], tiny_jpeg);  // a stored video shows its poster
    EXPECT_EQ(list[2]["thumbnail"], "");         // no preview yet: text, never null
    EXPECT_EQ(list[2]["source"]["volumeRoot"], card_.string());
    EXPECT_EQ(list[2]["availability"], "available");
    EXPECT_EQ(list[3]["availability"], "file-missing");
    EXPECT_EQ(volumes_.lookups.load(), 1);  // one root, one lookup
    // An unknown dive gives an empty list, not an error.
    EXPECT_EQ(listing("nobody"), Json::array());
}

TEST_F(LogMediaCommands, ReadsCheckTheRevisionToo) {
    // The listing writes nothing, yet an old revision is refused, and the transaction it read in
    // must be closed afterwards.
    auto stale = log_media::log_media(lib(), volumes_, revision() - 1, "d1");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, library::stale_revision);
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(LogMediaCommands, AddingAttachesReferencesAndSkipsFilesAlreadyThere) {
    write_file(files_ / "a.jpg", fixtures::jpeg_head);
    write_file(files_ / "b.mp4", fixtures::mp4_head);
    auto start = revision();
    // a.jpg is named twice in one call, so repeats are found within the batch as well as among the
    // stored rows.
    ASSERT_TRUE(add({files_ / "a.jpg", files_ / "b.mp4", files_ / "a.jpg"}));
    EXPECT_EQ(query_text(db(), "SELECT group_concat(filename||'|'||mime,' ') FROM log_media ORDER BY rowid"),
              "a.jpg|image/jpeg b.mp4|video/mp4");
    // References keep the resolved path, and the temporary directory may itself be reached through
    // a symbolic link, so the expected path is resolved too.
    auto canonical = fs::canonical(files_ / "a.jpg").string();
    EXPECT_EQ(query_text(db(), "SELECT path||'|'||volume_name||'|'||volume_root||'|'||volume_uuid FROM log_media_files "
                               "ORDER BY rowid LIMIT 1"),
              canonical + "|TestDisk|/|uuid-root");
    // A reference holds no content of its own: data is empty, and poster, capture time and moment
    // are unset until a preview or a change fills them.
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM log_media WHERE data_url='' AND poster IS NULL "
                               "AND captured_at IS NULL AND elapsed_seconds IS NULL"), "2");
    ASSERT_TRUE(add({files_ / "a.jpg"}));  // the same file again: only the revision moves
    EXPECT_EQ(rows(), "a.jpg b.mp4");
    // Both successful calls count, including the one that added no row.
    EXPECT_EQ(revision(), start + 2);
    // A repeat is judged per dive, so d2 gets its own row for a file d1 already has.
    ASSERT_TRUE(add({files_ / "a.jpg"}, "d2"));  // another dive attaches it too
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM log_media WHERE dive_id='d2'"), "1");
}

TEST_F(LogMediaCommands, ADiveKeepsAtMostFiftyAttachments) {
    // Counts i from 1 to 48 and inserts s1 to s48, leaving room for two more.
    exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<48) "
               "INSERT INTO log_media(id,dive_id,filename,mime,data_url) SELECT 's'||i,'d1','s.jpg','image/jpeg','x' FROM n");
    write_file(files_ / "a.jpg", fixtures::jpeg_head);
    write_file(files_ / "b.jpg", fixtures::jpeg_head);
    write_file(files_ / "c.jpg", fixtures::jpeg_head);
    ASSERT_TRUE(add({files_ / "a.jpg"}));  // the 49th
    // 49 plus two would be 51, so the call is refused as a whole; b.jpg is not attached just
    // because it would still fit.
    expect_refused("Add up to 50 private attachments per dive.", [&] { return add({files_ / "b.jpg", files_ / "c.jpg"}); });
    // The limit counts rows to be added, not paths given: a.jpg is skipped and b.jpg becomes the
    // 50th.
    ASSERT_TRUE(add({files_ / "a.jpg", files_ / "b.jpg"}));  // one already there: only the other
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM log_media WHERE dive_id='d1'"), "50");
}

TEST_F(LogMediaCommands, AFileThatCannotBeReferencedWritesNothing) {
    write_file(files_ / "a.jpg", fixtures::jpeg_head);
    write_file(files_ / "notes.txt", "notes");
    write_file(files_ / "png.jpg", fixtures::png_head);
    // The first file is fine, but one bad file refuses the whole call, so a.jpg must not be
    // attached either.
    expect_refused(log_media_files::unsupported_extension, [&] { return add({files_ / "a.jpg", files_ / "notes.txt"}); });
    // The name says JPEG and the content is PNG, so the extension alone does not decide.
    expect_refused(log_media_files::not_media, [&] { return add({files_ / "png.jpg"}); });
    expect_refused("Choose a media file.", [&] { return add({files_}); });
    expect_refused("No such file or directory", [&] { return add({files_ / "gone.jpg"}); });
    // With the disk unknown the file cannot be tied to a volume. The disk is put back below, so
    // the later refusals have their own cause.
    volumes_.unplug("/");
    expect_refused(log_media_files::unverified_disk, [&] { return add({files_ / "a.jpg"}); });
    volumes_.set("/", "TestDisk", "uuid-root");
    // A revision ahead of the library's is refused just like an old one; the two must be equal.
    expect_refused(library::stale_revision,
                   [&] { return log_media::add_log_media_files(lib(), volumes_, revision() + 1, "d1", {files_ / "a.jpg"}); });
    expect_refused("FOREIGN KEY constraint failed", [&] { return add({files_ / "a.jpg"}, "nobody"); });
}

TEST_F(LogMediaCommands, AMomentIsAnyTimeWithinTheDive) {
    reference("r1", card_ / "a.jpg");
    auto change = [&](std::optional<double> seconds, bool remove = false, const char* id = "r1") {
        return log_media::change_log_media(lib(), revision(), id, remove, seconds);
    };
    // Shows an unset moment as "none", apart from a moment of zero.
    auto moment = [&] { return query_text(db(), "SELECT coalesce(elapsed_seconds,'none') FROM log_media WHERE id='r1'"); };
    const char* outside = "Choose a time within the dive.";
    // The end of the dive is included: 1140 is accepted, while 1140.5 below is refused.
    ASSERT_TRUE(change(1140));
    EXPECT_EQ(moment(), "1140.0");
    ASSERT_TRUE(change(0.25));
    EXPECT_EQ(moment(), "0.25");
    // Negative zero is not less than zero, so it passes, and it reads back as plain 0.0.
    ASSERT_TRUE(change(-0.0));
    EXPECT_EQ(moment(), "0.0");
    // Just past the end, just before the start, and two values that are no time at all. NaN needs
    // its own case because every ordered comparison with it is false.
    for (double bad : {1140.5, -0.5, std::numeric_limits<double>::infinity(), std::nan("")})
        expect_refused(outside, [&] { return change(bad); });
    expect_refused(outside, [&] { return change(1141, true); });  // removal checks the time too
    ASSERT_TRUE(change(std::nullopt));
    EXPECT_EQ(moment(), "none");  // back to its capture time
    expect_refused("This attachment no longer exists.", [&] { return change(1, false, "nobody"); });
    ASSERT_TRUE(change(std::nullopt, true));
    // The two counts are joined as text, so "00" means that the attachment and its file reference
    // are both gone.
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM log_media") + query_text(db(), "SELECT count(*) FROM log_media_files"), "00");
}

TEST_F(LogMediaCommands, ADiveWithoutANumericDurationRefusesEveryChange) {
    exec(db(), "INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('m3','d3','a.jpg','image/jpeg','x')");
    // Neither a moment nor a kept attachment is asked for, yet the removal fails: the dive's
    // duration is read first, whatever the change.
    auto changed = log_media::change_log_media(lib(), revision(), "m3", true, std::nullopt);
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.error().message.find("does not hold a number"), std::string::npos) << changed.error().message;
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM log_media WHERE id='m3'"), "1");
}

TEST_F(LogMediaCommands, APreviewIsCachedOnlyForAReferencedAttachment) {
    reference("r1", card_ / "a.jpg");
    // s1 holds its own data and has no file reference; it serves the refusal near the end.
    exec(db(), std::string("INSERT INTO log_media VALUES('s1','d1','s.jpg','image/jpeg',NULL,NULL,'") + tiny_jpeg + "',NULL)");
    auto cache = [&](const std::string& thumbnail, std::optional<std::string> at = std::nullopt, const char* id = "r1") {
        return log_media_files::cache_log_media_preview(lib(), revision(), id, thumbnail, at);
    };
    auto stored = [&] { return query_text(db(), "SELECT coalesce(poster,'-')||'|'||coalesce(captured_at,'-') FROM log_media WHERE id='r1'"); };
    ASSERT_TRUE(cache(tiny_jpeg, "2024-05-01T10:05:00.000Z"));
    EXPECT_EQ(stored(), std::string(tiny_jpeg) + "|2024-05-01T10:05:00.000Z");
    // Base64 after the 23-byte prefix makes 524,287 the largest length under the bound.
    ASSERT_TRUE(cache(jpeg_of(524'287)));
    EXPECT_EQ(stored(), jpeg_of(524'287) + "|-");  // a null capture time clears the stored one
    // In order: data that starts as a JPEG but lacks the end marker; the next possible length, 4
    // over the accepted one; a text so long that the photo's own size rule answers first; a
    // capture time of 41 characters; and one containing a line break.
    const std::pair<std::string, std::optional<std::string>> refused[] = {
        {"data:image/jpeg;base64,/9j/AA==", std::nullopt},
        {jpeg_of(524'291), std::nullopt},
        {jpeg_of(3'145'731), std::nullopt},
        {tiny_jpeg, std::string(41, '1')},
        {tiny_jpeg, "2024-05-01\n10:05"},
    };
    // Matched to the table above by position, so the two must be kept in step.
    const char* sentences[] = {"Invalid JPEG photo.", "Invalid media preview.", "Choose a smaller photo or poster.",
                               "Invalid media preview.", "Invalid media preview."};
    for (std::size_t i = 0; i < std::size(refused); ++i)
        expect_refused(sentences[i], [&] { return cache(refused[i].first, refused[i].second); });
    // An attachment without a file reference gets the same answer as an id that does not exist.
    expect_refused("The media reference no longer exists.", [&] { return cache(tiny_jpeg, std::nullopt, "s1"); });
    expect_refused("The media reference no longer exists.", [&] { return cache(tiny_jpeg, std::nullopt, "nobody"); });
}

TEST_F(LogMediaCommands, DeletingADiveDeletesItsAttachments) {
    reference("r1", card_ / "a.jpg");
    // A plain SQL delete, so it is the tables' own rules that must remove the attachment and its
    // file reference.
    exec(db(), "DELETE FROM dives WHERE id='d1'");
    EXPECT_EQ(query_text(db(), "SELECT count(*) FROM log_media") + query_text(db(), "SELECT count(*) FROM log_media_files"), "00");
}

}  // namespace
