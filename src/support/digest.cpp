#include "support/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace support {

Digest digest_of(std::string_view text) {
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), full, &size, EVP_sha256(), nullptr);
    Digest digest{};
    std::copy_n(full, digest.size(), digest.begin());
    return digest;
}

}  // namespace support
