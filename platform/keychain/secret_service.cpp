/*
 * Stores, reads and deletes one text secret through libsecret's blocking calls. open connects and
 * hands the connection to an Entry, which owns it from then on. Each Entry operation makes its own
 * Deadline and passes its cancellable to the blocking calls, so the bound covers the whole
 * operation and not each call apart. read and remove find items through search, while write looks
 * at the default collection before it stores. Small owner structs free lists, tables and errors on
 * the early returns, and missing is kept for a search that succeeded but found nothing.
 */
#include "secret_service.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace keychain {
namespace {

using account::CredentialFault;

const SecretSchema* schema() {
    // Static, so the pointer stays valid for the whole run. With DONT_MATCH_NAME a search compares
    // the two attributes and not the schema name.
    static const SecretSchema session_schema = {
        "quorvel.desktop.Session",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &session_schema;
}

// A cancellable that cancels itself once the bound has passed, so no call waits on a
// keyring that never answers.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds bound) : cancellable_(g_cancellable_new()) {
        // Started in the body, once the mutex, condition and flag exist, because the thread uses
        // them through `this`. wait_for gives back the flag: false means the bound passed with the
        // operation still running.
        timer_ = std::thread([this, bound] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, bound, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            // Set under the mutex, so the timer cannot miss it between its check and its wait. The
            // join must come before the unref, or the thread could cancel a freed object.
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        timer_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread timer_;
};

// GLib wants the slot null before each call, so one slot serves two calls only while the first set
// no error, as in write.
struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
};

// The table owns its own copies of keys and values and frees them with g_free.
struct Attributes {
    GHashTable* table;
    Attributes(const std::string& service, const std::string& account)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
        g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
        g_hash_table_insert(table, g_strdup("account"), g_strdup(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

class Entry final : public account::CredentialEntry {
public:
    // Takes over the caller's reference to the service; the destructor gives it up.
    Entry(SecretService* service, std::string service_name, std::string account, std::chrono::milliseconds bound)
        : service_(service), service_name_(std::move(service_name)), account_(std::move(account)), bound_(bound) {}
    ~Entry() override { g_object_unref(service_); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    std::expected<std::string, CredentialFault> read() override {
        Deadline deadline(bound_);
        ItemList found;
        // No unlock asked for: a locked item is reported, not prompted for.
        if (!search(deadline, static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS), found))
            return std::unexpected(CredentialFault::failed);
        if (!found.items) return std::unexpected(CredentialFault::missing);
        // Without SECRET_SEARCH_ALL the search gives at most one item, so the head is the whole
        // result.
        auto* item = static_cast<SecretItem*>(found.items->data);
        if (secret_item_get_locked(item)) return std::unexpected(CredentialFault::failed);
        // This reference is ours to drop. The text points into the value, so it is copied into a
        // string before the unref.
        SecretValue* value = secret_item_get_secret(item);
        if (!value) return std::unexpected(CredentialFault::failed);
        const gchar* text = secret_value_get_text(value);
        std::expected<std::string, CredentialFault> secret =
            text ? std::expected<std::string, CredentialFault>(text) : std::unexpected(CredentialFault::failed);
        secret_value_unref(value);
        return secret;
    }

    std::expected<void, CredentialFault> write(const std::string& secret) override {
        Deadline deadline(bound_);
        ErrorSlot error;
        // Storing into a locked or missing default keyring would prompt; refuse instead.
        SecretCollection* collection = secret_collection_for_alias_sync(
            service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), error.out());
        // Null when the lookup failed and also when there is no default collection.
        if (!collection) return std::unexpected(CredentialFault::failed);
        bool locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
        if (locked) return std::unexpected(CredentialFault::failed);
        Attributes attributes(service_name_, account_);
        SecretValue* value = secret_value_new(secret.c_str(), static_cast<gssize>(secret.size()), "text/plain");
        // An item with the same attributes is updated, so a second write replaces the secret.
        gboolean stored = secret_service_store_sync(service_, schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                    "Quorvel saved session", value, deadline.get(), error.out());
        secret_value_unref(value);
        if (!stored) return std::unexpected(CredentialFault::failed);
        return {};
    }

    std::expected<void, CredentialFault> remove() override {
        Deadline deadline(bound_);
        ItemList found;
        if (!search(deadline, SECRET_SEARCH_ALL, found)) return std::unexpected(CredentialFault::failed);
        if (!found.items) return std::unexpected(CredentialFault::missing);
        // Duplicates all go. With three matches and the second locked, the first is already
        // deleted when failed is returned.
        for (GList* each = found.items; each; each = each->next) {
            auto* item = static_cast<SecretItem*>(each->data);
            if (secret_item_get_locked(item)) return std::unexpected(CredentialFault::failed);
            ErrorSlot error;
            if (!secret_item_delete_sync(item, deadline.get(), error.out()))
                return std::unexpected(CredentialFault::failed);
        }
        return {};
    }

private:
    bool search(const Deadline& deadline, SecretSearchFlags flags, ItemList& found) {
        Attributes attributes(service_name_, account_);
        ErrorSlot error;
        found.items = secret_service_search_sync(service_, schema(), attributes.table, flags, deadline.get(), error.out());
        // A null list can mean no match or a failure; only the error tells them apart.
        return error.error == nullptr;
    }

    SecretService* service_;
    std::string service_name_;
    std::string account_;
    std::chrono::milliseconds bound_;
};

}  // namespace

std::expected<std::unique_ptr<account::CredentialEntry>, CredentialFault> SecretServiceStore::open(
    const std::string& service, const std::string& account) {
    Deadline deadline(bound_);
    ErrorSlot error;
    SecretService* connection = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.get(), error.out());
    if (!connection) return std::unexpected(CredentialFault::failed);
    return std::make_unique<Entry>(connection, service, account, bound_);
}

}  // namespace keychain
