// The saved session's store on a real keyring daemon in a private session bus: entries
// by service and account name, a missing entry told from a failure, and a locked keyring
// refused without a prompt.
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "keyring_rig.hpp"
#include "secret_service.hpp"

namespace {

using account::CredentialFault;

// Saves, reads and removes session secrets through the Secret Service store, talking to a real
// keyring daemon on a private bus. The fixture requires the daemon to be up before a test body
// runs, then opens entries by service and account, the account being a pair of origins joined by a
// bar. Tests tell a missing entry from a failing keyring. The last one does without the fixture
// and points the bus address at a path that does not exist.
constexpr const char* origins = "https://auth.example.test|https://api.example.test";

class Keychain : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a daemon.
    void SetUp() override { ASSERT_TRUE(keyring_.started()) << "no keyring daemon in a private bus"; }
    std::unique_ptr<account::CredentialEntry> entry(const std::string& account = origins) {
        auto opened = store_.open("quorvel.desktop", account);
        EXPECT_TRUE(opened);
        return opened ? std::move(*opened) : nullptr;
    }
    // Locks the default keyring the way a screen lock does; nothing here unlocks it again.
    static void lock_keyring() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_TRUE(service);
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_TRUE(collection);
        // The list holds the pointer without a reference of its own, so freeing it leaves the
        // collection to be released separately.
        GList* objects = g_list_append(nullptr, collection);
        // The call returns how many objects it locked, so 1 means the collection really was
        // locked.
        ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
        g_list_free(objects);
        g_object_unref(collection);
        g_object_unref(service);
    }

    // Declared before the store, so the bus address is in the environment when the store is built
    // and the daemon outlives it.
    fixtures::KeyringRig keyring_;
    keychain::SecretServiceStore store_;
};

TEST_F(Keychain, AnEntryIsWrittenReadReplacedAndRemoved) {
    auto saved = entry();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->read().error(), CredentialFault::missing);
    EXPECT_EQ(saved->remove().error(), CredentialFault::missing);

    ASSERT_TRUE(saved->write("qvt-refresh-first"));
    ASSERT_TRUE(saved->write("qvt-refresh-second"));
    // Read through a newly opened entry, which shows the value comes from the keyring and that the
    // second write replaced the first.
    EXPECT_EQ(entry()->read().value(), "qvt-refresh-second");

    // Another pair of origins is another entry under the same service.
    auto elsewhere = entry("https://auth.other.test|https://api.other.test");
    EXPECT_EQ(elsewhere->read().error(), CredentialFault::missing);
    ASSERT_TRUE(elsewhere->write("qvt-refresh-other"));
    EXPECT_EQ(saved->read().value(), "qvt-refresh-second");

    ASSERT_TRUE(saved->remove());
    EXPECT_EQ(saved->read().error(), CredentialFault::missing);
    EXPECT_EQ(elsewhere->read().value(), "qvt-refresh-other");
}

TEST_F(Keychain, NoFileHoldsTheSecret) {
    ASSERT_TRUE(entry()->write("qvt-refresh-not-in-a-file"));
    for (const auto& file : std::filesystem::recursive_directory_iterator(keyring_.data_home())) {
        if (!file.is_regular_file()) continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("qvt-refresh-not-in-a-file"), std::string::npos) << file.path();
    }
}

TEST_F(Keychain, ALockedKeyringFailsWithoutPrompting) {
    auto saved = entry();
    ASSERT_TRUE(saved->write("qvt-refresh-kept"));
    lock_keyring();
    // The entry exists, so all three calls must report a failure; "missing" would make a locked
    // keyring look like no saved session.
    EXPECT_EQ(saved->read().error(), CredentialFault::failed);
    EXPECT_EQ(saved->write("qvt-refresh-new").error(), CredentialFault::failed);
    EXPECT_EQ(saved->remove().error(), CredentialFault::failed);
}

TEST(KeychainUnavailable, NoSessionBusIsAFailureToOpen) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    keychain::SecretServiceStore store;
    auto opened = store.open("quorvel.desktop", origins);
    ASSERT_FALSE(opened);
    // The fault arrives when opening, before there is an entry to read.
    EXPECT_EQ(opened.error(), CredentialFault::failed);
}

}  // namespace
