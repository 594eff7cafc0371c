// A digest start that takes a key: SM3 with an EC key on the SM2 curve
// starts with Z of the default user id, so that the hash covers Z || data.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "../pkey_meths.h"
#include "../sm2/sm2_ipp.h"

namespace {

bool sm2_curve_ec_key(EVP_PKEY *pkey)
{
    if (pkey == nullptr || EVP_PKEY_get_id(pkey) != EVP_PKEY_EC)
        return false;
    const EC_KEY *key = EVP_PKEY_get0_EC_KEY(pkey);
    const EC_GROUP *g = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    return g != nullptr && EC_GROUP_get_curve_name(g) == NID_sm2;
}

} // namespace

extern "C" int EVP_DigestInit_ext(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl, EVP_PKEY *pkey)
{
    const EVP_MD *md = type != nullptr ? type : EVP_MD_CTX_get0_md(ctx);
    bool with_z = md != nullptr && EVP_MD_get_type(md) == NID_sm3 && sm2_curve_ec_key(pkey);
    unsigned char z[32] = {0};
    if (with_z && !sm2_compute_z_digest(z, md, reinterpret_cast<const unsigned char *>(sm2_default_user_id),
                                        SM2_DEFAULT_USER_ID_LEN, EVP_PKEY_get0_EC_KEY(pkey))) {
        int err = errno;
        std::fprintf(stderr, "%s %s:%u - sm2_compute_z_digest failed - %d: %s\n",
                     "EVP_DigestInit_ext", __FILE_NAME__, static_cast<unsigned>(__LINE__), err,
                     std::strerror(err));
        return 0;
    }
    if (!EVP_DigestInit_ex(ctx, type, impl))
        return 0;
    if (!with_z || EVP_MD_CTX_test_flags(ctx, EVP_MD_CTX_FLAG_NO_INIT))
        return 1;
    return EVP_DigestUpdate(ctx, z, sizeof(z));
}
