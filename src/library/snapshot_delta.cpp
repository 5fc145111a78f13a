#include "library/snapshot_delta.hpp"

#include <fmt/format.h>

namespace library {

DeliveredRecords DeliveredRecords::of(const support::ItemIndex& index) {
    DeliveredRecords delivered;
    delivered.by_id_.reserve(index.items.size());
    for (std::size_t place = 0; place < index.items.size(); ++place) {
        const auto& item = index.items[place];
        delivered.by_id_.emplace(item.key, Held{place, item.digest});
    }
    return delivered;
}

const std::size_t* DeliveredRecords::place_of(const support::ItemIndex::Item& item) const {
    auto found = by_id_.find(item.key);
    if (found == by_id_.end() || found->second.digest != item.digest) return nullptr;
    return &found->second.place;
}

std::string change_against(std::string_view text, const support::ItemIndex& index, const DeliveredRecords& base) {
    std::string out;
    std::size_t changed_bytes = 0;
    for (const auto& item : index.items)
        if (!base.place_of(item)) changed_bytes += item.size;
    out.reserve(text.size() - (index.end - index.begin) + changed_bytes + 12 * index.items.size() + 2);
    out.append(text.substr(0, index.begin));
    out += '[';
    for (std::size_t i = 0; i < index.items.size(); ++i) {
        if (i) out += ',';
        const auto& item = index.items[i];
        if (const std::size_t* place = base.place_of(item)) fmt::format_to(std::back_inserter(out), "{}", *place);
        else out.append(text.substr(item.offset, item.size));
    }
    out += ']';
    out.append(text.substr(index.end));
    return out;
}

}  // namespace library
