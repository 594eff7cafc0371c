// HMAC_CTX and CMAC_CTX are the 1.1.1-era interface the library is built on.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/cmac.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

namespace
{

using hmac_ctx_ptr = nubo::ossl_ptr<HMAC_CTX, HMAC_CTX_free>;
using cmac_ctx_ptr = nubo::ossl_ptr<CMAC_CTX, CMAC_CTX_free>;

// Null data goes with a length of 0 only.
bool valid_data(const unsigned char *data, int len)
{
    return len >= 0 && (data != nullptr || len == 0);
}

// A null out asks for the size; otherwise out must hold the whole MAC.
template <typename FinalFn> int mac_final(size_t mac_size, unsigned char *out, int *out_len, FinalFn final_into)
{
    // This is a size query. The MAC length goes to out_len when one is given, and nothing is
    // computed, so the context stays open for more updates or for the real final call.
    if (out == nullptr) {
        if (out_len != nullptr)
            *out_len = static_cast<int>(mac_size);
        return 0;
    }
    // The buffer must hold the whole MAC, because the final call always writes all of it. For
    // example, a 32-byte HMAC with *out_len of 20 returns -1 without touching out.
    if (out_len == nullptr || *out_len <= 0 || static_cast<size_t>(*out_len) < mac_size)
        return -1;
    size_t written = 0;
    if (!final_into(out, &written))
        return -1;
    *out_len = static_cast<int>(written);
    return 0;
}

} // namespace

// Returns an owned context that pkg_hmac_free releases. On any failure it returns null with
// nothing leaked, because the smart pointer frees a half-built context.
HMAC_CTX *pkg_hmac_new(const char *digest_name, const unsigned char *key, int key_len)
{
    if (digest_name == nullptr || !valid_data(key, key_len))
        return nullptr;
    // The digest is looked up by its text name, so an unknown name gives null here rather than a
    // failed init.
    const EVP_MD *md = EVP_get_digestbyname(digest_name);
    if (md == nullptr)
        return nullptr;
    hmac_ctx_ptr ctx(HMAC_CTX_new());
    if (!ctx || HMAC_Init_ex(ctx.get(), key, key_len, md, nullptr) != 1)
        return nullptr;
    // release() hands ownership to the caller only once init has succeeded.
    return ctx.release();
}

int pkg_hmac_update(HMAC_CTX *ctx, const unsigned char *data, int len)
{
    if (ctx == nullptr || !valid_data(data, len))
        return -1;
    return HMAC_Update(ctx, data, static_cast<size_t>(len)) == 1 ? 0 : -1;
}

int pkg_hmac_final(HMAC_CTX *ctx, unsigned char *out, int *out_len)
{
    if (ctx == nullptr)
        return -1;
    // A size of 0 means no MAC size could be read from the context, so finishing is refused before
    // mac_final runs.
    size_t size = HMAC_size(ctx);
    if (size == 0)
        return -1;
    // HMAC_Final reports its length as an unsigned int, so the lambda converts it to the size_t
    // that mac_final expects.
    return mac_final(size, out, out_len, [ctx](unsigned char *into, size_t *written) {
        unsigned int len = 0;
        bool done = HMAC_Final(ctx, into, &len) == 1;
        *written = len;
        return done;
    });
}

void pkg_hmac_free(HMAC_CTX *ctx)
{
    HMAC_CTX_free(ctx);
}

CMAC_CTX *pkg_cmac_new(const EVP_CIPHER *cipher, const unsigned char *key, int key_len)
{
    if (cipher == nullptr || !valid_data(key, key_len))
        return nullptr;
    cmac_ctx_ptr ctx(CMAC_CTX_new());
    // valid_data has already checked that the key length is not negative, so the size_t cast keeps
    // its value.
    if (!ctx || CMAC_Init(ctx.get(), key, static_cast<size_t>(key_len), cipher, nullptr) != 1)
        return nullptr;
    return ctx.release();
}

int pkg_cmac_update(CMAC_CTX *ctx, const unsigned char *data, int len)
{
    if (ctx == nullptr || !valid_data(data, len))
        return -1;
    return CMAC_Update(ctx, data, static_cast<size_t>(len)) == 1 ? 0 : -1;
}

int pkg_cmac_final(CMAC_CTX *ctx, unsigned char *out, int *out_len)
{
    if (ctx == nullptr)
        return -1;
    size_t size = 0;
    // With a null output buffer, CMAC_Final only reports the MAC size (the cipher's block size)
    // without finishing. The same context is then finished for real inside mac_final.
    if (CMAC_Final(ctx, nullptr, &size) != 1)
        return -1;
    return mac_final(size, out, out_len,
                     [ctx](unsigned char *into, size_t *written) { return CMAC_Final(ctx, into, written) == 1; });
}

void pkg_cmac_free(CMAC_CTX *ctx)
{
    CMAC_CTX_free(ctx);
}
