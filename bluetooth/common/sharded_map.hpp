// A concurrent hash map split into shards, each behind its own read-write lock, so
// readers of different keys never wait for each other.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace lunwick::common {

template <class K, class V, std::size_t Shards = 8, class Hash = std::hash<K>>
class ShardedMap {
    static_assert(Shards > 1 && (Shards & (Shards - 1)) == 0, "the shard count is a power of two above one");

public:
    // False, leaving the map as it was, when the key is already present.
    bool insert(const K& key, V value) {
        auto& shard = shard_of(key);
        std::unique_lock lock(shard.mutex);
        return shard.entries.try_emplace(key, std::move(value)).second;
    }

    [[nodiscard]] std::optional<V> get(const K& key) const {
        const auto& shard = shard_of(key);
        std::shared_lock lock(shard.mutex);
        auto found = shard.entries.find(key);
        if (found == shard.entries.end()) return std::nullopt;
        return found->second;
    }

    bool erase(const K& key) {
        return erase_if(key, [](const V&) { return true; });
    }

    // Removes the entry only when `keep_out` accepts its value, under one write lock.
    template <class Pred>
    bool erase_if(const K& key, Pred keep_out) {
        auto& shard = shard_of(key);
        std::unique_lock lock(shard.mutex);
        auto found = shard.entries.find(key);
        if (found == shard.entries.end() || !keep_out(found->second)) return false;
        shard.entries.erase(found);
        return true;
    }

    // Runs `act` on the entry with its shard's write lock held; false when absent.
    template <class Act>
    bool with_entry(const K& key, Act act) {
        auto& shard = shard_of(key);
        std::unique_lock lock(shard.mutex);
        auto found = shard.entries.find(key);
        if (found == shard.entries.end()) return false;
        act(found->second);
        return true;
    }

    // Copies of every value, in no defined order.
    [[nodiscard]] std::vector<V> values() const {
        std::vector<V> all;
        for (const auto& shard : shards_) {
            std::shared_lock lock(shard.mutex);
            for (const auto& [key, value] : shard.entries) all.push_back(value);
        }
        return all;
    }

private:
    struct Shard {
        mutable std::shared_mutex mutex;
        std::unordered_map<K, V, Hash> entries;
    };

    Shard& shard_of(const K& key) { return shards_[Hash{}(key) & (Shards - 1)]; }
    const Shard& shard_of(const K& key) const { return shards_[Hash{}(key) & (Shards - 1)]; }

    std::array<Shard, Shards> shards_;
};

}  // namespace lunwick::common
