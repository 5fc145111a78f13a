// The working-copy record: its strict reader and its writer.
#include <gtest/gtest.h>

#include "working_copies.hpp"

namespace {

constexpr const char* minimal = R"({"id":"c1","kind":"story","siteId":"local","data":{"title":"Reef"},"revision":3})";

TEST(WorkingCopyRead, AMinimalRecordReadsWithItsDefaultsAndWritesEveryKey) {
    auto copy = working_copies::parse_working_copy(minimal);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_FALSE(copy->automatic_account_save);
    EXPECT_FALSE(copy->recovery);
    EXPECT_EQ(support::dump(working_copies::to_json(*copy)),
              R"({"automaticAccountSave":false,"recovery":null,"coverDataUrl":null,"mediaBase":null,)"
              R"("publishedAt":null,"id":"c1","kind":"story","siteId":"local","originKey":null,)"
              R"("data":{"title":"Reef"},"baseData":null,"baseRevision":null,"revision":3})");
}

TEST(WorkingCopyRead, AWrittenRecordReadsBackTheSame) {
    const char* full =
        R"({"automaticAccountSave":true,"recovery":{"originalId":"o","source":"cloud","savedAt":"t"},)"
        R"("coverDataUrl":"data:image/jpeg;base64,x","mediaBase":"https://m","publishedAt":"p","id":"c1",)"
        R"("kind":"trip","siteId":"s","originKey":"TripEditor:t1","data":[1],"baseData":{"a":1},)"
        R"("baseRevision":"r","revision":-4})";
    auto copy = working_copies::parse_working_copy(full);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(support::dump(working_copies::to_json(*copy)), full);
}

TEST(WorkingCopyRead, RefusedRecordsNameTheKey) {
    struct Case {
        const char* text;
        const char* sentence;
    };
    const Case cases[] = {
        {R"({"kind":"story","siteId":"local","data":{},"revision":0})", "Invalid working copy: missing `id`."},
        {R"({"id":"c","kind":"Story","siteId":"local","data":{},"revision":0})",
         "Invalid working copy: `kind` must be one of trip, story."},
        {R"({"id":"c","kind":"page","siteId":"local","data":{},"revision":0})",
         "Invalid working copy: `kind` must be one of trip, story."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":1.5})",
         "Invalid working copy: `revision` must be a whole number of 64 bits."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":9223372036854775808})",
         "Invalid working copy: `revision` must be a whole number of 64 bits."},
        {R"({"id":"c","id":"d","kind":"story","siteId":"local","data":{},"revision":0})",
         "The text repeats the key `id`."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,"recovery":{"originalId":"o","source":"local"}})",
         "Invalid working copy: missing `savedAt`."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,"recovery":{"originalId":"o","source":"disk","savedAt":"t"}})",
         "Invalid working copy: `source` must be one of local, cloud."},
        {R"({"id":"c","kind":"story","siteId":"local","data":{},"revision":0,"automaticAccountSave":1})",
         "Invalid working copy: `automaticAccountSave` must be true or false."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto copy = working_copies::parse_working_copy(c.text);
        ASSERT_FALSE(copy);
        EXPECT_EQ(copy.error().message, c.sentence);
    }
}

}  // namespace
