// The key-exchange context, the client hello, the client key exchange with
// its session-value derivation, and the session operations.
#include "nubo/nubo_ke_internal.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include "nubo/internal/nubo_internal.h"
#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

namespace {

using x509_ptr = nubo::ossl_ptr<X509, X509_free>;
using pkey_ptr = nubo::ossl_ptr<EVP_PKEY, EVP_PKEY_free>;
using store_ptr = nubo::ossl_ptr<X509_STORE, X509_STORE_free>;
using verify_ptr = nubo::ossl_ptr<EVP_MD_CTX, pkg_verify_free>;

// Length of each derived session value and of its unwrapped form: key, IV, HMAC key and CMAC key
// are 16 bytes each.
constexpr int kSessionValueLen = 16;
// The KDF yields 64 bytes, cut in order into key (bytes 0-15), IV (16-31), HMAC key (32-47) and
// CMAC key (48-63).
constexpr int kDerivedLen = 4 * kSessionValueLen;

const char *or_null(const char *text)
{
    // Lets a null root-certificate name be printed in a log message instead of being passed to a
    // %s format.
    return text != nullptr ? text : "null";
}

// A secret buffer that is wiped when it goes out of scope.
template <size_t N> struct secret_bytes {
    // Zero-initialised, so unused bytes are zero; copying is deleted so each secret exists in only
    // one buffer that the destructor wipes.
    unsigned char data[N] = {};
    secret_bytes() = default;
    secret_bytes(const secret_bytes &) = delete;
    secret_bytes &operator=(const secret_bytes &) = delete;
    ~secret_bytes() { OPENSSL_cleanse(data, N); }
};

// A null context: the record every operation writes for it.
bool is_missing(const char *fn, const void *ks)
{
    // A non-null context passes silently; the caller returns NUBO_ERR_PARAM itself when this
    // reports true.
    if (ks != nullptr)
        return false;
    NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "ks is null");
    return true;
}

char *copy_text(const char *text)
{
    // The +1 copies the terminating NUL along with the text.
    size_t len = std::strlen(text) + 1;
    // OPENSSL_malloc returns null on failure, which the caller sees as a null copy.
    char *copy = static_cast<char *>(OPENSSL_malloc(len));
    if (copy != nullptr)
        std::memcpy(copy, text, len);
    return copy;
}

// Replaces a stored root-certificate name; a failed copy leaves it null.
bool replace_text(char **field, const char *text)
{
    // The old name is freed before the copy is made, so on failure the previous value is already
    // gone.
    OPENSSL_free(*field);
    *field = copy_text(text);
    return *field != nullptr;
}

// ---- Wrapped session values ------------------------------------------------

struct wrapped_field {
    // Points at one of the context's NUBO_KE_WRAPPED_LEN-byte wrapped buffers, paired with the
    // length field stored next to it.
    unsigned char *data;
    int *len;
};

// Encrypts one 16-byte session value with the context's per-context wrapping key and IV. The
// length starts at the buffer's capacity and is handed over by pointer.
nubo_status_t wrap(nubo_ke_t *ks, const unsigned char *value, wrapped_field field)
{
    *field.len = NUBO_KE_WRAPPED_LEN;
    return pkg_wbsm4_encrypt(ks->wbsm4_key, ks->wbsm4_key_len, ks->wbsm4_iv, ks->wbsm4_iv_len, value, kSessionValueLen,
                             field.data, field.len);
}

nubo_status_t unwrap(const nubo_ke_t *ks, const unsigned char *wrapped, int wrapped_len, unsigned char *value)
{
    // The output capacity is one session value, so the unwrapped result must fit in 16 bytes.
    int len = kSessionValueLen;
    // Zeroes the slot first so a failed unwrap leaves no earlier bytes behind.
    std::memset(value, 0, kSessionValueLen);
    return pkg_wbsm4_decrypt(ks->wbsm4_key, ks->wbsm4_key_len, ks->wbsm4_iv, ks->wbsm4_iv_len, wrapped, wrapped_len,
                             value, &len);
}

// ---- Client key exchange steps -------------------------------------------------

// A certificate of the server's answer, when given; reading it may fail.
bool read_answer_certificate(const unsigned char *data, int len, x509_ptr *cert)
{
    // An absent certificate (null or length <= 0) is not an error: the pointer stays empty and the
    // caller falls back to the context's own certificate or key.
    if (data == nullptr || len <= 0)
        return true;
    cert->reset(pkg_x509_read(data, len, nullptr));
    return *cert != nullptr;
}

bool is_given(const unsigned char *data, int len)
{
    // The same presence test as read_answer_certificate; it decides which certificate bytes enter
    // the signed data.
    return data != nullptr && len > 0;
}

// The key of the answer's certificate, else of the certificate given in
// advance, else the key given in advance.
EVP_PKEY *choose_key(X509 *answer_cert, X509 *context_cert, EVP_PKEY *context_key)
{
    // The answer's certificate wins, so a certificate sent with the answer overrides anything
    // configured beforehand.
    if (answer_cert != nullptr)
        return X509_get0_pubkey(answer_cert);
    if (context_cert != nullptr)
        return X509_get0_pubkey(context_cert);
    return context_key;
}

nubo_status_t verify_against_root(const nubo_ke_t *ks, X509 *sig_cert)
{
    const char *fn = "nubo_ke_client_key_exchange";
    // A fresh store is built on each call from the stored file and folder names, so later changes
    // to the folder's contents take effect.
    store_ptr store(pkg_x509_store_new());
    if (!store || pkg_x509_store_load(store.get(), ks->ca_file, ks->ca_path) != 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_INTERNAL, "load root certificate error");
        return NUBO_ERR_INTERNAL;
    }
    // The verification result is nonzero on any failure and is reported as NUBO_ERR_VERIFY. A
    // store that cannot be built or loaded is reported as NUBO_ERR_INTERNAL instead.
    if (pkg_x509_verify(sig_cert, store.get(), nullptr, nullptr, nullptr, 1) != 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_VERIFY, "verify server sign ceritifacte error: %s", pkg_error_string());
        return NUBO_ERR_VERIFY;
    }
    return NUBO_OK;
}

// The server's signature over client random, server random and the
// certificate bytes exactly as handed in, with SM3.
nubo_status_t verify_signature(const nubo_ke_t *ks, EVP_PKEY *key, const unsigned char *sig_cert, int sig_cert_len,
                               const unsigned char *enc_cert, int enc_cert_len, const unsigned char *sign, int sign_len)
{
    const char *fn = "nubo_ke_client_key_exchange";
    // Null here means neither the answer nor the context supplied a signing certificate or key.
    if (key == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "no sign usage certificate or key set");
        return NUBO_ERR_FAILED;
    }
    verify_ptr ctx(pkg_verify_new("sm3", key));
    if (!ctx) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_INTERNAL, "client key exchange verify init error");
        return NUBO_ERR_INTERNAL;
    }
    // The order of updates fixes the signed data: client random (32 bytes after a client hello),
    // then the stored server random, then the certificates.
    if (pkg_verify_update(ctx.get(), ks->client_random, static_cast<size_t>(ks->client_random_len)) != 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_INTERNAL, "client key exchange verify update client random error");
        return NUBO_ERR_INTERNAL;
    }
    NUBO_LOG_DUMP(ks->client_random, ks->client_random_len, "client key exchange: client random");
    if (pkg_verify_update(ctx.get(), ks->server_random, static_cast<size_t>(ks->server_random_len)) != 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_INTERNAL, "client key exchange verify update server random error");
        return NUBO_ERR_INTERNAL;
    }
    NUBO_LOG_DUMP(ks->server_random, ks->server_random_len, "client key exchange: server random");
    // Feeds the signing certificate's bytes and then the encryption certificate's bytes, skipping
    // either one that is absent. The dump label names the sign certificate for both.
    for (auto [cert, len] : {std::pair{sig_cert, sig_cert_len}, std::pair{enc_cert, enc_cert_len}}) {
        if (!is_given(cert, len))
            continue;
        if (pkg_verify_update(ctx.get(), cert, static_cast<size_t>(len)) != 0) {
            NUBO_LOG_FAILURE(fn, NUBO_ERR_INTERNAL,
                             "client key exchange verify update server sign usage certificate error");
            return NUBO_ERR_INTERNAL;
        }
        NUBO_LOG_DUMP(cert, len, "client key exchange: server sign cert");
    }
    // A non-positive signature length is rejected before the final check and reported as a
    // verification failure.
    if (sign_len <= 0 || pkg_verify_final(ctx.get(), sign, static_cast<unsigned>(sign_len)) != 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_VERIFY, "client key exchange verify final error");
        return NUBO_ERR_VERIFY;
    }
    return NUBO_OK;
}

// ---- Session operations ------------------------------------------------------

struct unwrap_step {
    // Wrapped bytes and their stored length, taken from the context.
    const unsigned char *wrapped;
    int wrapped_len;
    // Text logged under the operation's name if this unwrap fails.
    const char *message;
};

// Unwraps each value into its slot of values, recording the first failure.
nubo_status_t unwrap_all(const char *fn, const nubo_ke_t *ks, std::initializer_list<unwrap_step> steps,
                         unsigned char *values)
{
    // The output must hold 16 bytes per step: two steps fill 32 bytes, with the key at 0-15 and
    // the IV at 16-31.
    for (const unwrap_step &step : steps) {
        nubo_status_t rv = unwrap(ks, step.wrapped, step.wrapped_len, values);
        if (rv != NUBO_OK) {
            NUBO_LOG_FAILURE(fn, rv, "%s", step.message);
            return rv;
        }
        // Moves to the next 16-byte slot, matching the order of the steps given.
        values += kSessionValueLen;
    }
    return NUBO_OK;
}

// Shared by nubo_ke_encrypt and nubo_ke_decrypt. The key and IV are unwrapped into a wiped stack
// buffer for this single call only, so the plain session values live only for the duration of the
// operation.
nubo_status_t session_cipher(const char *fn, int enc, nubo_ke_t *ks, const unsigned char *in, int in_len,
                             unsigned char *out, int *out_len)
{
    // The unwrapped key and IV in key_iv are wiped when the function returns, on every path.
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    secret_bytes<2 * kSessionValueLen> key_iv;
    nubo_status_t rv = unwrap_all(fn, ks,
                                  {{ks->wrapped_key, ks->wrapped_key_len, "wbsm4 decrypt key error"},
                                   {ks->wrapped_iv, ks->wrapped_iv_len, "wbsm4 decrypt iv error"}},
                                  key_iv.data);
    if (rv != NUBO_OK)
        return rv;
    // The session cipher is fixed as SM4-CBC with PKCS#7 padding. The key is bytes 0-15 of key_iv
    // and the IV is bytes 16-31.
    nubo_cipher_config_t cfg = {};
    cfg.alg = NUBO_CIPHER_SM4;
    cfg.mode = NUBO_MODE_CBC;
    cfg.padding = NUBO_PADDING_PKCS7;
    cfg.key = key_iv.data;
    cfg.key_len = kSessionValueLen;
    cfg.iv = key_iv.data + kSessionValueLen;
    cfg.iv_len = kSessionValueLen;
    // Encryption passes 0 and null for the tag arguments, so no tag is requested.
    return enc ? nubo_crypto_encrypt(&cfg, in, in_len, out, out_len, 0, nullptr)
               : nubo_crypto_decrypt(&cfg, in, in_len, out, out_len);
}

// ---- Setters -------------------------------------------------------------------

template <typename T> struct server_side {
    // Length of the encoded object passed to the reader.
    const void *data; // null keeps the context's object
    int len;
    // The context field that receives the object once every given side has been read.
    T **field;
};

// Owns a freshly read object until it is moved into the context, and frees it with the given
// function if it is never moved.
template <typename T> using owned_object = std::unique_ptr<T, void (*)(T *)>;

// Reads a given side into obj; an absent side reads as nothing.
template <typename T, typename Read> bool read_side(Read read, const server_side<T> &side, owned_object<T> *obj)
{
    // Leaves obj empty, which replace_side treats as keeping the context's current object.
    if (side.data == nullptr)
        return true;
    T *raw = nullptr;
    if (read(side.data, side.len, &raw) != NUBO_OK)
        return false;
    // Takes ownership only after a successful read, so a failed read leaves nothing to free.
    obj->reset(raw);
    return true;
}

template <typename T> void replace_side(const server_side<T> &side, owned_object<T> *obj, void (*free_fn)(T *))
{
    // Only sides that were given and read replace the stored object; the other side keeps its
    // earlier value.
    if (!*obj)
        return;
    // The old object is freed before the new one is stored, and release hands ownership to the
    // context.
    free_fn(*side.field);
    *side.field = obj->release();
}

// Reads the signing and the encryption side and replaces the context's
// objects only when every given side could be read.
template <typename T, typename Read>
nubo_status_t set_server_pair(const char *fn, Read read, void (*free_fn)(T *), server_side<T> sig, server_side<T> enc,
                              const char *sig_message, const char *enc_message)
{
    // Both sides are read before either is stored. If the encryption side fails after the signing
    // side was read, sig_obj frees it and the context stays unchanged.
    owned_object<T> sig_obj(nullptr, free_fn), enc_obj(nullptr, free_fn);
    if (!read_side(read, sig, &sig_obj)) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "%s", sig_message);
        return NUBO_ERR_PARAM;
    }
    if (!read_side(read, enc, &enc_obj)) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "%s", enc_message);
        return NUBO_ERR_PARAM;
    }
    replace_side(sig, &sig_obj, free_fn);
    replace_side(enc, &enc_obj, free_fn);
    return NUBO_OK;
}

} // namespace

// ---- Context, setters and client hello ------------------------------------------

nubo_status_t nubo_ke_new(nubo_ke_t **ks)
{
    // Checks the out-pointer here, not a context.
    const char *fn = "nubo_ke_new";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    // Value-initialised, so all pointers and lengths start at zero; later steps treat a zero
    // length as not yet set. The deleter cleans up on each failure path.
    std::unique_ptr<nubo_ke_t, decltype(&nubo_ke_free)> ctx(new (std::nothrow) nubo_ke_t{}, &nubo_ke_free);
    if (!ctx) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_MEMORY, "malloc nubo_ke_t error");
        return NUBO_ERR_MEMORY;
    }
    // Each context gets its own random wrapping key and IV, so wrapped session values can be
    // unwrapped only through the context that made them.
    ctx->wbsm4_key_len = NUBO_KE_WRAPPING_LEN;
    nubo_status_t rv = nubo_crypto_gen_random(NUBO_KE_WRAPPING_LEN, ctx->wbsm4_key);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "nubo_ke_t init wbsm4 key error");
        return rv;
    }
    ctx->wbsm4_iv_len = NUBO_KE_WRAPPING_LEN;
    rv = nubo_crypto_gen_random(NUBO_KE_WRAPPING_LEN, ctx->wbsm4_iv);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "nubo_ke_t init wbsm4 iv error");
        return rv;
    }
    *ks = ctx.release();
    return NUBO_OK;
}

nubo_status_t nubo_ke_free(nubo_ke_t *ks)
{
    // A null context is accepted and counts as success.
    if (ks == nullptr)
        return NUBO_OK;
    // The owned objects are freed first, because the cleanse below zeroes the pointers to them.
    pkg_pkey_free(ks->enc_key);
    pkg_pkey_free(ks->sig_key);
    pkg_x509_free(ks->enc_cert);
    pkg_x509_free(ks->sig_cert);
    OPENSSL_free(ks->ca_file);
    OPENSSL_free(ks->ca_path);
    // Randoms, pre-master key and wrapping key and IV must not outlive the context.
    OPENSSL_cleanse(ks, sizeof(*ks));
    // Matches the new (std::nothrow) in nubo_ke_new.
    delete ks;
    return NUBO_OK;
}

nubo_status_t nubo_ke_set_certificate(nubo_ke_t *ks, const void *sig_cert, int sig_cert_len, const void *enc_cert,
                                      int enc_cert_len, const char *key_pass)
{
    const char *fn = "nubo_ke_set_certificate";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    // The password is captured and passed to every certificate read of this call.
    auto read = [key_pass](const void *data, int len, X509 **out) {
        return nubo_certificate_read(data, len, key_pass, out);
    };
    // Either certificate may be null to keep the one already set. Both are parsed before either is
    // stored.
    return set_server_pair<X509>(fn, read, pkg_x509_free, {sig_cert, sig_cert_len, &ks->sig_cert},
                                 {enc_cert, enc_cert_len, &ks->enc_cert}, "parse sign keypair error",
                                 "parse encrypt keypair error");
}

nubo_status_t nubo_ke_set_public_key(nubo_ke_t *ks, const void *sig_key, int sig_key_len, const void *enc_key,
                                     int enc_key_len, const char *key_pass)
{
    const char *fn = "nubo_ke_set_public_key";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    // Reads SM2 public keys; the first buffer pair is passed as null and 0 and the given bytes as
    // the second.
    auto read = [key_pass](const void *data, int len, EVP_PKEY **out) {
        return nubo_keypair_read(NUBO_KEY_SM2, nullptr, 0, data, len, key_pass, out);
    };
    // Same all-or-nothing replacement as nubo_ke_set_certificate, but for the public-key fields.
    return set_server_pair<EVP_PKEY>(fn, read, pkg_pkey_free, {sig_key, sig_key_len, &ks->sig_key},
                                     {enc_key, enc_key_len, &ks->enc_key}, "parse sign public key error",
                                     "parse encrypt public key error");
}

nubo_status_t nubo_ke_set_root_certificate(nubo_ke_t *ks, const char *ca_file, const char *ca_path)
{
    const char *fn = "nubo_ke_set_root_certificate";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    // Only the file is test-loaded; the folder is read when the exchange runs.
    store_ptr scratch(pkg_x509_store_new());
    // A file that fails to load rejects the call with NUBO_ERR_PARAM before any stored name
    // changes.
    if (!scratch || pkg_x509_store_load(scratch.get(), ca_file, nullptr) != 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "load ca file('%s') or path('%s') error: %s", or_null(ca_file),
                         or_null(ca_path), pkg_error_string());
        return NUBO_ERR_PARAM;
    }
    // A null name leaves the earlier stored value in place. If the path copy fails after the file
    // copy, the new file name is already stored.
    if (ca_file != nullptr && !replace_text(&ks->ca_file, ca_file)) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_MEMORY, "dup ca file error");
        return NUBO_ERR_MEMORY;
    }
    if (ca_path != nullptr && !replace_text(&ks->ca_path, ca_path)) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_MEMORY, "dup ca path error");
        return NUBO_ERR_MEMORY;
    }
    return NUBO_OK;
}

nubo_status_t nubo_ke_client_hello(nubo_ke_t *ks, unsigned char *out, int *out_len)
{
    const char *fn = "nubo_ke_client_hello";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    // Each call generates a new client random, even if the buffer check below then fails, so the
    // value sent must come from the call that succeeded.
    nubo_status_t rv = nubo_crypto_gen_random(NUBO_KE_RANDOM_LEN, ks->client_random);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "client hello gen random error");
        return rv;
    }
    ks->client_random_len = NUBO_KE_RANDOM_LEN;
    // A null out only reports the length, 32, after still storing a new random in the context.
    if (out != nullptr) {
        // For example, *out_len of 16 fails here. A null out_len with a non-null out also fails.
        if (out_len == nullptr || *out_len < NUBO_KE_RANDOM_LEN) {
            NUBO_LOG_FAILURE(fn, NUBO_ERR_BUFFER_TOO_SMALL, "client random buffer need 32 bytes");
            return NUBO_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(out, ks->client_random, NUBO_KE_RANDOM_LEN);
    }
    if (out_len != nullptr)
        *out_len = NUBO_KE_RANDOM_LEN;
    return NUBO_OK;
}

// ---- Client key exchange -------------------------------------------------------

nubo_status_t nubo_ke_client_key_exchange(nubo_ke_t *ks, const unsigned char *srvr_rand, int srvr_rand_len,
                                          const unsigned char *srvr_sig_cert, int srvr_sig_cert_len,
                                          const unsigned char *srvr_enc_cert, int srvr_enc_cert_len,
                                          const unsigned char *srvr_sign, int srvr_sign_len, unsigned char *out,
                                          int *out_len)
{
    const char *fn = "nubo_ke_client_key_exchange";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    // The server random may hold 0 to 32 bytes; a longer or negative length is rejected before
    // anything is stored.
    if (srvr_rand_len > NUBO_KE_RANDOM_LEN || srvr_rand_len < 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "input server random %d bytes oversize %ld bytes", srvr_rand_len,
                         static_cast<long>(NUBO_KE_RANDOM_LEN));
        return NUBO_ERR_PARAM;
    }
    // A null random stores length 0, which nubo_ke_key_exchange later rejects as a missing server
    // random.
    ks->server_random_len = srvr_rand != nullptr ? srvr_rand_len : 0;
    if (ks->server_random_len > 0)
        std::memcpy(ks->server_random, srvr_rand, static_cast<size_t>(ks->server_random_len));

    // Own the certificates read from the answer and free them on every return.
    x509_ptr sig_cert, enc_cert;
    if (!read_answer_certificate(srvr_sig_cert, srvr_sig_cert_len, &sig_cert)) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "parse server sign certificate error");
        return NUBO_ERR_PARAM;
    }
    if (!read_answer_certificate(srvr_enc_cert, srvr_enc_cert_len, &enc_cert)) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_PARAM, "parse server encrypt certificate error");
        return NUBO_ERR_PARAM;
    }

    // Only the signing certificate is checked against the root; the signature
    // then covers the encryption certificate's bytes.
    bool has_root = ks->ca_file != nullptr || ks->ca_path != nullptr;
    // The root check runs only when a root file or folder was set and the answer carried at least
    // one readable certificate.
    if (has_root && (sig_cert || enc_cert)) {
        nubo_status_t rv = verify_against_root(ks, sig_cert.get());
        if (rv != NUBO_OK)
            return rv;
    }
    // With no signature given, this check is skipped entirely and the exchange goes on.
    if (srvr_sign != nullptr) {
        // The signature key comes from the answer's signing certificate, else the stored signing
        // certificate, else the stored signing key.
        EVP_PKEY *key = choose_key(sig_cert.get(), ks->sig_cert, ks->sig_key);
        nubo_status_t rv = verify_signature(ks, key, srvr_sig_cert, srvr_sig_cert_len, srvr_enc_cert, srvr_enc_cert_len,
                                            srvr_sign, srvr_sign_len);
        if (rv != NUBO_OK)
            return rv;
    }

    // A new 48-byte pre-master key is generated on every call; it replaces any earlier one in the
    // context.
    nubo_status_t rv = nubo_crypto_gen_random(NUBO_KE_PRE_MASTER_KEY_LEN, ks->pre_master_key);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "server hello gen random error");
        return rv;
    }
    ks->pre_master_key_len = NUBO_KE_PRE_MASTER_KEY_LEN;

    // Same order of choice as for the signing key, but among the encryption certificate and key.
    EVP_PKEY *enc_key = choose_key(enc_cert.get(), ks->enc_cert, ks->enc_key);
    if (enc_key == nullptr) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "no encrypt usage certificate or key set");
        return NUBO_ERR_FAILED;
    }
    // Encrypts the pre-master key for the server with PKCS#1 padding. out and out_len go straight
    // to the encrypt call, so their capacity rules are its rules.
    if (pkg_pkey_encrypt(enc_key, ks->pre_master_key, NUBO_KE_PRE_MASTER_KEY_LEN, RSA_PKCS1_PADDING, out, out_len) !=
        0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_ENCRYPT, "client key exchange encrypt pre master key(%p:%d) out(%p:%d) error",
                         nubo_ptr(ks->pre_master_key), NUBO_KE_PRE_MASTER_KEY_LEN, nubo_ptr(out),
                         out_len != nullptr ? *out_len : 0);
        return NUBO_ERR_ENCRYPT;
    }
    // The session values are derived only after the pre-master key has been encrypted for the
    // server.
    return nubo_ke_key_exchange(ks);
}

nubo_status_t nubo_ke_key_exchange(nubo_ke_t *ks)
{
    const char *fn = "nubo_ke_key_exchange";
    // Requires a prior nubo_ke_client_hello; nubo_ke_new leaves this length at 0.
    if (ks->client_random_len <= 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "no client hello random");
        return NUBO_ERR_FAILED;
    }
    NUBO_LOG_DUMP(ks->client_random, ks->client_random_len, "client random");
    if (ks->server_random_len <= 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "no server hello random");
        return NUBO_ERR_FAILED;
    }
    NUBO_LOG_DUMP(ks->server_random, ks->server_random_len, "server random");
    if (ks->pre_master_key_len <= 0) {
        NUBO_LOG_FAILURE(fn, NUBO_ERR_FAILED, "no pre master key");
        return NUBO_ERR_FAILED;
    }
    NUBO_LOG_DUMP(ks->pre_master_key, ks->pre_master_key_len, "pre master key");

    // Z = client random || server random || pre-master key.
    secret_bytes<2 * NUBO_KE_RANDOM_LEN + NUBO_KE_PRE_MASTER_KEY_LEN> z;
    // With a full 32-byte server random, z_len reaches 32 + 32 + 48 = 112. With a 20-byte server
    // random it is 32 + 20 + 48 = 100.
    size_t z_len = 0;
    for (auto [part, len] :
         {std::pair{ks->client_random, ks->client_random_len}, std::pair{ks->server_random, ks->server_random_len},
          std::pair{ks->pre_master_key, ks->pre_master_key_len}}) {
        // Each part is appended at the running offset; the fixed 112-byte buffer holds the largest
        // possible Z.
        std::memcpy(z.data + z_len, part, static_cast<size_t>(len));
        z_len += static_cast<size_t>(len);
    }
    secret_bytes<kDerivedLen> derived;
    // SM3-based KDF stretches Z to 64 bytes, which are wiped with derived when the function
    // returns.
    nubo_status_t rv = nubo_crypto_kdf(NUBO_HASH_SM3, z.data, static_cast<int>(z_len), derived.data, kDerivedLen);
    if (rv != NUBO_OK) {
        NUBO_LOG_FAILURE(fn, rv, "key exchange do kdf error");
        return rv;
    }

    // The order of these steps fixes which 16-byte slice of derived each wrapped field receives.
    const struct {
        wrapped_field field;
        const char *message;
    } steps[] = {
        {{ks->wrapped_key, &ks->wrapped_key_len}, "key exchange wbsm4 encrypt key error"},
        {{ks->wrapped_iv, &ks->wrapped_iv_len}, "key exchange wbsm4 encrypt key error"},
        {{ks->wrapped_hmac_key, &ks->wrapped_hmac_key_len}, "key exchange wbsm4 encrypt hmac_key error"},
        {{ks->wrapped_cmac_key, &ks->wrapped_cmac_key_len}, "key exchange wbsm4 encrypt cmac_key error"},
    };
    const unsigned char *value = derived.data;
    // On a failure, the fields already wrapped keep their new values and the later ones keep their
    // old values.
    for (const auto &step : steps) {
        rv = wrap(ks, value, step.field);
        if (rv != NUBO_OK) {
            NUBO_LOG_FAILURE(fn, rv, "%s", step.message);
            return rv;
        }
        value += kSessionValueLen;
    }
    NUBO_LOG_DUMP(ks->wrapped_key, ks->wrapped_key_len, "key(wbsm4 cipher)");
    NUBO_LOG_DUMP(ks->wrapped_iv, ks->wrapped_iv_len, "iv(wbsm4 cipher)");
    NUBO_LOG_DUMP(ks->wrapped_hmac_key, ks->wrapped_hmac_key_len, "hmac key(wbsm4 cipher)");
    NUBO_LOG_DUMP(ks->wrapped_cmac_key, ks->wrapped_cmac_key_len, "cmac key(wbsm4 cipher)");
    return NUBO_OK;
}

// ---- Session operations ---------------------------------------------------------

nubo_status_t nubo_ke_encrypt(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    // The 1 selects encryption in session_cipher.
    return session_cipher("nubo_ke_encrypt", 1, ks, in, in_len, out, out_len);
}

nubo_status_t nubo_ke_decrypt(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    // The 0 selects decryption with the same unwrapped key and IV.
    return session_cipher("nubo_ke_decrypt", 0, ks, in, in_len, out, out_len);
}

nubo_status_t nubo_ke_hmac(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    const char *fn = "nubo_ke_hmac";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    secret_bytes<kSessionValueLen> key;
    // Only the HMAC key is unwrapped, into a 16-byte buffer wiped on return.
    nubo_status_t rv = unwrap_all(
        fn, ks, {{ks->wrapped_hmac_key, ks->wrapped_hmac_key_len, "wbsm4 decrypt hmac_key error"}}, key.data);
    if (rv != NUBO_OK)
        return rv;
    // HMAC with SM3, keyed by the 16 bytes taken from slice 32-47 of the derived output.
    nubo_hmac_config_t cfg = {NUBO_HASH_SM3, key.data, kSessionValueLen};
    return nubo_crypto_hmac(&cfg, in, in_len, out, out_len);
}

nubo_status_t nubo_ke_cmac(nubo_ke_t *ks, const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    const char *fn = "nubo_ke_cmac";
    if (is_missing(fn, ks))
        return NUBO_ERR_PARAM;
    // The CMAC key comes from the last derived slice, bytes 48-63.
    secret_bytes<kSessionValueLen> key;
    nubo_status_t rv = unwrap_all(
        fn, ks, {{ks->wrapped_cmac_key, ks->wrapped_cmac_key_len, "wbsm4 decrypt cmac_key error"}}, key.data);
    if (rv != NUBO_OK)
        return rv;
    NUBO_LOG_DUMP(in, in_len, "cmac plain");
    NUBO_LOG_DUMP(key.data, kSessionValueLen, "cmac key");
    // CMAC over SM4 with the 16-byte unwrapped key.
    nubo_cmac_config_t cfg = {NUBO_CIPHER_SM4, key.data, kSessionValueLen};
    rv = nubo_crypto_cmac(&cfg, in, in_len, out, out_len);
    // Dumps zero bytes when out_len is null.
    NUBO_LOG_DUMP(out, out_len != nullptr ? *out_len : 0, "cmac cmac");
    return rv;
}
