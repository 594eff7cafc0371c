// The EC public-key method: keys on the SM2 curve go to the SM2 operations,
// every other curve stays with the crypto library's ECDSA and ECDH.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <mutex>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "../pkey_meths.h"

namespace {

using sign_fn = int (*)(EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t);
using verify_fn = int (*)(EVP_PKEY_CTX *, const unsigned char *, size_t, const unsigned char *,
                          size_t);
using ctrl_fn = int (*)(EVP_PKEY_CTX *, int, int, void *);

// The crypto library's own EC slots, for keys on other curves.
struct stock_ec {
    // Filled once by build from the library's EC method. The pkey_ec_* wrappers call these for
    // keys that are not on the SM2 curve.
    sign_fn sign = nullptr;
    verify_fn verify = nullptr;
    ctrl_fn ctrl = nullptr;
};

stock_ec &stock()
{
    static stock_ec s;
    return s;
}

// True only when the context holds a key with an EC_KEY whose group is named NID_sm2. A null
// anywhere along the chain gives false.
bool sm2_curve_key(EVP_PKEY_CTX *ctx)
{
    EVP_PKEY *pkey = ctx != nullptr ? EVP_PKEY_CTX_get0_pkey(ctx) : nullptr;
    const EC_KEY *key = pkey != nullptr ? EVP_PKEY_get0_EC_KEY(pkey) : nullptr;
    const EC_GROUP *g = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    return g != nullptr && EC_GROUP_get_curve_name(g) == NID_sm2;
}

int pkey_ec_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs,
                 size_t tbslen)
{
    if (sm2_curve_key(ctx))
        return pkey_sm2_sign(ctx, sig, siglen, tbs, tbslen);
    // The wrappers are installed only after build has checked these slots are non-null.
    return stock().sign(ctx, sig, siglen, tbs, tbslen);
}

int pkey_ec_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen,
                   const unsigned char *tbs, size_t tbslen)
{
    if (sm2_curve_key(ctx))
        return pkey_sm2_verify(ctx, sig, siglen, tbs, tbslen);
    return stock().verify(ctx, sig, siglen, tbs, tbslen);
}

int pkey_ec_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                    const unsigned char *in, size_t inlen)
{
    // The library's EC method has no encryption, so keys on other curves fail with 0.
    return sm2_curve_key(ctx) ? pkey_sm2_encrypt(ctx, out, outlen, in, inlen) : 0;
}

int pkey_ec_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                    const unsigned char *in, size_t inlen)
{
    return sm2_curve_key(ctx) ? pkey_sm2_decrypt(ctx, out, outlen, in, inlen) : 0;
}

int pkey_ec_digest_custom(EVP_PKEY_CTX *ctx, EVP_MD_CTX *mctx)
{
    // Other curves need no custom digest step, so returning 1 lets the digest go on unchanged.
    return sm2_curve_key(ctx) ? pkey_sm2_digest_custom(ctx, mctx) : 1;
}

int pkey_ec_ctrl(EVP_PKEY_CTX *ctx, int type, int p1, void *p2)
{
    // PKCS#7 encrypt and decrypt controls are accepted for every EC key. All other controls go to
    // the library's ctrl.
    if (type == EVP_PKEY_CTRL_PKCS7_ENCRYPT || type == EVP_PKEY_CTRL_PKCS7_DECRYPT)
        return 1;
    return stock().ctrl(ctx, type, p1, p2);
}

EVP_PKEY_METHOD *build()
{
    const EVP_PKEY_METHOD *lib = EVP_PKEY_meth_find(EVP_PKEY_EC);
    if (lib == nullptr)
        return nullptr;
    int (*sign_init)(EVP_PKEY_CTX *) = nullptr;
    int (*verify_init)(EVP_PKEY_CTX *) = nullptr;
    int (*ctrl_str)(EVP_PKEY_CTX *, const char *, const char *) = nullptr;
    // These calls write the library's sign, verify and ctrl into the shared stock slots. The init
    // pointers are read and not used, and ctrl_str is kept for the new method.
    EVP_PKEY_meth_get_sign(lib, &sign_init, &stock().sign);
    EVP_PKEY_meth_get_verify(lib, &verify_init, &stock().verify);
    EVP_PKEY_meth_get_ctrl(lib, &stock().ctrl, &ctrl_str);
    // If any slot is missing, no method is built, since the wrappers would otherwise call through
    // null.
    if (stock().sign == nullptr || stock().verify == nullptr || stock().ctrl == nullptr)
        return nullptr;

    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(EVP_PKEY_EC, 0);
    if (m == nullptr)
        return nullptr;
    // The copy carries over every slot of the library's method. The calls after it replace sign,
    // verify, encrypt, decrypt, ctrl and the digest hook.
    EVP_PKEY_meth_copy(m, lib);
    EVP_PKEY_meth_set_sign(m, nullptr, pkey_ec_sign);
    EVP_PKEY_meth_set_verify(m, nullptr, pkey_ec_verify);
    EVP_PKEY_meth_set_encrypt(m, nullptr, pkey_ec_encrypt);
    EVP_PKEY_meth_set_decrypt(m, nullptr, pkey_ec_decrypt);
    EVP_PKEY_meth_set_ctrl(m, pkey_ec_ctrl, ctrl_str);
    EVP_PKEY_meth_set_digest_custom(m, pkey_ec_digest_custom);
    return m;
}

} // namespace

extern "C" const EVP_PKEY_METHOD *ec_pkey_meth(void)
{
    static EVP_PKEY_METHOD *meth;
    static std::once_flag once;
    // Fills the stock slots and builds the method once per process. A failed build leaves meth
    // null for every later call.
    std::call_once(once, [] { meth = build(); });
    return meth;
}
