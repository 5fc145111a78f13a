// Story drafts: the document rule in its order, and the save that stores the draft, marks
// the dive and raises the library revision, or changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "library/drafts.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"

namespace {

using fixtures::exec;
using fixtures::query_text;
using support::Json;

// Builds a text block that validate_draft accepts. A refusal case spoils one part of it, either
// through the id or style argument or by replacing a member afterwards, so a single broken rule
// explains the answer.
Json block(const char* id, const char* style = "paragraph") {
    return Json{{"id", id}, {"type", "text"}, {"style", style}, {"content", ""}};
}

// With the default empty block list this is a complete, acceptable draft: a title is needed, but
// at least one block is not.
Json draft(std::string title, Json blocks = Json::array()) { return Json{{"title", std::move(title)}, {"blocks", std::move(blocks)}}; }

// The ids b0, b1 and so on are all different. With repeated ids, the 500-block list would be
// refused for its duplicates and could not show where the size limit lies.
Json blocks(std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(block(("b" + std::to_string(i)).c_str()));
    return list;
}

// These two sentences are written out in full, so a change of their wording fails the tests. The
// other refusals are compared with the constants of library, whose wording can change without a
// failure here.
constexpr const char* title_rule = "Missing or invalid title.";
constexpr const char* id_rule = "Missing or invalid id.";

struct Case {
    const char* what;
    Json document;
    const char* sentence;  // nullptr: acceptable
};

// Compact text of `bytes` bytes: {"blocks":[],"title":"…"} with a long extra member.
Json document_of(std::size_t bytes) {
    auto document = draft("Day 1");
    // The compact text of the short draft is 29 bytes and the empty extra member adds 7, so base
    // is 36. For 2,097,152 bytes the filler is 2,097,116 letters. A size below 36 would wrap
    // around in the unsigned subtraction.
    std::size_t base = support::dump(document).size() + std::string(R"(,"x":"")").size();
    document["x"] = std::string(bytes - base, 'x');
    return document;
}

TEST(DraftValidate, TheFirstBrokenRuleAnswers) {
    // Takes the document by value, so the caller's copy stays as it was and calls can be nested to
    // change several members.
    auto with = [](Json document, const char* key, Json value) {
        document[key] = std::move(value);
        return document;
    };
    // The title limit counts bytes, not characters: 334 signs of three bytes make 1,002 bytes,
    // over the limit of 1,000, although there are far fewer than 1,000 characters.
    const std::string three_bytes = "\xe2\x82\xac";  // one euro sign
    std::string euros_334;
    for (int i = 0; i < 334; ++i) euros_334 += three_bytes;
    // Ids are compared exactly, so "a" and "a " are two different blocks. A block that is a bare
    // string, or that has neither id nor style, gets the id sentence, which shows that the id is
    // read before the type, style and content.
    const Case cases[] = {
        {"an empty draft", draft("Day 1"), nullptr},
        {"not an object", Json::array(), title_rule},
        {"a title of spaces", draft("   "), title_rule},
        {"a title of 1,000 bytes", draft(std::string(1000, 't')), nullptr},
        {"a title of 1,001 bytes", draft(std::string(1001, 't')), title_rule},
        {"334 three-byte characters", draft(euros_334), title_rule},
        {"no blocks", Json{{"title", "Day 1"}}, library::no_block_list},
        {"blocks as an object", with(draft("Day 1"), "blocks", Json::object()), library::no_block_list},
        {"500 blocks", draft("Day 1", blocks(500)), nullptr},
        {"501 blocks", draft("Day 1", blocks(501)), library::draft_too_large},
        {"2 MiB written compactly", document_of(2'097'152), nullptr},
        {"one byte more", document_of(2'097'153), library::draft_too_large},
        {"two blocks a", draft("Day 1", {block("a"), block("a")}), library::unsupported_blocks},
        {"blocks a and a space", draft("Day 1", {block("a"), block("a ")}), nullptr},
        {"every style", draft("Day 1", {block("1", "heading"), block("2", "quote"), block("3", "impact")}), nullptr},
        {"an image block", draft("Day 1", {with(block("a"), "type", "image")}), library::unsupported_blocks},
        {"a list style", draft("Day 1", {block("a", "list")}), library::unsupported_blocks},
        {"numeric content", draft("Day 1", {with(block("a"), "content", 1)}), library::unsupported_blocks},
        {"no content", draft("Day 1", {Json{{"id", "a"}, {"type", "text"}, {"style", "quote"}}}), library::unsupported_blocks},
        {"a block without id", draft("Day 1", {Json{{"type", "text"}}}), id_rule},
        {"a bare string block", draft("Day 1", {"text"}), id_rule},
        {"an id of 201 bytes", draft("Day 1", {block(std::string(201, 'i').c_str())}), id_rule},
        {"a blank id", draft("Day 1", {block(" ")}), id_rule},
        {"other keys are not examined", with(with(draft("Day 1", {with(block("a"), "marks", 1)}), "cover", 7), "x", nullptr),
         nullptr},
        // A bad id answers before a later block's duplicate; a duplicate before a bad type.
        {"a blank title and no blocks", Json{{"title", ""}}, title_rule},
        {"a bad id before a duplicate", draft("Day 1", {block(""), block("a"), block("a")}), id_rule},
        {"a duplicate with a bad type", draft("Day 1", {block("a"), with(block("a"), "type", "image")}),
         library::unsupported_blocks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto valid = library::validate_draft(c.document);
        if (!c.sentence) {
            EXPECT_TRUE(valid) << valid.error().message;
            continue;
        }
        // The error may only be read when there is no value, so a document accepted by mistake
        // ends the test here.
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().message, c.sentence);
    }
}

class DraftSave : public ::testing::Test {
protected:
    // The rows are written directly, not through a guarded write, so the revision is still 0 when
    // a test starts. Dive d1 has no storyStatus and d2 is already published: a save must add the
    // member to one and replace it in the other.
    DraftSave() {
        auto opened = library::Library::open(dir_.file("library.sqlite3"));
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        library_.emplace(std::move(*opened));
        exec(db(), R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1","importKey":"k1","sidecar":{},"tags":[]}'),)"
                   R"(('d2','k2','{"storyStatus":"published","id":"d2","importKey":"k2","sidecar":{}}'))");
    }

    std::int64_t revision() { return *support::query_int64(db(), "SELECT revision FROM library_meta"); }
    support::Database& db() { return library_->connection(); }

    // Declared before library_, so it is destroyed after it: the connection is closed before the
    // folder object goes away.
    fixtures::TempDir dir_;
    std::optional<library::Library> library_;
};

TEST_F(DraftSave, StoresTheDraftSortedMarksTheDiveAndRaisesTheRevision) {
    // The block's members are deliberately not in alphabetical order, so the stored text below
    // shows that the keys are sorted inside blocks as well as at the top.
    Json source = Json{{"title", "Day 1"}, {"blocks", {Json{{"type", "text"}, {"id", "b1"}, {"style", "paragraph"}, {"content", "Hi"}}}}};
    auto saved = library::save_draft(*library_, 0, "d1", source);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->revision, 1);
    EXPECT_EQ(query_text(db(), "SELECT source FROM drafts"),
              R"({"blocks":[{"content":"Hi","id":"b1","style":"paragraph","type":"text"}],"title":"Day 1"})");
    EXPECT_EQ(query_text(db(), "SELECT record FROM dives WHERE id='d1'"),
              R"({"id":"d1","importKey":"k1","sidecar":{},"storyStatus":"draft","tags":[]})");
    EXPECT_NE(saved->json.text.find(R"("drafts":[{"diveId":"d1")"), std::string::npos);
    auto first_time = query_text(db(), "SELECT updated_at FROM drafts");

    // Saving the same dive again must replace its row, hence the count of 1 below. The caller
    // passes the revision that the previous save produced.
    source["title"] = "Day 1, again";
    ASSERT_TRUE(library::save_draft(*library_, 1, "d1", source));
    EXPECT_EQ(query_text(db(), "SELECT count(*)||' '||json_extract(source,'$.title') FROM drafts"), "1 Day 1, again");
    // Equality is allowed because both saves may fall within the same tick of the clock.
    EXPECT_GE(query_text(db(), "SELECT updated_at FROM drafts"), first_time);
    ASSERT_TRUE(library::save_draft(*library_, 2, "d2", draft("Day 2")));
    EXPECT_EQ(query_text(db(), "SELECT json_extract(record,'$.storyStatus') FROM dives WHERE id='d2'"), "draft");
    EXPECT_EQ(revision(), 3);
}

TEST_F(DraftSave, ARefusedSaveChangesNothing) {
    // A list is valid JSON, so it passes the column's check, and only the save itself can notice
    // that it has no place for a story status.
    exec(db(), R"(INSERT INTO dives VALUES('d3','k3','[1]'))");
    struct Refusal {
        const char* what;
        std::int64_t revision;
        const char* dive;
        Json source;
        const char* sentence;
    };
    // The row with both an outdated revision and a blank title expects the title sentence: the
    // draft is validated before the revision is compared.
    const Refusal cases[] = {
        {"a missing dive", 0, "zz", draft("Day"), "Query returned no rows"},
        {"an outdated revision", -1, "d1", draft("Day"), library::stale_revision},
        {"an outdated revision with a bad draft", -1, "d1", draft(""), title_rule},
        {"a stored record that is no object", 0, "d3", draft("Day"), library::unreadable_dive},
    };
    auto before = fixtures::dump_everything(db());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto saved = library::save_draft(*library_, c.revision, c.dive, c.source);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, c.sentence);
        // The dump includes library_meta, so a refused save that still raised the revision would
        // be caught as well as a changed draft or dive.
        EXPECT_EQ(fixtures::dump_everything(db()), before);
    }
}

}  // namespace
