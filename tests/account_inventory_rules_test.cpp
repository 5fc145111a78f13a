// The checks of the buddy and place requests and the readings of the inventory deletion
// answers, with no cloud and no library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/inventory_rules.hpp"
#include "account/urls.hpp"
#include "support/json.hpp"

namespace {

using support::Json;

// Takes a piece of text and not a char, because the accented and astral characters repeated below
// are several bytes each.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The "sent " prefix keeps an accepted text apart from an error message and shows the text as it
// is after trimming.
std::string outcome(const account::AccountResult<std::string>& result) {
    return result ? "sent " + *result : result.error().message;
}

TEST(AccountInventoryRules, SearchTextsAreTrimmedThenCountedTheirOwnWay) {
    const std::string place = account::invalid_place_query;
    const std::string name = account::invalid_buddy_query;
    const std::string astral = "\xF0\x9D\x90\x80";  // U+1D400: one scalar value, two UTF-16 units
    // A place query must have 2 to 200 Unicode scalar values, a buddy query 2 to 80 UTF-16 units,
    // both counted after trimming. Forty-one astral characters are 41 scalars but 82 units, so the
    // place accepts them and the buddy refuses; a single one is 1 scalar but 2 units, which
    // reverses the outcome. Some literals are split before "ab" because a hex escape would
    // otherwise take those letters as further digits.
    struct Case { std::string query; std::string place; std::string buddy; };
    const Case cases[] = {
        {" a ", place, name},
        {"\xE3\x80\x80" "ab\xC2\x85", "sent ab", "sent ab"},  // ideographic space and NEL are white space
        {"\xEF\xBB\xBF" "ab", "sent \xEF\xBB\xBF" "ab", "sent \xEF\xBB\xBF" "ab"},  // U+FEFF is not
        {repeat("\xC3\xA9", 200), "sent " + repeat("\xC3\xA9", 200), name},
        {repeat("\xC3\xA9", 201), place, name},
        {repeat("e", 80), "sent " + repeat("e", 80), "sent " + repeat("e", 80)},
        {repeat("e", 81), "sent " + repeat("e", 81), name},
        {repeat(astral, 40), "sent " + repeat(astral, 40), "sent " + repeat(astral, 40)},
        {repeat(astral, 41), "sent " + repeat(astral, 41), name},
        {astral, place, "sent " + astral},  // one scalar, two units
        {repeat(astral, 200), "sent " + repeat(astral, 200), name},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(account::place_query(c.query)), c.place) << c.query;
        EXPECT_EQ(outcome(account::buddy_query(c.query)), c.buddy) << c.query;
    }
}

TEST(AccountInventoryRules, InvitationAndProfileIdsAreUuids) {
    const std::string hyphenated = "7A000000-0000-4000-8000-00000000000a";
    // One hundred ids is the most a request may carry, and repeats count: the same id stands here
    // a hundred times and passes, while one more makes the list too long. An empty list is
    // accepted as well.
    std::vector<std::string> hundred(100, hyphenated);
    auto hundred_and_one = hundred;
    hundred_and_one.push_back(hyphenated);
    EXPECT_TRUE(account::check_invitation_ids({}));
    EXPECT_TRUE(account::check_invitation_ids(hundred));
    // Braces, the urn:uuid: prefix and the form without hyphens are accepted too, so a check for
    // 36 characters would be too strict.
    EXPECT_TRUE(account::check_invitation_ids({"{7a000000-0000-4000-8000-00000000000a}",
                                                "urn:uuid:7a000000-0000-4000-8000-00000000000a",
                                                "7a00000000004000800000000000000a"}));
    // The second list has a valid id next to "abc": one bad entry refuses the whole list.
    for (const auto& ids : {hundred_and_one, std::vector<std::string>{hyphenated, "abc"}})
        EXPECT_EQ(account::check_invitation_ids(ids).error().message, account::invalid_invitations);
    EXPECT_TRUE(account::check_profile_id(hyphenated));
    EXPECT_EQ(account::check_profile_id("site-1").error().message, account::invalid_profile);
}

// A null sync leaves the key out altogether, which is how a dive that was never synced looks.
Json record_with(const Json& buddies, const Json& sync) {
    Json record = {{"id", "d1"}, {"importKey", "k1"}, {"annotations", {{"tags", Json::array()}, {"buddies", buddies}}}};
    if (!sync.is_null()) record["sync"] = sync;
    return record;
}

const Json bo = {{"kind", "name"}, {"name", "Bo"}, {"invitationId", "i-1"}};
// The site is S9 here but S1 in the target, so the expected bodies show which was used: a site
// page takes its siteId from the dive's sync entry, an account logbook from the target.
const Json synced = {{"siteId", "S9"}, {"pageId", "p1"}, {"revision", "r"}, {"dirty", false}};

// The target's own user is always u-1. Passing "u-2" as the logbook's user makes the two differ,
// which must be refused; without an account logbook that argument has no effect.
account::InvitationTarget target(bool account_logbook, std::string logbook_user = "u-1") {
    account::InvitationTarget target{"i-1", "bo@example.com", false, "d1", "S1", "u-1", std::nullopt};
    if (account_logbook) target.account_logbook = std::pair{std::string("L1"), std::move(logbook_user)};
    return target;
}

std::string answer(const account::AccountResult<Json>& body) {
    return body ? support::dump(*body) : body.error().message;
}

TEST(AccountInventoryRules, AnInvitationNamesTheBuddyAndWhereTheDiveLives) {
    // Has the same name as `bo` but no invitation id. In the first case it comes ahead of `bo`, in
    // another it stands alone and is refused, so the buddy is found by the id and not by the name.
    const Json plain = {{"kind", "name"}, {"name", "Bo"}};
    // Carries the right invitation id but is of kind "profile", and so still does not count as a
    // buddy to invite.
    const Json profile = {{"kind", "profile"}, {"name", "Bo"}, {"siteId", "x"}, {"invitationId", "i-1"}};
    struct Case { const char* what; std::string record; account::InvitationTarget target; std::string expected; };
    // The account logbook case succeeds with no sync entry, as its body names L1 and record d1
    // instead of a page. For a site page the sync entry must be present, have a pageId that is
    // text and not be marked dirty.
    const Case cases[] = {
        {"site page", support::dump(record_with(Json::array({plain, bo}), synced)), target(false),
         R"({"buddyName":"Bo","email":"bo@example.com","id":"i-1","pageId":"p1","resend":false,"siteId":"S9"})"},
        {"account logbook", support::dump(record_with(Json::array({bo}), nullptr)), target(true),
         R"({"buddyName":"Bo","email":"bo@example.com","id":"i-1","logbookId":"L1","recordId":"d1","resend":false,"siteId":"S1"})"},
        {"account logbook of another user", support::dump(record_with(Json::array({bo}), nullptr)), target(true, "u-2"),
         account::logbook_of_other_account},
        {"a plain name without an invitation id", support::dump(record_with(Json::array({plain}), synced)), target(false),
         account::save_buddy_first},
        {"a linked profile", support::dump(record_with(Json::array({profile}), synced)), target(false), account::save_buddy_first},
        {"no buddies", R"({"id":"d1","sync":{"pageId":"p1","siteId":"S9"}})", target(false), account::save_buddy_first},
        {"unsynced edits", support::dump(record_with(Json::array({bo}), {{"siteId", "S9"}, {"pageId", "p1"}, {"dirty", true}})),
         target(false), account::sync_dive_first},
        {"never synced", support::dump(record_with(Json::array({bo}), nullptr)), target(false), account::sync_dive_first},
        {"a page id that is not text", support::dump(record_with(Json::array({bo}), {{"siteId", "S9"}, {"pageId", 5}})),
         target(false), account::sync_dive_first},
        {"not JSON", "{", target(false), account::unreadable_dive},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(account::invitation_body(c.record, c.target)), c.expected) << c.what;
}

TEST(AccountInventoryRules, OnlyTheItemsOwnReceiptOrItsDeletionMarkConfirms) {
    struct Case { const char* reply; bool confirms; };
    // A receipt confirms only with the boolean true, the kind "gear" and the id asked for. Key
    // order and extra keys do not matter, but the text "true", a missing id or an array in place
    // of an object must read as unconfirmed.
    const Case receipts[] = {
        {R"({"deleted":true,"kind":"gear","id":"g1"})", true},
        {R"({"id":"g1","kind":"gear","deleted":true,"extra":1})", true},
        {R"({"deleted":false,"kind":"gear","id":"g1"})", false},
        {R"({"deleted":"true","kind":"gear","id":"g1"})", false},
        {R"({"deleted":true,"kind":"critter","id":"g1"})", false},
        {R"({"deleted":true,"kind":"gear","id":"g2"})", false},
        {R"({"deleted":true,"kind":"gear"})", false},
        {R"([])", false},
    };
    for (const auto& c : receipts)
        EXPECT_EQ(account::confirms_gear_deletion(Json::parse(c.reply), "g1"), c.confirms) << c.reply;

    // A null details pointer becomes an error without details, so nothing is parsed in that case.
    auto error = [](std::optional<std::uint16_t> status, const char* details) {
        return account::AccountError{"x", status,
                                     details ? std::optional<Json>(Json::parse(details)) : std::nullopt};
    };
    // Both halves are needed, status 410 and the code inventory_deleted: the same code with 404
    // and the same status with dive_deleted both fail. Details that are an array, or no details
    // and no status, must give false as well.
    EXPECT_TRUE(account::is_inventory_deleted(error(410, R"({"code":"inventory_deleted"})")));
    EXPECT_FALSE(account::is_inventory_deleted(error(404, R"({"code":"inventory_deleted"})")));
    EXPECT_FALSE(account::is_inventory_deleted(error(410, R"({"code":"dive_deleted"})")));
    EXPECT_FALSE(account::is_inventory_deleted(error(410, "[]")));
    EXPECT_FALSE(account::is_inventory_deleted(error(std::nullopt, nullptr)));
}

}  // namespace

namespace {

TEST(AccountInventoryRules, AProfileIdIsOneSegmentAsGiven) {
    struct Case { const char* id; const char* url; };
    // The id goes into the path without being rewritten to one standard form: the capital A stays,
    // and the braces and colons are percent-encoded as %7B, %7D and %3A.
    const Case cases[] = {
        {"7A000000-0000-4000-8000-00000000000a", "https://h.test/profiles/7A000000-0000-4000-8000-00000000000a"},
        {"{7a000000-0000-4000-8000-00000000000a}", "https://h.test/profiles/%7B7a000000-0000-4000-8000-00000000000a%7D"},
        {"urn:uuid:7a000000-0000-4000-8000-00000000000a", "https://h.test/profiles/urn%3Auuid%3A7a000000-0000-4000-8000-00000000000a"},
    };
    for (const auto& c : cases) EXPECT_EQ(account::profile_url("https://h.test", c.id).value(), c.url);
}

}  // namespace
