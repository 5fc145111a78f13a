/*
 * Parses an address only to judge it, and returns the caller's own text.
 */
#include "cloud_links.hpp"

#include "support/url.hpp"

namespace cloud_links {

support::Result<std::string> public_url(std::string_view text) {
    auto url = support::Url::parse(text);
    if (!url) return support::fail(invalid_address);
    // Exactly 8,192 bytes still pass; 8,193 are refused with the https sentence.
    if (text.size() > max_bytes || url->scheme() != "https" || url->host().empty() || !url->user().empty() ||
        !url->password().empty())
        return support::fail(https_only);
    return std::string(text);
}

}  // namespace cloud_links
