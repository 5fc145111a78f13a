// A snapshot as a change against one a receiver already holds: the records it holds with
// the same text are named by their place in that snapshot instead of being sent again.
// Knows nothing of who the receiver is; the shell keeps one memory per page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/reply.hpp"

namespace library {

// What a receiver holds of a snapshot it was sent: per record id, the record's place in
// that snapshot's records and its text's digest. A few dozen bytes a record, no texts.
class DeliveredRecords {
public:
    [[nodiscard]] static DeliveredRecords of(const support::ItemIndex& index);
    // The record's place in the delivered snapshot when it held this very text there.
    [[nodiscard]] const std::size_t* place_of(const std::string& id, const support::Digest& digest) const;
    [[nodiscard]] const std::size_t* place_of(const support::ItemIndex::Item& item) const {
        return place_of(item.key, item.digest);
    }

private:
    struct Held {
        std::size_t place;
        support::Digest digest;
    };
    std::unordered_map<std::string, Held> by_id_;
};

// The snapshot `text` (whose records `index` marks out) with its records array replaced
// by one entry per record, in order: the record's place in `base` where `base` holds its
// text, else the record itself. Every other member is as in `text`. Entries of `text` that
// already name places must name them in `base`.
[[nodiscard]] std::string change_against(std::string_view text, const support::ItemIndex& index,
                                         const DeliveredRecords& base);
// The same, with `placed` made a copy of `index` that marks out the entries of the change.
[[nodiscard]] std::string change_against(std::string_view text, const support::ItemIndex& index,
                                         const DeliveredRecords& base, support::ItemIndex& placed);
// The same in place: `text` becomes the change, and `index` marks out its entries.
void make_change(std::string& text, support::ItemIndex& index, const DeliveredRecords& base);

}  // namespace library
