// A CA made fresh for each run cannot be trusted by anything but the clients of that run,
// and its key dies with the process.
#include "certificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace test_cloud {
namespace {

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Null when OpenSSL fails; make_identity checks both keys before it uses either.
Key make_key() { return Key(EVP_EC_gen("P-256")); }

// The value is worked out against both certificates: "hash" reads the public key of cert, and
// "keyid:always" copies the key identifier of issuer. So cert needs its public key set first, and
// a CA needs its own key identifier before it issues anything.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext puts a copy into the certificate, so this one is freed whether or not the add
    // worked.
    X509_EXTENSION_free(extension);
    return added;
}

bool set_name(X509_NAME* name, const char* common_name) {
    return X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                                      -1, -1, 0) == 1;
}

// A random serial: two runs' certificates never look alike to a client that caches.
bool set_serial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    // Clearing the top bit keeps the serial within 127 bits: a first byte of 0xff becomes 0x7f.
    bytes[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    bool set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return set;
}

// Builds and signs one certificate, or returns null at the first failed step. A null issuer means
// self-signed, and then issuer_key must be the private half of key.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    Cert cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !set_serial(cert.get())) return nullptr;
    // Starting an hour back lets a client whose clock runs a little behind accept the certificate
    // at once.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    if (X509_set_pubkey(cert.get(), key) != 1 || !set_name(X509_get_subject_name(cert.get()), common_name))
        return nullptr;
    X509* signer = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;
    // With pathlen:0 the CA can sign end certificates but no further CAs. The server's address
    // goes in the subject alternative name, because that is where clients look when they connect
    // to an IP address.
    bool extended = ca ? add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
                             add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                             add_extension(cert.get(), signer, NID_subject_key_identifier, "hash")
                       : add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                             add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
                             add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                             add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1") &&
                             add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // The signature covers everything set above, so it has to come last.
    if (!extended || X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
    return cert;
}

std::optional<std::string> to_pem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || PEM_write_bio_X509(out.get(), cert) != 1) return std::nullopt;
    char* data = nullptr;
    // These bytes belong to the BIO; the returned string copies them before out is freed.
    long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::optional<Identity> make_identity() {
    Key ca_key = make_key();
    Key server_key = make_key();
    if (!ca_key || !server_key) return std::nullopt;
    Cert ca = make_cert(ca_key.get(), "Quorvel test cloud CA", nullptr, ca_key.get(), true);
    // Checked before the next call, since make_cert would take a null issuer to mean self-signed.
    if (!ca) return std::nullopt;
    Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
    auto pem = to_pem(ca.get());
    if (!server || !pem) return std::nullopt;
    // Only the server's key moves out. The CA's key is freed on return, so nothing more can be
    // signed with it.
    return Identity{std::move(server_key), std::move(server), std::move(*pem)};
}

}  // namespace test_cloud
