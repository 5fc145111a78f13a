/*
 * Plays the browser part of a PKCE sign-in without a login page. The authorize request is checked,
 * a one-time code is stored with its challenge, and the browser is redirected with that code. The
 * later grant redeems the code with the verifier and gets its tokens from Accounts. The two steps
 * share only the code map, guarded by its own mutex.
 */
#include "browser_sign_in.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <regex>

namespace test_cloud {
namespace {

// The S256 challenge: SHA-256, then base64 in the URL alphabet without padding. The 32-byte digest
// encodes to 44 characters ending in one "=", leaving the 43 that the authorize check expects.
std::string challenge_of(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char text[4 * EVP_MAX_MD_SIZE];
    int length = EVP_EncodeBlock(text, digest, static_cast<int>(size));
    std::string encoded(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (auto& c : encoded) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return encoded;
}

std::string new_code() {
    unsigned char bytes[24];
    RAND_bytes(bytes, sizeof bytes);
    static const char digits[] = "0123456789abcdef";
    std::string code = "qvt-code-";
    for (unsigned char byte : bytes) {
        code += digits[byte >> 4];
        code += digits[byte & 15];
    }
    return code;
}

void refuse(httplib::Response& response, const char* why) {
    response.status = 400;
    response.set_content(nlohmann::json{{"error", "invalid_request"}, {"error_description", why}}.dump(),
                         "application/json");
}

}  // namespace

// False means the request is not for this route and the response is untouched. True means it has
// been answered, refusals included.
bool BrowserSignIn::serve(const httplib::Request& request, httplib::Response& response, Accounts& accounts) {
    if (request.method != "GET" || request.path != "/auth/v1/authorize") return false;
    // The whole address must match: loopback host, port and a path ending in 64 lower-case hex
    // digits. No query can be present, so "?code=" can simply be appended below.
    static const std::regex redirect(R"(http://127\.0\.0\.1:[0-9]{1,5}/quorvel/auth/[0-9a-f]{64})");
    static const std::regex challenge(R"([A-Za-z0-9_-]{43})");
    auto provider = request.get_param_value("provider");
    auto redirect_to = request.get_param_value("redirect_to");
    auto code_challenge = request.get_param_value("code_challenge");
    // The comma expression writes the refusal and then returns true.
    if (provider != "google" && provider != "apple") return refuse(response, "Unsupported provider."), true;
    if (!std::regex_match(redirect_to, redirect)) return refuse(response, "Invalid redirect address."), true;
    if (!std::regex_match(code_challenge, challenge) || request.get_param_value("code_challenge_method") != "s256")
        return refuse(response, "Invalid code challenge."), true;
    // Whichever provider is named, the seed's first user signs in.
    auto user = accounts.first_user_id();
    if (!user) return refuse(response, "No user can sign in."), true;
    auto code = new_code();
    {
        // The code is stored before the redirect is filled in, so it can be redeemed as soon as
        // the browser follows it.
        std::lock_guard lock(mutex_);
        codes_[code] = Code{*user, code_challenge};
    }
    response.status = 302;
    response.set_header("Location", redirect_to + "?code=" + code);
    return true;
}

std::optional<nlohmann::json> BrowserSignIn::pkce_grant(const nlohmann::json& body, Accounts& accounts) {
    auto code = body.value("auth_code", "");
    auto verifier = body.value("code_verifier", "");
    Code given;
    {
        // Finding and erasing under one lock means that two requests with the same code cannot
        // both redeem it. The entry is copied out first, so the hashing and the call into Accounts
        // run without this lock.
        std::lock_guard lock(mutex_);
        auto found = codes_.find(code);
        if (found == codes_.end()) return std::nullopt;
        given = found->second;
        codes_.erase(found);  // spent, whatever the verifier
    }
    if (challenge_of(verifier) != given.challenge) return std::nullopt;
    return accounts.grant_for(given.user_id);
}

}  // namespace test_cloud
