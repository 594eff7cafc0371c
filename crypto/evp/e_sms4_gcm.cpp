// SMS4-GCM: GCM over the software SM4 block function, with the controls the
// crypto library's AEAD users and its TLS record layer send to GCM ciphers.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/evp/sm_evp.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include "crypto/modes/sm_gcm128.h"
#include "crypto/objects/sm_objects.h"
#include "crypto/sm4/sms4.h"

namespace {

// Builds an AEAD cipher record that runs GCM over the software SM4 block function and answers the
// controls that generic AEAD callers and the TLS record layer send. init_key builds the key
// schedule and GCM table and loads an IV. While no key exists, it keeps the IV in g->iv.
// sms4_gcm_ctrl handles IV length, tags, fixed and invocation IV fields, and TLS additional data.
// After the TLS AAD control, the next cipher call processes one whole record in place. Otherwise
// cipher calls take additional data (null out), then text, then a null-input final that makes or
// checks the tag.
constexpr int kTagLen = 16;
constexpr int kTlsExplicitIvLen = 8;
constexpr int kTlsAadLen = 13;
constexpr int kCtxIvBufLen = EVP_MAX_IV_LENGTH;

struct sms4_gcm_ctx {
    sms4_key_t ks;
    int key_set;
    // Means a message IV is loaded into gcm. Each final and each TLS record clears it, so every
    // message needs a fresh IV.
    int iv_set;
    SM_GCM128_CONTEXT gcm;
    unsigned char *iv; // the cipher context's IV buffer, or an allocation for long IVs
    int ivlen;
    // Stays -1 until a tag exists. It becomes 16 after an encrypting final, or the SET_TAG length
    // when decrypting. GET_TAG refuses while it is negative.
    int taglen;
    int iv_gen;
    // Is -1 outside TLS mode. The TLS AAD control sets it to 13, which routes the next cipher call
    // to the record path, and that path resets it.
    int tls_aad_len;
};

sms4_gcm_ctx *gctx_of(EVP_CIPHER_CTX *ctx)
{
    return static_cast<sms4_gcm_ctx *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

bool encrypting(const EVP_CIPHER_CTX *ctx)
{
    return EVP_CIPHER_CTX_is_encrypting(ctx) == 1;
}

bool owns_iv_buffer(EVP_CIPHER_CTX *ctx, const sms4_gcm_ctx *g)
{
    // A buffer is owned, and must be freed, only when it is not the context's own IV area.
    return g->iv != nullptr && g->iv != EVP_CIPHER_CTX_iv_noconst(ctx);
}

// The invocation field: the IV's last 8 bytes as a big-endian counter.
void ctr64_inc(unsigned char *counter)
{
    // Stops at the first byte that does not wrap: ...00 ff becomes ...01 00, and eight ff bytes
    // wrap to all zero.
    for (int i = 7; i >= 0; --i)
        if (++counter[i] != 0)
            return;
}

// Takes a key, an IV, both or neither; with neither, nothing happens. A key rebuilds the schedule
// and GCM table, then loads the IV given or, failing that, one stored earlier. An IV alone is
// loaded at once when a key exists, else kept in g->iv. Both paths use g->ivlen, so SET_IVLEN must
// come first.
int sms4_gcm_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int)
{
    sms4_gcm_ctx *g = gctx_of(ctx);
    if (key == nullptr && iv == nullptr)
        return 1;
    if (key != nullptr) {
        sms4_set_encrypt_key(&g->ks, key);
        sm_gcm128_init(&g->gcm, &g->ks, sms4_encrypt);
        if (iv == nullptr && g->iv_set)
            iv = g->iv;
        if (iv != nullptr) {
            sm_gcm128_setiv(&g->gcm, iv, static_cast<size_t>(g->ivlen));
            g->iv_set = 1;
        }
        g->key_set = 1;
        return 1;
    }
    if (g->key_set)
        sm_gcm128_setiv(&g->gcm, iv, static_cast<size_t>(g->ivlen));
    else
        std::memcpy(g->iv, iv, static_cast<size_t>(g->ivlen));
    g->iv_set = 1;
    g->iv_gen = 0;
    return 1;
}

// Expects out's data to hold a byte copy of g. It points the copy's GCM state at the copy's own
// key schedule and gives the copy its own IV buffer. That buffer is out's IV area when g used
// ctx's, else a fresh ivlen-byte allocation with the same bytes. Fails when the GCM key is
// anything but this context's schedule.
int ctrl_copy(EVP_CIPHER_CTX *ctx, sms4_gcm_ctx *g, EVP_CIPHER_CTX *out)
{
    sms4_gcm_ctx *copy = gctx_of(out);
    if (g->gcm.key != nullptr) {
        if (g->gcm.key != &g->ks)
            return 0;
        sm_gcm128_rebind(&copy->gcm, &copy->ks);
    }
    if (g->iv == EVP_CIPHER_CTX_iv_noconst(ctx)) {
        copy->iv = EVP_CIPHER_CTX_iv_noconst(out);
    } else {
        copy->iv = static_cast<unsigned char *>(OPENSSL_malloc(static_cast<size_t>(g->ivlen)));
        if (copy->iv == nullptr)
            return 0;
        std::memcpy(copy->iv, g->iv, static_cast<size_t>(g->ivlen));
    }
    return 1;
}

int ctrl_set_ivlen(EVP_CIPHER_CTX *ctx, sms4_gcm_ctx *g, int arg)
{
    if (arg <= 0)
        return 0;
    // Allocates only past both the context IV area and the current length. With EVP_MAX_IV_LENGTH
    // at 16, going from 12 to 16 keeps the buffer, 32 allocates, and a later 20 reuses the 32-byte
    // buffer.
    if (arg > kCtxIvBufLen && arg > g->ivlen) {
        // The old buffer stays in place when no new one can be had.
        auto *iv = static_cast<unsigned char *>(OPENSSL_malloc(static_cast<size_t>(arg)));
        if (iv == nullptr)
            return 0;
        if (owns_iv_buffer(ctx, g))
            OPENSSL_free(g->iv);
        g->iv = iv;
    }
    g->ivlen = arg;
    return 1;
}

int ctrl_set_iv_fixed(EVP_CIPHER_CTX *ctx, sms4_gcm_ctx *g, int arg, const unsigned char *ptr)
{
    if (arg == -1) {
        std::memcpy(g->iv, ptr, static_cast<size_t>(g->ivlen));
        g->iv_gen = 1;
        return 1;
    }
    // The fixed field takes at least 4 bytes and leaves at least 8 for the invocation field.
    if (arg < 4 || g->ivlen - arg < 8)
        return 0;
    std::memcpy(g->iv, ptr, static_cast<size_t>(arg));
    // With ivlen 12 and arg 4, four fixed bytes are copied. When encrypting, eight random bytes
    // start the invocation counter; decrypting leaves them for SET_IV_INV.
    if (encrypting(ctx) && RAND_bytes(g->iv + arg, g->ivlen - arg) <= 0)
        return 0;
    g->iv_gen = 1;
    return 1;
}

int ctrl_iv_gen(sms4_gcm_ctx *g, int arg, unsigned char *ptr)
{
    // The invocation field needs 8 bytes of IV.
    if (g->iv_gen == 0 || g->key_set == 0 || g->ivlen < 8)
        return 0;
    // Loads the current IV and hands out its last arg bytes, or the whole IV when arg is out of
    // range. It then advances the counter for the next call. With ivlen 12 and arg 8, bytes 4 to
    // 11 go to ptr.
    sm_gcm128_setiv(&g->gcm, g->iv, static_cast<size_t>(g->ivlen));
    if (arg <= 0 || arg > g->ivlen)
        arg = g->ivlen;
    std::memcpy(ptr, g->iv + g->ivlen - arg, static_cast<size_t>(arg));
    ctr64_inc(g->iv + g->ivlen - 8);
    g->iv_set = 1;
    return 1;
}

int ctrl_set_iv_inv(EVP_CIPHER_CTX *ctx, sms4_gcm_ctx *g, int arg, const unsigned char *ptr)
{
    if (g->iv_gen == 0 || g->key_set == 0 || encrypting(ctx) || arg < 1 || arg > g->ivlen)
        return 0;
    std::memcpy(g->iv + g->ivlen - arg, ptr, static_cast<size_t>(arg));
    sm_gcm128_setiv(&g->gcm, g->iv, static_cast<size_t>(g->ivlen));
    g->iv_set = 1;
    return 1;
}

int ctrl_tls1_aad(EVP_CIPHER_CTX *ctx, sms4_gcm_ctx *g, int arg, const unsigned char *ptr)
{
    if (arg != kTlsAadLen)
        return 0;
    unsigned char *buf = EVP_CIPHER_CTX_buf_noconst(ctx);
    unsigned int len = static_cast<unsigned int>(ptr[arg - 2]) << 8 | ptr[arg - 1];
    // The record carries the explicit IV and, decrypting, the tag: a shorter
    // record length cannot be a record at all.
    unsigned int overhead = encrypting(ctx) ? kTlsExplicitIvLen : kTlsExplicitIvLen + kTagLen;
    if (len < overhead)
        return 0;
    // A record length of 100 becomes 92 when encrypting and 76 when decrypting, which is the
    // payload length that GCM authenticates.
    len -= overhead;
    std::memcpy(buf, ptr, static_cast<size_t>(arg));
    buf[arg - 2] = static_cast<unsigned char>(len >> 8);
    buf[arg - 1] = static_cast<unsigned char>(len);
    g->tls_aad_len = arg;
    // The return tells the caller how many tag bytes to reserve.
    return kTagLen;
}

int sms4_gcm_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr)
{
    sms4_gcm_ctx *g = gctx_of(ctx);
    auto *bytes = static_cast<unsigned char *>(ptr);
    switch (type) {
    case EVP_CTRL_INIT:
        g->key_set = 0;
        g->iv_set = 0;
        g->ivlen = EVP_CIPHER_get_iv_length(EVP_CIPHER_CTX_get0_cipher(ctx));
        g->iv = EVP_CIPHER_CTX_iv_noconst(ctx);
        g->taglen = -1;
        g->iv_gen = 0;
        g->tls_aad_len = -1;
        return 1;
    case EVP_CTRL_COPY:
        return ctrl_copy(ctx, g, static_cast<EVP_CIPHER_CTX *>(ptr));
    case EVP_CTRL_AEAD_SET_IVLEN:
        return ctrl_set_ivlen(ctx, g, arg);
    case EVP_CTRL_AEAD_GET_TAG:
        if (arg <= 0 || arg > kTagLen || !encrypting(ctx) || g->taglen < 0)
            return 0;
        std::memcpy(bytes, EVP_CIPHER_CTX_buf_noconst(ctx), static_cast<size_t>(arg));
        return 1;
    case EVP_CTRL_AEAD_SET_TAG:
        if (arg <= 0 || arg > kTagLen || encrypting(ctx))
            return 0;
        std::memcpy(EVP_CIPHER_CTX_buf_noconst(ctx), bytes, static_cast<size_t>(arg));
        g->taglen = arg;
        return 1;
    case EVP_CTRL_GCM_SET_IV_FIXED:
        return ctrl_set_iv_fixed(ctx, g, arg, bytes);
    case EVP_CTRL_GCM_IV_GEN:
        return ctrl_iv_gen(g, arg, bytes);
    case EVP_CTRL_GCM_SET_IV_INV:
        return ctrl_set_iv_inv(ctx, g, arg, bytes);
    case EVP_CTRL_AEAD_TLS1_AAD:
        return ctrl_tls1_aad(ctx, g, arg, bytes);
    default:
        return -1;
    }
}

// One TLS record in place: explicit IV (8) || payload || tag (16).
int sms4_gcm_tls_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // The record must be processed in place and hold the 8 explicit IV bytes plus the 16 tag
    // bytes. For example, len 40 leaves a 16-byte payload.
    sms4_gcm_ctx *g = gctx_of(ctx);
    if (out != in || len < static_cast<size_t>(kTlsExplicitIvLen + kTagLen))
        return -1;
    int rv = -1;
    bool enc = encrypting(ctx);
    unsigned char *payload = out + kTlsExplicitIvLen;
    size_t payload_len = len - kTlsExplicitIvLen - kTagLen;
    unsigned char *buf = EVP_CIPHER_CTX_buf_noconst(ctx);

    if (EVP_CIPHER_CTX_ctrl(ctx, enc ? EVP_CTRL_GCM_IV_GEN : EVP_CTRL_GCM_SET_IV_INV, kTlsExplicitIvLen, out) <= 0)
        goto done;
    if (sm_gcm128_aad(&g->gcm, buf, static_cast<size_t>(g->tls_aad_len)) != 0)
        goto done;
    if (enc) {
        if (sm_gcm128_encrypt(&g->gcm, payload, payload, payload_len) != 0)
            goto done;
        sm_gcm128_tag(&g->gcm, payload + payload_len, kTagLen);
        rv = static_cast<int>(len);
    } else {
        if (sm_gcm128_decrypt(&g->gcm, payload, payload, payload_len) != 0)
            goto done;
        sm_gcm128_tag(&g->gcm, buf, kTagLen);
        if (CRYPTO_memcmp(buf, payload + payload_len, kTagLen) != 0) {
            // A failed check wipes the decrypted payload from the record.
            OPENSSL_cleanse(payload, payload_len);
            goto done;
        }
        rv = static_cast<int>(payload_len);
    }
done:
    // Whether it succeeded or not, the record uses up the IV and AAD, so the next record must set
    // both again.
    g->iv_set = 0;
    g->tls_aad_len = -1;
    return rv;
}

int sms4_gcm_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    sms4_gcm_ctx *g = gctx_of(ctx);
    if (!g->key_set)
        return -1;
    if (g->tls_aad_len >= 0)
        return sms4_gcm_tls_cipher(ctx, out, in, len);
    if (!g->iv_set)
        return -1;
    // A null out means in is additional data; otherwise in is text. Each path returns len.
    if (in != nullptr) {
        int rc;
        if (out == nullptr)
            rc = sm_gcm128_aad(&g->gcm, in, len);
        else if (encrypting(ctx))
            rc = sm_gcm128_encrypt(&g->gcm, in, out, len);
        else
            rc = sm_gcm128_decrypt(&g->gcm, in, out, len);
        return rc == 0 ? static_cast<int>(len) : -1;
    }
    unsigned char *buf = EVP_CIPHER_CTX_buf_noconst(ctx);
    if (encrypting(ctx)) {
        sm_gcm128_tag(&g->gcm, buf, kTagLen);
        g->taglen = kTagLen;
        g->iv_set = 0;
        return 0;
    }
    // Decrypting compares against the SET_TAG tag; with none set, or on a mismatch, the final
    // fails.
    if (g->taglen < 0 || sm_gcm128_finish(&g->gcm, buf, static_cast<size_t>(g->taglen)) != 0)
        return -1;
    g->iv_set = 0;
    return 0;
}

int sms4_gcm_cleanup(EVP_CIPHER_CTX *ctx)
{
    sms4_gcm_ctx *g = gctx_of(ctx);
    if (g == nullptr)
        return 1;
    OPENSSL_cleanse(&g->gcm, sizeof(g->gcm));
    if (owns_iv_buffer(ctx, g))
        OPENSSL_free(g->iv);
    g->iv = nullptr;
    return 1;
}

const EVP_CIPHER *make_sms4_gcm()
{
    sm_objects_add();
    int nid = OBJ_sn2nid("SMS4-GCM");
    if (nid == NID_undef)
        return nullptr;
    EVP_CIPHER *c = EVP_CIPHER_meth_new(nid, 1, 16);
    if (c == nullptr)
        return nullptr;
    // CUSTOM_CIPHER hands do_cipher the null-input final and its byte counts. CUSTOM_IV leaves the
    // IV to init_key. CTRL_INIT and CUSTOM_COPY route context setup and copying to sms4_gcm_ctrl.
    const unsigned long flags = EVP_CIPH_GCM_MODE | EVP_CIPH_FLAG_AEAD_CIPHER | EVP_CIPH_FLAG_CUSTOM_CIPHER |
                                EVP_CIPH_FLAG_DEFAULT_ASN1 | EVP_CIPH_CUSTOM_COPY | EVP_CIPH_CTRL_INIT |
                                EVP_CIPH_ALWAYS_CALL_INIT | EVP_CIPH_CUSTOM_IV;
    if (EVP_CIPHER_meth_set_iv_length(c, 12) != 1 || EVP_CIPHER_meth_set_flags(c, flags) != 1 ||
        EVP_CIPHER_meth_set_init(c, sms4_gcm_init_key) != 1 ||
        EVP_CIPHER_meth_set_do_cipher(c, sms4_gcm_cipher) != 1 ||
        EVP_CIPHER_meth_set_cleanup(c, sms4_gcm_cleanup) != 1 ||
        EVP_CIPHER_meth_set_ctrl(c, sms4_gcm_ctrl) != 1 ||
        EVP_CIPHER_meth_set_impl_ctx_size(c, sizeof(sms4_gcm_ctx)) != 1) {
        EVP_CIPHER_meth_free(c);
        return nullptr;
    }
    return c;
}

} // namespace

extern "C" const EVP_CIPHER *EVP_sms4_gcm(void)
{
    // Built once, on the first call, as a function-local static; a null result stays null.
    static const EVP_CIPHER *const c = make_sms4_gcm();
    return c;
}
