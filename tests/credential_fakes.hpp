// A credential store in memory for the account tests, with the failures a real store has:
// unreachable, refusing to read, to write or to remove.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "account/credentials.hpp"

namespace fixtures {

// Each flag makes its operation answer `failed`, which callers can tell from the `missing` of an
// absent secret. All are off by default, so a new store works normally.
struct CredentialFaults {
    bool open = false;
    bool read = false;
    bool write = false;
    bool remove = false;
};

class MemoryCredentials final : public account::CredentialStore {
public:
    using Key = std::pair<std::string, std::string>;  // service, account name

    // Opening never reports a missing secret; that shows when the entry is read or removed. The
    // entry refers back to this store, so the store must outlive it.
    std::expected<std::unique_ptr<account::CredentialEntry>, account::CredentialFault> open(
        const std::string& service, const std::string& name) override {
        std::lock_guard lock(mutex_);
        // Counted before the fault check, so a refused attempt also adds to opened().
        ++opened_;
        if (faults.open) return std::unexpected(account::CredentialFault::failed);
        return std::make_unique<Entry>(*this, Key{service, name});
    }

    // Returns a copy made under the lock, so the caller can inspect it while other threads go on
    // using the store.
    [[nodiscard]] std::map<Key, std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Places a secret directly, past the fault flags and without counting as an open.
    void put(const Key& key, std::string secret) {
        std::lock_guard lock(mutex_);
        entries_[key] = std::move(secret);
    }
    [[nodiscard]] int opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    // Tests set these without taking the lock, so change them only while no other thread is using
    // the store.
    CredentialFaults faults;

private:
    // Holds just the key and looks the secret up on each call, so two entries for the same key see
    // each other's writes and removals.
    class Entry final : public account::CredentialEntry {
    public:
        Entry(MemoryCredentials& store, Key key) : store_(store), key_(std::move(key)) {}
        std::expected<std::string, account::CredentialFault> read() override {
            std::lock_guard lock(store_.mutex_);
            // Tested before the lookup, so a faulty store answers `failed` even when there is no
            // such secret.
            if (store_.faults.read) return std::unexpected(account::CredentialFault::failed);
            auto found = store_.entries_.find(key_);
            if (found == store_.entries_.end()) return std::unexpected(account::CredentialFault::missing);
            return found->second;
        }
        std::expected<void, account::CredentialFault> write(const std::string& secret) override {
            std::lock_guard lock(store_.mutex_);
            if (store_.faults.write) return std::unexpected(account::CredentialFault::failed);
            // Creates the secret or replaces the one already there.
            store_.entries_[key_] = secret;
            return {};
        }
        std::expected<void, account::CredentialFault> remove() override {
            std::lock_guard lock(store_.mutex_);
            if (store_.faults.remove) return std::unexpected(account::CredentialFault::failed);
            // erase returns how many it removed; 0 means there was nothing under the key, so a
            // second removal answers `missing`.
            if (store_.entries_.erase(key_) == 0) return std::unexpected(account::CredentialFault::missing);
            return {};
        }

    private:
        MemoryCredentials& store_;
        Key key_;
    };

    // Mutable so that the const readers can lock it. The entries lock this same mutex, which
    // covers the map and the counter.
    mutable std::mutex mutex_;
    std::map<Key, std::string> entries_;
    int opened_ = 0;
};

}  // namespace fixtures
