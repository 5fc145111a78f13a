// The document walkers of story photos. Only the members `src`, `cover` and `poster` hold
// photo addresses; everything else is searched for them, at any depth.
#include "story_photos.hpp"

#include <algorithm>

namespace story_photos {
namespace {

constexpr std::size_t hash_digits = 64;

bool is_media_key(std::string_view key) { return key == "src" || key == "cover" || key == "poster"; }

// Calls `visit(hash, member)` for each local photo address under a media key. Parsed
// values are at most a few hundred levels deep, so the recursion is bounded.
template <class Value, class Visit>
void visit_media(Value& value, Visit& visit) {
    if (value.is_array()) {
        for (auto& element : value) visit_media(element, visit);
        return;
    }
    if (!value.is_object()) return;
    for (auto& [key, member] : value.items()) {
        if (!is_media_key(key)) {
            visit_media(member, visit);
            continue;
        }
        if (!member.is_string()) continue;
        if (auto hash = local_photo_hash(member.template get_ref<const std::string&>())) visit(*hash, member);
    }
}

}  // namespace

std::optional<std::string_view> local_photo_hash(std::string_view text) {
    if (text.size() != address_prefix.size() + hash_digits || !text.starts_with(address_prefix)) return std::nullopt;
    auto digits = text.substr(address_prefix.size());
    bool lower_hex = std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!lower_hex) return std::nullopt;
    return digits;
}

std::set<std::string> pending_photos(const support::Json& document) {
    std::set<std::string> hashes;
    auto collect = [&](std::string_view hash, const support::Json&) { hashes.emplace(hash); };
    visit_media(document, collect);
    return hashes;
}

void replace_photo(support::Json& document, std::string_view hash, std::string_view address) {
    if (hash.size() != hash_digits) return;
    auto replace = [&](std::string_view found, support::Json& member) {
        // `found` points into the member's text: compare before assigning over it.
        if (found == hash) member = std::string(address);
    };
    visit_media(document, replace);
}

}  // namespace story_photos
