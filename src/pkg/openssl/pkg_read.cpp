/*
 * Reads certificates, PKCS#7 bundles, keys and PKCS#12 files, either from memory or from a named
 * file. Each reader tries PEM, then base64 of DER, then plain DER on the same source, rewinding
 * between attempts, and clears the error queue once one succeeds. Keys on the SM2 curve are
 * rebuilt through pkg_ec_pkey_new after decoding. The load functions stack these readers: a
 * private key falls back to PKCS#12, and a certificate falls back first to the last certificate of
 * a PKCS#7 bundle, then to PKCS#12. The caller owns every object returned.
 */
#include <cstring>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

using nubo::bio_ptr;

namespace {

using pkcs7_ptr = nubo::ossl_ptr<PKCS7, PKCS7_free>;
using pkcs12_ptr = nubo::ossl_ptr<PKCS12, PKCS12_free>;
using x509_stack_ptr = nubo::ossl_ptr<STACK_OF(X509), pkg_x509_stack_free>;

// Hands over the caller's password, and never prompts: a library inside a
// browser has no console to ask on.
int password_callback(char *buf, int size, int, void *password)
{
    // A null password makes the read fail instead of prompting, and a size of 0 or less leaves no
    // room to write.
    if (password == nullptr || size <= 0)
        return -1;
    size_t len = std::strlen(static_cast<const char *>(password));
    // A password longer than the buffer is cut to the buffer's size. Nothing terminates it,
    // because the returned length tells the reader where it ends.
    if (len > static_cast<size_t>(size))
        len = static_cast<size_t>(size);
    std::memcpy(buf, password, len);
    return static_cast<int>(len);
}

// Bytes in memory, or (length 0) the file the text names. Files are read
// in binary mode so that DER survives on every platform.
bio_ptr open_source(const void *data, int len)
{
    if (data == nullptr)
        return nullptr;
    // BIO_new_mem_buf reads the caller's bytes in place without copying them, so data must outlive
    // the returned source.
    if (len != 0)
        return bio_ptr(BIO_new_mem_buf(data, len));
    return bio_ptr(BIO_new_file(static_cast<const char *>(data), "rb"));
}

template <typename T> using pem_reader = T *(*)(BIO *, T **, pem_password_cb *, void *);
template <typename T> using der_reader = T *(*)(BIO *, T **);

template <typename T> T *read_der_base64(BIO *source, der_reader<T> read_der)
{
    BIO *filter = BIO_new(BIO_f_base64());
    if (filter == nullptr)
        return nullptr;
    // With this flag, the encoded DER is read as one unbroken line, with no line breaks expected.
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    // BIO_pop below unlinks the source again, so the next attempt reads it directly and the
    // caller's bio_ptr stays its only owner.
    BIO_push(filter, source);
    T *object = read_der(filter, nullptr);
    BIO_pop(filter);
    BIO_free(filter);
    return object;
}

// PEM (when a PEM reader is given), base64 of DER, then DER; each attempt
// starts from the beginning of the source.
template <typename T>
T *read_object(const void *data, int len, const char *password, pem_reader<T> read_pem, der_reader<T> read_der)
{
    bio_ptr source = open_source(data, len);
    if (!source)
        return nullptr;
    T *object = nullptr;
    // BIO_reset rewinds a memory or file source. If the rewind fails, that attempt is skipped
    // rather than reading from a middle position.
    if (read_pem != nullptr && BIO_reset(source.get()) >= 0)
        object = read_pem(source.get(), nullptr, password_callback, const_cast<char *>(password));
    if (object == nullptr && BIO_reset(source.get()) >= 0)
        object = read_der_base64(source.get(), read_der);
    if (object == nullptr && BIO_reset(source.get()) >= 0)
        object = read_der(source.get(), nullptr);
    // Failed earlier attempts leave entries in the error queue. They are cleared on success so
    // they are not reported later, and kept on failure.
    if (object != nullptr)
        ERR_clear_error();
    return object;
}

// The certificate list of content types that carry one; null otherwise.
STACK_OF(X509) * pkcs7_certificates(const PKCS7 *p7)
{
    // With no content body there is nothing to read from the union, so null is returned before the
    // type tests.
    if (p7->d.ptr == nullptr)
        return nullptr;
    if (PKCS7_type_is_signed(p7))
        return p7->d.sign->cert;
    if (PKCS7_type_is_signedAndEnveloped(p7))
        return p7->d.signed_and_enveloped->cert;
    return nullptr;
}

STACK_OF(X509_CRL) * pkcs7_crls(const PKCS7 *p7)
{
    if (p7->d.ptr == nullptr)
        return nullptr;
    if (PKCS7_type_is_signed(p7))
        return p7->d.sign->crl;
    if (PKCS7_type_is_signedAndEnveloped(p7))
        return p7->d.signed_and_enveloped->crl;
    return nullptr;
}

// A key on the SM2 curve as decoded from PEM, DER or PKCS#12 lives in the
// crypto library's provider, which the system's SM2 methods never see (it
// would verify with an empty user id, for one). Such a key is rebuilt from
// its numbers as an EC key, which those methods serve.
EVP_PKEY *on_sm2_methods(EVP_PKEY *key)
{
    if (key == nullptr || !EVP_PKEY_is_a(key, "SM2"))
        return key;
    // On this 256-bit curve, 65 bytes fit an uncompressed point (a prefix byte plus two 32-byte
    // coordinates), and 32 bytes fit the private scalar.
    unsigned char point[65], scalar[32];
    size_t point_len = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &point_len) != 1)
        return key;
    BIGNUM *d = nullptr;
    // The private part counts only if it fits exactly into 32 bytes with left padding. A public
    // key gives no scalar, so pkg_ec_pkey_new then receives null and 0.
    bool has_private = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) == 1 &&
                       BN_bn2binpad(d, scalar, sizeof(scalar)) == static_cast<int>(sizeof(scalar));
    // The scalar's bignum copy is wiped before it is freed, and null is accepted, which is the
    // public-key case.
    BN_clear_free(d);
    EVP_PKEY *rebuilt =
        pkg_ec_pkey_new("SM2", has_private ? scalar : nullptr, has_private ? static_cast<int>(sizeof(scalar)) : 0,
                        point, static_cast<int>(point_len));
    OPENSSL_cleanse(scalar, sizeof(scalar));
    // If the rebuild fails, the decoded key is returned unchanged rather than lost. Only a
    // successful rebuild frees it.
    if (rebuilt == nullptr)
        return key;
    EVP_PKEY_free(key);
    return rebuilt;
}

X509 *last_certificate_of_pkcs7(const void *data, int len, const char *password)
{
    pkcs7_ptr p7(pkg_pkcs7_read(data, len, password));
    STACK_OF(X509) *raw = nullptr;
    if (!p7 || pkg_pkcs7_get_certs(p7.get(), &raw, nullptr) != 0)
        return nullptr;
    x509_stack_ptr certs(raw);
    // sk_X509_pop takes the last certificate out of the copied stack, so freeing the stack
    // afterwards keeps that one. An empty stack gives null.
    return sk_X509_pop(certs.get());
}

} // namespace

X509 *pkg_x509_read(const void *data, int len, const char *password)
{
    return read_object<X509>(data, len, password, PEM_read_bio_X509, d2i_X509_bio);
}

PKCS7 *pkg_pkcs7_read(const void *data, int len, const char *password)
{
    return read_object<PKCS7>(data, len, password, PEM_read_bio_PKCS7, d2i_PKCS7_bio);
}

EVP_PKEY *pkg_private_key_read(const void *data, int len, const char *password)
{
    // The SM2 rebuild runs on the decoded key, so the caller receives either the rebuilt EC key or
    // the original, never both.
    return on_sm2_methods(read_object<EVP_PKEY>(data, len, password, PEM_read_bio_PrivateKey, d2i_PrivateKey_bio));
}

EVP_PKEY *pkg_public_key_read(const void *data, int len, const char *password)
{
    return on_sm2_methods(read_object<EVP_PKEY>(data, len, password, PEM_read_bio_PUBKEY, d2i_PUBKEY_bio));
}

PKCS12 *pkg_pkcs12_read(const void *data, int len)
{
    // There is no PEM reader and no password, so only base64 of DER and plain DER are tried. The
    // password is given later to pkg_pkcs12_parse.
    return read_object<PKCS12>(data, len, nullptr, nullptr, d2i_PKCS12_bio);
}

EVP_PKEY *pkg_private_key_load(const void *data, int len, const char *password)
{
    EVP_PKEY *key = pkg_private_key_read(data, len, password);
    if (key != nullptr)
        return key;
    // The PKCS#12 fallback reads the same source again. Its parse result is not checked, because
    // key stays null when parsing fails.
    pkcs12_ptr p12(pkg_pkcs12_read(data, len));
    if (p12)
        pkg_pkcs12_parse(p12.get(), password, &key, nullptr, nullptr);
    return key;
}

X509 *pkg_certificate_load(const void *data, int len, const char *password)
{
    X509 *cert = pkg_x509_read(data, len, password);
    // The PKCS#7 fallback gives the last certificate of the bundle, not the first.
    if (cert == nullptr)
        cert = last_certificate_of_pkcs7(data, len, password);
    if (cert != nullptr)
        return cert;
    pkcs12_ptr p12(pkg_pkcs12_read(data, len));
    if (p12)
        pkg_pkcs12_parse(p12.get(), password, nullptr, &cert, nullptr);
    return cert;
}

int pkg_pkcs7_get_certs(PKCS7 *p7, STACK_OF(X509) * *certs_out, STACK_OF(X509_CRL) * *crls_out)
{
    // At least one of the two outputs must be requested.
    if (p7 == nullptr || (certs_out == nullptr && crls_out == nullptr) || p7->d.ptr == nullptr)
        return -1;
    x509_stack_ptr certs;
    if (certs_out != nullptr) {
        STACK_OF(X509) *list = pkcs7_certificates(p7);
        if (list == nullptr)
            return -1;
        // Deep copies mean the results belong to the caller and stay valid after p7 is freed.
        certs.reset(sk_X509_deep_copy(list, X509_dup, X509_free));
        if (!certs)
            return -1;
    }
    STACK_OF(X509_CRL) *crls = nullptr;
    if (crls_out != nullptr) {
        STACK_OF(X509_CRL) *list = pkcs7_crls(p7);
        // A bundle without CRLs fails the whole call when CRLs are requested. The certificate copy
        // held in certs is then freed by its smart pointer.
        crls = list != nullptr ? sk_X509_CRL_deep_copy(list, X509_CRL_dup, X509_CRL_free) : nullptr;
        if (crls == nullptr)
            return -1;
        *crls_out = crls;
    }
    // Certificates are handed out last, and no check can fail after *crls_out is set, so on any -1
    // neither output has been written.
    if (certs_out != nullptr)
        *certs_out = certs.release();
    return 0;
}

int pkg_pkcs12_parse(PKCS12 *p12, const char *password, EVP_PKEY **key_out, X509 **cert_out, STACK_OF(X509) * *ca_out)
{
    EVP_PKEY *key = nullptr;
    // cert_out and ca_out go straight to PKCS12_parse, which skips the parts given as null. The
    // key is always taken here, so it can be rebuilt for the caller or freed when key_out is null.
    if (p12 == nullptr || PKCS12_parse(p12, password, &key, cert_out, ca_out) != 1)
        return -1;
    if (key_out != nullptr)
        *key_out = on_sm2_methods(key);
    else
        EVP_PKEY_free(key);
    return 0;
}

void pkg_pkcs7_free(PKCS7 *p7)
{
    PKCS7_free(p7);
}

void pkg_pkcs12_free(PKCS12 *p12)
{
    PKCS12_free(p12);
}
