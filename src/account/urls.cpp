/*
 * Builds the cloud's request addresses as text. cloud_read_url makes the base from the origin and
 * strictly checked segments; the other builders ask it for their path without a query, then append
 * the last id themselves, because that id may hold characters the strict rule refuses. Such an id
 * is therefore either checked by its own rule or percent-encoded before it is appended. The first
 * failure is returned as a refusal and no partial address leaves.
 */
#include "account/urls.hpp"

#include "support/url.hpp"

namespace account {
namespace {

// Plain ranges instead of std::isalnum, so the locale has no say and a byte outside ASCII simply
// does not match.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool valid_segment(std::string_view segment) {
    if (segment.empty() || segment.size() > 128) return false;
    for (char c : segment)
        if (!is_alnum(c) && c != '-') return false;
    return true;
}

// Also keeps "." and ".." out: a client or server that resolves them would address
// another resource than the one checked.
bool valid_item_id(std::string_view id, std::size_t max_bytes) {
    if (id.empty() || id.size() > max_bytes || !is_alnum(id.front())) return false;
    for (char c : id)
        if (!is_alnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
    return true;
}

// The allowed characters need no encoding in a path segment.
std::string append_segment(std::string url, std::string_view segment) {
    // Neither checks nor encodes: the caller passes a segment that is already fit for a path.
    url += '/';
    url += segment;
    return url;
}

// Every byte but the unreserved ones as "%XX", so a "/" or "?" stays inside the segment.
std::string encode_segment(std::string_view segment) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : segment) {
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            // Unsigned first, since a negative char would index outside the table. Byte 0xC3 gives
            // 12 and 3, written as "%C3".
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

}  // namespace

AccountResult<std::string> cloud_read_url(std::string_view origin, const std::vector<std::string>& segments,
                                          const QueryPairs& query) {
    for (const auto& segment : segments)
        if (!valid_segment(segment)) return refuse(invalid_cloud_identifier);
    auto url = support::Url::parse(origin);
    if (!url || url->host().empty()) return refuse(invalid_account_address);
    std::string path = url->path();
    // The slash is dropped because each segment brings its own: "/api/" with "sites" becomes
    // "/api/sites", not "/api//sites". A bare "/" becomes empty here and is put back below when
    // there are no segments.
    if (path.ends_with('/')) path.pop_back();
    for (const auto& segment : segments) path = append_segment(std::move(path), segment);
    if (path.empty()) path.push_back('/');
    std::string encoded;
    for (const auto& [name, value] : query) {
        if (!encoded.empty()) encoded += '&';
        encoded += support::form_encode(name);
        encoded += '=';
        encoded += support::form_encode(value);
    }
    // A fragment is refused because the query, and the ids other builders append, go at the end of
    // the text and would land behind the "#".
    if (url->has_fragment() || !url->set_path(path) || !url->set_query("")) return refuse(invalid_account_address);
    // The query is added here, not by the parser, which would write "%3D" as "%3d".
    std::string text = url->text();
    if (!encoded.empty()) text.append("?").append(encoded);
    return text;
}

AccountResult<std::string> account_record_url(std::string_view origin, const std::string& logbook_id,
                                              std::string_view record_id) {
    // Checked here and appended after the base is built: passed as a segment, an id such as
    // "rec:7" would be refused for its ":".
    if (!valid_item_id(record_id, 160)) return refuse(invalid_dive_identity);
    auto base = cloud_read_url(origin, {"account", "logbooks", logbook_id, "records"});
    if (!base) return base;
    return append_segment(std::move(*base), record_id);
}

AccountResult<std::string> scoped_inventory_url(std::string_view origin, const std::vector<std::string>& prefix,
                                                std::string_view kind, std::string_view item_id) {
    // Only the kind and the item id are checked here; the prefix segments are checked by
    // cloud_read_url.
    if ((kind != "gear" && kind != "critter") || !valid_item_id(item_id, 200))
        return refuse(invalid_inventory_identity);
    auto segments = prefix;
    segments.emplace_back(kind);
    auto base = cloud_read_url(origin, segments);
    if (!base) return base;
    return append_segment(std::move(*base), item_id);
}

AccountResult<std::string> site_record_url(std::string_view origin, const std::string& site_id, std::string_view record_id,
                                           const std::vector<std::string>& after) {
    // Encoding cannot defuse these: "." is unreserved and would pass through encode_segment
    // unchanged, while "a/b" becomes the harmless "a%2Fb".
    if (record_id.empty() || record_id == "." || record_id == "..") return refuse(invalid_cloud_identity);
    // Checked by hand because these segments go through append_segment, which accepts anything.
    for (const auto& segment : after)
        if (!valid_segment(segment)) return refuse(invalid_cloud_identifier);
    auto base = cloud_read_url(origin, {"sites", site_id, "logbook"});
    if (!base) return base;
    auto url = append_segment(std::move(*base), encode_segment(record_id));
    for (const auto& segment : after) url = append_segment(std::move(url), segment);
    return url;
}

AccountResult<std::string> profile_url(std::string_view origin, std::string_view site_id) {
    auto base = cloud_read_url(origin, {"profiles"});
    if (!base) return base;
    // The id bypasses the segment rule, which would refuse braces and colons; encoded, "{" becomes
    // "%7B" and ":" becomes "%3A".
    return append_segment(std::move(*base), encode_segment(site_id));
}

}  // namespace account
