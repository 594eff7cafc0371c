/*
 * Starts and stops the library as a whole and reads certificates and key pairs. nubo_library_init
 * starts the socket layer and the crypto package, then hands the configuration to nubo_init; on
 * failure it runs the same undo steps as nubo_library_cleanup. Key reading tries the crypto
 * package's own loaders first. For SM2 and RSA it then falls back to raw key material, either
 * base64-encoded or as plain bytes.
 */
#include "nubo.h"

#include <memory>
#include <new>

#include <openssl/crypto.h>

#include "nubo/internal/nubo_internal.h"
#include "os/os.h"
#include "pkg/openssl/pkg.h"

namespace
{

struct status_text {
    int32_t code;
    const char *text;
};

// nubo_strerror scans these rows in order; a code missing from the table gets the generic text.
constexpr status_text kStatusTexts[] = {
    {NUBO_OK, "success"},
    {NUBO_ERR_FAILED, "failed"},
    {NUBO_ERR_NETWORK_IO_BLOCK, "network IO block"},
    {NUBO_ERR_LOCAL_IO_BLOCK, "local IO block"},
    {NUBO_ERR_UNKNOWN, "unknown error"},
    {NUBO_ERR_INTERNAL, "internal error"},
    {NUBO_ERR_NOT_SUPPORT, "not support"},
    {NUBO_ERR_PARAM, "input or output params error"},
    {NUBO_ERR_MEMORY, "memory error"},
    {NUBO_ERR_BUFFER_TOO_SMALL, "buffer too small"},
    {NUBO_ERR_NETWORK_REQUEST, "network request error"},
    {NUBO_ERR_NETWORK_RESPONSE, "network response error"},
    {NUBO_ERR_PIN_INCORRECT, "pin incorrect"},
    {NUBO_ERR_USER_NOT_EXIST, "user not exist"},
    {NUBO_ERR_DEVICE_NOT_EXIST, "device not exist"},
    {NUBO_ERR_KEYPAIR_NOT_EXIST, "keypair not exist"},
    {NUBO_ERR_KEYPAIR_GENERATE, "keypair generate error"},
    {NUBO_ERR_KEYPAIR_NOT_MATCH, "keypair not match"},
    {NUBO_ERR_CERT_NOT_EXIST, "certificate not exist"},
    {NUBO_ERR_CERT_NOT_MATCH, "certificate not match"},
    {NUBO_ERR_CERT_NOT_YET_VALID, "certificate not yet valid"},
    {NUBO_ERR_CERT_EXPIRED, "certificate expired"},
    {NUBO_ERR_CERT_FREEZE, "certificate freeze"},
    {NUBO_ERR_CERT_REVOKE, "certificate revoke"},
    {NUBO_ERR_HASH, "hash failed"},
    {NUBO_ERR_HMAC, "HMAC failed"},
    {NUBO_ERR_ENCODE, "encode failed"},
    {NUBO_ERR_DECODE, "decode failed"},
    {NUBO_ERR_ENCRYPT, "encrypt failed"},
    {NUBO_ERR_DECRYPT, "decrypt failed"},
    {NUBO_ERR_SIGN, "signture failed"},
    {NUBO_ERR_VERIFY, "verify signature failed"},
};

// Set only after nubo_init succeeds. While it is set, nubo_library_init returns NUBO_OK without
// opening a new logger or reading the configuration.
bool g_initialised = false;
// The socket layer counts starts and stops for the whole host process: stop
// only what this library started and has not stopped yet.
bool g_socket_started = false;

void stop_socket_layer()
{
    if (g_socket_started)
        os_socket_cleanup();
    g_socket_started = false;
}

} // namespace

nubo_status_t nubo_library_init(const nubo_config_t *cfg)
{
    if (g_initialised)
        return NUBO_OK;
    // A failed socket start leaves the flag false, so the next init call tries again and cleanup
    // never stops a start that did not happen.
    if (!g_socket_started)
        g_socket_started = os_socket_startup() == 0;
    pkg_init();

    nubo_status_t rv = nubo_init(cfg);
    if (rv == NUBO_OK) {
        g_initialised = true;
        return NUBO_OK;
    }
    // Failure takes the same steps as nubo_library_cleanup, so the socket start and any logger
    // nubo_init already opened are released.
    pkg_error_clear();
    stop_socket_layer();
    g_initialised = false;
    nubo_deinit();
    return rv;
}

nubo_status_t nubo_library_cleanup(void)
{
    pkg_error_clear();
    stop_socket_layer();
    g_initialised = false;
    nubo_deinit();
    return NUBO_OK;
}

const char *nubo_strerror(int rv)
{
    for (const status_text &row : kStatusTexts)
        if (row.code == rv && row.text != nullptr)
            return row.text;
    return "nubo error undefined";
}

const char *nubo_version(void)
{
    return "2.0.2.0 " __DATE__ " " __TIME__;
}

// ---- Certificate and key reading ------------------------------------------------

namespace
{

constexpr int kSm2ScalarLen = 32;
constexpr int kSm2PointMaxLen = 65;
constexpr int kRsaNumberMaxLen = 4096;

const unsigned char *as_bytes(const void *p)
{
    return static_cast<const unsigned char *>(p);
}

bool is_sm2_point_length(int len)
{
    // Only these three lengths are tried for a public-only SM2 point, whether decoded or raw.
    return len == 33 || len == 64 || len == 65;
}

// Decodes base64 into buf (room cap); the decoded length, or -1.
int decode_base64(const void *text, int text_len, unsigned char *buf, int cap)
{
    // len enters as the room in buf and comes back as the decoded length. A null text or a failed
    // decode gives -1, which no length comparison below accepts.
    int len = cap;
    if (text == nullptr || pkg_base64_decode(static_cast<const char *>(text), text_len, buf, &len) != 0)
        return -1;
    return len;
}

EVP_PKEY *sm2_private_side(const void *sk, int sk_len, const void *pk, int pk_len)
{
    unsigned char scalar[kSm2ScalarLen];
    unsigned char point[kSm2PointMaxLen];
    EVP_PKEY *key = nullptr;
    // The base64 path is taken only when sk decodes to exactly kSm2ScalarLen bytes; any other
    // result falls through to the raw attempt.
    if (decode_base64(sk, sk_len, scalar, sizeof(scalar)) == kSm2ScalarLen) {
        // An empty decoded point counts as none: the point is then d x G.
        int point_len = decode_base64(pk, pk_len, point, sizeof(point));
        bool has_point = point_len > 0;
        key = pkg_ec_pkey_new("SM2", scalar, kSm2ScalarLen, has_point ? point : nullptr, has_point ? point_len : 0);
    }
    // Raw fallback: an sk of exactly kSm2ScalarLen bytes, e.g. 32 bytes that are not base64, is
    // used as the scalar, and pk is passed on raw with its own length.
    if (key == nullptr && sk_len == kSm2ScalarLen)
        key = pkg_ec_pkey_new("SM2", as_bytes(sk), kSm2ScalarLen, as_bytes(pk), pk_len);
    // The decoded scalar is wiped from the stack whichever path produced the key.
    OPENSSL_cleanse(scalar, sizeof(scalar));
    return key;
}

EVP_PKEY *rsa_private_side(const void *sk, int sk_len, const void *pk, int pk_len)
{
    // The 4096-byte buffers live on the heap. A failed allocation skips the base64 path and leaves
    // only the raw attempt.
    std::unique_ptr<unsigned char[]> d(new (std::nothrow) unsigned char[kRsaNumberMaxLen]);
    std::unique_ptr<unsigned char[]> n(new (std::nothrow) unsigned char[kRsaNumberMaxLen]);
    EVP_PKEY *key = nullptr;
    if (d && n) {
        int d_len = decode_base64(sk, sk_len, d.get(), kRsaNumberMaxLen);
        int n_len = decode_base64(pk, pk_len, n.get(), kRsaNumberMaxLen);
        // Both decoded values must have the same nonzero length; e.g. 256 and 256 bytes are
        // accepted, while 256 and 255 are not.
        if (d_len > 0 && d_len == n_len)
            key = pkg_rsa_pkey_new(n.get(), n_len, d.get(), d_len);
        OPENSSL_cleanse(d.get(), kRsaNumberMaxLen);
    }
    // The raw fallback likewise needs sk and pk of equal length, with pk passed as the first
    // value.
    if (key == nullptr && sk_len == pk_len && pk != nullptr)
        key = pkg_rsa_pkey_new(as_bytes(pk), pk_len, as_bytes(sk), sk_len);
    return key;
}

EVP_PKEY *sm2_public_side(const void *pk, int pk_len)
{
    unsigned char point[kSm2PointMaxLen];
    int point_len = decode_base64(pk, pk_len, point, sizeof(point));
    EVP_PKEY *key = nullptr;
    if (is_sm2_point_length(point_len))
        key = pkg_ec_pkey_new("SM2", nullptr, 0, point, point_len);
    if (key == nullptr && is_sm2_point_length(pk_len))
        key = pkg_ec_pkey_new("SM2", nullptr, 0, as_bytes(pk), pk_len);
    return key;
}

EVP_PKEY *read_keypair(int type, const void *sk, int sk_len, const void *pk, int pk_len, const char *password)
{
    EVP_PKEY *key = nullptr;
    // Order of attempts: the package's private-key loader (with the password), then the raw SM2 or
    // RSA forms. Only when no private key results is pk read as a public key.
    if (sk != nullptr) {
        key = pkg_private_key_load(sk, sk_len, password);
        if (key == nullptr && type == NUBO_KEY_SM2)
            key = sm2_private_side(sk, sk_len, pk, pk_len);
        if (key == nullptr && type == NUBO_KEY_RSA)
            key = rsa_private_side(sk, sk_len, pk, pk_len);
    }
    if (key == nullptr && pk != nullptr) {
        key = pkg_public_key_read(pk, pk_len, password);
        // RSA has no raw public-only form here, so an RSA pk that the package's public reader
        // refuses fails.
        if (key == nullptr && type == NUBO_KEY_SM2)
            key = sm2_public_side(pk, pk_len);
    }
    return key;
}

} // namespace

nubo_status_t nubo_certificate_read(const void *data, int len, const char *password, X509 **cert_out)
{
    X509 *cert = pkg_certificate_load(data, len, password);
    if (cert == nullptr) {
        NUBO_LOG_FAILURE("nubo_certificate_read", NUBO_ERR_PARAM, "parse certificate(%p:%d) error", data, len);
        return NUBO_ERR_PARAM;
    }
    // With a null cert_out the certificate is still parsed, which checks it, and then freed.
    if (cert_out != nullptr)
        *cert_out = cert;
    else
        pkg_x509_free(cert);
    return NUBO_OK;
}

nubo_status_t nubo_keypair_read(int type, const void *sk, int sk_len, const void *pk, int pk_len, const char *password,
                                EVP_PKEY **key_out)
{
    EVP_PKEY *key = read_keypair(type, sk, sk_len, pk, pk_len, password);
    if (key == nullptr) {
        NUBO_LOG_FAILURE("nubo_keypair_read", NUBO_ERR_PARAM, "parse keypair(sk: %p:%d, pk: %p:%d) error", sk, sk_len,
                         pk, pk_len);
        return NUBO_ERR_PARAM;
    }
    if (key_out != nullptr)
        *key_out = key;
    else
        pkg_pkey_free(key);
    return NUBO_OK;
}
