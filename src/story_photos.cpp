// The document walkers of story photos. Only the members `src`, `cover` and `poster` hold
// photo addresses; everything else is searched for them, at any depth.
#include "story_photos.hpp"

#include <algorithm>

#include "support/base64.hpp"
#include "support/sha256.hpp"
#include "working_copies.hpp"

namespace story_photos {
namespace {

// Stores JPEG data URLs in the library under a site and a hash, reads them back, and finds or
// replaces the local addresses that stand for them in a story document. Saving and reading both
// pass `photo_site` first and then use the connection `photo_connection` picks, so they work on
// the same table. The hash `save_story_photo` returns, put after `address_prefix`, is the address
// `local_photo_hash` recognises. `pending_photos` and `replace_photo` share one walker, so what
// the first lists the second can replace.
constexpr std::size_t hash_digits = 64;

bool is_media_key(std::string_view key) { return key == "src" || key == "cover" || key == "poster"; }

// Calls `visit(hash, member)` for each local photo address under a media key. Parsed
// values are at most a few hundred levels deep, so the recursion is bounded.
template <class Value, class Visit>
void visit_media(Value& value, Visit& visit) {
    // `Value` is deduced as const for `pending_photos` and as mutable for `replace_photo`, which
    // lets one walk serve both.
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
        // A media key with an array or object is skipped, not descended into: {"cover": {"src":
        // "desktop-photo:..."}} yields nothing.
        if (!member.is_string()) continue;
        // `get_ref` gives the member's own string without a copy, so the hash is a view into the
        // document and lasts only until that member is assigned.
        if (auto hash = local_photo_hash(member.template get_ref<const std::string&>())) visit(*hash, member);
    }
}

// The publishing library holds the photos while it is open, as it holds the stories.
support::Database& photo_connection(library::Library& library) {
    auto* publishing = library.second_connection();
    return publishing ? *publishing : library.connection();
}

}  // namespace

support::Result<> photo_site(library::Library& library, std::string_view site_id) {
    auto site = working_copies::library_site(library);
    if (!site) return std::unexpected(site.error());
    if (*site != site_id) return support::fail("This photo belongs to another site.");
    return {};
}

support::Result<std::string> save_story_photo(library::Library& library, std::string_view site_id,
                                              std::string_view data_url) {
    // The site is checked before anything else, so a photo for another site is refused without
    // touching the table.
    if (auto site = photo_site(library, site_id); !site) return std::unexpected(site.error());
    constexpr std::size_t max_bytes = 2'097'152;
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    // The limit counts the whole data URL, prefix and Base64 included, so the decoded photo can
    // have at most 1,572,846 bytes.
    if (data_url.size() > max_bytes) return support::fail("Choose a photo under 2 MB.");
    if (!data_url.starts_with(prefix)) return support::fail("Choose a JPEG photo.");
    auto bytes = support::decode_base64(data_url.substr(prefix.size()));
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() < 3 || !bytes->starts_with("\xFF\xD8\xFF") || !bytes->ends_with("\xFF\xD9"))
        return support::fail("Invalid JPEG photo.");
    // The hash is taken over the decoded bytes, not the data URL, so it names the photo itself.
    auto hash = support::sha256_hex(*bytes);
    auto stored = support::run_once(photo_connection(library),
                                    "INSERT OR IGNORE INTO story_photos(site_id,hash,data_url) VALUES(?1,?2,?3)",
                                    site_id, std::string_view(hash), data_url);
    // An ignored insert is no error, so saving a photo that is already stored still answers its
    // hash.
    if (!stored) return std::unexpected(stored.error());
    return hash;
}

support::Result<std::optional<std::string>> story_photo(library::Library& library, std::string_view site_id,
                                                        std::string_view hash) {
    if (auto site = photo_site(library, site_id); !site) return std::unexpected(site.error());
    auto row = photo_connection(library).prepare("SELECT data_url FROM story_photos WHERE site_id=?1 AND hash=?2");
    if (!row) return std::unexpected(row.error());
    if (auto bound = row->rebind(site_id, hash); !bound) return std::unexpected(bound.error());
    auto found = row->step();
    if (!found) return std::unexpected(found.error());
    // A missing row is a success with an empty value; errors are kept for a failed query or the
    // wrong site.
    if (!*found) return std::nullopt;
    return std::optional<std::string>(std::string(row->text(0)));
}

std::optional<std::string_view> local_photo_hash(std::string_view text) {
    // The exact length, 14 characters of prefix and 64 digits, makes 78, so an address with
    // anything after the digits is refused. The answer borrows from `text`.
    if (text.size() != address_prefix.size() + hash_digits || !text.starts_with(address_prefix)) return std::nullopt;
    auto digits = text.substr(address_prefix.size());
    bool lower_hex = std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!lower_hex) return std::nullopt;
    return digits;
}

std::set<std::string> pending_photos(const support::Json& document) {
    std::set<std::string> hashes;
    // `emplace` makes an owned copy of the view, so the set stays valid after the document changes
    // or goes away.
    auto collect = [&](std::string_view hash, const support::Json&) { hashes.emplace(hash); };
    visit_media(document, collect);
    return hashes;
}

// Replaces every match, not just the first. `hash` and `address` must not point into `document`,
// since an assignment during the walk could change the text they view. An upper-case hash matches
// nothing, as the addresses found are lower-case.
void replace_photo(support::Json& document, std::string_view hash, std::string_view address) {
    if (hash.size() != hash_digits) return;
    auto replace = [&](std::string_view found, support::Json& member) {
        // `found` points into the member's text: compare before assigning over it.
        if (found == hash) member = std::string(address);
    };
    visit_media(document, replace);
}

}  // namespace story_photos
