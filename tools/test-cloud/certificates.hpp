// The test cloud's TLS identity, made in memory at every start: a throw-away CA and a
// certificate for 127.0.0.1 signed by it. Only the CA's certificate ever reaches a file;
// neither private key leaves the process.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace test_cloud {

struct KeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct CertFree { void operator()(X509* cert) const { X509_free(cert); } };

struct Identity {
    std::unique_ptr<EVP_PKEY, KeyFree> server_key;
    std::unique_ptr<X509, CertFree> server_cert;
    std::string ca_pem;  // the CA's certificate, for clients to trust
};

// None when OpenSSL refuses a step.
[[nodiscard]] std::optional<Identity> make_identity();

}  // namespace test_cloud
