// ECDH_KDF_X9_62 is the 1.1.1-era interface the library is built on.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/ec.h>
#include <openssl/evp.h>

#include "pkg/openssl/pkg.h"

// Derives out_len bytes from the shared secret z with the X9.62 KDF, using no shared info and a
// digest looked up by name; an unknown digest gives -1.
int pkg_kdf(const char *digest_name, const unsigned char *z, size_t z_len, unsigned char *out, int out_len)
{
    if (digest_name == nullptr || z == nullptr || out == nullptr || out_len <= 0)
        return -1;
    const EVP_MD *md = EVP_get_digestbyname(digest_name);
    if (md == nullptr)
        return -1;
    return ECDH_KDF_X9_62(out, static_cast<size_t>(out_len), z, z_len, nullptr, 0, md) == 1 ? 0 : -1;
}
