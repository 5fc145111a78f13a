// Backup review: the rules a file must pass in their order, the staged copy and its
// preview, and the review commands with their locks and their clean-up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include "backup_fixtures.hpp"
#include "backups/backups.hpp"
#include "inventory_sync.hpp"
#include "library/schema.hpp"
#include "record_fixtures.hpp"
#include "support/json.hpp"
#include "trips/trips.hpp"

namespace {

using fixtures::StartedApp;

constexpr const char* version_sentence =
    "This backup needs a different version of Quorvel. Update the app before restoring it.";
constexpr const char* damaged = "This backup is damaged. The current library has not been changed.";
constexpr const char* structure = "The backup library structure is not supported.";
constexpr const char* format = "The backup format is not supported.";
// Shared by gear, services, critters, sightings and trips. Dives have a sentence of their own for
// the same kind of mismatch.
constexpr const char* records = "The backup contains inconsistent record identities.";

// A private temporary folder for the staged copies, so a test can see what is left there.
class TempFolder {
public:
    TempFolder() {
        const char* saved = std::getenv("TMPDIR");
        // Copied into a string because the pointer from getenv may stop being valid once setenv
        // changes the variable. An empty optional records that the variable was not set at all,
        // which is different from being set to nothing.
        previous_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    // This body runs before the members are destroyed, so the variable points away from the folder
    // before the folder is removed. A variable that was unset is unset again, not left empty.
    ~TempFolder() {
        if (previous_) ::setenv("TMPDIR", previous_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    // The tests read the size of this list as the number of staged copies, with any SQLite side
    // files counted as well. One must therefore be created before the first staging in a test.
    std::vector<std::string> left() const { return fixtures::names_in(dir_.path()); }

private:
    fixtures::TempDir dir_;
    std::optional<std::string> previous_;
};

// An exported backup of a library with one dive, and copies of it to spoil.
class BackupFile {
public:
    BackupFile() {
        auto library = library::Library::open(dir_.file("library.sqlite3"));
        EXPECT_TRUE(library);
        fixtures::add_dive(library->connection(), "d1");
        // Set after the dive is added, so 7 is the revision that gets exported, whatever adding
        // the dive did to it. Later tests look for this number in the snapshot and in the preview.
        fixtures::exec(library->connection(), "UPDATE library_meta SET revision=7");
        EXPECT_TRUE(backups::export_to(*library, path()));
    }
    std::filesystem::path path() const { return dir_.path() / "x.quorvel-backup"; }
    // A copy changed by `sql`, run on a plain connection (no foreign keys, as sqlite3 would).
    std::filesystem::path spoiled(const std::string& name, const std::string& sql) const {
        auto copy = dir_.path() / (name + ".quorvel-backup");
        // Loops use one name for all their cases. Overwriting gives each case a clean copy, so the
        // damage of one case never carries over into the next.
        std::filesystem::copy_file(path(), copy, std::filesystem::copy_options::overwrite_existing);
        // The connection closes when the function returns, so the caller gets a finished file that
        // nothing else holds open.
        auto db = fixtures::raw_open(copy.string());
        fixtures::exec(db, sql);
        return copy;
    }
    const fixtures::TempDir& dir() const { return dir_; }

private:
    fixtures::TempDir dir_;
};

// Takes the inside of the JSON object without its braces. The row itself is valid, so a refusal
// comes from the fields a case passes in.
std::string copy_sql(const std::string& fields) {
    return "INSERT INTO working_copies VALUES('local','story','c1',NULL,'{" + fields + "}')";
}

constexpr const char* jpeg_url = "data:image/jpeg;base64,/9j/2Q==";

// The rules are tried one at a time: a case breaks a sound backup in one way and names the full
// sentence expected. Because the files differ from a readable backup by that one change, the
// sentence identifies the rule that caught it.
TEST(BackupRead, EachBrokenRuleHasItsSentence) {
    BackupFile backup;
    // A download row needs an id of 36 characters. The case that shortens it drops the first one,
    // which leaves 35.
    std::string lookup(64, 'a'), id36(36, 'b');
    struct Case {
        const char* what;
        std::string sql;
        std::string sentence;
    };
    const std::string gear_g1 = R"({"id":"g1","name":"Fins","category":"fins","maker":"","model":"",)"
                                R"("serialNumber":"","acquiredOn":"","status":"active","notes":"","serviceDueOn":""})";
    // This is an SQL expression and not a finished text, so the case inserts it without quotes
    // around it. The record then names gear g2 while its row says g1, which is the mismatch under
    // test; the entry's own id sv1 stays correct.
    const std::string service_sv1 = "json_set('" + support::dump(gear::to_json(gear::GearService{"sv1", "g1", "2024-03-01", "", "Annual service", ""})) + "','$.gearId','g2')";
    const std::string critter_c1 = support::dump(critters::to_json(fixtures::critter()));
    // Here the dive is what disagrees: d2 in the record, d1 in the row. The sighting's own id and
    // its critter are left as they were.
    const std::string sighting_s1 = "json_set('" + support::dump(critters::to_json(fixtures::sighting())) +
                                    "','$.diveId','d2')";
    // Valid on its own; the case changes the id inside the SQL statement.
    const std::string trip_t1 = support::dump(trips::to_json(trips::Trip{"t1", "Red Sea", "", "", "", "", std::nullopt, {}}));
    // SQLite refuses to create objects whose names begin with sqlite_, so those cases switch on
    // writable_schema and insert the schema rows directly. The unknown trip can be written because
    // the plain connection does not enforce foreign keys. The manifest version '1abc' remains text
    // although its column is INTEGER, since SQLite converts only what reads as a whole number. The
    // bytes c3 28 are no UTF-8, because c3 must be followed by a continuation byte.
    const Case cases[] = {
        {"version 8", "PRAGMA user_version=8", version_sentence},
        {"version 19", "PRAGMA user_version=19", version_sentence},
        {"no manifest", "DROP TABLE backup_manifest", "Choose a Quorvel backup file."},
        {"manifest made with one extra space",
         "DROP TABLE backup_manifest; CREATE TABLE backup_manifest(format TEXT NOT NULL, version INTEGER NOT "
         "NULL,created_at TEXT NOT NULL); INSERT INTO backup_manifest VALUES('Quorvel-library',1,'t')",
         "The backup has an unsupported format."},
        {"an extra index", "CREATE INDEX extra ON dives(import_key)", structure},
        {"a missing table", "DROP TABLE story_photos", structure},
        {"a changed statement", "DROP TABLE story_photos; CREATE TABLE story_photos(site_id,hash,data_url)", structure},
        {"a download id of 35 characters",
         "INSERT INTO computer_downloads VALUES('scope','" + lookup + "','" + id36.substr(1) + "',NULL)",
         "The backup contains invalid computer download state."},
        {"an empty fingerprint",
         "INSERT INTO computer_downloads VALUES('scope','" + lookup + "','" + id36 + "',x'')",
         "The backup contains invalid computer download state."},
        // In LIKE, `_` stands for any character: the listing must not pass these by as SQLite's own.
        {"a trigger named like SQLite's own",
         "CREATE TRIGGER sqlitex_wipe AFTER UPDATE ON library_meta BEGIN UPDATE dives SET "
         "record=json_set(record,'$.note','wiped'); END",
         structure},
        {"a view named like SQLite's own", "CREATE VIEW sqlitex_view AS SELECT id FROM dives", structure},
        {"a trigger under SQLite's own prefix",
         "PRAGMA writable_schema=ON; INSERT INTO sqlite_schema VALUES('trigger','sqlite_wipe','library_meta',0,"
         "'CREATE TRIGGER sqlite_wipe AFTER UPDATE ON library_meta BEGIN DELETE FROM dives; END')",
         structure},
        {"a table under SQLite's own prefix",
         "PRAGMA writable_schema=ON; INSERT INTO sqlite_schema VALUES('table','sqlite_extra','sqlite_extra',0,"
         "'CREATE TABLE sqlite_extra(x)')",
         structure},
        {"a trigger on the manifest", "CREATE TRIGGER zz AFTER INSERT ON backup_manifest BEGIN SELECT 1; END",
         structure},
        {"a second manifest row", "INSERT INTO backup_manifest VALUES('Quorvel-library',1,'t')", format},
        {"no manifest row", "DELETE FROM backup_manifest", format},
        {"manifest version 2", "UPDATE backup_manifest SET version=2", format},
        {"another format", "UPDATE backup_manifest SET format='Quorvel-library2'", format},
        {"a manifest version of text", "UPDATE backup_manifest SET version='1abc'", format},
        {"a creation time of bytes", "UPDATE backup_manifest SET created_at=x'00ff'", format},
        {"a creation time that is no UTF-8", "UPDATE backup_manifest SET created_at=CAST(x'c328' AS TEXT)", format},

        {"a trip link naming no trip", "INSERT INTO trip_dives VALUES('no-such-trip','d1')", damaged},
        {"a record whose id differs from its row", "UPDATE dives SET record=json_set(record,'$.id','d2')",
         "The backup contains inconsistent dive identities."},
        {"a record without an import key", "UPDATE dives SET record=json_remove(record,'$.importKey')",
         "The backup contains inconsistent dive identities."},
        {"a gear item whose record names another id",
         "INSERT INTO gear VALUES('g1',json_set('" + gear_g1 + "','$.id','g2'),'t')", records},
        {"a service entry whose record names another id",
         "INSERT INTO gear VALUES('g1','" + gear_g1 + "','t'); INSERT INTO gear_services VALUES('sv1','g1'," +
             service_sv1 + ")",
         records},
        {"a critter whose record names another id",
         "INSERT INTO critters VALUES('c1',json_set('" + critter_c1 + "','$.id','c2'),'t')", records},
        {"a sighting whose record names another id",
         "INSERT INTO critters VALUES('c1','" + critter_c1 + "','t'); INSERT INTO sightings VALUES('s1','c1','d1'," +
             sighting_s1 + ")",
         records},
        {"a trip whose record names another id",
         "INSERT INTO trips VALUES('t1',json_set('" + trip_t1 + "','$.id','t2'),'t')", records},

        {"revision -1", "UPDATE library_meta SET revision=-1", "Invalid backup revision."},
        {"the largest revision", "UPDATE library_meta SET revision=9223372036854775807", "Invalid backup revision."},
        {"a record without sidecar.dive", "UPDATE dives SET record=json_remove(record,'$.sidecar.dive')",
         "The backup contains an invalid dive."},
        // Restored, it would lock the diver out of every dive: the page refuses the whole library.
        {"a dive the page's record rule refuses", "UPDATE dives SET record=json_set(record,'$.sidecar.title','')",
         "The backup contains an invalid dive."},
        {"a dive whose note is a number", "UPDATE dives SET record=json_set(record,'$.note',5)",
         "The backup contains an invalid dive."},
        {"a working copy with revision -1",
         copy_sql(R"("id":"c1","kind":"story","siteId":"local","data":{},"revision":-1)"),
         "The backup contains an invalid story or trip draft."},
        {"a working copy whose document is no object",
         copy_sql(R"("id":"c1","kind":"story","siteId":"local","data":[],"revision":0)"),
         "The backup contains an invalid story or trip draft."},
        {"a working copy with an unknown key",
         copy_sql(R"("id":"c1","kind":"story","siteId":"local","data":{},"revision":0,"logbookOnly":true)"),
         "Invalid working copy: unknown key `logbookOnly`, expected one of automaticAccountSave, recovery, "
         "coverDataUrl, mediaBase, publishedAt, id, kind, siteId, originKey, data, baseData, baseRevision, revision."},
        {"an inventory state of another item",
         R"(INSERT INTO inventory_sync VALUES('gear','g2','{"remote":{"data":{"kind":"gear","item":)" + gear_g1 + R"(,"services":[]},"revision":")" +
             std::string(64, 'A') + R"("},"local":{"kind":"gear","item":)" + gear_g1 + R"(,"services":[]},"mappedDiveIds":[]}'))",
         "Invalid inventory sync checkpoint."},
        {"an attachment that is no JPEG",
         "INSERT INTO log_media VALUES('m1','d1','a.jpg','image/jpeg',NULL,NULL,'data:image/jpeg;base64,/9j/AA==',NULL)",
         "Invalid JPEG photo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name each time: the copy is made anew from the sound backup before the SQL
        // runs.
        auto copy = backup.spoiled("case", c.sql);
        auto opened = backups::read_backup(copy);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, c.sentence);
    }
}

// One stored inventory state: `remote` as the cloud copy (an upper-case revision, which
// the listing accepts), `local` as the copy written from it.
std::string inventory_sql(const inventory_sync::InventoryData& remote, const inventory_sync::InventoryData& local) {
    // The three parts are the cloud copy with its revision, the local copy, and an empty list of
    // mapped dives.
    inventory_sync::InventoryState state{{remote, std::string(64, 'A')}, local, {}};
    // The row's kind and id are taken from the local copy, so the row agrees with it, and a
    // refusal comes from what is inside the two copies.
    return "INSERT INTO inventory_sync VALUES('" + std::string(local.kind()) + "','" + local.id() + "','" +
           support::dump(inventory_sync::to_json(state)) + "')";
}

// Turns an item and its services into the gear form of the inventory data. Without services the
// list is empty, which is valid.
inventory_sync::InventoryData gear_state(gear::GearItem item, std::vector<gear::GearService> services = {}) {
    return {inventory_sync::InventoryData::Gear{std::move(item), std::move(services)}};
}

inventory_sync::InventoryData critter_state(critters::Critter critter, std::vector<critters::Sighting> sightings = {}) {
    return {inventory_sync::InventoryData::Critter{std::move(critter), std::move(sightings)}};
}

// The review holds every stored gear item, service, critter and sighting to the rules its
// command holds it to, in the remote copy and the local one alike.
TEST(BackupRead, StoredInventoryIsHeldToEachRecordsOwnRules) {
    BackupFile backup;
    // The service names g1, the item it is stored with, and its reminder lies a year after the
    // service. The cases use this state for the side that should pass, so that the other side is
    // the one refused.
    auto sound_gear = gear_state(fixtures::item(), {{"sv1", "g1", "2024-03-01", "", "Annual service", "2025-03-01"}});
    auto sound_critter = critter_state(fixtures::critter(), {fixtures::sighting()});
    auto miscategorised = fixtures::item();
    miscategorised.category = "Regulator";
    auto nameless = fixtures::item();
    // Two spaces: the name is not empty, but it counts as missing.
    nameless.name = "  ";
    // The service is dated 1 March 2024 and the reminder 28 February 2024, two days earlier.
    gear::GearService early_reminder{"sv1", "g1", "2024-03-01", "", "Annual service", "2024-02-28"};
    auto capitalised = fixtures::critter();
    capitalised.group = "Fish";
    auto uncounted = fixtures::sighting();
    // Zero is the value just below the smallest possible count of animals seen.
    uncounted.quantity = 0;
    // The sighting is sound in itself but belongs to critter c2, and a case stores it among the
    // sightings of another critter.
    auto foreign = fixtures::sighting("s2", "c2", "d2");
    struct Case {
        const char* what;
        std::string sql;
        const char* sentence;  // nullptr: the backup reads
    };
    // The faults are spread over both copies. The early reminder and the foreign sighting are in
    // the remote one alone, the missing name and the zero count in the local one alone, so
    // checking just one side would let some of them pass. The service that names g2 and has no
    // date breaks two rules at once, and the expected sentence shows that its dates are judged
    // before its owner.
    const Case cases[] = {
        {"a gear state and a critter state", inventory_sql(sound_gear, sound_gear) + ";" +
                                                 inventory_sql(sound_critter, sound_critter),
         nullptr},
        {"a gear item in the wrong category", inventory_sql(gear_state(miscategorised), gear_state(miscategorised)),
         gear::category_and_status},
        {"a local gear item without a name", inventory_sql(sound_gear, gear_state(nameless)), gear::item_field_limits},
        {"a reminder before its service",
         inventory_sql(gear_state(fixtures::item(), {early_reminder}), gear_state(fixtures::item())),
         gear::service_dates},
        {"the service's rule before its identity",
         inventory_sql(sound_gear, gear_state(fixtures::item(), {{"sv1", "g2", "", "", "Annual service", ""}})), gear::service_dates},
        {"a critter group in capitals", inventory_sql(critter_state(capitalised), critter_state(capitalised)),
         critters::group_and_identification},
        {"a local sighting counted zero", inventory_sql(sound_critter, critter_state(fixtures::critter(), {uncounted})),
         critters::count_rule},
        {"a sighting of another critter",
         inventory_sql(critter_state(fixtures::critter(), {foreign}), critter_state(fixtures::critter())),
         inventory_sync::invalid_sighting_identity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = backups::read_backup(backup.spoiled("case", c.sql));
        // A null sentence marks the case that must read. The loop goes on from here, as there is
        // no error to compare.
        if (!c.sentence) {
            EXPECT_TRUE(opened) << opened.error().message;
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, c.sentence);
    }
}

// Dives whose records SQLite's JSON reader and a plain reading of the text could take
// differently (keys written twice or escaped, other types, deep nesting, a record stored as
// bytes) keep the verdict that reader gives them, with its sentence.
TEST(BackupRead, UnusualDiveRecordsKeepTheVerdictOfTheRules) {
    BackupFile backup;
    // A valid sidecar with its key, ready to be placed between other keys, so that a case spoils
    // only what surrounds it.
    const std::string sidecar = std::string(R"("sidecar":)") + fixtures::dive_document_text;
    // Switching off the check constraints lets the update store text that the table itself would
    // refuse. The text goes between single quotes and must not contain one.
    auto record = [](const std::string& text) {
        return "PRAGMA ignore_check_constraints=ON; UPDATE dives SET record='" + text + "'";
    };
    const std::string identities = "The backup contains inconsistent dive identities.";
    const std::string invalid_dive = "The backup contains an invalid dive.";
    struct Case {
        const char* what;
        std::string sql;
        std::string sentence;  // empty: the backup reads
    };
    const Case cases[] = {
        {"the id written twice, the row's first",
         record(R"({"id":"d1","id":"d2","importKey":"key-d1",)" + sidecar + "}"), ""},
        {"the id written twice, another first",
         record(R"({"id":"d2","id":"d1","importKey":"key-d1",)" + sidecar + "}"), identities},
        {"an escaped id", record(R"({"id":"d\u0031","importKey":"key-d1",)" + sidecar + "}"), ""},
        {"the key id escaped", record(R"({"\u0069d":"d1","importKey":"key-d1",)" + sidecar + "}"), identities},
        {"an import key of a number",
         "PRAGMA ignore_check_constraints=ON; UPDATE dives SET import_key='5',record='{\"id\":\"d1\",\"importKey\":5," +
             sidecar + "}'",
         invalid_dive},
        // The reader of the record rule after them takes the last of repeated keys.
        {"the sidecar written twice, an object first",
         record(R"({"id":"d1","importKey":"key-d1",)" + sidecar + R"(,"sidecar":[]})"), invalid_dive},
        {"the sidecar written twice, a list first",
         record(R"({"id":"d1","importKey":"key-d1","sidecar":[],)" + sidecar + "}"), invalid_dive},
        {"a dive written twice in the sidecar, a list first",
         record(R"({"id":"d1","importKey":"key-d1","sidecar":{"dive":[],"dive":{}}})"), invalid_dive},
        {"a record nested 1,500 deep",
         record(R"({"id":"d1","importKey":"key-d1",)" + sidecar + R"(,"x":)" + std::string(1500, '[') +
                std::string(1500, ']') + "}"),
         invalid_dive},  // past both rules, the record rule refuses the unknown key
        {"a record nested deeper than SQLite reads",
         record(R"({"id":"d1","importKey":"key-d1",)" + sidecar + R"(,"x":)" + std::string(2000, '[') +
                std::string(2000, ']') + "}"),
         "malformed JSON"},
        {"a record stored as bytes", "UPDATE dives SET record=CAST(record AS BLOB)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = backups::read_backup(backup.spoiled("case", c.sql));
        // No sentence means that the record, odd as it looks, must be accepted.
        if (c.sentence.empty()) {
            EXPECT_TRUE(opened) << opened.error().message;
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, c.sentence);
    }
}

// A diver sees one sentence, so the order of the rules is part of the behaviour. Each case breaks
// two rules and expects the sentence of the earlier one.
TEST(BackupRead, TheFirstBrokenRuleWins) {
    BackupFile backup;
    struct Case {
        const char* what;
        const char* sql;
        const char* sentence;
    };
    // Read together, the cases form a chain: version, manifest table, structure, manifest rows,
    // integrity; then identities, revision, dive shape. The SQL of a case may break the later rule
    // first, as in the one that sets the revision before the sidecar goes, because the order of
    // the statements has no influence on the verdict.
    const Case cases[] = {
        {"version before manifest", "PRAGMA user_version=8; DROP TABLE backup_manifest", version_sentence},
        {"manifest before structure", "DROP TABLE backup_manifest; CREATE INDEX extra ON dives(id)",
         "Choose a Quorvel backup file."},
        {"structure before manifest rows", "CREATE INDEX extra ON dives(id); DELETE FROM backup_manifest", structure},
        {"manifest rows before integrity", "DELETE FROM backup_manifest; INSERT INTO trip_dives VALUES('t','d1')",
         format},
        {"identities before revision",
         "UPDATE dives SET record=json_set(record,'$.id','d2'); UPDATE library_meta SET revision=-1",
         "The backup contains inconsistent dive identities."},
        {"revision before dive shape",
         "UPDATE library_meta SET revision=-1; UPDATE dives SET record=json_remove(record,'$.sidecar')",
         "Invalid backup revision."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = backups::read_backup(backup.spoiled("case", c.sql));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, c.sentence);
    }
}

// The pages are checked while the snapshot loads: their verdict still comes first.
TEST(BackupRead, DamageIsNamedBeforeAnythingTheLoadFinds) {
    BackupFile backup;
    // A link to a trip that does not exist is the damage in all the cases. It can be stored
    // because the plain connection does not enforce foreign keys.
    const std::string orphan = "INSERT INTO trip_dives VALUES('no-such-trip','d1');";
    // What follows the orphan would be found while loading: a wrong id, a record that is not JSON
    // at all, and a bad revision together with a missing sidecar. Alone, none of these would give
    // the damage sentence, so seeing it proves that the load's own finding was held back.
    const std::string cases[] = {
        orphan + "UPDATE dives SET record=json_set(record,'$.id','d2')",
        orphan + "PRAGMA ignore_check_constraints=ON; UPDATE dives SET record='{'",
        orphan + "UPDATE library_meta SET revision=-1; UPDATE dives SET record=json_remove(record,'$.sidecar')",
    };
    for (const auto& sql : cases) {
        SCOPED_TRACE(sql);
        auto opened = backups::read_backup(backup.spoiled("case", sql));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, damaged);
    }
}

TEST(BackupRead, AnExportedFileReadsWithItsManifestTimeAndRevision) {
    BackupFile backup;
    auto opened = backups::read_backup(backup.path());
    ASSERT_TRUE(opened) << opened.error().message;
    auto db = fixtures::raw_open(backup.path().string());
    // The expected time is read straight from the file on another connection, so the comparison
    // does not depend on the reader under test.
    EXPECT_EQ(opened->created_at, fixtures::query_text(db, "SELECT created_at FROM backup_manifest"));
    // The revision that the fixture wrote before exporting.
    EXPECT_EQ(opened->snapshot.revision, 7);
}

// A library file stopped at `version`, in the text encoding `encoding` (which only an
// empty file can be given), marked as the writer marks a backup.
std::filesystem::path marked_backup(const fixtures::TempDir& dir, std::int64_t version,
                                    const char* encoding = "UTF-8") {
    // Version and encoding are both part of the name, so files of different kinds can share a
    // folder.
    auto path = dir.path() / (std::to_string(version) + encoding + ".quorvel-backup");
    auto db = fixtures::raw_open(path.string());
    // SQLite ignores this setting once the database has content, so it has to run before the
    // migration creates the first table.
    fixtures::exec(db, std::string("PRAGMA encoding='") + encoding + "'");
    // Runs the migrations up to the given version and stops there, which gives the schema an older
    // app would have left.
    auto migrated = library::schema::migrate(db, version);
    EXPECT_TRUE(migrated) << (migrated ? "" : migrated.error().message);
    fixtures::add_dive(db, "d1");
    // Written by hand because the exporter works on an opened library, not on one held at an old
    // version. The fixed time lets a test compare the preview's creation time with a constant.
    fixtures::exec(db,
                   "CREATE TABLE backup_manifest(format TEXT NOT NULL,version INTEGER NOT NULL,created_at TEXT NOT "
                   "NULL); INSERT INTO backup_manifest VALUES('Quorvel-library',1,'2024-01-02T03:04:05.678Z')");
    return path;
}

TEST(BackupStage, AVersionTwelveBackupIsAcceptedWithoutTheLaterTablesAndTheAttachmentsLine) {
    TempFolder temporary;
    fixtures::TempDir dir;
    auto staged = backups::stage(marked_backup(dir, 12));
    ASSERT_TRUE(staged) << staged.error().message;
    std::vector<std::string> labels;
    // The labels are collected in the order the preview lists them, and the comparison covers that
    // order too.
    for (const auto& line : staged->second.counts) labels.push_back(line.label);
    // Ten lines. A current backup has eleven, the extra one being "Private dive attachments" at
    // index 7, between the local dive drafts and the local trip drafts. It is left out here, not
    // shown with a zero, because version 12 has no such table.
    EXPECT_EQ(labels, (std::vector<std::string>{"Dive logs", "Local trips", "Gear items", "Service entries", "Critters",
                                                "Sightings (including removed)", "Local dive drafts",
                                                "Local trip drafts", "Story and trip working copies",
                                                "Stored story photos"}));
    EXPECT_EQ(staged->second.counts[0].count, 1);
    EXPECT_EQ(staged->second.created_at, "2024-01-02T03:04:05.678Z");
    // The staged copy is still held by the result, so exactly one file is there.
    EXPECT_EQ(temporary.left().size(), 1u);
}

TEST(BackupStage, ACopyInWriteAheadModeLeavesNoSideFiles) {
    TempFolder temporary;
    BackupFile backup;
    // Write-ahead mode is stored in the database file, so a byte copy of it opens in that mode as
    // well and can create -wal and -shm files next to itself.
    auto wal = backup.spoiled("wal", "PRAGMA journal_mode=WAL");
    {
        auto staged = backups::stage(wal);
        ASSERT_TRUE(staged) << staged.error().message;
        // One means the copy alone; side files would raise the number.
        EXPECT_EQ(temporary.left().size(), 1u);
    }
    // The bad revision is found after the copy has been opened as a database, so the clean-up has
    // to deal with side files too and not just with the copy.
    auto failed = backups::stage(backup.spoiled("wal-bad", "PRAGMA journal_mode=WAL; UPDATE library_meta SET revision=-1"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(temporary.left().empty());
}

TEST(BackupStage, OnlyARegularFileIsCopiedAndAFailureLeavesNothing) {
    TempFolder temporary;
    BackupFile backup;
    auto fifo = backup.dir().path() / "pipe.quorvel-backup";
    // Without the pipe its case would fail for a missing path, which has a different sentence.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path picked;
        const char* sentence;
    };
    // The pipe, the folder and the device exist but are not regular files, and so get the general
    // sentence. A missing path gets the system's own message. The last one is a regular file that
    // is copied and then refused for its version, which covers the removal of a copy already made.
    const Case cases[] = {
        {fifo, "Choose a Quorvel backup file."},
        {backup.dir().path(), "Choose a Quorvel backup file."},
        {"/dev/zero", "Choose a Quorvel backup file."},
        {backup.dir().path() / "missing.quorvel-backup", "No such file or directory"},
        {backup.spoiled("old", "PRAGMA user_version=8"), version_sentence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked.string());
        // A FIFO with no writer would block a plain open or read for good.
        auto staged = std::async(std::launch::async, [&] { return backups::stage(c.picked); });
        // Staging runs on another thread so that this wait can end after 20 seconds and report a
        // hang. Calling get() straight away would wait without a limit.
        ASSERT_EQ(staged.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto result = staged.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.sentence);
        // Checked after each case, so a leftover is reported against the path that caused it.
        EXPECT_TRUE(temporary.left().empty());
    }
}

// Bytes this process has handed to write() so far.
std::uint64_t bytes_written() {
    // Linux keeps these totals for the running process. wchar counts what was passed to write
    // calls, whether or not it has reached the disk.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // The file consists of lines such as "wchar: 123", so reading a word and then a number walks
    // through it pair by pair.
    while (io >> key >> value)
        if (key == "wchar:") return value;
    // Marks the test as failed, since a count of zero at both readings would otherwise satisfy the
    // limit without measuring anything.
    ADD_FAILURE() << "no wchar line in /proc/self/io";
    return 0;
}

// A file that is no whole library is refused from its first bytes: nothing of it is
// copied, however large it claims or happens to be.
TEST(BackupStage, AFileThatIsNoWholeLibraryIsRefusedBeforeItIsCopied) {
    TempFolder temporary;
    BackupFile backup;
    // The bytes of a sound backup, from which the near misses are cut.
    const auto whole = fixtures::read_bytes(backup.path());
    // Writes the bytes and then sets the file to the given size: a larger size leaves a hole that
    // reads as zeros, a smaller one cuts the end off.
    auto write = [&](const std::string& name, const std::string& bytes, std::uint64_t size) {
        auto path = backup.dir().path() / (name + ".quorvel-backup");
        std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::resize_file(path, size);  // sparse beyond what was written
        return path;
    };
    // Large enough that copying even one such file would go far past the limit checked below.
    constexpr std::uint64_t two_gib = std::uint64_t{2} << 30;
    // The first is all zeros. The second has a genuine 100-byte SQLite header but a size that does
    // not fit it. The next two miss the true size by one byte in either direction. The text starts
    // with the words of SQLite's header but has a space where the header has a zero byte. The last
    // has no bytes at all.
    const std::filesystem::path cases[] = {
        write("sparse", "", two_gib),
        write("header-then-sparse", whole.substr(0, 100), two_gib),
        write("one-byte-short", whole, whole.size() - 1),
        write("one-byte-more", whole + "x", whole.size() + 1),
        write("text", "SQLite format 3 is what this text begins with, and nothing more.", 64),
        write("empty", "", 0),
    };
    // Read after the sample files have been written, so their own bytes are not part of the
    // difference.
    auto before = bytes_written();
    for (const auto& picked : cases) {
        SCOPED_TRACE(picked.filename().string());
        auto staged = backups::stage(picked);
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().message, "Choose a Quorvel backup file.");
        EXPECT_TRUE(temporary.left().empty());
    }
    // All six refusals together may write at most 1 MiB. This has to come before the accepted file
    // below, whose staging does copy.
    EXPECT_LE(bytes_written() - before, std::uint64_t{1} << 20);
    // The counter-check: the same helper with the full bytes and the true size is accepted, so the
    // refusals above were due to the content and the size.
    auto staged = backups::stage(write("whole", whole, whole.size()));
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->second.bytes, whole.size());
}

TEST(BackupRead, ABackupInAnotherTextEncodingIsRefusedAsAStructureThisBuildDoesNotMake) {
    fixtures::TempDir dir;
    // The file has the current schema version and a correct manifest, so the encoding is the one
    // thing left that can be refused. It falls under the structure rule.
    auto opened = backups::read_backup(marked_backup(dir, library::schema::current_version, "UTF-16le"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, structure);
}

TEST(BackupPreviewCommand, ThePreviewDescribesTheFileAndTheLiveLibrary) {
    TempFolder temporary;
    BackupFile backup;
    // Two dialog answers, both the same file, for the two reviews in this test.
    StartedApp app({backup.path().string(), backup.path().string()});
    // Two live dives against one in the backup, so the preview's two numbers cannot be mixed up
    // unnoticed.
    fixtures::add_dive(app.library_unlocked().connection(), "live-1");
    fixtures::add_dive(app.library_unlocked().connection(), "live-2");
    auto answer = app.call("preview_library_backup");
    ASSERT_TRUE(answer.ok) << answer.json;
    auto preview = support::parse_json(answer.json);
    ASSERT_TRUE(preview);
    std::vector<std::string> keys;
    for (const auto& [key, value] : preview->items()) keys.push_back(key);
    // The list fixes the order of the keys in the answer as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"token", "fileName", "createdAt", "bytes", "counts", "account",
                                              "validation", "currentRevision", "currentDives"}));
    // The token is the digest of the picked file, so it depends on the content and not on the
    // moment of the review. That is why the second review below gives the same one.
    EXPECT_EQ((*preview)["token"], *backups::digest(backup.path()));
    EXPECT_EQ((*preview)["fileName"], "x.quorvel-backup");
    EXPECT_EQ((*preview)["bytes"], std::filesystem::file_size(backup.path()));
    // All eleven lines, since this backup has the current schema.
    EXPECT_EQ((*preview)["counts"].size(), 11u);
    EXPECT_EQ((*preview)["counts"][0].dump(), R"({"label":"Dive logs","count":1})");
    EXPECT_EQ((*preview)["counts"][7]["label"], "Private dive attachments");
    EXPECT_EQ((*preview)["account"], nullptr);
    // The 7 under validation belongs to the backup; currentRevision below belongs to the live
    // library. A restore request has to send the second one back.
    EXPECT_EQ((*preview)["validation"]["revision"], 7);
    auto live = support::query_int64(app.library_unlocked().connection(), "SELECT revision FROM library_meta");
    EXPECT_EQ((*preview)["currentRevision"], *live);
    EXPECT_EQ((*preview)["currentDives"], 2);
    EXPECT_EQ(temporary.left().size(), 1u);

    // The same file again: the same token, and still one staged copy.
    auto again = support::parse_json(app.call("preview_library_backup").json);
    EXPECT_EQ((*again)["token"], (*preview)["token"]);
    // The second review replaced the first copy and did not add another.
    EXPECT_EQ(temporary.left().size(), 1u);

    // Discarding has nothing to report, so it answers null; the empty folder shows its effect.
    EXPECT_EQ(app.call("discard_backup_preview").json, "null");
    EXPECT_TRUE(temporary.left().empty());
}

TEST(BackupPreviewCommand, CancellingOrFailingLeavesNoStagedCopy) {
    TempFolder temporary;
    BackupFile backup;
    auto spoiled = backup.spoiled("bad", "UPDATE library_meta SET revision=-1");
    // The dialog gives these answers in this order: a good file, a cancel (the empty text), the
    // good file again, a spoiled one, and a path that is not absolute. The calls below rely on
    // that order.
    StartedApp app({backup.path().string(), "", backup.path().string(), spoiled.string(), "relative.quorvel-backup"});
    ASSERT_TRUE(app.call("preview_library_backup").ok);
    EXPECT_EQ(temporary.left().size(), 1u);
    auto cancelled = app.call("preview_library_backup");
    // Cancelling is not an error: the answer is null and carries no text.
    EXPECT_EQ(cancelled.json, "null");
    EXPECT_TRUE(temporary.left().empty()) << "a new review drops the old one even when cancelled";
    // Stages a good copy again, so that the failing review after it has something to drop.
    ASSERT_TRUE(app.call("preview_library_backup").ok);
    auto failed = app.call("preview_library_backup");
    EXPECT_EQ(StartedApp::text(failed), "Invalid backup revision.");
    // Both copies are gone: the one from the review before and the one that has just failed.
    EXPECT_TRUE(temporary.left().empty());
    // A relative path is refused as not being a local file, before anything is looked up on disk.
    EXPECT_EQ(StartedApp::text(app.call("preview_library_backup")), "Choose a local file.");
}

TEST(BackupPreviewCommand, BusyStatesAnswerTheirTextsAndLeaveNothing) {
    TempFolder temporary;
    BackupFile backup;
    {
        StartedApp app({backup.path().string()});
        app.poison<library::ManagedLibrary>();
        EXPECT_EQ(StartedApp::text(app.call("preview_library_backup")), "The library is busy.");
        // One request was recorded although the library could not be locked, so the lock is not
        // held while the diver is choosing a file.
        EXPECT_EQ(app.dialogs().requests().size(), 1u) << "the dialog comes before the library lock";
        EXPECT_TRUE(temporary.left().empty());
    }
    StartedApp app({backup.path().string()});
    // A second app, because the first one's library lock stays poisoned.
    app.poison<backups::ManagedBackups>();
    EXPECT_EQ(StartedApp::text(app.call("preview_library_backup")), "A backup is being reviewed.");
    // Discarding needs the same lock as reviewing, so it gives the same answer.
    EXPECT_EQ(StartedApp::text(app.call("discard_backup_preview")), "A backup is being reviewed.");
    // In contrast to the library, the backups lock is tried before the dialog: when a review is
    // under way, no dialog opens.
    EXPECT_TRUE(app.dialogs().requests().empty());
}

}  // namespace
