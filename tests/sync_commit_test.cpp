// The sync-round commit on the fold fixture: the kept dive K, the never-synced dive A that
// folds into it and the clean copy B that is dropped; every refusal leaves every row as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "library/library.hpp"
#include "library/writer.hpp"
#include "library_fixtures.hpp"
#include "support/sorted_json.hpp"
#include "sync_storage.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// Builds a new in-memory library from the fold fixture on each call, so what one case changes
// cannot reach the next. The explicit move is needed because the library sits inside the result of
// open, and returning the dereferenced result would ask for a copy.
library::Library fold_library() {
    auto library = library::Library::open(":memory:");
    EXPECT_TRUE(library);
    std::ifstream file(QUORVEL_FIXTURES "/sync/fold.sql");
    std::stringstream sql;
    sql << file.rdbuf();
    exec(library->connection(), sql.str());
    return std::move(*library);
}

// The cloud record that absorbed A and B's cloud copy rB.
Json kept_record() {
    // A is absorbed under its local id because it has no cloud link, while B is named by its cloud
    // id rB; writing B here instead is refused. The note holds the paragraphs of the folded dives
    // beside its own, and the recordings list has an entry for each source, since a missing
    // paragraph or recording also refuses the commit.
    return Json::parse(R"({"id":"K","importKey":"kK",
        "sidecar":{"schemaVersion":1,"title":"Dive","dive":{"startedAt":"2024-05-01T10:00:00Z","durationSeconds":3600,"mode":"open-circuit","maxDepthM":18},"cylinders":[],"gear":[],"profiles":[]},"storyStatus":"none",
        "sync":{"siteId":"s1","revision":"rev-k2","dirty":false},"absorbedRecordIds":["A","rB"],
        "note":"Second.\n\nFirst.\n\nCloud.",
        "recordings":[{"id":"rk1","sourceKey":"dev:1","source":"device","importedAt":""},{"id":"rb1","sourceKey":"cloud:2","source":"device","importedAt":""}]})");
}

// The defaults describe a commit the fixture accepts: revision 0 is the one the library starts
// from, and A and B are the dives to remove. A test changes only the fields its case is about.
struct Request {
    std::int64_t revision = 0;
    Json record = kept_record();
    std::string remote_id = "rK";
    std::vector<std::string> removed = {"A", "B"};
    // When set, this names the one dive of a reviewed combine and sends the request through
    // commit_sync_reviewed instead of commit_sync_members.
    std::optional<std::string> reviewed;
};

// The request is taken by value, so its record can be moved into the commit while the caller keeps
// its own to adjust and send again.
support::Result<sync_storage::SyncChange> commit(library::Library& library, Request request) {
    if (request.reviewed)
        return sync_storage::commit_sync_reviewed(library, request.revision, std::move(request.record),
                                                  request.remote_id, request.removed, *request.reviewed);
    return sync_storage::commit_sync_members(library, request.revision, std::move(request.record), request.remote_id,
                                             request.removed, std::nullopt);
}

// Lists the rows that hang on a dive, then the dives themselves, as one text. A sighting holds its
// dive id twice, in the column and in its JSON, and both are printed so that a fold moving only
// one of them shows. Sorting by the first three columns keeps the text independent of the order in
// which rows were written.
std::string rows(library::Library& library) {
    return query_text(library.connection(),
                      "SELECT 'media',id,dive_id,elapsed_seconds FROM log_media UNION ALL "
                      "SELECT 'gear',gear_id,dive_id,NULL FROM gear_dives UNION ALL "
                      "SELECT 'imported',gear_id,dive_id,NULL FROM imported_gear_dives UNION ALL "
                      "SELECT 'trip',trip_id,dive_id,NULL FROM trip_dives UNION ALL "
                      "SELECT 'sighting',id,dive_id,json_extract(data,'$.diveId') FROM sightings UNION ALL "
                      "SELECT 'link',local_id,remote_id,NULL FROM sync_links UNION ALL "
                      "SELECT 'dive',id,NULL,NULL FROM dives ORDER BY 1,2,3");
}

TEST(SyncCommit, FoldsTheNeverSyncedDiveAndDropsTheCleanCopy) {
    auto library = fold_library();
    auto change = commit(library, {});
    ASSERT_TRUE(change) << change.error().message;
    auto answer = sync_storage::to_json(*change);
    EXPECT_EQ(answer["revision"], 1);
    EXPECT_EQ(answer["remoteId"], "rK");
    EXPECT_EQ(answer["removedLocalIds"], Json::parse(R"(["A","B"])"));
    EXPECT_EQ(answer["record"]["id"], "K");
    // A started 600 s after K: its photo at 30 s is at 630 s, the one at 3,100 s falls past
    // the kept dive's 3,600 s and loses its time. K's own trip link stays once.
    EXPECT_EQ(rows(library),
              "dive|K|NULL|NULL\ngear|g1|K|NULL\nimported|g2|K|NULL\nlink|K|rK|NULL\nmedia|m1|K|630.0\n"
              "media|m2|K|NULL\nsighting|s1|K|K\ntrip|t1|K|NULL");
    EXPECT_EQ(query_text(library.connection(), "SELECT revision FROM library_meta"), "1");
    // The answer sent carries the same members, its record being the very text stored.
    auto reply = sync_storage::to_reply(*change);
    auto sent = Json::parse(reply.text);
    // Sorting the names of both sides compares the members alone, as the two answers may order
    // them differently. The check after it is stricter: the stored record must appear in the reply
    // byte for byte. K is the only dive left, so that query yields a single text.
    EXPECT_EQ(support::dump_sorted(sent), support::dump_sorted(answer));
    EXPECT_NE(reply.text.find(query_text(library.connection(), "SELECT record FROM dives")), std::string::npos);
}

TEST(SyncCommit, WithNothingAbsorbedTheRecordIsWrittenAndRelinked) {
    auto library = fold_library();
    Request request;
    request.removed = {};
    // Nothing is removed, so the record must not claim absorbed dives either. The answer then
    // leaves removedLocalIds out altogether instead of sending an empty list.
    request.record["absorbedRecordIds"] = Json::array();
    auto first = commit(library, request);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_FALSE(sync_storage::to_json(*first).contains("removedLocalIds"));
    EXPECT_FALSE(Json::parse(sync_storage::to_reply(*first).text).contains("removedLocalIds"));
    // The first commit raised the library from revision 0 to 1, so sending 0 again would be
    // refused as stale. The new remote id must replace K's link: a second row beside rK would show
    // in the query result.
    request.revision = 1;
    request.remote_id = "rK2";
    ASSERT_TRUE(commit(library, request));
    EXPECT_EQ(query_text(library.connection(), "SELECT remote_id FROM sync_links WHERE local_id='K'"), "rK2");
}

using Change = std::function<void(library::Library&, Request&)>;

void sql(library::Library& library, const std::string& text) { exec(library.connection(), text); }
// Sets one member of a stored record, adding it if absent. The value is JSON text, so a string
// carries its own double quotes, as in "published". The arguments go into the SQL as they are, so
// none may contain a single quote.
void set_record(library::Library& library, const char* id, const char* path, const char* value) {
    sql(library, fmt::format("UPDATE dives SET record=json_set(record,'{}',json('{}')) WHERE id='{}'", path, value, id));
}

TEST(SyncCommit, EachRefusalNamesItsRuleAndChangesNothing) {
    const std::string stale = library::stale_revision;
    struct Case {
        const char* what;
        Change change;
        std::string sentence;
    };
    // The first two cases break two rules at once, as revision -1 is stale too. Their answer is
    // the one about the cloud identity, which fixes the order: the remote id is checked before the
    // revision.
    const Case cases[] = {
        {"empty remote id, stale revision", [](auto&, Request& r) { r.remote_id = "", r.revision = -1; },
         sync_storage::invalid_cloud_identity},
        {"remote id of 201 bytes", [](auto&, Request& r) { r.remote_id = std::string(201, 'r'), r.revision = -1; },
         sync_storage::invalid_cloud_identity},
        {"stale revision", [](auto&, Request& r) { r.revision = -1; }, stale},
        {"unbound library", [](auto& l, Request&) { sql(l, "DELETE FROM sync_binding"); }, "Query returned no rows"},
        {"record of another site", [](auto&, Request& r) { r.record["sync"]["siteId"] = "s2"; },
         sync_storage::other_site_record},
        {"record without a revision", [](auto&, Request& r) { r.record["sync"].erase("revision"); },
         sync_storage::other_site_record},
        {"record without an id", [](auto&, Request& r) { r.record["id"] = 7; }, sync_storage::missing_identity},
        {"an id twice", [](auto&, Request& r) { r.removed = {"A", "A"}; }, sync_storage::invalid_checkpoint},
        {"the kept id", [](auto&, Request& r) { r.removed = {"K"}; }, sync_storage::invalid_checkpoint},
        {"101 ids",
         [](auto&, Request& r) {
             r.removed.clear();
             // The ids x0 to x100 are all different and none exists as a dive. A repeated id is
             // thus not the cause, and the answer shows that the count is judged before any dive
             // is looked up, which would have given "Query returned no rows".
             for (int i = 0; i < 101; ++i) r.removed.push_back("x" + std::to_string(i));
         },
         sync_storage::invalid_checkpoint},
        {"an unknown dive", [](auto&, Request& r) { r.removed = {"A", "Z"}; }, "Query returned no rows"},
        {"rB not absorbed", [](auto&, Request& r) { r.record["absorbedRecordIds"] = {"A"}; }, sync_storage::desktop_edits},
        {"B absorbed by its local id", [](auto&, Request& r) { r.record["absorbedRecordIds"] = {"A", "B"}; },
         sync_storage::desktop_edits},
        {"A edited on the desktop",
         [](auto& l, Request&) { set_record(l, "A", "$.manualFields", R"(["number","note"])"); },
         sync_storage::desktop_edits},
        {"A linked and dirty with another edit",
         [](auto& l, Request& r) {
             set_record(l, "A", "$.sync", R"({"siteId":"s1","revision":"rev-a","dirty":true})");
             // This edit is what refuses the commit: the next test accepts the same linked and
             // dirty A without it.
             set_record(l, "A", "$.manualFields", R"(["number","note"])");
             sql(l, "INSERT INTO sync_links VALUES('A','rA')");
             // Once linked, A has to be claimed as rA. Leaving "A" here would be refused with the
             // same sentence, and the case would no longer prove anything about the edit.
             r.record["absorbedRecordIds"] = {"rA", "rB"};
         },
         sync_storage::desktop_edits},
        {"A with a story", [](auto& l, Request&) { set_record(l, "A", "$.storyStatus", R"("published")"); },
         sync_storage::desktop_edits},
        {"A with cloud media", [](auto& l, Request&) { set_record(l, "A", "$.mediaCount", "2"); },
         sync_storage::desktop_edits},
        {"B dirty", [](auto& l, Request&) { set_record(l, "B", "$.sync.dirty", "true"); }, sync_storage::desktop_edits},
        {"A's recording kept only by id",
         [](auto&, Request& r) { r.record["recordings"][0] = {{"id", "ra1"}, {"sourceKey", "cloud:1"}}; },
         sync_storage::missing_recording},
        {"B's recording missing", [](auto&, Request& r) { r.record["recordings"].erase(1); },
         sync_storage::missing_recording},
        {"A's second paragraph missing", [](auto&, Request& r) { r.record["note"] = "First.\n\nCloud."; },
         sync_storage::missing_notes},
        {"no note at all", [](auto&, Request& r) { r.record.erase("note"); }, sync_storage::missing_notes},
        {"A's critter also sighted on K",
         [](auto& l, Request&) {
             // A's sighting is of critter c1, so moving it to K would leave K with two sightings
             // of c1.
             sql(l, R"(INSERT INTO sightings VALUES('s9','c1','K','{"id":"s9","critterId":"c1","diveId":"K"}'))");
         },
         sync_storage::needs_review},
        {"A's critter sighted on another folded dive",
         [](auto& l, Request& r) {
             // Here the clash is between two folded dives, A and C, with no sighting of c1 on K
             // beforehand. Comparing each folded dive with K alone would miss it.
             sql(l, R"(INSERT INTO dives VALUES('C','kC','{"id":"C","importKey":"kC","sidecar":{}}');)"
                    R"(INSERT INTO sightings VALUES('s8','c1','C','{"id":"s8","critterId":"c1","diveId":"C"}'))");
             r.removed = {"A", "C"};
             r.record["absorbedRecordIds"] = {"A", "C"};
         },
         sync_storage::needs_review},
        {"A with a draft",
         [](auto& l, Request&) { sql(l, "INSERT INTO drafts VALUES('A','{}','2024-05-01T00:00:00.000Z')"); },
         sync_storage::needs_review},
        {"A with a story working copy",
         [](auto& l, Request&) {
             // The working copy is tied to the dive through the text "Editor:A". The same row for
             // B is refused with local_work instead, because B is dropped while A is folded.
             sql(l, R"(INSERT INTO working_copies VALUES('s1','story','w1','Editor:A','{}'))");
         },
         sync_storage::needs_review},
        {"a photo on B",
         [](auto& l, Request&) {
             // A's photos move to K, but B is dropped as a clean copy, so a photo attached to it
             // is refused as local work.
             sql(l, "INSERT INTO log_media(id,dive_id,filename,mime,data_url) VALUES('m3','B','b.jpg','image/jpeg','d')");
         },
         sync_storage::local_work},
        {"B on a trip", [](auto& l, Request&) { sql(l, "INSERT INTO trip_dives VALUES('t1','B')"); },
         sync_storage::local_work},
        {"B with a story working copy",
         [](auto& l, Request&) {
             sql(l, R"(INSERT INTO working_copies VALUES('s1','story','w1','Editor:B','{}'))");
         },
         sync_storage::local_work},
        {"remote id linked to another dive",
         [](auto& l, Request&) {
             // C already holds rK, so this refusal is the database's own constraint error and not
             // one of the commit's sentences. The checks on the open transaction and the unchanged
             // rows apply to it just the same.
             sql(l, R"(INSERT INTO dives VALUES('C','kC','{"id":"C","importKey":"kC","sidecar":{}}');)"
                    "INSERT INTO sync_links VALUES('C','rK')");
         },
         "UNIQUE constraint failed: sync_links.remote_id"},
        {"another import key", [](auto&, Request& r) { r.record["importKey"] = "other"; },
         library::identity_replaced},
        {"reviewed with two ids", [](auto&, Request& r) { r.reviewed = "A"; }, sync_storage::invalid_reviewed},
        {"reviewed record not marked for upload",
         [](auto&, Request& r) {
             // One id is removed and it is the reviewed one, so the count is right. What remains
             // wrong is the record's dirty flag, still false from kept_record.
             r.reviewed = "A", r.removed = {"A"};
             r.record["absorbedRecordIds"] = {"A"};
         },
         sync_storage::invalid_reviewed},
        {"reviewed dive linked",
         [](auto&, Request& r) {
             r.reviewed = "B", r.removed = {"B"};
             // The upload mark is set so that the missing mark cannot refuse the request first;
             // B's existing link is then the reason.
             r.record["sync"]["dirty"] = true;
         },
         sync_storage::reviewed_linked},
        {"reviewed combine dropping the annotations",
         [](auto& l, Request& r) {
             // A gains annotations that the request's record lacks, so the combine would lose
             // them.
             set_record(l, "A", "$.annotations", R"({"buddies":[],"tags":["reef"]})");
             r.reviewed = "A", r.removed = {"A"};
             r.record["sync"]["dirty"] = true;
         },
         sync_storage::reviewed_changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto library = fold_library();
        Request request;
        c.change(library, request);
        // Taken after the case has made its changes, so that its own setup belongs to the state
        // the refusal must keep.
        auto before = fixtures::dump_everything(library.connection());
        auto refused = commit(library, request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.sentence);
        // The dump reads through the same connection, which sees its own uncommitted rows, so it
        // could not tell a transaction left open from a finished one. This is checked separately.
        EXPECT_FALSE(library.connection().in_transaction());
        EXPECT_EQ(fixtures::dump_everything(library.connection()), before);
    }
}

TEST(SyncCommit, AcceptedVariantsFoldAsTheRulesAllow) {
    struct Case {
        const char* what;
        Change change;
    };
    // In the first case a tab, an extra line break and a no-break space surround the paragraphs.
    // They are ignored in the comparison, so "Second." and "First." still count as present.
    const Case cases[] = {
        {"paragraphs differing in surrounding white space",
         [](auto&, Request& r) { r.record["note"] = "  Second.\t\n\n\nFirst. \u00a0\n\nCloud."; }},
        {"A linked, dirty only by its number",
         [](auto& l, Request& r) {
             set_record(l, "A", "$.sync", R"({"siteId":"s1","revision":"rev-a","dirty":true})");
             sql(l, "INSERT INTO sync_links VALUES('A','rA')");
             r.record["absorbedRecordIds"] = {"rA", "rB"};
         }},
        {"fractional and negative media counts",
         [](auto& l, Request&) {
             // A count of 2 is refused in the test above, while 0.5 and -1 do not count as cloud
             // media.
             set_record(l, "A", "$.mediaCount", "0.5");
             set_record(l, "B", "$.mediaCount", "-1");
         }},
        {"a reviewed combine keeping the annotations in another key order, with desktop edits",
         [](auto& l, Request& r) {
             set_record(l, "A", "$.annotations", R"({"buddies":[],"tags":["reef"]})");
             // The same edit refuses an ordinary commit with desktop_edits; a reviewed combine
             // lets it through.
             set_record(l, "A", "$.manualFields", R"(["number","note"])");
             r.reviewed = "A", r.removed = {"A"};
             r.record["sync"]["dirty"] = true;
             r.record["absorbedRecordIds"] = {"A"};
             // The members stand in the opposite order to A's, so the annotations must be compared
             // as values and not as printed text.
             r.record["annotations"] = Json::parse(R"({"tags":["reef"],"buddies":[]})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto library = fold_library();
        Request request;
        c.change(library, request);
        auto change = commit(library, request);
        ASSERT_TRUE(change) << change.error().message;
        // The result has one line, so the single sighting has moved to K and was not copied. B is
        // left out of these checks because the reviewed case removes only A.
        EXPECT_EQ(query_text(library.connection(), "SELECT dive_id FROM sightings"), "K");
        EXPECT_EQ(query_text(library.connection(), "SELECT count(*) FROM dives WHERE id='A'"), "0");
    }
}

}  // namespace
