// Keys, certificates and their encodings, made fresh by the tests with the
// crypto library's own API.
#ifndef NUBO_TEST_FIXTURES_H
#define NUBO_TEST_FIXTURES_H

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "pkg/openssl/ossl_ptr.h"
#include "support/test_support.h"

namespace fixtures {

using pkey_ptr = nubo::ossl_ptr<EVP_PKEY, EVP_PKEY_free>;
using x509_ptr = nubo::ossl_ptr<X509, X509_free>;

pkey_ptr rsa_key(int bits = 2048);
pkey_ptr ec_key(const char *curve); // "SM2", "P-256", ...

struct cert_options {
    const char *cn = "test";
    X509 *issuer = nullptr;         // self-signed when null
    EVP_PKEY *issuer_key = nullptr; // the subject's key when null
    bool ca = false;
    const EVP_MD *md = nullptr; // SM3 for an SM2 signer, else SHA-256, when null
};
x509_ptr make_cert(EVP_PKEY *key, const cert_options &options = {});

bytes der(X509 *cert);
std::string pem(X509 *cert);
std::string pem_public_key(EVP_PKEY *key);
std::string pem_private_key(EVP_PKEY *key, const char *password = nullptr);
bytes der_public_key(EVP_PKEY *key);
bytes der_private_key(EVP_PKEY *key);
// A PKCS#7 signed data holding the certificates, no signer.
bytes pkcs7_der(const std::vector<X509 *> &certs);
std::string pkcs7_pem(const std::vector<X509 *> &certs);
bytes pkcs12_der(EVP_PKEY *key, X509 *cert, const char *password);

std::string base64(const bytes &b);
bytes as_bytes(const std::string &s);
// The raw public point: 0x04 || X || Y, or 0x02/0x03 || X when compressed.
bytes ec_point(EVP_PKEY *key, bool compressed = false);
bytes ec_scalar(EVP_PKEY *key);

// An SM2 signature with SM3 and the default user id, made by the stock
// implementation with the system's engine set aside.
bytes sm2_sign_stock(EVP_PKEY *key, const bytes &message);

void write_file(const std::string &path, const bytes &content);
bool same_public_key(EVP_PKEY *a, EVP_PKEY *b);

} // namespace fixtures

#endif
