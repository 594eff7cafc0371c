// The RSA and RSA-PSS public-key methods: the crypto library's own, with
// encryption, decryption and one-shot digest signatures on the kit.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "../pkey_meths.h"
#include "rsa_ipp.h"

namespace {

// Null for a null context or for a key that holds no RSA key. The const is cast away because the
// kit calls take RSA *.
RSA *rsa_of(EVP_PKEY_CTX *ctx)
{
    EVP_PKEY *pkey = ctx != nullptr ? EVP_PKEY_CTX_get0_pkey(ctx) : nullptr;
    return pkey != nullptr ? const_cast<RSA *>(EVP_PKEY_get0_RSA(pkey)) : nullptr;
}

// Gives -1 when the context refuses the padding query. -1 matches no padding mode, so callers fall
// into their unsupported branches.
int padding_of(EVP_PKEY_CTX *ctx)
{
    int pad = -1;
    if (EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_GET_RSA_PADDING, 0, &pad) <= 0)
        return -1;
    return pad;
}

// OAEP settings of the context: digest, MGF1 digest and label.
struct oaep_params {
    const EVP_MD *md = nullptr;
    const EVP_MD *mgf1 = nullptr;
    unsigned char *label = nullptr;
    int label_len = 0;
};

// The label length is the ctrl's return value; a negative return means the label query failed.
bool get_oaep(EVP_PKEY_CTX *ctx, oaep_params &p)
{
    if (EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_GET_RSA_OAEP_MD, 0, &p.md) <= 0 ||
        EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_GET_RSA_MGF1_MD, 0, &p.mgf1) <= 0)
        return false;
    p.label_len = EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_GET_RSA_OAEP_LABEL, 0, &p.label);
    return p.label_len >= 0;
}

// A heap buffer that is cleared and freed on every return path. p is null when allocation failed,
// and callers must check it.
struct clear_buf {
    unsigned char *p;
    size_t n;
    explicit clear_buf(size_t len) : p(static_cast<unsigned char *>(OPENSSL_malloc(len))), n(len) {}
    ~clear_buf() { OPENSSL_clear_free(p, n); }
};

int pkey_rsa_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen)
{
    RSA *rsa = rsa_of(ctx);
    int pad = padding_of(ctx);
    if (rsa == nullptr || inlen > INT_MAX)
        return -1;
    int ret;
    if (pad == RSA_PKCS1_OAEP_PADDING) {
        // The library encodes OAEP; the kit does the operation without padding.
        int k = RSA_size(rsa);
        oaep_params p;
        // em is exactly k bytes because OAEP fills a whole modulus-sized block, e.g. 256 bytes for
        // a 2048-bit key, which is then encrypted raw. A message too long for that block makes the
        // padding call fail.
        clear_buf em(static_cast<size_t>(k));
        if (em.p == nullptr || !get_oaep(ctx, p) ||
            !RSA_padding_add_PKCS1_OAEP_mgf1(em.p, k, in, static_cast<int>(inlen), p.label,
                                             p.label_len, p.md, p.mgf1))
            return -1;
        ret = rsa_ipp_public_encrypt(k, em.p, out, rsa, RSA_NO_PADDING);
    } else {
        // Any other mode, including -1 from a failed query, goes to the router, which serves only
        // PKCS #1 v1.5 and no padding.
        ret = rsa_ipp_public_encrypt(static_cast<int>(inlen), in, out, rsa, pad);
    }
    if (ret < 0)
        return ret;
    *outlen = static_cast<size_t>(ret);
    return 1;
}

int pkey_rsa_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen)
{
    RSA *rsa = rsa_of(ctx);
    int pad = padding_of(ctx);
    if (rsa == nullptr || inlen > INT_MAX)
        return -1;
    int k = RSA_size(rsa);
    int ret;
    if (pad == RSA_PKCS1_OAEP_PADDING) {
        oaep_params p;
        clear_buf em(static_cast<size_t>(k));
        if (em.p == nullptr || !get_oaep(ctx, p))
            return -1;
        // Raw decryption yields the k-byte encoded block in em. The padding check then writes the
        // message, at most k bytes, to out, or returns -1 on a bad encoding.
        ret = rsa_ipp_private_decrypt(static_cast<int>(inlen), in, em.p, rsa, RSA_NO_PADDING);
        if (ret <= 0)
            return -1;
        ret = RSA_padding_check_PKCS1_OAEP_mgf1(out, k, em.p, ret, k, p.label, p.label_len, p.md,
                                                p.mgf1);
    } else {
        ret = rsa_ipp_private_decrypt(static_cast<int>(inlen), in, out, rsa, pad);
    }
    if (ret < 0)
        return ret;
    *outlen = static_cast<size_t>(ret);
    return 1;
}

// Prefers the digest context's own digest, then the key context's signature digest. Gives
// NID_undef when neither is set, which hash_id turns into SM3.
int md_nid_of(EVP_MD_CTX *mctx, EVP_PKEY_CTX *pctx)
{
    const EVP_MD *md = EVP_MD_CTX_get0_md(mctx);
    if (md == nullptr)
        EVP_PKEY_CTX_ctrl(pctx, -1, -1, EVP_PKEY_CTRL_GET_MD, 0, &md);
    return md != nullptr ? EVP_MD_get_type(md) : NID_undef;
}

void print_unsupported(const char *fn, int line, int pad)
{
    std::fprintf(stderr, "%s %s:%u - Unsupport padding-mode \"%d\"\n", fn, __FILE_NAME__,
                 static_cast<unsigned>(line), pad);
}

// Starts from a copy of the library's method with the same flags and replaces only the one-shot
// digest sign and verify. With crypt set, encrypt and decrypt are replaced too, while the
// library's init functions are kept. Returns null if the library has no method for id.
EVP_PKEY_METHOD *build(int id, bool crypt)
{
    const EVP_PKEY_METHOD *lib = EVP_PKEY_meth_find(id);
    if (lib == nullptr)
        return nullptr;
    int lib_id = 0, flags = 0;
    EVP_PKEY_meth_get0_info(&lib_id, &flags, lib);
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(id, flags);
    if (m == nullptr)
        return nullptr;
    EVP_PKEY_meth_copy(m, lib);
    EVP_PKEY_meth_set_digestsign(m, pkey_rsa_digestsign);
    EVP_PKEY_meth_set_digestverify(m, pkey_rsa_digestverify);
    if (crypt) {
        int (*enc_init)(EVP_PKEY_CTX *) = nullptr;
        int (*dec_init)(EVP_PKEY_CTX *) = nullptr;
        int (*enc)(EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) = nullptr;
        int (*dec)(EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t) = nullptr;
        EVP_PKEY_meth_get_encrypt(lib, &enc_init, &enc);
        EVP_PKEY_meth_get_decrypt(lib, &dec_init, &dec);
        EVP_PKEY_meth_set_encrypt(m, enc_init, pkey_rsa_encrypt);
        EVP_PKEY_meth_set_decrypt(m, dec_init, pkey_rsa_decrypt);
    }
    return m;
}

} // namespace

extern "C" {

const EVP_PKEY_METHOD *rsa_pkey_meth(void)
{
    static EVP_PKEY_METHOD *meth;
    static std::once_flag once;
    // Built once, thread-safe through call_once. If build fails, the result stays null for the
    // life of the process.
    std::call_once(once, [] { meth = build(EVP_PKEY_RSA, true); });
    return meth;
}

const EVP_PKEY_METHOD *rsa_pss_pkey_meth(void)
{
    static EVP_PKEY_METHOD *meth;
    static std::once_flag once;
    std::call_once(once, [] { meth = build(EVP_PKEY_RSA_PSS, false); });
    return meth;
}

int pkey_rsa_digestsign(EVP_MD_CTX *ctx, unsigned char *sig, size_t *siglen,
                        const unsigned char *tbs, size_t tbslen)
{
    EVP_PKEY_CTX *pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    RSA *rsa = rsa_of(pctx);
    if (rsa == nullptr || siglen == nullptr)
        return 0;
    // The size query of the one-shot call, and no write past the room given.
    size_t k = static_cast<size_t>(RSA_size(rsa));
    // For a 2048-bit key the size query sets *siglen to 256, and a later call offering fewer than
    // 256 bytes returns 0.
    if (sig == nullptr) {
        *siglen = k;
        return 1;
    }
    if (*siglen < k)
        return 0;
    int pad = padding_of(pctx), nid = md_nid_of(ctx, pctx);
    switch (pad) {
    case RSA_PKCS1_PADDING: return ipp_rsa_pkcs1_sign(nid, tbs, tbslen, sig, siglen, rsa);
    case RSA_PKCS1_PSS_PADDING: return ipp_rsa_pss_sign(nid, tbs, tbslen, sig, siglen, rsa);
    default:
        print_unsupported("pkey_rsa_digestsign", __LINE__, pad);
        return 0;
    }
}

int pkey_rsa_digestverify(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen,
                          const unsigned char *tbs, size_t tbslen)
{
    EVP_PKEY_CTX *pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    RSA *rsa = rsa_of(pctx);
    if (rsa == nullptr)
        return 0;
    // Length checks happen in the kit verifiers, which refuse any siglen other than RSA_size.
    int pad = padding_of(pctx), nid = md_nid_of(ctx, pctx);
    switch (pad) {
    case RSA_PKCS1_PADDING: return ipp_rsa_pkcs1_verify(nid, tbs, tbslen, sig, siglen, rsa);
    case RSA_PKCS1_PSS_PADDING: return ipp_rsa_pss_verify(nid, tbs, tbslen, sig, siglen, rsa);
    default:
        print_unsupported("pkey_rsa_digestverify", __LINE__, pad);
        return 0;
    }
}

} // extern "C"
