/*
 * Wraps public-key encryption and signature verification on the crypto library's EVP interface.
 * Encryption is a single call: it builds and frees its own key context, asks the library for the
 * output size, and writes only when the caller gives room. Verification keeps a context held by
 * the caller, used in this order: pkg_verify_new, any number of pkg_verify_update calls, one
 * pkg_verify_final, then pkg_verify_free.
 */
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

using nubo::md_ctx_ptr;
using nubo::pkey_ctx_ptr;

namespace
{

bool ok(int rc)
{
    return rc == 1;
}

} // namespace

int pkg_pkey_encrypt(EVP_PKEY *pkey, const unsigned char *in, int in_len, int rsa_padding, unsigned char *out,
                     int *out_len)
{
    if (pkey == nullptr || in_len < 0 || (in == nullptr && in_len > 0))
        return -1;
    pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(pkey, nullptr));
    if (!ctx || !ok(EVP_PKEY_encrypt_init(ctx.get())))
        return -1;
    // The padding value is applied only to RSA keys. For any other key type, rsa_padding is
    // ignored.
    if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA && !ok(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), rsa_padding)))
        return -1;

    size_t size = 0;
    size_t in_size = static_cast<size_t>(in_len);
    // This first pass, with a null output, yields only the size bound. When out is null, that size
    // is all the caller gets back, so callers can query before allocating.
    if (!ok(EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, in_size)))
        return -1;
    if (out != nullptr) {
        // Room is checked against the bound from the size pass. The second pass may then store a
        // smaller actual length in size, and that length is what goes back through out_len.
        if (out_len == nullptr || *out_len < 0 || static_cast<size_t>(*out_len) < size)
            return -1;
        if (!ok(EVP_PKEY_encrypt(ctx.get(), out, &size, in, in_size)))
            return -1;
    }
    if (out_len != nullptr)
        *out_len = static_cast<int>(size);
    return 0;
}

void pkg_pkey_free(EVP_PKEY *pkey)
{
    EVP_PKEY_free(pkey);
}

EVP_MD_CTX *pkg_verify_new(const char *digest_name, EVP_PKEY *pkey)
{
    if (digest_name == nullptr || pkey == nullptr)
        return nullptr;
    const EVP_MD *md = EVP_get_digestbyname(digest_name);
    if (md == nullptr)
        return nullptr;
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || !ok(EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, pkey)))
        return nullptr;
    return ctx.release();
}

int pkg_verify_update(EVP_MD_CTX *ctx, const void *data, size_t len)
{
    if (ctx == nullptr || (data == nullptr && len > 0))
        return -1;
    // The verify update, not the plain digest update: on this crypto library
    // only it lets the key's method put its prefix (SM2's Z) first.
    return ok(EVP_DigestVerifyUpdate(ctx, data, len)) ? 0 : -1;
}

int pkg_verify_final(EVP_MD_CTX *ctx, const unsigned char *sig, unsigned int sig_len)
{
    // A null signature is refused even when sig_len is 0.
    if (ctx == nullptr || sig == nullptr)
        return -1;
    // Any result other than 1, whether a mismatch or an error, becomes -1, so callers cannot tell
    // a bad signature from a failure.
    return EVP_DigestVerifyFinal(ctx, sig, sig_len) == 1 ? 0 : -1;
}

void pkg_verify_free(EVP_MD_CTX *ctx)
{
    EVP_MD_CTX_free(ctx);
}
