// The deletion kinds' checks of a review and of the cloud's previews and receipts: each rule
// at the members that decide it, so a receipt that names another record, another page or
// something other than a deletion never lets a dive go.
#include <gtest/gtest.h>

#include <string>

#include "account/deletion_receipts.hpp"

namespace {

namespace receipts = account::deletion_receipts;
using support::Json;

// The review that the tests start from. Each case changes one member through with() or without(),
// so a different result can only come from that member.
const Json review = Json::parse(
    R"({"canDeleteStories":true,"hasLocalStory":false,"localToken":"t","pageId":"p1","remoteId":"r1","siteId":"s1","synced":true})");

// The value is taken as a copy, so the shared constants stay as they are and calls can be nested
// or repeated. A key that does not exist yet is added.
Json with(Json value, const char* key, Json member) {
    value[key] = std::move(member);
    return value;
}

// Also works on a copy. A missing member is tried apart from a null one, since the two are
// different in JSON.
Json without(Json value, const char* key) {
    value.erase(key);
    return value;
}

// Both conditions must hold together: the review's site is the one asked about, and the review is
// marked synced.
TEST(DeletionReceipts, AReviewIsLinkedOnlyToItsOwnSiteAndOnlyWhenSynced) {
    EXPECT_TRUE(receipts::linked_to_site(review, "s1"));
    EXPECT_FALSE(receipts::linked_to_site(review, "s2"));
    EXPECT_FALSE(receipts::linked_to_site(with(review, "synced", false), "s1"));
    // A null site means that the dive is linked to no site at all.
    EXPECT_FALSE(receipts::linked_to_site(with(review, "siteId", nullptr), "s1"));
    // An array that holds the right id is still not the id: the member itself must be the string.
    EXPECT_FALSE(receipts::linked_to_site(with(review, "siteId", Json::array({"s1"})), "s1"));
}

// The id becomes one segment of a request path. A segment of "." or ".." is removed when a URL is
// resolved, so the request would go to another resource. Dots as part of a longer id, as in
// "r.1..", have no such effect and are accepted.
TEST(DeletionReceipts, TheCloudIdentityMustBeAPathSegmentOfItsOwn) {
    struct Case { const char* what; Json remote; bool accepted; };
    const Case cases[] = {
        {"a cloud id", "r1", true}, {"dots inside", "r.1..", true}, {"a slash stays inside its segment", "a/b", true},
        {"null", nullptr, false}, {"a number", 7, false}, {"empty", "", false}, {"dot", ".", false}, {"dot dot", "..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto id = receipts::cloud_identity(with(review, "remoteId", c.remote));
        EXPECT_EQ(bool(id), c.accepted);
        // Every refusal gives the same sentence, whether the id is null, of the wrong type, empty
        // or made of dots alone.
        if (!id) {
            EXPECT_EQ(id.error().message, receipts::missing_cloud_identity);
        }
    }
    // A review without the member is refused like one where it is null.
    EXPECT_FALSE(receipts::cloud_identity(without(review, "remoteId")));
}

TEST(DeletionReceipts, APreviewNamesTheReviewedPageWithTextVersions) {
    // The member "extra" is there on purpose: a preview with members unknown to the check is still
    // valid.
    const Json preview = Json::parse(R"({"pageId":"p1","revision":"v1","storyRevision":"sv1","hasStory":true,"extra":1})");
    struct Case { const char* what; Json reply; bool valid; };
    // Each refused row breaks a single rule. The page must equal the one in the review, both
    // revisions must be strings, and the story flag must be a real boolean, so "true" as text does
    // not count.
    const Case cases[] = {
        {"as it should be", preview, true},
        {"another page", with(preview, "pageId", "p2"), false},
        {"a page that is no string", with(preview, "pageId", 1), false},
        {"no page", without(preview, "pageId"), false},
        {"a numeric revision", with(preview, "revision", 3), false},
        {"no story revision", without(preview, "storyRevision"), false},
        {"a story flag as text", with(preview, "hasStory", "true"), false},
        {"not an object", Json::array(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(receipts::valid_preview(c.reply, review), c.valid);
    }
    // A dive without a page is previewed with the empty page.
    EXPECT_TRUE(receipts::valid_preview(with(preview, "pageId", ""), with(review, "pageId", "")));
}

// The comparison is on the dumped text, so the names, the order of the members and the explicit
// nulls are all part of what is checked. The page id of the preview is left out of the body.
TEST(DeletionReceipts, TheDeleteBodyCarriesTheReviewedVersionsOrNull) {
    EXPECT_EQ(support::dump(receipts::delete_log_body(false, Json::parse(R"({"revision":"v1","storyRevision":"sv1","pageId":"p1"})"))),
              R"({"deleteStory":false,"revision":"v1","storyRevision":"sv1"})");
    // With no preview at all both versions are sent as null, not left out, and the choice about
    // the story is still carried.
    EXPECT_EQ(support::dump(receipts::delete_log_body(true, nullptr)), R"({"deleteStory":true,"revision":null,"storyRevision":null})");
    // Each version is judged alone: the one that is present is sent and the missing one becomes
    // null.
    EXPECT_EQ(support::dump(receipts::delete_log_body(false, Json::parse(R"({"revision":"v1"})"))),
              R"({"deleteStory":false,"revision":"v1","storyRevision":null})");
}

// The record id is passed in on its own, while the page comes from the review. The receipt must
// match both and must say deleted with the boolean true; an empty object confirms nothing.
TEST(DeletionReceipts, ADeleteReceiptMustNameTheReviewedRecordAndPage) {
    const Json receipt = Json::parse(R"({"deleted":true,"recordId":"r1","pageId":"p1"})");
    struct Case { const char* what; Json reply; bool confirms; };
    const Case cases[] = {
        {"as it should be", receipt, true},
        {"another record", with(receipt, "recordId", "r2"), false},
        {"another page", with(receipt, "pageId", "p2"), false},
        {"no page", without(receipt, "pageId"), false},
        {"not deleted", with(receipt, "deleted", false), false},
        {"deleted as text", with(receipt, "deleted", "true"), false},
        {"no record", without(receipt, "recordId"), false},
        {"an empty answer", Json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(receipts::confirms_site_deletion(c.reply, "r1", review), c.confirms);
    }
}

// The answer has three values. No value means that the reply is not a usable receipt of a
// deletion. False means that the log went and its story is still there. True means that no story
// is left on the reviewed page.
TEST(DeletionReceipts, AReceiptFromElsewhereSaysWhetherTheStoryPageWentToo) {
    const Json receipt = Json::parse(R"({"deleted":true,"pageId":"p1","deleteStory":false,"hasStory":true})");
    struct Case { const char* what; Json reply; std::optional<bool> cleared; };
    // The first row is the only one that gives false: the same page, a story present and not
    // deleted. Changing any one of these three gives true. For example, hasStory false leaves
    // nothing to keep, and page p9 is not the page in the review. The remaining rows lack a
    // member, have one of the wrong type or do not say deleted.
    const Case cases[] = {
        {"the log alone, its story kept", receipt, false},
        {"the story deleted with it", with(receipt, "deleteStory", true), true},
        {"the log had no story", with(receipt, "hasStory", false), true},
        {"another page", with(receipt, "pageId", "p9"), true},
        {"not deleted", with(receipt, "deleted", false), std::nullopt},
        {"a page that is no string", with(receipt, "pageId", nullptr), std::nullopt},
        {"no story choice", without(receipt, "deleteStory"), std::nullopt},
        {"a story flag as a number", with(receipt, "hasStory", 1), std::nullopt},
        {"a live preview", Json::parse(R"({"pageId":"p1","revision":"v1","storyRevision":"s","hasStory":true})"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the optional itself, so false and no value are not mistaken for one another, as
        // they would be in a plain test for truth.
        EXPECT_EQ(receipts::applied_story_cleared(c.reply, review), c.cleared);
    }
}

// Both members are needed: the id of the record asked about and the status "deleted". A status of
// "ready", a missing status or an empty object leaves the deletion unconfirmed.
TEST(DeletionReceipts, AnAccountReceiptNamesTheRecordAsDeleted) {
    EXPECT_TRUE(receipts::confirms_account_deletion(Json::parse(R"({"recordId":"d1","status":"deleted"})"), "d1"));
    EXPECT_FALSE(receipts::confirms_account_deletion(Json::parse(R"({"recordId":"d2","status":"deleted"})"), "d1"));
    EXPECT_FALSE(receipts::confirms_account_deletion(Json::parse(R"({"recordId":"d1","status":"ready"})"), "d1"));
    EXPECT_FALSE(receipts::confirms_account_deletion(Json::parse(R"({"recordId":"d1"})"), "d1"));
    EXPECT_FALSE(receipts::confirms_account_deletion(Json::object(), "d1"));
}

// Two questions are put to the same error. The dive counts as gone only with status 410 and the
// code dive_deleted together. Reading the account again is worth it for any 409 or 410 here,
// whatever the details say.
TEST(DeletionReceipts, OnlyA410NamingTheDeletedDiveSaysItIsGone) {
    struct Case { const char* what; account::AccountError error; bool gone; bool reread; };
    // The 409 row carries the right code under the wrong status, and the second row the right
    // status with another code, so neither half is enough alone. A failed connection has no status
    // and answers no to both questions.
    const Case cases[] = {
        {"410 dive_deleted", {"Gone.", 410, Json::parse(R"({"code":"dive_deleted"})")}, true, true},
        {"410 another code", {"Gone.", 410, Json::parse(R"({"code":"inventory_deleted"})")}, false, true},
        {"410 without details", {"Gone.", 410, std::nullopt}, false, true},
        {"409 dive_deleted", {"Stale.", 409, Json::parse(R"({"code":"dive_deleted"})")}, false, true},
        {"404", {"Not found.", 404, Json::object()}, false, false},
        {"500", {"Failed.", 500, Json::object()}, false, false},
        {"no status: the connection failed", {"Could not reach your account.", std::nullopt, std::nullopt}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(receipts::is_dive_deleted(c.error), c.gone);
        EXPECT_EQ(receipts::worth_rereading(c.error), c.reread);
    }
}

TEST(DeletionReceipts, AnAccountDeletionNeedsTheConfirmedReviewOfASyncedDive) {
    EXPECT_TRUE(receipts::confirms_account_review(review, "t", true));
    // The token must equal the review's localToken, which is "t"; a token from another review is
    // refused.
    EXPECT_FALSE(receipts::confirms_account_review(review, "u", false));
    EXPECT_FALSE(receipts::confirms_account_review(with(review, "synced", false), "t", false));
    // The permission counts only when the last argument is true. The same review without the
    // permission passes in the next line, where that argument is false.
    EXPECT_FALSE(receipts::confirms_account_review(with(review, "canDeleteStories", false), "t", true));
    EXPECT_TRUE(receipts::confirms_account_review(with(review, "canDeleteStories", false), "t", false));
}

// Only the boolean true inside a sync object counts. Text, a sync member that is not an object and
// a record without sync all read as no unsynced edits, and none of them raises an error.
TEST(DeletionReceipts, UnsyncedEditsAreASyncObjectMarkedDirty) {
    EXPECT_TRUE(receipts::has_unsynced_edits(Json::parse(R"({"sync":{"dirty":true}})")));
    EXPECT_FALSE(receipts::has_unsynced_edits(Json::parse(R"({"sync":{"dirty":false}})")));
    EXPECT_FALSE(receipts::has_unsynced_edits(Json::parse(R"({"sync":{"dirty":"true"}})")));
    EXPECT_FALSE(receipts::has_unsynced_edits(Json::parse(R"({"sync":true})")));
    EXPECT_FALSE(receipts::has_unsynced_edits(Json::parse(R"({"id":"d1"})")));
}

}  // namespace
