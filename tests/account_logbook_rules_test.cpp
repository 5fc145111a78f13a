// The checks and reply readings of the logbook and account-record requests, before any
// cloud call: UUID forms, trimming and the name limit, owned sites, listed logbooks.
#include <gtest/gtest.h>

#include <string>

#include "account/logbook_rules.hpp"
#include "support/json.hpp"

namespace {

using support::Json;

// A well-formed UUID that fills the other argument, so that a refusal can only come from the text
// under test.
constexpr const char* id = "6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01";

Json parsed(const char* text) { return *support::parse_json(text); }

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(AccountLogbookRules, SaveTakesEveryUuidFormForTheIdAndTheRevision) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Accepted are the hyphenated form in either letter case, the 32 digits alone, and the
    // hyphenated form in braces or after urn:uuid:. The forms do not combine freely: urn:uuid:
    // with 32 bare digits is refused, and so are an unclosed brace, a trailing space and a path
    // step in front.
    const Case cases[] = {
        {"6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01", true},
        {"6F1C1E4A-9A51-4C89-9A7E-1F1F0B2F0A01", true},
        {"6f1c1e4a9a514c899a7e1f1f0b2f0a01", true},
        {"{6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01}", true},
        {"urn:uuid:6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01", true},
        {"", false},
        {"6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a0", false},
        {"6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01 ", false},
        {"6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a0g", false},
        {"6f1c1e4a_9a51-4c89-9a7e-1f1f0b2f0a01", false},
        {"{6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f0a01", false},
        {"urn:uuid:6f1c1e4a9a514c899a7e1f1f0b2f0a01", false},
        {"../6f1c1e4a-9a51-4c89-9a7e-1f1f0b2f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is tried once as the id and once as the revision, with a good value in the
        // other place, so a refusal can be laid to that one argument.
        auto as_id = account::save_logbook_body(c.text, "Reef log", std::nullopt);
        auto as_revision = account::save_logbook_body(id, "Reef log", std::string(c.text));
        EXPECT_EQ(as_id.has_value(), c.valid);
        EXPECT_EQ(as_revision.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(as_id.error().message, account::invalid_logbook_save);
            EXPECT_EQ(as_revision.error().message, account::invalid_logbook_save);
            // An error without a status is one made before any cloud call, as there was no reply
            // to take a status from.
            EXPECT_FALSE(as_id.error().status);
        }
    }
}

TEST(AccountLogbookRules, SaveTrimsWhiteSpaceAndCountsScalarValues) {
    struct Case {
        const char* what;
        std::string name;
        const char* sent;  // nullptr: refused
    };
    const std::string e_acute = "\xC3\xA9";        // one scalar, two bytes
    const std::string whale = "\xF0\x9F\x90\x8B";  // one scalar outside the BMP, four bytes
    const std::string ideographic_space = "\xE3\x80\x80", no_break = "\xC2\xA0", em_space = "\xE2\x80\x83";
    // The limit is 200 scalar values, not bytes or UTF-16 units: 200 whales are 800 bytes and 400
    // UTF-16 units and pass, while 201 of the two-byte letter are 402 bytes and fail. two_hundred
    // must outlive cases, which keeps a pointer into it.
    const std::string two_hundred = repeat(whale, 200), two_hundred_one = repeat(e_acute, 201);
    // Trimming comes before counting: three spaces, 200 whales, a carriage return and a line feed
    // are 205 characters as given but 200 as counted. Other Unicode white space is trimmed too, so
    // a name made only of it ends up empty and is refused.
    const Case cases[] = {
        {"spaces both sides", "  Reef log  ", "Reef log"},
        {"inner white space kept", " Reef\tlog ", "Reef\tlog"},
        {"other White_Space characters", ideographic_space + "Reef" + no_break + em_space + "\n", "Reef"},
        {"200 scalars of four bytes", two_hundred, two_hundred.c_str()},
        {"200 after trimming", "   " + two_hundred + "\r\n", two_hundred.c_str()},
        {"201 scalars", two_hundred_one, nullptr},
        {"201 in ASCII", std::string(201, 'a'), nullptr},
        {"empty", "", nullptr},
        {"only white space", " \t" + ideographic_space + no_break, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto body = account::save_logbook_body(id, c.name, std::nullopt);
        if (!c.sent) {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error().message, "Use a valid logbook ID, revision and a name of 1–200 characters.");
            continue;
        }
        ASSERT_TRUE(body);
        // Comparing the dumped texts checks the whole body, including that a missing revision is
        // sent as null and not left out.
        EXPECT_EQ(support::dump(*body), support::dump(Json{{"expectedRevision", nullptr}, {"name", c.sent}}));
    }
}

TEST(AccountLogbookRules, BodiesWriteTheirKeysInSortedOrder) {
    auto rename = account::save_logbook_body(id, "  Reef log  ", std::string(id));
    ASSERT_TRUE(rename);
    EXPECT_EQ(support::dump(*rename), std::string(R"({"expectedRevision":")") + id + R"(","name":"Reef log"})");
    auto create = account::save_logbook_body(id, "  Reef log  ", std::nullopt);
    EXPECT_EQ(support::dump(*create), R"({"expectedRevision":null,"name":"Reef log"})");
    // new_logbook_body keeps the name as it is, outer spaces included, unlike save_logbook_body,
    // which trims it.
    EXPECT_EQ(support::dump(account::new_logbook_body(" Reef ")), R"({"expectedRevision":null,"name":" Reef "})");
}

TEST(AccountLogbookRules, ANewLogbookIsConfirmedOnlyByItsIdOriginAndName) {
    struct Case {
        const char* reply;
        bool confirmed;
    };
    // Id and name must match exactly: l for L fails, and so does a name with a trailing space. The
    // origin must be account, and the three must sit inside a logbook object; the same members at
    // the top level do not count. An extra member such as isDefault does no harm.
    const Case cases[] = {
        {R"({"logbook":{"id":"L","origin":"account","name":"Reef log","isDefault":false}})", true},
        {R"({"logbook":{"id":"L","origin":"local","name":"Reef log"}})", false},
        {R"({"logbook":{"id":"L","origin":"account","name":"Other"}})", false},
        {R"({"logbook":{"id":"l","origin":"account","name":"Reef log"}})", false},
        {R"({"logbook":{"id":"L","origin":"account","name":"Reef log "}})", false},
        {R"({"logbook":{"id":"L","origin":"account"}})", false},
        {R"({"logbook":{"id":"L","origin":"account","name":5}})", false},
        {R"({"id":"L","origin":"account","name":"Reef log"})", false},
        {R"({"logbook":null})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(account::confirms_new_logbook(parsed(c.reply), "L", "Reef log"), c.confirmed);
    }
}

TEST(AccountLogbookRules, AnOwnedSiteIsTheFirstDiveSiteTheUserOwns) {
    struct Case {
        const char* reply;
        const char* found_name;  // nullptr: none
    };
    // The long case shows the search: the first item has no id, the second is s but only as
    // editor, so Second is taken, and Third, which would fit as well, loses to it as the later
    // one. Ids are compared by letter case, and items must be an array.
    const Case cases[] = {
        {R"({"items":[{"id":"s","experience_key":"dive","access_role":"owner","name":"Home Reef"}]})", "Home Reef"},
        {R"({"items":[{"id":"s","experience_key":"dive","access_role":"editor","name":"A"}]})", nullptr},
        {R"({"items":[{"id":"s","experience_key":"blog","access_role":"owner","name":"A"}]})", nullptr},
        {R"({"items":[{"id":"S","experience_key":"dive","access_role":"owner","name":"A"}]})", nullptr},
        {R"({"items":[{"experience_key":"dive","access_role":"owner"},{"id":"s","experience_key":"dive","access_role":"editor"},)"
         R"({"id":"s","experience_key":"dive","access_role":"owner","name":"Second"},)"
         R"({"id":"s","experience_key":"dive","access_role":"owner","name":"Third"}]})",
         "Second"},
        {R"({"items":{"id":"s","experience_key":"dive","access_role":"owner"}})", nullptr},
        {R"({"sites":[]})", nullptr},
        {R"([])", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The reply is kept in a local because site points into it; with a temporary, the pointer
        // would dangle by the time it is read.
        auto reply = parsed(c.reply);
        const auto* site = account::owned_site(reply, "s");
        if (!c.found_name) {
            EXPECT_EQ(site, nullptr);
            continue;
        }
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->at("name"), c.found_name);
    }
}

TEST(AccountLogbookRules, ABindingNamesTheSiteOrQuorvelAndAnEmptyEmailWithoutOne) {
    auto named = account::binding_to("u", std::string("diver@example.com"), "s", parsed(R"({"name":"Home Reef"})"));
    EXPECT_EQ(support::dump(sync_storage::to_json(named)),
              R"({"userId":"u","email":"diver@example.com","siteId":"s","siteName":"Home Reef"})");
    // A name that is missing, null or not text gives the fixed site name, and a missing email
    // becomes an empty string; neither is an error.
    for (const char* site : {R"({})", R"({"name":null})", R"({"name":7})"}) {
        auto unnamed = account::binding_to("u", std::nullopt, "s", parsed(site));
        EXPECT_EQ(unnamed.site_name, "Quorvel") << site;
        EXPECT_EQ(unnamed.email, "") << site;
    }
}

TEST(AccountLogbookRules, AListedLogbookNeedsItsIdANameAndAnOrigin) {
    struct Case {
        const char* reply;
        const char* sentence;  // nullptr: read
    };
    // The first entry with the wanted id is picked, and then its name and origin must be text. No
    // match, or no array under logbooks, gives the not-available sentence. In the last case the
    // second L has a bad name, but the first has already been taken.
    const Case cases[] = {
        {R"({"logbooks":[{"id":"L","name":"Reef","origin":"account"}]})", nullptr},
        {R"({"logbooks":[{"id":"other","name":"Reef","origin":"account"}]})", "This logbook is no longer available in your account."},
        {R"({"logbooks":{"id":"L","name":"Reef","origin":"account"}})", "This logbook is no longer available in your account."},
        {R"({"items":[{"id":"L","name":"Reef","origin":"account"}]})", "This logbook is no longer available in your account."},
        {R"({"logbooks":[{"id":"L","name":5,"origin":"account"}]})", "Invalid logbook name."},
        {R"({"logbooks":[{"id":"L","origin":"account"}]})", "Invalid logbook name."},
        {R"({"logbooks":[{"id":"L","name":"Reef","origin":null}]})", "Invalid logbook origin."},
        {R"({"logbooks":[{"id":"L","name":"Reef","origin":"account"},{"id":"L","name":7}]})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        auto logbook = account::listed_logbook(parsed(c.reply), "u", "L");
        if (c.sentence) {
            ASSERT_FALSE(logbook);
            EXPECT_EQ(logbook.error().message, c.sentence);
            continue;
        }
        ASSERT_TRUE(logbook) << logbook.error().message;
        EXPECT_EQ(support::dump(logbooks::to_json(*logbook)),
                  R"({"userId":"u","id":"L","name":"Reef","origin":"account","legacySiteId":null})");
    }
    auto legacy = account::listed_logbook(
        parsed(R"({"logbooks":[{"id":"L","name":"Old site log","origin":"legacy-site","legacySiteId":"s"}]})"), "u", "L");
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->legacy_site_id, "s");
    // A legacySiteId that is not text is dropped and the logbook is still read, unlike a bad name
    // or origin. The origin is not held to a fixed list here: x is taken as it is.
    auto not_text = account::listed_logbook(parsed(R"({"logbooks":[{"id":"L","name":"A","origin":"x","legacySiteId":4}]})"),
                                            "u", "L");
    ASSERT_TRUE(not_text);
    EXPECT_FALSE(not_text->legacy_site_id);
}

TEST(AccountLogbookRules, ARecordPageAsksForTwoHundredThenTheGivenCursorAndGeneration) {
    using Pairs = account::QueryPairs;
    EXPECT_EQ(account::record_page_query(std::nullopt, std::nullopt), (Pairs{{"limit", "200"}}));
    EXPECT_EQ(account::record_page_query("c", "g"), (Pairs{{"limit", "200"}, {"cursor", "c"}, {"generation", "g"}}));
    EXPECT_EQ(account::record_page_query(std::nullopt, "g"), (Pairs{{"limit", "200"}, {"generation", "g"}}));
    // An empty string still counts as given and is sent as an empty value; std::nullopt is what
    // leaves a pair out. The pairs are compared in order, so limit must come first.
    EXPECT_EQ(account::record_page_query("", ""), (Pairs{{"limit", "200"}, {"cursor", ""}, {"generation", ""}}));
}

TEST(AccountLogbookRules, ARecordToWriteMustNameItsRecord) {
    struct Case {
        const char* payload;
        bool names;
    };
    // The id is read at record.id and must be the same text in the same letter case. A number, a
    // missing id, an id at the top level or a record inside an array does not count, while extra
    // members of the payload do no harm.
    const Case cases[] = {
        {R"({"record":{"id":"d1"},"sidecar":{},"profiles":[],"expectedRevision":null})", true},
        {R"({"record":{"id":"d2"}})", false},
        {R"({"record":{"id":"D1"}})", false},
        {R"({"record":{"id":1}})", false},
        {R"({"record":{}})", false},
        {R"({"record":"d1"})", false},
        {R"({"id":"d1"})", false},
        {R"("d1")", false},
        {R"([{"record":{"id":"d1"}}])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(account::payload_names_record(parsed(c.payload), "d1"), c.names);
    }
}

}  // namespace
