// The inventory, buddy and place requests through the dispatcher, against the local test
// cloud and a library in memory: what reaches the cloud, what comes back, and that a gear
// item leaves the library only once the cloud has confirmed its deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "account/account.hpp"
#include "account/request.hpp"
#include "credential_fakes.hpp"
#include "library/library.hpp"
#include "library_fixtures.hpp"
#include "support/json.hpp"
#include "test_cloud_rig.hpp"
#include "../tools/test-cloud/test_key.hpp"

namespace {

using support::Json;

// These ids return further down as literals: SetUp names the session u-1, bind stores site S1, and
// open_account_logbook names book-1. A value changed here has to change there and in the expected
// targets too.
const nlohmann::ordered_json seed = {
    {"users", {{{"id", "u-1"}, {"email", "diver@example.com"}, {"password", "pw"}}}},
    {"sites", {{{"id", "S1"}, {"userId", "u-1"}, {"name", "Reef"}, {"experience_key", "dive"}, {"access_role", "owner"}}}},
    {"accountLogbooks", {{{"userId", "u-1"}, {"id", "book-1"}, {"name", "Cloud"}}}},
    {"buddies", {{{"siteId", "6f1c1f9e-0000-4000-8000-000000000001"}, {"name", "Ada"}, {"profile_url", "https://x.test/ada"}}}},
};

// Builds the data of an inventoryWrite as raw text. The id and notes are pasted in unescaped, so a
// quote or backslash in either would break the JSON. The id also fills gearId and the service's
// id: g1 gets s-g1, so g1 and g2 do not share a service id.
std::string gear_data(const std::string& id, const std::string& notes = "") {
    return R"({"kind":"gear","item":{"id":")" + id +
           R"(","name":"Wing","category":"bcd","maker":"","model":"","serialNumber":"","acquiredOn":"",)"
           R"("status":"active","notes":")" + notes + R"(","photoDataUrl":null,"serviceDueOn":"","diveIds":[]},)"
           R"("services":[{"id":"s-)" + id + R"(","gearId":")" + id +
           R"(","performedOn":"2024-05-01","provider":"","notes":"O-rings","nextDueOn":""}]})";
}

class AccountInventory : public ::testing::Test {
protected:
    // The cloud has to be up first, because the account is built from its origin and certificate
    // file and then asks it for a token. A failed ASSERT here ends SetUp, and gtest then skips the
    // test body, so the tests can use library_ and account_ without checking them.
    void SetUp() override {
        ASSERT_TRUE(cloud_.ready()) << "the test cloud did not start";
        auto opened = library::Library::open(":memory:");
        ASSERT_TRUE(opened) << opened.error().message;
        library_.emplace(std::move(*opened));
        account_.emplace(account::Account::with_config(
            "quorvel.desktop", account::make_config(cloud_.origin(), cloud_.origin(), test_cloud::anon_key),
            {.ca_file = cloud_.ca_file()}, std::make_shared<fixtures::MemoryCredentials>()));
        auto token = account_->http(account::Method::post, cloud_.origin() + "/auth/v1/token?grant_type=password", true,
                                    Json{{"email", "diver@example.com"}, {"password", "pw"}});
        ASSERT_TRUE(token) << token.error().message;
        account::Session session;
        session.user_id = "u-1";
        session.access_token = (*token)["access_token"];
        session.refresh_token = (*token)["refresh_token"];
        session.expires_at = account::now() + 3600;
        account_->set_session(session);
    }

    // The answer as JSON, or the error as {message, status, details}.
    Json run(const std::string& text) {
        // Failures come in two shapes: text that does not parse and a request the reader rejects
        // give a plain string, while an error from the account gives an object with message,
        // status and details.
        auto value = support::parse_json(text, support::Repeats::refuse);
        if (!value) return "unreadable request";
        auto request = account::read_request(*value);
        if (!request) return "unread: " + request.error();
        auto served = account_->run(*request, *library_);
        if (!served) return account::to_json(served.error());
        auto reply = support::parse_json(support::dump(*served));
        return reply ? *reply : Json("unreadable answer");
    }
    // Reduces an answer to the sentence a refusal is checked by. An answer without a message
    // member becomes "answered".
    std::string message(const std::string& text) {
        auto answer = run(text);
        return answer.is_object() && answer.contains("message") ? answer["message"].get<std::string>() : "answered";
    }
    void sql(const std::string& statement) {
        auto held = library_->lock(library::busy);
        fixtures::exec((*held)->connection(), statement);
    }
    std::string query(const std::string& statement) {
        auto held = library_->lock(library::busy);
        return fixtures::query_text((*held)->connection(), statement);
    }
    // Read from the library on each call, because commits and deletions must quote the current
    // revision. A request text built with it goes stale as soon as the revision moves.
    std::int64_t revision() { return std::stoll(query("SELECT revision FROM library_meta")); }
    void bind() {
        sql(R"(INSERT OR REPLACE INTO sync_binding VALUES(1,'{"userId":"u-1","email":"","siteId":"S1","siteName":"Reef"}'))");
    }
    void open_account_logbook() {
        sql(R"(INSERT OR REPLACE INTO logbook_context VALUES(1,'{"userId":"u-1","id":"book-1","name":"Cloud","origin":"account","legacySiteId":null}'))");
    }
    // The user and logbook must match the row open_account_logbook writes, and activation carries
    // the library's current revision. The inner request is inserted as an object, not as quoted
    // text.
    std::string nested(const std::string& inner) {
        return R"({"kind":"accountInventory","userId":"u-1","logbookId":"book-1","activation":)" +
               std::to_string(revision()) + R"(,"request":)" + inner + "}";
    }
    // A request refused before sending leaves the journal alone, so this would still show the
    // previous one. Tests of such refusals compare sent() before and after instead.
    Json last() { return cloud_.journal().back(); }
    std::size_t sent() { return cloud_.journal().size(); }
    // Writes the gear item to the cloud and commits it, so it is a synced item of the library.
    std::string synced_gear(const std::string& id) {
        auto written = run(R"({"kind":"inventoryWrite","data":)" + gear_data(id) + "}");
        std::string remote = R"({"data":)" + gear_data(id) + R"(,"revision":")" + written["revision"].get<std::string>() + "\"}";
        // The commit comes after the write because its remote part carries the revision the cloud
        // gave out. The write names no expected revision, so the id must be new to the cloud: a
        // second write of g1 would be a revision_conflict.
        auto committed = run(R"({"kind":"inventoryCommit","revision":)" + std::to_string(revision()) +
                             R"(,"remote":)" + remote + R"(,"local":)" + gear_data(id) + "}");
        EXPECT_TRUE(committed.contains("gear")) << committed.dump().substr(0, 300);
        return written["revision"];
    }
    // Gives the counts of the item's row and of its sync record as one text: "1/1" while it is
    // kept, "0/0" once it is gone. A half-done deletion would show as "0/1" or "1/0" and fail
    // either comparison.
    std::string gear_rows(const std::string& id) {
        return query("SELECT count(*) FROM gear WHERE id='" + id + "'") + "/" +
               query("SELECT count(*) FROM inventory_sync WHERE id='" + id + "'");
    }
    std::string delete_request(const std::string& id, bool apply) {
        return R"({"kind":"inventoryDelete","revision":)" + std::to_string(revision()) + R"(,"id":")" + id +
               R"(","applyCloudDeletion":)" + (apply ? "true" : "false") + "}";
    }

    fixtures::TestCloudRig cloud_{seed};
    std::optional<library::ManagedLibrary> library_;
    std::optional<account::Account> account_;
};

TEST_F(AccountInventory, KindsSentAloneUseTheBoundSitesInventory) {
    bind();
    run(R"({"kind":"inventoryManifest","cursor":""})");
    EXPECT_EQ(last()["target"], "/sites/S1/inventory");
    run(R"({"kind":"inventoryManifest","cursor":"abc"})");
    EXPECT_EQ(last()["target"], "/sites/S1/inventory?cursor=abc");

    const auto before = sent();
    // Each fragment completes the request after "inventoryKind": and breaks one rule: an unknown
    // kind, a kind in the wrong letter case, an id starting with an underscore, and an id of 201
    // characters.
    const std::string refused[] = {R"("fish","id":"g1")", R"("Gear","id":"g1")", R"("gear","id":"_g")",
                                   R"("gear","id":")" + std::string(201, 'g') + "\""};
    for (const auto& kind_and_id : refused) {
        SCOPED_TRACE(kind_and_id);
        EXPECT_EQ(message(R"({"kind":"inventoryRead","inventoryKind":)" + kind_and_id + "}"), "Invalid inventory identity.");
    }
    EXPECT_EQ(sent(), before);

    auto written = run(R"({"kind":"inventoryWrite","data":)" + gear_data("g1") + R"(,"expectedRevision":null})");
    ASSERT_TRUE(written["revision"].is_string()) << written.dump();
    EXPECT_EQ(written["revision"].get<std::string>().size(), 64u);
    auto put = last();
    EXPECT_EQ(put["method"], "PUT");
    EXPECT_EQ(put["target"], "/sites/S1/inventory/gear/g1");
    auto body = Json::parse(put["body"].get<std::string>());
    EXPECT_TRUE(body["expectedRevision"].is_null());
    EXPECT_EQ(body["data"]["kind"], "gear");
    EXPECT_TRUE(put["body"].get<std::string>().starts_with(R"({"data":)"));

    // Without expectedRevision, null is sent; a member the type does not define is refused
    // by the reader, so nothing it does not know reaches the cloud.
    EXPECT_EQ(message(R"({"kind":"inventoryWrite","data":)" + gear_data("g2") + "}"), "answered");
    EXPECT_TRUE(Json::parse(last()["body"].get<std::string>())["expectedRevision"].is_null());
    auto extra = gear_data("g3");
    extra.insert(extra.find("\"item\""), R"("colour":"red",)");
    const auto written_so_far = sent();
    EXPECT_EQ(message(R"({"kind":"inventoryWrite","data":)" + extra + "}"), "Invalid inventory data: unknown key `colour`.");
    EXPECT_EQ(sent(), written_so_far);

    const std::string critter =
        R"({"kind":"critter","item":{"id":"c1","name":"Turtle","scientificName":"","group":"reptile",)"
        R"("identification":"unknown","notes":"","photoDataUrl":null},"sightings":[]})";
    run(R"({"kind":"inventoryWrite","data":)" + critter + "}");
    EXPECT_EQ(last()["target"], "/sites/S1/inventory/critter/c1");

    // The cloud's refusal of a stale write comes back with its status and details.
    auto stale = run(R"({"kind":"inventoryWrite","data":)" + gear_data("g1") + "}");
    EXPECT_EQ(stale["status"], 409);
    EXPECT_EQ(stale["details"]["code"], "revision_conflict");
}

TEST_F(AccountInventory, AGearItemLeavesTheLibraryOnlyAfterTheCloudConfirms) {
    bind();
    synced_gear("g1");
    ASSERT_EQ(gear_rows("g1"), "1/1");
    const char* unconfirmed = "The equipment deletion could not be confirmed. Retry to finish deleting it.";
    struct Case { const char* what; Json script; std::string expected; };
    // A confirmation counts only with deleted true and the same kind and id as asked for; the
    // first three replies each get one of these wrong. A 500 passes on the cloud's own message.
    // None of these scripts removes the item from the cloud, which the apply step further down
    // relies on.
    const Case refused[] = {
        {"deleted false", {{"status", 200}, {"body", {{"deleted", false}, {"kind", "gear"}, {"id", "g1"}}}}, unconfirmed},
        {"another kind", {{"status", 200}, {"body", {{"deleted", true}, {"kind", "critter"}, {"id", "g1"}}}}, unconfirmed},
        {"another id", {{"status", 200}, {"body", {{"deleted", true}, {"kind", "gear"}, {"id", "g2"}}}}, unconfirmed},
        {"a 500", {{"status", 500}, {"body", {{"message", "Try later."}}}}, "Try later."},
        {"reset before the deletion", {{"reset", true}}, "Could not reach your account. Check your connection and retry."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        cloud_.script({{"DELETE /sites/S1/inventory/gear/g1", Json::array({c.script})}});
        EXPECT_EQ(message(delete_request("g1", false)), c.expected);
        EXPECT_EQ(gear_rows("g1"), "1/1");
    }
    // Equipment with a linked dive is refused before anything is sent.
    sql("INSERT INTO dives VALUES('d1','k1','{\"id\":\"d1\",\"importKey\":\"k1\",\"sidecar\":{}}');"
        "INSERT INTO gear_dives VALUES('g1','d1')");
    const auto before = sent();
    EXPECT_EQ(message(delete_request("g1", false)), "Only equipment with no linked dives can be deleted.");
    EXPECT_EQ(sent(), before);
    sql("DELETE FROM gear_dives");

    // The cloud still serves it: applying a deletion from elsewhere is refused.
    EXPECT_EQ(message(delete_request("g1", true)), "This equipment has not been deleted from your account.");
    EXPECT_EQ(gear_rows("g1"), "1/1");

    // The cloud deletes it but the answer is lost: the item stays until the deletion is applied.
    cloud_.script({{"DELETE /sites/S1/inventory/gear/g1", Json::array({{{"after", true}, {"reset", true}}})}});
    EXPECT_EQ(message(delete_request("g1", false)), "Could not reach your account. Check your connection and retry.");
    EXPECT_EQ(gear_rows("g1"), "1/1");
    auto applied = run(delete_request("g1", true));
    ASSERT_TRUE(applied.contains("gear")) << applied.dump();
    EXPECT_EQ(last()["method"], "GET");
    EXPECT_EQ(gear_rows("g1"), "0/0");
}

TEST_F(AccountInventory, ADeletionSendsTheStoredRevisionAndAChangedLibraryKeepsTheItem) {
    bind();
    auto remote = synced_gear("g1");
    auto second = synced_gear("g2");
    auto deleted = run(delete_request("g2", false));
    ASSERT_TRUE(deleted.contains("gear")) << deleted.dump().substr(0, 300);
    // The delete request itself carries no cloud revision; the one sent is what the commit stored
    // for g2.
    EXPECT_EQ(last()["body"], R"({"expectedRevision":")" + second + "\"}");
    EXPECT_EQ(gear_rows("g2"), "0/0");

    // The library changes while the cloud is asked: the cloud deletes, the library refuses.
    cloud_.script({{"DELETE /sites/S1/inventory/gear/g1", Json::array({{{"after", true}, {"waitFor", "go"},
                                                                        {"body", {{"deleted", true}, {"kind", "gear"}, {"id", "g1"}}}}})}});
    // Both values are taken before the thread starts: start so that the request quotes the
    // revision from before the change, before so that the thread can tell when the DELETE has
    // arrived.
    const auto start = revision();
    const auto before = sent();
    // The order matters. The thread waits for the DELETE in the journal, raises the revision, and
    // only then creates the file that releases the answer; with the file first, the deletion could
    // finish at the unchanged revision. The update also takes the library lock, so the request
    // must not hold it while it waits for the cloud.
    std::thread other([&] {
        while (sent() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sql("UPDATE library_meta SET revision=revision+1");
        std::ofstream(cloud_.state_file("go"));
    });
    auto answer = message(R"({"kind":"inventoryDelete","revision":)" + std::to_string(start) +
                          R"(,"id":"g1","applyCloudDeletion":false})");
    other.join();
    EXPECT_EQ(answer, library::stale_revision);
    EXPECT_EQ(last()["body"], R"({"expectedRevision":")" + remote + "\"}");
    EXPECT_EQ(gear_rows("g1"), "1/1");
    // Retried as a deletion made elsewhere, it goes.
    ASSERT_TRUE(run(delete_request("g1", true)).contains("gear"));
    EXPECT_EQ(gear_rows("g1"), "0/0");
}

TEST_F(AccountInventory, NestedKindsUseTheAccountLogbooksInventoryWithoutABinding) {
    open_account_logbook();
    run(nested(R"({"kind":"inventoryManifest","cursor":""})"));
    EXPECT_EQ(last()["target"], "/account/logbooks/book-1/inventory");
    auto written = run(nested(R"({"kind":"inventoryWrite","data":)" + gear_data("g1") + "}"));
    EXPECT_EQ(last()["target"], "/account/logbooks/book-1/inventory/gear/g1");
    ASSERT_TRUE(written["revision"].is_string()) << written.dump();
    // The write went to the cloud alone. Without an inventoryCommit the library has no sync state
    // to list.
    EXPECT_EQ(run(nested(R"({"kind":"inventoryState"})")), Json::array());
    EXPECT_EQ(message(nested(R"({"kind":"placeSearch","query":"reef"})")), "Invalid account inventory operation.");
}

TEST_F(AccountInventory, SearchesAndInvitationStatusesAreCheckedBeforeTheyAreSent) {
    bind();
    const auto before = sent();
    // Length is counted after trimming: " a " is one character, under the minimum of two.
    EXPECT_EQ(message(R"({"kind":"placeSearch","query":" a "})"), "Enter a location between 2 and 200 characters.");
    std::string astral;
    // These are 41 characters outside the BMP, four bytes each in UTF-8. They pass the limit of 80
    // only when counted in UTF-16 units, 41 × 2 = 82. The search further down drops one with
    // substr(4), which leaves 40 × 2 = 80 and is accepted.
    for (int i = 0; i < 41; ++i) astral += "\xF0\x9F\x90\xA0";
    EXPECT_EQ(message(R"({"kind":"buddySearch","query":")" + astral + "\"}"), "Enter a name between 2 and 80 characters.");
    Json many = Json::array();
    for (int i = 0; i < 101; ++i) many.push_back("7a000000-0000-4000-8000-00000000000a");
    EXPECT_EQ(message(R"({"kind":"buddyStatuses","ids":)" + many.dump() + "}"), "Invalid invitations.");
    EXPECT_EQ(message(R"({"kind":"buddyProfile","siteId":"S1"})"), "Invalid profile.");
    EXPECT_EQ(sent(), before);

    run(R"({"kind":"placeSearch","query":"  Blue Hole "})");
    EXPECT_EQ(last()["target"], "/account/dive-places?q=Blue+Hole");
    run(R"({"kind":"buddySearch","query":")" + astral.substr(4) + "\"}");
    EXPECT_EQ(last()["target"].get<std::string>().substr(0, 25), "/account/dive-buddies?q=%");
    run(R"({"kind":"buddyStatuses","ids":[]})");
    EXPECT_EQ(last()["body"], R"({"ids":[]})");
    EXPECT_EQ(last()["target"], "/account/dive-buddy-invitations/status");
    auto profile = run(R"({"kind":"buddyProfile","siteId":"6F1C1F9E-0000-4000-8000-000000000001"})");
    EXPECT_EQ(last()["target"], "/profiles/6F1C1F9E-0000-4000-8000-000000000001");
}

TEST_F(AccountInventory, AnInvitationReadsTheDiveWithoutWritingAndIsSentForItsPage) {
    bind();
    // In d1, Cy carries the invitation id i-1 and Bo has none, and the dive is synced to page p1.
    // d2 is marked dirty, so it stands for a dive with changes not yet synced.
    sql(R"(INSERT INTO dives VALUES('d1','k1','{"id":"d1","importKey":"k1","annotations":{"tags":[],"buddies":[)"
        R"({"kind":"name","name":"Bo"},{"kind":"name","name":"Cy","invitationId":"i-1"}]},)"
        R"("sync":{"siteId":"S1","pageId":"p1","revision":"r","dirty":false}}'))");
    sql(R"(INSERT INTO dives VALUES('d2','k2','{"id":"d2","importKey":"k2","annotations":{"tags":[],"buddies":[)"
        R"({"kind":"name","name":"Cy","invitationId":"i-2"}]},"sync":{"siteId":"S1","pageId":"p2","dirty":true}}'))");
    auto invite = [&](const std::string& dive, const std::string& id, std::int64_t at) {
        return R"({"kind":"inviteBuddy","revision":)" + std::to_string(at) + R"(,"resend":false,"localId":")" + dive +
               R"(","id":")" + id + R"(","email":"cy@example.com"})";
    };
    const auto before = sent();
    const auto now = revision();
    // The refusals are an old revision, an invitation id that no buddy of d1 has, an unsynced dive
    // and a dive that is not stored.
    EXPECT_EQ(message(invite("d1", "i-1", now - 1)), library::stale_revision);
    EXPECT_EQ(message(invite("d1", "i-9", now)), "Save this buddy before inviting them.");
    EXPECT_EQ(message(invite("d2", "i-2", now)), "Sync this dive before inviting a buddy.");
    EXPECT_EQ(message(invite("d9", "i-1", now)), "This dive is no longer in your library.");
    EXPECT_EQ(sent(), before);

    EXPECT_EQ(message(invite("d1", "i-1", now)), "answered");
    EXPECT_EQ(last()["target"], "/account/dive-buddy-invitations");
    // buddyName and pageId come from the stored dive; the email, id and resend flag come from the
    // request.
    EXPECT_EQ(last()["body"],
              R"({"buddyName":"Cy","email":"cy@example.com","id":"i-1","pageId":"p1","resend":false,"siteId":"S1"})");
    // An unchanged revision is the sign that inviting did not write to the library.
    EXPECT_EQ(revision(), now);
}

}  // namespace
