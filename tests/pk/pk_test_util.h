// Helpers of the public-key tests: hex, stock keys from the default
// providers, and the openssl tool as an out-of-process peer.
#ifndef NUBO_PK_TEST_UTIL_H
#define NUBO_PK_TEST_UTIL_H

#define OPENSSL_SUPPRESS_DEPRECATED
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "pkg/openssl/ossl_ptr.h"

namespace pktest {

using bytes = std::vector<unsigned char>;
using pkey_ptr = nubo::ossl_ptr<EVP_PKEY, EVP_PKEY_free>;
using md_ptr = nubo::ossl_ptr<EVP_MD, EVP_MD_free>;

bytes unhex(const std::string &hex);
std::string hex(const unsigned char *p, size_t n);
inline std::string hex(const bytes &b) { return hex(b.data(), b.size()); }

// Stock SM2 key pair from the default provider.
pkey_ptr stock_sm2_key();
// Stock RSA key pair from the default provider.
pkey_ptr stock_rsa_key(int bits);
// 32-byte d and 65-byte 0x04 || X || Y of an SM2 key.
bytes sm2_priv_bytes(EVP_PKEY *key);
bytes sm2_pub_bytes(EVP_PKEY *key);

// ENTL || ID || a || b || xG || yG || xA || yA for the default user id:
// the bytes whose hash is Z.
bytes sm2_z_input(const bytes &pub65);

// SM3 from the default provider: never routed to an engine.
bytes provider_sm3(const bytes &data);
bytes provider_digest(const char *name, const bytes &data);

// A scratch directory removed with the object; files by name inside it.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    void write(const std::string &name, const bytes &data) const;
    bytes read(const std::string &name) const;

private:
    std::string dir_;
};

// Runs a shell command line; the exit status, with its output in *out.
int run(const std::string &cmd, std::string *out = nullptr);

} // namespace pktest

#endif
