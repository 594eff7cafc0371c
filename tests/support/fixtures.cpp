/*
 * Builds keys, certificates and their DER, PEM, PKCS#7 and PKCS#12 encodings through OpenSSL for
 * the tests, and throws std::runtime_error through check when a library call reports failure. Keys
 * come from rsa_key or ec_key, make_cert turns a key into a self-signed or issuer-signed
 * certificate, and the encoders turn either into bytes or text. to_der serves the i2d-style
 * writers and bio_text serves the memory-BIO writers. ec_point, ec_scalar and the legacy EC
 * lookups use the deprecated EC_KEY API, which is why deprecation warnings are suppressed.
 * Certificate serials come from one static counter shared by every make_cert call in the process.
 */
#define OPENSSL_SUPPRESS_DEPRECATED

#include "support/fixtures.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include "support/stock_scope.h"

namespace fixtures {

namespace {

using bio_ptr = nubo::bio_ptr;

// Turns a failed library result into an exception carrying the label, so a fixture failure ends
// the test instead of handing back empty or partial data.
void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

std::string bio_text(BIO *bio)
{
    char *data = nullptr;
    // BIO_get_mem_data points data at the BIO's own buffer without copying, so the string must
    // copy it while the caller's bio_ptr still holds the BIO.
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

// Write is called once with a null output pointer, so the i2d function allocates the buffer
// itself. The bytes are copied out and the buffer is released with OPENSSL_free. A zero or
// negative length throws before anything is copied.
template <typename Write> bytes to_der(Write write)
{
    unsigned char *out = nullptr;
    int len = write(&out);
    check(len > 0, "der encoding");
    bytes result(out, out + len);
    OPENSSL_free(out);
    return result;
}

} // namespace

pkey_ptr rsa_key(int bits)
{
    pkey_ptr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    // Throws when EVP_RSA_gen returns null.
    check(key != nullptr, "rsa key");
    return key;
}

pkey_ptr ec_key(const char *curve)
{
    // With the system's EC method in place, generation runs through the
    // crypto library's legacy path, which knows curves by short name only.
    int nist = EC_curve_nist2nid(curve);
    // A NIST name such as "P-256" becomes its NID and then the short name "prime256v1". Any name
    // that is not a NIST name passes through unchanged.
    const char *name = nist != NID_undef ? OBJ_nid2sn(nist) : curve;
    // SM2 is its own key type, so it is generated by type name with no curve argument. Every other
    // curve goes through the EC type with the resolved name.
    pkey_ptr key(std::string(curve) == "SM2" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")
                                             : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name));
    check(key != nullptr, "ec key");
    return key;
}

x509_ptr make_cert(EVP_PKEY *key, const cert_options &options)
{
    x509_ptr cert(X509_new());
    // Version value 2 encodes X.509 v3, which the basic-constraints extension below needs.
    X509_set_version(cert.get(), 2);
    // Shared by every call in the process, so certificates get serials 1, 2, 3 and so on, in call
    // order.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // The validity window runs from one hour before now to 24 hours after, so a fresh certificate
    // is already valid when checked.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(options.cn), -1, -1, 0);
    // The issuer name comes from options.issuer and the signing key comes from options.issuer_key.
    // The two are chosen separately.
    X509_set_issuer_name(cert.get(),
                         options.issuer ? X509_get_subject_name(options.issuer) : X509_get_subject_name(cert.get()));
    if (options.ca) {
        // With no config or context, the text is parsed directly. X509_add_ext stores its own
        // copy, so the local extension is freed right after.
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    EVP_PKEY *signer = options.issuer_key ? options.issuer_key : key;
    // The default digest follows the signing key, not the subject key. For example, an SM2 subject
    // certificate issued with an RSA issuer_key is signed with SHA-256.
    const EVP_MD *md = options.md ? options.md : EVP_PKEY_is_a(signer, "SM2") ? EVP_sm3() : EVP_sha256();
    // X509_sign returns the signature length, which is positive only on success.
    check(X509_sign(cert.get(), signer, md) > 0, "certificate signature");
    return cert;
}

bytes der(X509 *cert)
{
    return to_der([cert](unsigned char **out) { return i2d_X509(cert, out); });
}

std::string pem(X509 *cert)
{
    // The memory BIO collects the PEM text, and bio_ptr frees it after bio_text has copied the
    // text.
    bio_ptr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "pem");
    return bio_text(bio.get());
}

std::string pem_public_key(EVP_PKEY *key)
{
    bio_ptr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PUBKEY(bio.get(), key) == 1, "pem public key");
    return bio_text(bio.get());
}

std::string pem_private_key(EVP_PKEY *key, const char *password)
{
    bio_ptr bio(BIO_new(BIO_s_mem()));
    // With a password, the key is written as encrypted PEM under AES-256-CBC. With no callback,
    // OpenSSL takes the last argument as the passphrase string, and the const_cast only fits the
    // API's char pointer. A null password writes the key unencrypted.
    const EVP_CIPHER *cipher = password ? EVP_aes_256_cbc() : nullptr;
    check(PEM_write_bio_PrivateKey(bio.get(), key, cipher, nullptr, 0, nullptr, const_cast<char *>(password)) == 1,
          "pem private key");
    return bio_text(bio.get());
}

bytes der_public_key(EVP_PKEY *key)
{
    return to_der([key](unsigned char **out) { return i2d_PUBKEY(key, out); });
}

bytes der_private_key(EVP_PKEY *key)
{
    return to_der([key](unsigned char **out) { return i2d_PrivateKey(key, out); });
}

namespace {
// Builds signed data with empty inner data and no signers, as a container for certificates only.
// PKCS7_add_certificate takes its own reference, so callers keep their certificates. The caller
// frees the result with PKCS7_free.
PKCS7 *signed_data(const std::vector<X509 *> &certs)
{
    PKCS7 *p7 = PKCS7_new();
    check(PKCS7_set_type(p7, NID_pkcs7_signed) == 1 && PKCS7_content_new(p7, NID_pkcs7_data) == 1, "pkcs7");
    for (X509 *cert : certs)
        check(PKCS7_add_certificate(p7, cert) == 1, "pkcs7 certificate");
    return p7;
}
} // namespace

bytes pkcs7_der(const std::vector<X509 *> &certs)
{
    PKCS7 *p7 = signed_data(certs);
    // Encoding must finish before PKCS7_free, because the lambda reads p7.
    bytes out = to_der([p7](unsigned char **o) { return i2d_PKCS7(p7, o); });
    PKCS7_free(p7);
    return out;
}

std::string pkcs7_pem(const std::vector<X509 *> &certs)
{
    PKCS7 *p7 = signed_data(certs);
    bio_ptr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PKCS7(bio.get(), p7) == 1, "pkcs7 pem");
    PKCS7_free(p7);
    return bio_text(bio.get());
}

bytes pkcs12_der(EVP_PKEY *key, X509 *cert, const char *password)
{
    // Uses the friendly name "test" and no extra CA certificates. The zeros select the library
    // defaults for key and certificate encryption, iteration count, MAC iteration count and key
    // type.
    PKCS12 *p12 = PKCS12_create(password, "test", key, cert, nullptr, 0, 0, 0, 0, 0);
    check(p12 != nullptr, "pkcs12");
    bytes out = to_der([p12](unsigned char **o) { return i2d_PKCS12(p12, o); });
    PKCS12_free(p12);
    return out;
}

std::string base64(const bytes &b)
{
    // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL. For 5
    // bytes, the buffer is 4*((5+2)/3)+1 = 9 characters and is trimmed to the returned 8.
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<size_t>(len));
    return out;
}

bytes as_bytes(const std::string &s)
{
    return bytes(s.begin(), s.end());
}

bytes ec_point(EVP_PKEY *key, bool compressed)
{
    const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(key);
    check(ec != nullptr, "ec key");
    point_conversion_form_t form = compressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED;
    // The first call, with a null buffer, returns only the needed length. For P-256 that is 65
    // bytes uncompressed or 33 compressed. The second call fills the buffer. A key with no EC_KEY
    // throws first.
    bytes out(EC_POINT_point2oct(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), form, nullptr, 0, nullptr));
    EC_POINT_point2oct(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), form, out.data(), out.size(), nullptr);
    return out;
}

bytes ec_scalar(EVP_PKEY *key)
{
    const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(key);
    bytes out(32);
    // Left-pads the private scalar with zeros to exactly 32 bytes. BN_bn2binpad fails for a scalar
    // longer than 32 bytes, so larger curves throw here.
    check(BN_bn2binpad(EC_KEY_get0_private_key(ec), out.data(), 32) == 32, "scalar");
    return out;
}

bytes sm2_sign_stock(EVP_PKEY *key, const bytes &message)
{
    // The scope spans both DigestSign calls, so sizing and signing run in the stock provider.
    stock_scope stock;
    static const char kDefaultId[] = "1234567812345678";
    nubo::pkey_ctx_ptr pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
    // sizeof minus one drops the terminating NUL and passes the 16 id characters. The id is set on
    // a pkey context that is attached to the digest context before init, so EVP_DigestSignInit_ex
    // uses that context and its id. pctx is declared first, so it outlives ctx.
    check(pctx && EVP_PKEY_CTX_set1_id(pctx.get(), kDefaultId, sizeof(kDefaultId) - 1) == 1, "sm2 id");
    EVP_MD_CTX_set_pkey_ctx(ctx.get(), pctx.get());
    check(EVP_DigestSignInit_ex(ctx.get(), nullptr, "SM3", nullptr, nullptr, key, nullptr) == 1, "sm2 sign init");
    size_t len = 0;
    // The first pass asks only for the maximum size. The DER-encoded signature can come out
    // shorter, so it is trimmed after the second pass.
    check(EVP_DigestSign(ctx.get(), nullptr, &len, message.data(), message.size()) == 1, "sign size");
    bytes sig(len);
    check(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) == 1, "sign");
    sig.resize(len);
    return sig;
}

void write_file(const std::string &path, const bytes &content)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "open for writing");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// Compares the SubjectPublicKeyInfo encodings, so key type and curve must match as well as the key
// value.
bool same_public_key(EVP_PKEY *a, EVP_PKEY *b)
{
    return der_public_key(a) == der_public_key(b);
}

} // namespace fixtures
