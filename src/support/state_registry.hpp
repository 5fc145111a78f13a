// The shared state the shell manages by type: each type registered once, never replaced.
// Lookups may come from any thread; registration happens during start-up and setup.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>

namespace support {

class StateRegistry {
public:
    // False when a value of this type is already registered (the first one stays).
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::unique_lock lock(mutex_);
        return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // Null when no value of this type has been registered.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> get() const {
        std::shared_lock lock(mutex_);
        auto found = values_.find(std::type_index(typeid(T)));
        if (found == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::shared_mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace support
