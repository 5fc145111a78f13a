/*
 * Makes the random values of a browser sign-in and the authorize address that commits to one of
 * them. Random text starts as sixteen bytes from OpenSSL stamped as a version-4 UUID, and a
 * failure of the source travels up as an empty optional, so a caller never gets partly filled
 * text. The address carries only the SHA-256 challenge of the verifier, so the flow must keep the
 * verifier itself for the PKCE code exchange.
 */
#include "account/oauth_pkce.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "account/oauth_listener.hpp"
#include "support/base64.hpp"
#include "support/url.hpp"

namespace account::oauth {
namespace {

constexpr char digits[] = "0123456789abcdef";

std::optional<std::array<unsigned char, 16>> uuid_bytes() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
    // The masks overwrite six bits, so 122 of the 128 stay random: 0xAB at index 6 becomes 0x4B,
    // and 0xFF at index 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC variant
    return bytes;
}

void append_hex(std::string& out, unsigned char byte) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

}  // namespace

std::string_view provider_name(Provider provider) { return provider == Provider::apple ? "apple" : "google"; }

std::optional<std::string> random_uuid() {
    auto bytes = uuid_bytes();
    if (!bytes) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 groups the digits 8-4-4-4-12, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        append_hex(text, (*bytes)[i]);
    }
    return text;
}

std::optional<std::string> random_hex_pair() {
    std::string text;
    for (int i = 0; i < 2; ++i) {
        auto bytes = uuid_bytes();
        if (!bytes) return std::nullopt;
        for (unsigned char byte : *bytes) append_hex(text, byte);
    }
    return text;
}

std::string code_challenge(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
    // Only the `size` bytes written are encoded, not the larger buffer: 32 bytes give 44 base64
    // characters, the last a '=' that is then dropped.
    auto text = support::encode_base64(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (auto& c : text) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return text;
}

AccountResult<std::string> authorization_url(const std::string& auth_base, Provider provider,
                                             const std::string& redirect, std::string_view verifier) {
    auto url = support::Url::parse(auth_base + "/auth/v1/authorize");
    if (!url) return refuse(not_completed);
    // The redirect is an address itself; unencoded, an '&' in it would start a new parameter of
    // this query.
    auto query = "provider=" + support::form_encode(provider_name(provider)) +
                 "&redirect_to=" + support::form_encode(redirect) +
                 "&code_challenge=" + support::form_encode(code_challenge(verifier)) +
                 "&code_challenge_method=s256";
    // Joined as written: read back through the parser, the escapes would come out in lower case.
    return url->text() + "?" + query;
}

}  // namespace account::oauth
