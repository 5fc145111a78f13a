// The replies a content kind accepts before it changes the working copy.
#include <gtest/gtest.h>

#include <string>

#include "account/content_checks.hpp"
#include "support/json.hpp"

namespace {

using namespace account::content;
using support::Json;

// Every refused case departs from one accepted reply in a single field or argument, so a failure
// points to the rule that broke. A reply counts as synced only when its id and kind match the
// request, data is an object and revision is text.
TEST(ContentChecks, ASyncedItemIsTheSameItemWithDataAndRevision) {
    const Json good = Json::parse(R"({"id":"C1","kind":"story","data":{},"revision":"r2","publishedAt":"2026-01-01"})");
    struct Case { const char* what; Json reply; const char* kind; bool published; bool ok; };
    // Both helpers copy the accepted reply before changing it, so the cases stay independent of
    // each other and of their order.
    auto without = [&](const char* key) { auto copy = good; copy.erase(key); return copy; };
    auto with = [&](const char* key, Json value) { auto copy = good; copy[key] = std::move(value); return copy; };
    const Case cases[] = {
        {"complete", good, "story", false, true},
        {"published", good, "story", true, true},
        {"no revision", without("revision"), "story", false, false},
        {"revision a number", with("revision", 2), "story", false, false},
        {"revision null", with("revision", nullptr), "story", false, false},
        {"data an array", with("data", Json::array()), "story", false, false},
        {"another id", with("id", "C2"), "story", false, false},
        {"another kind", good, "trip", false, false},
        {"publish without publishedAt", without("publishedAt"), "story", true, false},
        {"publish with publishedAt null", with("publishedAt", nullptr), "story", true, false},
        {"sync with publishedAt null", with("publishedAt", nullptr), "story", false, true},
        {"not an object", Json::array(), "story", false, false},
    };
    // The last argument says whether the request was a publish. Only then must publishedAt hold a
    // value, which is why the null one passes as a sync and fails as a publish.
    for (const auto& c : cases) EXPECT_EQ(synced_item(c.reply, "C1", c.kind, c.published), c.ok) << c.what;
}

// An absent publishedAt is not read as null: a reply that leaves the key out says nothing about
// the story's status, so it confirms nothing.
TEST(ContentChecks, AnUnpublishIsConfirmedOnlyAtTheSameRevisionWithPublishedAtNull) {
    struct Case { const char* what; const char* reply; bool ok; };
    const Case cases[] = {
        {"confirmed", R"({"id":"C1","kind":"story","publishedAt":null,"revision":"r2"})", true},
        {"no publishedAt", R"({"id":"C1","kind":"story","revision":"r2"})", false},
        {"still published", R"({"id":"C1","kind":"story","publishedAt":"2026","revision":"r2"})", false},
        {"a new revision", R"({"id":"C1","kind":"story","publishedAt":null,"revision":"r3"})", false},
        {"a trip", R"({"id":"C1","kind":"trip","publishedAt":null,"revision":"r2"})", false},
        {"another id", R"({"id":"C2","kind":"story","publishedAt":null,"revision":"r2"})", false},
        {"empty", "{}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(unpublished(Json::parse(c.reply), "C1", "r2"), c.ok) << c.what;
}

// The value must be the boolean true; the number 1 is refused although it would count as true in a
// looser check.
TEST(ContentChecks, ADeletionIsConfirmedByDeletedTrue) {
    struct Case { const char* what; const char* reply; bool ok; };
    const Case cases[] = {
        {"confirmed", R"({"id":"C1","kind":"story","deleted":true})", true},
        {"deleted false", R"({"id":"C1","kind":"story","deleted":false})", false},
        {"deleted 1", R"({"id":"C1","kind":"story","deleted":1})", false},
        {"another id", R"({"id":"C2","kind":"story","deleted":true})", false},
        {"a trip", R"({"id":"C1","kind":"trip","deleted":true})", false},
        {"empty", "{}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(deleted(Json::parse(c.reply), "C1"), c.ok) << c.what;
}

TEST(ContentChecks, APreviewTakesAnObjectOfUpToTwoMebibytes) {
    EXPECT_FALSE(previewable(Json()));
    EXPECT_FALSE(previewable(Json::array()));
    EXPECT_FALSE(previewable(Json("text")));
    // {"t":"…"} is 8 bytes around the text.
    EXPECT_TRUE(previewable(Json{{"t", std::string(max_preview_bytes - 8, 'a')}}));
    // One more letter makes the whole object max_preview_bytes + 1 bytes long, so the limit is
    // inclusive and counts the serialized object, not just its text.
    EXPECT_FALSE(previewable(Json{{"t", std::string(max_preview_bytes - 7, 'a')}}));
}

}  // namespace
