// The trip rules read from the cloud's series replies and the reorder checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/trips.hpp"
#include "support/json.hpp"

namespace {

using namespace account::trips;
using support::Json;

// Builds a reply in the cloud's shape, with the series data and its entries side by side. The
// entries default to an empty array and not to a missing field, because same_stories treats those
// two differently.
Json series(Json meta, Json entries = Json::array()) { return {{"series", std::move(meta)}, {"entries", std::move(entries)}}; }

TEST(AccountTrips, OnlyATripOfTheSiteAsOrganizerIsHosted) {
    // The two flags are separate because writable_trip looks at the kind of series, while
    // organizer also needs the role and the site. A contributor's trip is therefore writable but
    // not hosted.
    struct Case { const char* what; Json reply; bool writable; bool hosted; };
    // Each row changes one thing from the hosted trip in the first row, or breaks the shape of the
    // reply. Comparison is exact, so "s1", "Organizer" and "Trip" do not match. A malformed reply
    // has to give a plain refusal and no exception.
    const Case cases[] = {
        {"host", series({{"kind", "trip"}, {"role", "organizer"}, {"site_id", "S1"}}), true, true},
        {"contributor", series({{"kind", "trip"}, {"role", "contributor"}, {"site_id", "S2"}}), true, false},
        {"organizer of another site", series({{"kind", "trip"}, {"role", "organizer"}, {"site_id", "S2"}}), true, false},
        {"site id in another case", series({{"kind", "trip"}, {"role", "organizer"}, {"site_id", "s1"}}), true, false},
        {"Organizer", series({{"kind", "trip"}, {"role", "Organizer"}, {"site_id", "S1"}}), true, false},
        {"a gallery series", series({{"kind", "gallery"}, {"role", "organizer"}, {"site_id", "S1"}}), false, false},
        {"kind Trip", series({{"kind", "Trip"}, {"role", "organizer"}, {"site_id", "S1"}}), false, false},
        {"kind not a string", series({{"kind", 1}, {"role", "organizer"}, {"site_id", "S1"}}), false, false},
        {"no series", Json{{"entries", Json::array()}}, false, false},
        {"series an array", Json{{"series", Json::array()}}, false, false},
        {"reply an array", Json::array(), false, false},
    };
    for (const auto& c : cases) {
        auto writable = writable_trip(c.reply);
        EXPECT_EQ(writable.has_value(), c.writable) << c.what;
        // The error may be read only when there is no value, hence the check before it.
        if (!writable) {
            EXPECT_EQ(writable.error().message, choose_trip) << c.what;
        }
        EXPECT_EQ(organizer(c.reply, "S1"), c.hosted) << c.what;
    }
}

TEST(AccountTrips, OwnEntriesAndPagesAreMatchedExactly) {
    // The last two rows are malformed on purpose, one with a number as page id and one that is a
    // bare string. They must be passed over without disturbing the match on P2.
    auto reply = series({{"kind", "trip"}}, Json::parse(R"([{"page_id":"P1","site_id":"S2"},{"page_id":"P2","site_id":"S1"},
        {"page_id":5,"site_id":"S1"},"x"])"));
    EXPECT_TRUE(own_entry(reply, "P2", "S1"));
    // Page and site must match within the same row: P1 is listed and S1 occurs, but P1 belongs to
    // S2.
    EXPECT_FALSE(own_entry(reply, "P1", "S1"));
    EXPECT_FALSE(own_entry(reply, "P3", "S1"));
    EXPECT_FALSE(own_entry(series({{"kind", "trip"}}, Json::object()), "P2", "S1"));

    // page_id decides and the differing id "X" is ignored. Two lines down, a page that has only an
    // id is not accepted in its place.
    EXPECT_TRUE(page_of_site(Json::parse(R"({"page":{"page_id":"P1","id":"X","site_id":"S1"}})"), "P1", "S1"));
    EXPECT_FALSE(page_of_site(Json::parse(R"({"page":{"page_id":"P1","site_id":"S2"}})"), "P1", "S1"));
    EXPECT_FALSE(page_of_site(Json::parse(R"({"page":{"id":"P1","site_id":"S1"}})"), "P1", "S1"));
    EXPECT_FALSE(page_of_site(Json::parse(R"({"page":{"page_id":"P2","site_id":"S1"}})"), "P1", "S1"));
}

TEST(AccountTrips, LayoutsAreTheThreeNamesExactly) {
    for (const char* layout : {"expedition", "dive-chapters", "route-log"}) EXPECT_TRUE(supported_layout(layout));
    // Near misses in case, separator and trailing space are refused, as nothing is trimmed or
    // normalised.
    for (const char* layout : {"Expedition", "dive_chapters", "", "route-log "}) EXPECT_FALSE(supported_layout(layout));
}

TEST(AccountTrips, AReorderNamesEachStoryOnceAndExactlyTheTripsStories) {
    std::vector<std::string> cap;
    // Here the loop stops before 10,000, so the list holds exactly the largest number allowed.
    for (int i = 0; i < 10'000; ++i) cap.push_back("p" + std::to_string(i));
    EXPECT_TRUE(reorder_ids_acceptable(cap));
    auto over = cap;
    // The added id is new, so the list fails for its length and not for a repeat.
    over.push_back("p10000");
    EXPECT_FALSE(reorder_ids_acceptable(over));
    EXPECT_FALSE(reorder_ids_acceptable(std::vector<std::string>{"a", "b", "a"}));
    // An empty list passes this check, which knows nothing of the trip. Whether it fits is left to
    // same_stories, which accepts it only for a trip without stories.
    EXPECT_TRUE(reorder_ids_acceptable(std::vector<std::string>{}));

    // The repeated "a" counts once and the numeric id is skipped, so this trip's stories are just
    // a and b.
    auto twice = series({{"kind", "trip"}}, Json::parse(R"([{"page_id":"a"},{"page_id":"b"},{"page_id":"a"},{"page_id":7}])"));
    struct Case { const char* what; Json reply; std::vector<std::string> ids; const char* message; };
    // Order plays no part, so {"b", "a"} fits the trip. In the last two rows the ids are empty as
    // well, yet the answer is a refusal: entries that cannot be read must not pass for a trip
    // without stories.
    const Case cases[] = {
        {"a page the cloud lists twice, named once", twice, {"b", "a"}, nullptr},
        {"empty against empty", series({{"kind", "trip"}}), {}, nullptr},
        {"one missing", twice, {"a"}, stories_changed},
        {"one more", twice, {"a", "b", "c"}, stories_changed},
        {"entries not an array", Json{{"series", Json::object()}, {"entries", Json::object()}}, {}, unreadable_stories},
        {"no entries", Json{{"series", Json::object()}}, {}, unreadable_stories},
    };
    for (const auto& c : cases) {
        auto same = same_stories(c.reply, c.ids);
        if (!c.message) EXPECT_TRUE(same) << c.what;
        else {
            // Stops here if the call succeeded, since the next line reads the error.
            ASSERT_FALSE(same) << c.what;
            EXPECT_EQ(same.error().message, c.message) << c.what;
        }
    }
}

TEST(AccountTrips, TheSitesSeriesListSaysWhetherTheTripIsStillThere) {
    // An empty listed means that an error is expected, with message as its text. Absent is a
    // proper result and not an error.
    struct Case { const char* what; const char* reply; std::optional<Listed> listed; const char* message; };
    // The difference between absent and unverified matters for deleting: a trip absent from the
    // list is removed locally with no DELETE sent, so an unreadable list must never count as
    // absent. In the third row the gallery comes first under the same id, and the trip after it is
    // not considered.
    const Case cases[] = {
        {"listed", R"({"items":[{"id":"T0","kind":"gallery"},{"id":"T1","kind":"trip"}]})", Listed::trip, nullptr},
        {"absent", R"({"items":[{"id":"T2","kind":"trip"}]})", Listed::absent, nullptr},
        {"first match decides", R"({"items":[{"id":"T1","kind":"gallery"},{"id":"T1","kind":"trip"}]})", std::nullopt,
         choose_trip},
        {"items not an array", R"({"items":{}})", std::nullopt, unverified_trips},
        {"no items", R"({})", std::nullopt, unverified_trips},
    };
    for (const auto& c : cases) {
        auto listed = listed_trip(Json::parse(c.reply), "T1");
        if (c.listed) {
            ASSERT_TRUE(listed) << c.what;
            EXPECT_EQ(*listed, *c.listed) << c.what;
        } else {
            ASSERT_FALSE(listed) << c.what;
            EXPECT_EQ(listed.error().message, c.message) << c.what;
        }
    }
}

}  // namespace
