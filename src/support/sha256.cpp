/*
 * Hashes bytes through OpenSSL's EVP interface, either in one call or piece by piece, and turns
 * both results into text with the same helper. A running digest owns one OpenSSL context, started
 * on construction, fed by `update` and freed with the object.
 */
#include "support/sha256.hpp"

#include <openssl/evp.h>

#include <array>

namespace support {
namespace {

std::string hex_of(const unsigned char* digest, unsigned int size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte goes first: 0x3F gives '3', then 'f'.
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xF]);
    }
    return hex;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return hex_of(digest.data(), size);
}

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    State() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
// Defined here, where `State` is complete, because the `unique_ptr` must be able to delete it.
Sha256::~Sha256() = default;
// The moved-from object holds a null state, so it may only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string Sha256::hex() const {
    // Finalising ends a context, so a copy is finalised and `update` can go on with the original.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, state_->context);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(copy, digest.data(), &size);
    EVP_MD_CTX_free(copy);
    return hex_of(digest.data(), size);
}

}  // namespace support
