/*
 * Rewrites a snapshot's records array by comparing record digests, so unchanged records shrink to
 * a number. An index of the delivered snapshot becomes a lookup by id, and one pass over the next
 * index writes each entry as a place or as its text. If the base held A and B at 0 and 1, and B
 * has changed and C is new, the array becomes [0,B's text,C's text].
 */
#include "library/snapshot_delta.hpp"

#include <fmt/format.h>

namespace library {

DeliveredRecords DeliveredRecords::of(const support::ItemIndex& index) {
    DeliveredRecords delivered;
    delivered.by_id_.reserve(index.items.size());
    for (std::size_t place = 0; place < index.items.size(); ++place) {
        const auto& item = index.items[place];
        // The digest is that of the record's text even where the entry is only a place, so an
        // index of a change works here too.
        delivered.by_id_.emplace(item.key, Held{place, item.digest});
    }
    return delivered;
}

const std::size_t* DeliveredRecords::place_of(const std::string& id, const support::Digest& digest) const {
    auto found = by_id_.find(id);
    if (found == by_id_.end() || found->second.digest != digest) return nullptr;
    // A pointer lets place 0 differ from null; it points into the map, so it must not outlive this
    // object.
    return &found->second.place;
}

namespace {

// change_against's work. `placed`, when given, is a copy of `index` that is made to mark
// out the entries of the change.
std::string rewrite(std::string_view text, const support::ItemIndex& index, const DeliveredRecords& base,
                    support::ItemIndex* placed) {
    std::string out;
    std::size_t changed_bytes = 0;
    for (const auto& item : index.items)
        if (!base.place_of(item)) changed_bytes += item.size;
    // Twelve bytes per item cover a comma and a place of up to 11 digits; the last two are the
    // brackets.
    out.reserve(text.size() - (index.end - index.begin) + changed_bytes + 12 * index.items.size() + 2);
    out.append(text.substr(0, index.begin));
    out += '[';
    for (std::size_t i = 0; i < index.items.size(); ++i) {
        if (i) out += ',';
        const auto& item = index.items[i];
        std::size_t offset = out.size();
        const std::size_t* place = base.place_of(item);
        if (place) fmt::format_to(std::back_inserter(out), "{}", *place);
        else out.append(text.substr(item.offset, item.size));
        if (placed) {
            placed->items[i].offset = offset;
            placed->items[i].size = out.size() - offset;
            placed->places = placed->places || place;
        }
    }
    out += ']';
    // The start stays valid because the text before the array is copied unchanged.
    if (placed) placed->end = out.size();
    out.append(text.substr(index.end));
    return out;
}

}  // namespace

std::string change_against(std::string_view text, const support::ItemIndex& index, const DeliveredRecords& base) {
    return rewrite(text, index, base, nullptr);
}

std::string change_against(std::string_view text, const support::ItemIndex& index, const DeliveredRecords& base,
                           support::ItemIndex& placed) {
    placed = index;
    return rewrite(text, index, base, &placed);
}

void make_change(std::string& text, support::ItemIndex& index, const DeliveredRecords& base) {
    // A separate index is needed: rewriting into the one being read would move its end before the
    // tail is copied.
    support::ItemIndex placed;
    text = change_against(text, index, base, placed);
    index = std::move(placed);
}

}  // namespace library
