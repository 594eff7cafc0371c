// The SM2 public-key method: signatures over a digest value, encryption,
// decryption and the Z prefix, on the kit. Z always uses the default user id.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <climits>
#include <cstring>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include "../pkey_meths.h"
#include "sm2_ipp.h"
#include "sm2_local.h"

namespace {

// Per-context state, allocated zeroed by sm2_init and owned by the context until sm2_cleanup.
// gen_group and id are owned copies freed there. md stays null until EVP_PKEY_CTRL_MD sets it, and
// ctx_md then falls back to SM3. id is stored only so the ID getters can return it.
struct sm2_ctx {
    EC_GROUP *gen_group;
    const EVP_MD *md;
    unsigned char *id;
    size_t id_len;
    int id_set;
};

// Returns the sm2_ctx installed by sm2_init, or null if init never ran or failed.
sm2_ctx *data(EVP_PKEY_CTX *ctx) { return static_cast<sm2_ctx *>(EVP_PKEY_CTX_get_data(ctx)); }

// Returns null when the context has no key; callers such as max_sig_size then yield 0, so the
// operation fails rather than dereferencing. The const_cast is there because the signing path
// takes a non-const EC_KEY.
EC_KEY *ec_key(EVP_PKEY_CTX *ctx)
{
    EVP_PKEY *pkey = EVP_PKEY_CTX_get0_pkey(ctx);
    return pkey != nullptr ? const_cast<EC_KEY *>(EVP_PKEY_get0_EC_KEY(pkey)) : nullptr;
}

// The digest named on the context, else SM3.
const EVP_MD *ctx_md(EVP_PKEY_CTX *ctx)
{
    const EVP_MD *md = nullptr;
    // A failed GET_MD query may push errors; popping back to the mark drops them, so the SM3
    // fallback leaves no stale error on the queue. Keytype and optype -1 let the control through
    // for any key and operation.
    ERR_set_mark();
    if (EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_GET_MD, 0, &md) <= 0 || md == nullptr)
        md = EVP_sm3();
    ERR_pop_to_mark();
    return md;
}

// DER size of a SEQUENCE of two INTEGERs of order bytes + 1.
int max_sig_size(const EC_KEY *key)
{
    // Each INTEGER gets one spare byte for the leading zero a high-bit value needs. For SM2 the
    // order is 256 bits, so 32 bytes; each INTEGER is 1+1+33 = 35, and the SEQUENCE is 1+1+70 =
    // 72, matching SM2_MAX_SIG_LEN.
    const EC_GROUP *g = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    int order_bytes = g != nullptr ? (EC_GROUP_order_bits(g) + 7) / 8 : 0;
    if (order_bytes <= 0)
        return 0;
    int i = ASN1_object_size(0, order_bytes + 1, V_ASN1_INTEGER);
    return i < 0 ? 0 : ASN1_object_size(1, 2 * i, V_ASN1_SEQUENCE);
}

int sm2_init(EVP_PKEY_CTX *ctx)
{
    // Zeroed allocation leaves both pointers null and id_set at 0, so cleanup is valid even if no
    // control was ever sent.
    auto *d = static_cast<sm2_ctx *>(OPENSSL_zalloc(sizeof(sm2_ctx)));
    if (d == nullptr)
        return 0;
    EVP_PKEY_CTX_set_data(ctx, d);
    return 1;
}

// Resetting the data pointer to null makes a repeated cleanup a no-op.
void sm2_cleanup(EVP_PKEY_CTX *ctx)
{
    sm2_ctx *d = data(ctx);
    if (d == nullptr)
        return;
    EC_GROUP_free(d->gen_group);
    OPENSSL_free(d->id);
    OPENSSL_free(d);
    EVP_PKEY_CTX_set_data(ctx, nullptr);
}

// dst is initialised first, so on any later failure its partly filled state is still released by
// its own cleanup. md is shared by pointer, because digests are not per-context objects.
int sm2_copy(EVP_PKEY_CTX *dst, const EVP_PKEY_CTX *src)
{
    if (!sm2_init(dst))
        return 0;
    sm2_ctx *s = data(const_cast<EVP_PKEY_CTX *>(src)), *d = data(dst);
    if (s->gen_group != nullptr && (d->gen_group = EC_GROUP_dup(s->gen_group)) == nullptr)
        return 0;
    if (s->id != nullptr && (d->id = static_cast<unsigned char *>(OPENSSL_memdup(s->id, s->id_len))) == nullptr)
        return 0;
    d->id_len = s->id_len;
    d->id_set = s->id_set;
    d->md = s->md;
    return 1;
}

// Returns 1 on success, 0 on failure, and -2 for control types this method does not handle, which
// the EVP layer reports as unsupported.
int sm2_ctrl(EVP_PKEY_CTX *ctx, int type, int p1, void *p2)
{
    sm2_ctx *d = data(ctx);
    switch (type) {
    case EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID: {
        EC_GROUP *g = EC_GROUP_new_by_curve_name(p1);
        if (g == nullptr) {
            ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_INVALID_CURVE);
            return 0;
        }
        // The old group is freed only after the new NID resolved, so a bad NID keeps the previous
        // setting.
        EC_GROUP_free(d->gen_group);
        d->gen_group = g;
        return 1;
    }
    case EVP_PKEY_CTRL_EC_PARAM_ENC:
        if (d->gen_group == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_NO_PARAMETERS_SET);
            return 0;
        }
        // p1 is the ASN.1 flag, 0 for explicit parameters or OPENSSL_EC_NAMED_CURVE, as mapped by
        // sm2_ctrl_str.
        EC_GROUP_set_asn1_flag(d->gen_group, p1);
        return 1;
    case EVP_PKEY_CTRL_MD:
        d->md = static_cast<const EVP_MD *>(p2);
        return 1;
    case EVP_PKEY_CTRL_GET_MD:
        *static_cast<const EVP_MD **>(p2) = d->md;
        return 1;
    case EVP_PKEY_CTRL_SET1_ID: {
        // Kept for the getters only: Z always uses the default user id.
        unsigned char *id = nullptr;
        // When p1 <= 0 no buffer is kept and the length becomes 0, but the id still counts as set.
        if (p1 > 0 && (id = static_cast<unsigned char *>(OPENSSL_memdup(p2, static_cast<size_t>(p1)))) == nullptr)
            return 0;
        OPENSSL_free(d->id);
        d->id = id;
        d->id_len = p1 > 0 ? static_cast<size_t>(p1) : 0;
        d->id_set = 1;
        return 1;
    }
    case EVP_PKEY_CTRL_GET1_ID:
        // Copies id_len bytes into p2, so the caller must size p2 from GET1_ID_LEN first.
        if (d->id_len > 0)
            std::memcpy(p2, d->id, d->id_len);
        return 1;
    case EVP_PKEY_CTRL_GET1_ID_LEN:
        *static_cast<size_t *>(p2) = d->id_len;
        return 1;
    // Accepted as a no-op; the Z prefix is fed by pkey_sm2_digest_custom instead.
    case EVP_PKEY_CTRL_DIGESTINIT:
        return 1;
    default:
        return -2;
    }
}

int sm2_ctrl_str(EVP_PKEY_CTX *ctx, const char *type, const char *value)
{
    if (std::strcmp(type, "ec_paramgen_curve") == 0) {
        // A curve name is tried as a NIST name such as "P-256", then as a short name, then as a
        // long name.
        int nid = EC_curve_nist2nid(value);
        if (nid == NID_undef)
            nid = OBJ_sn2nid(value);
        if (nid == NID_undef)
            nid = OBJ_ln2nid(value);
        if (nid == NID_undef) {
            ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_INVALID_CURVE);
            return 0;
        }
        return sm2_ctrl(ctx, EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, nid, nullptr);
    }
    if (std::strcmp(type, "ec_param_enc") == 0) {
        // Any value other than "explicit" or "named_curve" maps to -1 and is reported as
        // unsupported (-2).
        int enc = std::strcmp(value, "explicit") == 0      ? 0
                  : std::strcmp(value, "named_curve") == 0 ? OPENSSL_EC_NAMED_CURVE
                                                           : -1;
        return enc < 0 ? -2 : sm2_ctrl(ctx, EVP_PKEY_CTRL_EC_PARAM_ENC, enc, nullptr);
    }
    return -2;
}

// Key generation on the SM2 curve. Once this method is the default for SM2
// keys, the crypto library's generation by name ("SM2") arrives here and
// would otherwise find no generator at all.
int sm2_keygen(EVP_PKEY_CTX *, EVP_PKEY *pkey)
{
    // The context is ignored and the key is always on NID_sm2. On success pkey owns ec; on any
    // failure ec is freed here.
    EC_KEY *ec = EC_KEY_new_by_curve_name(NID_sm2);
    if (ec == nullptr || !EC_KEY_generate_key(ec) || !EVP_PKEY_assign_EC_KEY(pkey, ec)) {
        EC_KEY_free(ec);
        return 0;
    }
    return 1;
}

// Sign, verify, encrypt and decrypt get no per-operation init. The digest_custom hook is what
// prefixes Z in DigestSign and DigestVerify.
EVP_PKEY_METHOD *build()
{
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(NID_sm2, 0);
    if (m == nullptr)
        return nullptr;
    EVP_PKEY_meth_set_init(m, sm2_init);
    EVP_PKEY_meth_set_copy(m, sm2_copy);
    EVP_PKEY_meth_set_cleanup(m, sm2_cleanup);
    EVP_PKEY_meth_set_keygen(m, nullptr, sm2_keygen);
    EVP_PKEY_meth_set_sign(m, nullptr, pkey_sm2_sign);
    EVP_PKEY_meth_set_verify(m, nullptr, pkey_sm2_verify);
    EVP_PKEY_meth_set_encrypt(m, nullptr, pkey_sm2_encrypt);
    EVP_PKEY_meth_set_decrypt(m, nullptr, pkey_sm2_decrypt);
    EVP_PKEY_meth_set_ctrl(m, sm2_ctrl, sm2_ctrl_str);
    EVP_PKEY_meth_set_digest_custom(m, pkey_sm2_digest_custom);
    return m;
}

} // namespace

extern "C" {

const EVP_PKEY_METHOD *sm2_pkey_meth(void)
{
    static EVP_PKEY_METHOD *meth;
    static std::once_flag once;
    // call_once builds the method exactly once, even with concurrent first callers. A null result
    // from build is not retried, so every later call also returns null.
    std::call_once(once, [] { meth = build(); });
    return meth;
}

int pkey_sm2_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs,
                  size_t tbslen)
{
    EC_KEY *key = ec_key(ctx);
    // With sig null this reports the DER maximum (72 on SM2), not the exact length; the real
    // length is written back after signing. A digest longer than 64 bytes returns 0 without
    // raising an error.
    int size = max_sig_size(key);
    if (size <= 0)
        return 0;
    if (sig == nullptr) {
        *siglen = static_cast<size_t>(size);
        return 1;
    }
    if (*siglen < static_cast<size_t>(size)) {
        ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_BUFFER_TOO_SMALL);
        return 0;
    }
    unsigned int len = 0;
    int ret = tbslen <= 64 ? sm2_sign(tbs, static_cast<int>(tbslen), sig, &len, key) : 0;
    if (ret <= 0)
        return ret;
    *siglen = len;
    return 1;
}

int pkey_sm2_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen,
                    const unsigned char *tbs, size_t tbslen)
{
    // These bounds keep both lengths within int range for the casts below.
    if (siglen > 1024 || tbslen > 64)
        return 0;
    return sm2_verify(tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen), ec_key(ctx));
}

int pkey_sm2_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen)
{
    EC_KEY *key = ec_key(ctx);
    const EVP_MD *md = ctx_md(ctx);
    const EC_GROUP *g = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    // Buffer size is computed as for the signature. With a 32-byte field, SM3 and a 100-byte
    // message: C1x and C1y are 35 each, C3 is 34 and C2 is 102. The content is 206 bytes, above
    // 127, so the length takes two bytes and the total is 209. inlen is capped at INT_MAX/2 so the
    // int cast and sums stay in range.
    int field = g != nullptr ? (EC_GROUP_get_degree(g) + 7) / 8 : 0;
    int md_size = EVP_MD_get_size(md);
    if (field <= 0 || md_size <= 0 || inlen > INT_MAX / 2)
        return -1;
    int c1 = ASN1_object_size(0, field + 1, V_ASN1_INTEGER);
    int c3 = ASN1_object_size(0, md_size, V_ASN1_OCTET_STRING);
    int c2 = ASN1_object_size(0, static_cast<int>(inlen), V_ASN1_OCTET_STRING);
    int size = ASN1_object_size(1, 2 * c1 + c3 + c2, V_ASN1_SEQUENCE);
    if (c1 < 0 || c2 < 0 || c3 < 0 || size < 0)
        return -1;
    if (out == nullptr) {
        *outlen = static_cast<size_t>(size);
        return 1;
    }
    // Never write past the room the caller names.
    if (*outlen < static_cast<size_t>(size)) {
        ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_BUFFER_TOO_SMALL);
        return 0;
    }
    return sm2_encrypt(key, md, in, inlen, out, outlen);
}

int pkey_sm2_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen)
{
    // The size query already parses the ciphertext, so a malformed input fails here with -1. The
    // decrypt path returns 0 for the same fault.
    if (out == nullptr)
        return sm2_plaintext_size(in, inlen, outlen) ? 1 : -1;
    size_t need = 0;
    if (!sm2_plaintext_size(in, inlen, &need))
        return 0;
    if (*outlen < need) {
        ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_BUFFER_TOO_SMALL);
        return 0;
    }
    return sm2_decrypt(ec_key(ctx), ctx_md(ctx), in, inlen, out, outlen);
}

// Z always uses the default user id, whatever SET1_ID stored, and is hashed into mctx before any
// message data. z holds EVP_MAX_MD_SIZE bytes, enough for any digest, and md_size bytes of it are
// fed.
int pkey_sm2_digest_custom(EVP_PKEY_CTX *ctx, EVP_MD_CTX *mctx)
{
    const EVP_MD *md = EVP_MD_CTX_get0_md(mctx);
    int md_size = md != nullptr ? EVP_MD_get_size(md) : -1;
    if (md_size < 0) {
        ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_INVALID_DIGEST);
        return 0;
    }
    unsigned char z[EVP_MAX_MD_SIZE];
    if (!sm2_compute_z_digest(z, md, reinterpret_cast<const unsigned char *>(sm2_default_user_id),
                              SM2_DEFAULT_USER_ID_LEN, ec_key(ctx)))
        return 0;
    return EVP_DigestUpdate(mctx, z, static_cast<size_t>(md_size));
}

} // extern "C"
