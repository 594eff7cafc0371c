// The crypto services: ciphers, HMAC, CMAC, key derivation, random and base64.
#include "nubo/nubo_crypto_internal.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include <openssl/objects.h>

#include "crypto/evp/sm_evp.h"
#include "nubo/internal/nubo_internal.h"

namespace {

// ---- Cipher table --------------------------------------------------------

using cipher_accessor = const EVP_CIPHER *(*)();

// The lookup uses mode - 1 as the column, so the table relies on ECB being numbered 1 and GCM
// being the last of kModes consecutive mode values.
constexpr int kModes = NUBO_MODE_GCM;

struct cipher_row {
    int alg;
    cipher_accessor by_mode[kModes]; // ECB, CBC, CFB, OFB, CTR, GCM
};

// SM4-GCM joins the table with the system's own GCM record.
const cipher_row kCipherTable[] = {
    {NUBO_CIPHER_SM4, {EVP_sm4_ecb, EVP_sm4_cbc, EVP_sm4_cfb128, EVP_sm4_ofb, EVP_sm4_ctr, EVP_sms4_gcm}},
    {NUBO_CIPHER_AES128,
     {EVP_aes_128_ecb, EVP_aes_128_cbc, EVP_aes_128_cfb128, EVP_aes_128_ofb, EVP_aes_128_ctr, EVP_aes_128_gcm}},
    {NUBO_CIPHER_AES192,
     {EVP_aes_192_ecb, EVP_aes_192_cbc, EVP_aes_192_cfb128, EVP_aes_192_ofb, EVP_aes_192_ctr, EVP_aes_192_gcm}},
    {NUBO_CIPHER_AES256,
     {EVP_aes_256_ecb, EVP_aes_256_cbc, EVP_aes_256_cfb128, EVP_aes_256_ofb, EVP_aes_256_ctr, EVP_aes_256_gcm}},
};

// Deleter for a cipher handle: frees the package context, then the handle. Owning the handle
// through it lets each early return in init free what has been built so far.
struct cipher_handle_free {
    void operator()(nubo_cipher_t *h) const
    {
        pkg_cipher_free(h->ctx);
        delete h;
    }
};
using cipher_handle = std::unique_ptr<nubo_cipher_t, cipher_handle_free>;

// Used only for log text: a nid without a short name prints as an empty string rather than passing
// null to %s.
const char *cipher_short_name(const EVP_CIPHER *cipher)
{
    const char *name = OBJ_nid2sn(EVP_CIPHER_get_nid(cipher));
    return name != nullptr ? name : "";
}

// Lets failure records print a length whose pointer may be null.
int value_or_zero(const int *n)
{
    return n != nullptr ? *n : 0;
}

// The most that one update and the final step write: a whole extra block
// when encrypting in a block mode, never more than the input otherwise.
int64_t cipher_output_bound(const nubo_cipher_t *handle, int in_len)
{
    // Encrypting 30 bytes with a 16-byte block may need 46 bytes. Decrypting, or a mode whose
    // block size is 1, needs just 30. The int64_t sum cannot overflow even when in_len is near
    // INT_MAX.
    int block = EVP_CIPHER_CTX_get_block_size(handle->ctx);
    return static_cast<int64_t>(in_len) + (handle->enc && block > 1 ? block : 0);
}

// ---- MACs ----------------------------------------------------------------

struct hmac_traits {
    using handle_t = nubo_hmac_t;
    using config_t = nubo_hmac_config_t;
    // The names and failure status used in records, plus the three package calls, that the shared
    // MAC templates take from the HMAC side.
    static constexpr const char *update_name = "nubo_crypto_hmac_update";
    static constexpr const char *final_name = "nubo_crypto_hmac_final";
    static constexpr const char *name = "nubo_crypto_hmac";
    static constexpr const char *noun = "hmac";
    static constexpr nubo_status_t failure = NUBO_ERR_HMAC;
    // Package calls return 0 on success, which is what every caller here tests for.
    static int update(handle_t *h, const unsigned char *d, int n) { return pkg_hmac_update(h->ctx, d, n); }
    static int final(handle_t *h, unsigned char *o, int *n) { return pkg_hmac_final(h->ctx, o, n); }
    static void free(handle_t *h)
    {
        pkg_hmac_free(h->ctx);
        delete h;
    }
};

// The CMAC counterpart: the same members, with the package's CMAC calls and NUBO_ERR_CMAC.
struct cmac_traits {
    using handle_t = nubo_cmac_t;
    using config_t = nubo_cmac_config_t;
    static constexpr const char *update_name = "nubo_crypto_cmac_update";
    static constexpr const char *final_name = "nubo_crypto_cmac_final";
    static constexpr const char *name = "nubo_crypto_cmac";
    static constexpr const char *noun = "cmac";
    static constexpr nubo_status_t failure = NUBO_ERR_CMAC;
    static int update(handle_t *h, const unsigned char *d, int n) { return pkg_cmac_update(h->ctx, d, n); }
    static int final(handle_t *h, unsigned char *o, int *n) { return pkg_cmac_final(h->ctx, o, n); }
    static void free(handle_t *h)
    {
        pkg_cmac_free(h->ctx);
        delete h;
    }
};

// Routes freeing through the traits, so a mac_handle releases both the context and the handle.
template <typename Traits> struct mac_handle_free {
    void operator()(typename Traits::handle_t *h) const { Traits::free(h); }
};
template <typename Traits> using mac_handle = std::unique_ptr<typename Traits::handle_t, mac_handle_free<Traits>>;

// Maps the library's hash ids to digest names for HMAC and KDF; null marks an unsupported id.
const char *digest_name(int alg)
{
    switch (alg) {
    case NUBO_HASH_SM3: return "sm3";
    case NUBO_HASH_SHA256: return "sha256";
    case NUBO_HASH_SHA384: return "sha384";
    case NUBO_HASH_SHA512: return "sha512";
    default: return nullptr;
    }
}

// CMAC always runs over the CBC form of the chosen block cipher; any other id is unsupported.
const EVP_CIPHER *cmac_cipher(int alg)
{
    switch (alg) {
    case NUBO_CIPHER_SM4: return EVP_sm4_cbc();
    case NUBO_CIPHER_AES128: return EVP_aes_128_cbc();
    case NUBO_CIPHER_AES192: return EVP_aes_192_cbc();
    case NUBO_CIPHER_AES256: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

template <typename Traits>
nubo_status_t mac_update(typename Traits::handle_t *h, const unsigned char *data, int data_len)
{
    // A negative length is refused before the package sees it; a zero length passes through.
    if (data_len < 0) {
        NUBO_LOG_FAILURE(Traits::update_name, NUBO_ERR_PARAM, "data_len less than 0");
        return NUBO_ERR_PARAM;
    }
    // Any nonzero package return becomes the traits' status, NUBO_ERR_HMAC or NUBO_ERR_CMAC.
    if (Traits::update(h, data, data_len) != 0) {
        NUBO_LOG_FAILURE(Traits::update_name, Traits::failure, "update data(%p:%d) error: %s", nubo_ptr(data), data_len,
                         pkg_error_string());
        return Traits::failure;
    }
    return NUBO_OK;
}

// out must hold the whole MAC: a smaller room is refused before anything is written.
template <typename Traits> nubo_status_t mac_final(typename Traits::handle_t *h, unsigned char *out, int *out_len)
{
    int mac_size = 0;
    // The first final call, with a null output, only supplies mac_size for the size check. If that
    // call fails, or out or out_len is null, the check is skipped and the real final call decides.
    // E.g. an SHA-256 HMAC needs 32 bytes, so an *out_len of 20 is refused here.
    if (out != nullptr && out_len != nullptr && Traits::final(h, nullptr, &mac_size) == 0 && *out_len < mac_size) {
        NUBO_LOG_FAILURE(Traits::final_name, NUBO_ERR_PARAM, "md_len need %d bytes", mac_size);
        return NUBO_ERR_PARAM;
    }
    if (Traits::final(h, out, out_len) != 0) {
        NUBO_LOG_FAILURE(Traits::final_name, Traits::failure, "final data(%p:%d) error: %s", nubo_ptr(out),
                         value_or_zero(out_len), pkg_error_string());
        return Traits::failure;
    }
    return NUBO_OK;
}

template <typename Traits, typename InitFn>
nubo_status_t mac_one_shot(InitFn init, const typename Traits::config_t *cfg, const unsigned char *data, int data_len,
                           unsigned char *out, int *out_len)
{
    // Runs init, update and final on one handle. Once init succeeds, mac_handle owns the handle,
    // so every return frees it. Each failing step writes its own record, and this function adds a
    // second record naming the step.
    typename Traits::handle_t *raw = nullptr;
    nubo_status_t rv = init(cfg, &raw);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(Traits::name, rv, "%s init error", Traits::noun);
        return rv;
    }
    mac_handle<Traits> handle(raw);
    rv = mac_update<Traits>(handle.get(), data, data_len);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(Traits::name, rv, "%s update error", Traits::noun);
        return rv;
    }
    // A short out is refused inside mac_final before the package writes anything.
    rv = mac_final<Traits>(handle.get(), out, out_len);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(Traits::name, rv, "%s final error", Traits::noun);
        return rv;
    }
    return NUBO_OK;
}

} // namespace

// ---- Cipher service ----------------------------------------------------------

const EVP_CIPHER *nubo_crypto_cipher_get(int alg, int mode)
{
    // A mode outside NUBO_MODE_ECB..kModes gives null before any indexing. E.g. NUBO_CIPHER_AES128
    // with NUBO_MODE_CBC selects EVP_aes_128_cbc. An alg missing from the table also gives null.
    if (mode < NUBO_MODE_ECB || mode > kModes)
        return nullptr;
    for (const cipher_row &row : kCipherTable) {
        if (row.alg == alg) {
            cipher_accessor accessor = row.by_mode[mode - 1];
            return accessor != nullptr ? accessor() : nullptr;
        }
    }
    return nullptr;
}

nubo_status_t nubo_crypto_cipher_init(int enc, const nubo_cipher_config_t *cfg, nubo_cipher_t **out)
{
    const char *fn = "nubo_crypto_cipher_init";
    // A null cfg or out is refused before anything is allocated.
    if (cfg == nullptr || out == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "config or cipher is null");
        return NUBO_ERR_PARAM;
    }
    const EVP_CIPHER *cipher = nubo_crypto_cipher_get(cfg->alg, cfg->mode);
    if (cipher == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_NOT_SUPPORT, "not support cipher(alg:%d mode:%d)", cfg->alg, cfg->mode);
        return NUBO_ERR_NOT_SUPPORT;
    }
    // From here on cipher_handle owns the handle, so each failure return frees it; only success
    // releases it to *out.
    cipher_handle handle(new (std::nothrow) nubo_cipher_t{});
    if (!handle) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_MEMORY, "create cipher error");
        return NUBO_ERR_MEMORY;
    }
    // enc picks the error status in update and final. The tag pointer is stored, not its bytes,
    // and is used again at final when decrypting, so the caller's expected tag must stay valid
    // until then.
    handle->enc = enc;
    handle->tag = cfg->tag;
    handle->tag_len = cfg->tag_len;

    // Only NONE and PKCS7 are accepted; the choice reaches the package as a true or false flag.
    if (cfg->padding != NUBO_PADDING_NONE && cfg->padding != NUBO_PADDING_PKCS7) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "unexpect config padding(%d) enum", cfg->padding);
        return NUBO_ERR_PARAM;
    }
    if (cfg->key == nullptr || cfg->key_len <= 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "cipher key(%p:%d) is null", nubo_ptr(cfg->key), cfg->key_len);
        return NUBO_ERR_PARAM;
    }
    // iv, aad and tag are not checked here and are passed on as given.
    handle->ctx = pkg_cipher_new(cipher, cfg->key, cfg->key_len, cfg->iv, cfg->iv_len, cfg->aad, cfg->aad_len, cfg->tag,
                                 cfg->tag_len, cfg->padding == NUBO_PADDING_PKCS7, enc);
    if (handle->ctx == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED,
                         "use key(%p:%d) iv(%p:%d) aad(%p:%d) tag(%p:%d) create cipher(%s) ctx error: %s",
                         nubo_ptr(cfg->key), cfg->key_len, nubo_ptr(cfg->iv), cfg->iv_len, nubo_ptr(cfg->aad),
                         cfg->aad_len, nubo_ptr(cfg->tag), cfg->tag_len, cipher_short_name(cipher), pkg_error_string());
        return NUBO_ERR_FAILED;
    }
    *out = handle.release();
    return NUBO_OK;
}

nubo_status_t nubo_crypto_cipher_update(nubo_cipher_t *cipher, const unsigned char *in, int in_len, unsigned char *out,
                                        int *out_len)
{
    const char *fn = "nubo_crypto_cipher_update";
    if (cipher == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "cipher is null");
        return NUBO_ERR_PARAM;
    }
    // A failure maps to the direction: e.g. a failed decrypt update gives NUBO_ERR_DECRYPT.
    if (pkg_cipher_update(cipher->ctx, in, in_len, out, out_len) == 0)
        return NUBO_OK;
    nubo_status_t rv = cipher->enc ? NUBO_ERR_ENCRYPT : NUBO_ERR_DECRYPT;
    NUBO_LOG_FAILURE(fn, rv, "update data in(%p:%d) out(%p:%d) error: %s", nubo_ptr(in), in_len, nubo_ptr(out),
                     value_or_zero(out_len), pkg_error_string());
    return rv;
}

nubo_status_t nubo_crypto_cipher_final(nubo_cipher_t *cipher, unsigned char *out, int *out_len, int tag_len,
                                       unsigned char *tag)
{
    const char *fn = "nubo_crypto_cipher_final";
    if (cipher == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "cipher is null");
        return NUBO_ERR_PARAM;
    }
    // Decryption checks the configuration's expected tag; encryption fills the caller's.
    const unsigned char *used_tag = cipher->enc ? tag : cipher->tag;
    int used_tag_len = cipher->enc ? tag_len : cipher->tag_len;
    // When encrypting, this call's tag and tag_len are used and the configuration's are ignored.
    if (pkg_cipher_final(cipher->ctx, out, out_len, used_tag_len, const_cast<unsigned char *>(used_tag)) == 0)
        return NUBO_OK;
    nubo_status_t rv = cipher->enc ? NUBO_ERR_ENCRYPT : NUBO_ERR_DECRYPT;
    NUBO_LOG_FAILURE(fn, rv, "final out(%p:%d) tag(%p:%d) error: %s", nubo_ptr(out), value_or_zero(out_len),
                     nubo_ptr(used_tag), used_tag_len, pkg_error_string());
    return rv;
}

nubo_status_t nubo_crypto_cipher(int enc, const nubo_cipher_config_t *cfg, const unsigned char *in, int in_len,
                                 unsigned char *out, int *out_len, int tag_len, unsigned char *tag)
{
    const char *fn = "nubo_crypto_cipher";
    // One-shot path: init, a capacity check, update into out, final into the rest of out, then
    // DEBUG dumps of the inputs and outputs.
    nubo_cipher_t *raw = nullptr;
    nubo_status_t rv = nubo_crypto_cipher_init(enc, cfg, &raw);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "cipher init error");
        return rv;
    }
    cipher_handle handle(raw);

    // The steps write without a capacity: make sure the whole output fits.
    // (A null output is the update step's failure.)
    if (out_len == nullptr || (out != nullptr && in_len >= 0 && *out_len < cipher_output_bound(handle.get(), in_len))) {
        // E.g. an *out_len of 40 for 30 bytes of block-mode encryption with a 16-byte block is
        // refused, since 46 are needed. A negative in_len skips the check and is left to the
        // update step.
        int64_t need = in_len >= 0 ? cipher_output_bound(handle.get(), in_len) : 0;
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "out(%p:%d) too small, need %lld bytes", nubo_ptr(out),
                         value_or_zero(out_len), static_cast<long long>(need));
        return NUBO_ERR_PARAM;
    }

    // n enters as the full room and comes back as the bytes written by update.
    int n = *out_len;
    rv = nubo_crypto_cipher_update(handle.get(), in, in_len, out, &n);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "cipher update error");
        return rv;
    }
    // final gets whatever room remains at out + n; e.g. with room 48, if update writes 32, final
    // may write up to 16.
    int m = *out_len - n;
    rv = nubo_crypto_cipher_final(handle.get(), out + n, &m, tag_len, tag);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "cipher final error");
        return rv;
    }
    *out_len = n + m;

    // The dumps run only after the whole operation has succeeded. They are DEBUG records, so the
    // logger's mask decides whether key and data appear in the log.
    NUBO_LOG_DUMP(cfg->key, cfg->key_len, "key: %d", cfg->key_len);
    NUBO_LOG_DUMP(cfg->iv, cfg->iv_len, "iv");
    NUBO_LOG_DUMP(cfg->aad, cfg->aad_len, "aad: %d", cfg->aad_len);
    NUBO_LOG_DUMP(cfg->tag, cfg->tag_len, "in tag: %d", cfg->tag_len);
    NUBO_LOG_DUMP(in, in_len, "in: %d", in_len);
    NUBO_LOG_DUMP(out, *out_len, "out: %d", *out_len);
    NUBO_LOG_DUMP(tag, tag_len, "out tag: %d", tag_len);
    return NUBO_OK;
}

nubo_status_t nubo_crypto_encrypt(const nubo_cipher_config_t *cfg, const unsigned char *in, int in_len,
                                  unsigned char *out, int *out_len, int tag_len, unsigned char *tag)
{
    // Encryption passes tag and tag_len through, for modes that produce a tag.
    return nubo_crypto_cipher(1, cfg, in, in_len, out, out_len, tag_len, tag);
}

nubo_status_t nubo_crypto_decrypt(const nubo_cipher_config_t *cfg, const unsigned char *in, int in_len,
                                  unsigned char *out, int *out_len)
{
    // Decryption takes its expected tag from cfg->tag, so no tag arguments are passed.
    return nubo_crypto_cipher(0, cfg, in, in_len, out, out_len, 0, nullptr);
}

// ---- MAC services --------------------------------------------------------------

nubo_status_t nubo_crypto_hmac_init(const nubo_hmac_config_t *cfg, nubo_hmac_t **out)
{
    const char *fn = "nubo_crypto_hmac_init";
    if (cfg == nullptr || out == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "config or hmac is null");
        return NUBO_ERR_PARAM;
    }
    // Allocated before the algorithm check; mac_handle frees it on each early return.
    mac_handle<hmac_traits> handle(new (std::nothrow) nubo_hmac_t{});
    if (!handle) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_MEMORY, "create hmac error");
        return NUBO_ERR_MEMORY;
    }
    const char *digest = digest_name(cfg->alg);
    if (digest == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_NOT_SUPPORT, "not support hmac alg(%d)", cfg->alg);
        return NUBO_ERR_NOT_SUPPORT;
    }
    if (cfg->key == nullptr || cfg->key_len <= 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "hmac key(%p:%d) is null", nubo_ptr(cfg->key), cfg->key_len);
        return NUBO_ERR_PARAM;
    }
    // digest is a name such as sha256 for NUBO_HASH_SHA256, as digest_name maps it.
    handle->ctx = pkg_hmac_new(digest, cfg->key, cfg->key_len);
    if (handle->ctx == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "create hmac(%d) ctx error: %s", cfg->alg, pkg_error_string());
        return NUBO_ERR_FAILED;
    }
    *out = handle.release();
    return NUBO_OK;
}

nubo_status_t nubo_crypto_cmac_init(const nubo_cmac_config_t *cfg, nubo_cmac_t **out)
{
    const char *fn = "nubo_crypto_cmac_init";
    if (cfg == nullptr || out == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "config or cmac is null");
        return NUBO_ERR_PARAM;
    }
    // Same order as HMAC init: allocate, check the algorithm, check the key, then create the
    // context.
    mac_handle<cmac_traits> handle(new (std::nothrow) nubo_cmac_t{});
    if (!handle) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_MEMORY, "create cmac error");
        return NUBO_ERR_MEMORY;
    }
    const EVP_CIPHER *cipher = cmac_cipher(cfg->alg);
    if (cipher == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_NOT_SUPPORT, "not support cmac cipher alg(%d)", cfg->alg);
        return NUBO_ERR_NOT_SUPPORT;
    }
    if (cfg->key == nullptr || cfg->key_len <= 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "cmac key(%p:%d) is null", nubo_ptr(cfg->key), cfg->key_len);
        return NUBO_ERR_PARAM;
    }
    handle->ctx = pkg_cmac_new(cipher, cfg->key, cfg->key_len);
    if (handle->ctx == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "create alg(%d) cmac ctx error: %s", cfg->alg, pkg_error_string());
        return NUBO_ERR_FAILED;
    }
    *out = handle.release();
    return NUBO_OK;
}

nubo_status_t nubo_crypto_hmac(const nubo_hmac_config_t *cfg, const unsigned char *data, int data_len,
                               unsigned char *out, int *out_len)
{
    // The init function is passed in so the shared template can create the handle; CMAC below uses
    // the same shape.
    return mac_one_shot<hmac_traits>(nubo_crypto_hmac_init, cfg, data, data_len, out, out_len);
}

nubo_status_t nubo_crypto_cmac(const nubo_cmac_config_t *cfg, const unsigned char *data, int data_len,
                               unsigned char *out, int *out_len)
{
    return mac_one_shot<cmac_traits>(nubo_crypto_cmac_init, cfg, data, data_len, out, out_len);
}

// ---- Key derivation, random, base64 -------------------------------------------

nubo_status_t nubo_crypto_kdf(int alg, const unsigned char *z, int z_len, unsigned char *out, int out_len)
{
    const char *fn = "nubo_crypto_kdf";
    if (z == nullptr || out == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "config or out is null");
        return NUBO_ERR_PARAM;
    }
    const char *digest = digest_name(alg);
    if (digest == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_NOT_SUPPORT, "not support hash alg(%d)", alg);
        return NUBO_ERR_NOT_SUPPORT;
    }
    // A negative z_len is refused before the size_t cast, where it would otherwise become a huge
    // length.
    if (z_len < 0 || pkg_kdf(digest, z, static_cast<size_t>(z_len), out, out_len) != 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "kdf generate failed");
        return NUBO_ERR_FAILED;
    }
    return NUBO_OK;
}

nubo_status_t nubo_crypto_gen_random(int len, unsigned char *buf)
{
    // len and buf go to the package unchecked; any nonzero return is reported as NUBO_ERR_FAILED.
    if (pkg_rand_bytes(len, buf) != 0) {
        NUBO_LOG_FAILURE("nubo_crypto_gen_random", NUBO_ERR_FAILED, "generate random(%d:%p) error: %s", len,
                         nubo_ptr(buf), pkg_error_string());
        return NUBO_ERR_FAILED;
    }
    return NUBO_OK;
}

nubo_status_t nubo_crypto_base64_encode(const unsigned char *in, int in_len, char *out, int *out_len)
{
    if (pkg_base64_encode(in, in_len, 0, out, out_len) != 0) {
        NUBO_LOG_FAILURE("nubo_crypto_base64_encode", NUBO_ERR_ENCODE, "base64 encode %p:%d to %p:%d error",
                         nubo_ptr(in), in_len, nubo_ptr(out), value_or_zero(out_len));
        return NUBO_ERR_ENCODE;
    }
    return NUBO_OK;
}

nubo_status_t nubo_crypto_base64_decode(const char *in, int in_len, unsigned char *out, int *out_len)
{
    // As in decode_base64, *out_len holds the room on entry and the decoded length on return.
    if (pkg_base64_decode(in, in_len, out, out_len) != 0) {
        NUBO_LOG_FAILURE("nubo_crypto_base64_decode", NUBO_ERR_DECODE, "base64 decode %p:%d to %p:%d error",
                         nubo_ptr(in), in_len, nubo_ptr(out), value_or_zero(out_len));
        return NUBO_ERR_DECODE;
    }
    return NUBO_OK;
}
