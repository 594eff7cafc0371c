// SM2 signatures for EC keys: Z with any digest, signing and verification of
// a digest value on the kit.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/crypto.h>

#include "../ext_print.h"
#include "sm2_ipp.h"
#include "sm2_local.h"

namespace {

// Deleters let the unique_ptrs below free the contexts on every return path.
struct md_ctx_free {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct bn_ctx_free {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};

} // namespace

extern "C" {

int sm2_compute_z_digest(unsigned char *out, const EVP_MD *digest, const unsigned char *id,
                         size_t id_len, const EC_KEY *key)
{
    const EC_GROUP *group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    const EC_POINT *pub = key != nullptr ? EC_KEY_get0_public_key(key) : nullptr;
    const EC_POINT *g = group != nullptr ? EC_GROUP_get0_generator(group) : nullptr;
    // ENTL is 8 * id_len stored in two bytes, so the length must stay below 8192 bytes; for
    // example 8190 gives 65520.
    if (id_len >= 8191) {
        ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_ID_TOO_LARGE);
        return 0;
    }
    std::unique_ptr<BN_CTX, bn_ctx_free> bctx(BN_CTX_new());
    std::unique_ptr<EVP_MD_CTX, md_ctx_free> hash(EVP_MD_CTX_new());
    if (!bctx || !hash) {
        ERR_raise(ERR_LIB_SM2, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BN_CTX_start(bctx.get());
    // p, then the hashed values a, b, xG, yG, xA, yA
    BIGNUM *v[7] = {};
    bool ok = true;
    for (BIGNUM *&b : v)
        ok = ok && (b = BN_CTX_get(bctx.get())) != nullptr;
    ok = ok && digest != nullptr && g != nullptr && pub != nullptr &&
         EC_GROUP_get_curve(group, v[0], v[1], v[2], bctx.get()) &&
         EC_POINT_get_affine_coordinates(group, g, v[3], v[4], bctx.get()) &&
         EC_POINT_get_affine_coordinates(group, pub, v[5], v[6], bctx.get());
    // Any failed step above leaves p_bytes at 0, so every such failure is reported as an invalid
    // curve.
    int p_bytes = ok ? BN_num_bytes(v[0]) : 0;
    if (p_bytes == 0) {
        BN_CTX_end(bctx.get());
        ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_INVALID_CURVE);
        return 0;
    }
    // With the 16-byte default id, entl is 128, giving the bytes 0x00 0x80.
    unsigned entl = 8u * static_cast<unsigned>(id_len);
    const unsigned char entl_bytes[2] = {static_cast<unsigned char>(entl >> 8),
                                         static_cast<unsigned char>(entl)};
    std::vector<unsigned char> buf(static_cast<size_t>(p_bytes));
    ok = EVP_DigestInit_ex(hash.get(), digest, nullptr) &&
         EVP_DigestUpdate(hash.get(), entl_bytes, 2) &&
         (id_len == 0 || EVP_DigestUpdate(hash.get(), id, id_len));
    // Each value is left-padded to p_bytes, 32 on SM2. BN_bn2binpad returns -1 if a value does not
    // fit, which ends the hash.
    for (int i = 1; i < 7; i++)
        ok = ok && BN_bn2binpad(v[i], buf.data(), p_bytes) == p_bytes &&
             EVP_DigestUpdate(hash.get(), buf.data(), buf.size());
    ok = ok && EVP_DigestFinal_ex(hash.get(), out, nullptr);
    // BN_CTX_end pairs with BN_CTX_start on this path, just as in the early return above.
    BN_CTX_end(bctx.get());
    if (!ok)
        ERR_raise(ERR_LIB_SM2, ERR_R_EVP_LIB);
    return ok ? 1 : 0;
}

int sm2_sign(const unsigned char *dgst, int dgst_len, unsigned char *sig, unsigned int *sig_len,
             EC_KEY *key)
{
    unsigned char prv[32];
    if (get_prvkey_from_ec_key(key, prv) <= 0) {
        EXT_PRINT("get_prvkey_from_ec_key failed");
        return 0;
    }
    int ret = ipp_sm2_sign(dgst, dgst_len, sig, sig_len, prv, 32);
    // The private key bytes are wiped whatever the signing result.
    OPENSSL_cleanse(prv, sizeof(prv));
    return ret;
}

int sm2_verify(const unsigned char *dgst, int dgst_len, const unsigned char *sig, int sig_len,
               EC_KEY *key)
{
    unsigned char pub[65];
    // Only a 65-byte public key (0x04 || X || Y) is accepted.
    if (get_pubkey_from_ec_key(key, pub) != 65) {
        EXT_PRINT("get_pubkey_from_ec_key failed");
        return 0;
    }
    return ipp_sm2_verify(dgst, dgst_len, sig, sig_len, pub, 65);
}

} // extern "C"
