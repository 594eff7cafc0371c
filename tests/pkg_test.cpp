// The public-key, signature and certificate-store parts of the crypto layer.
#include <gtest/gtest.h>

#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"
#include "support/test_support.h"

namespace
{

using pkey_ptr = nubo::ossl_ptr<EVP_PKEY, EVP_PKEY_free>;
using x509_ptr = nubo::ossl_ptr<X509, X509_free>;
using store_ptr = nubo::ossl_ptr<X509_STORE, X509_STORE_free>;

pkey_ptr rsa_key()
{
    static EVP_PKEY *key = EVP_RSA_gen(2048);
    EVP_PKEY_up_ref(key);
    return pkey_ptr(key);
}

// A certificate for key, signed by issuer_key under issuer's name (itself when null).
x509_ptr make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, bool ca = false)
{
    x509_ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert.get()));
    if (ca) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

void write_pem(const std::string &path, X509 *cert)
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

TEST(pkg_pkey_test, EncryptionSizeQueryAndRoom)
{
    pkey_ptr key = rsa_key();
    const unsigned char secret[48] = {1, 2, 3};
    int len = 0;
    ASSERT_EQ(pkg_pkey_encrypt(key.get(), secret, 48, RSA_PKCS1_PADDING, nullptr, &len), 0);
    EXPECT_EQ(len, 256);

    bytes out(256, 0xee);
    len = 255;
    EXPECT_EQ(pkg_pkey_encrypt(key.get(), secret, 48, RSA_PKCS1_PADDING, out.data(), &len), -1);
    EXPECT_EQ(out, bytes(256, 0xee)) << "nothing written";

    len = 256;
    ASSERT_EQ(pkg_pkey_encrypt(key.get(), secret, 48, RSA_PKCS1_PADDING, out.data(), &len), 0);
    EXPECT_EQ(len, 256);
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    bytes plain(256);
    size_t plain_len = plain.size();
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), plain.data(), &plain_len, out.data(), 256), 1);
    EXPECT_EQ(to_hex(plain.data(), plain_len), to_hex(secret, 48));
}

TEST(pkg_pkey_test, KeyThatCannotEncrypt)
{
    pkey_ptr ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    int len = 0;
    const unsigned char secret[4] = {};
    EXPECT_EQ(pkg_pkey_encrypt(ed.get(), secret, 4, RSA_PKCS1_PADDING, nullptr, &len), -1);
    EXPECT_EQ(pkg_pkey_encrypt(nullptr, secret, 4, RSA_PKCS1_PADDING, nullptr, &len), -1);
}

TEST(pkg_verify_test, SignatureOverExactlyTheBytesGiven)
{
    pkey_ptr key = rsa_key();
    const std::string message = "client random|server random|certificates";
    nubo::md_ctx_ptr signer(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(signer.get(), nullptr, EVP_sha256(), nullptr, key.get()), 1);
    bytes sig(256);
    size_t sig_len = sig.size();
    ASSERT_EQ(EVP_DigestSign(signer.get(), sig.data(), &sig_len,
                             reinterpret_cast<const unsigned char *>(message.data()), message.size()),
              1);

    for (size_t cut : {size_t{0}, size_t{1}}) {
        EVP_MD_CTX *ctx = pkg_verify_new("sha256", key.get());
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(pkg_verify_update(ctx, message.data(), message.size() - cut), 0);
        EXPECT_EQ(pkg_verify_final(ctx, sig.data(), static_cast<unsigned>(sig_len)), cut == 0 ? 0 : -1);
        pkg_verify_free(ctx);
    }
    EXPECT_EQ(pkg_verify_new("no-such-digest", key.get()), nullptr);
    EXPECT_EQ(pkg_verify_update(nullptr, "x", 1), -1);
    EXPECT_EQ(pkg_verify_final(nullptr, sig.data(), 1), -1);
}

TEST(pkg_store_test, LoadingRootFiles)
{
    temp_dir dir;
    store_ptr store(pkg_x509_store_new());
    EXPECT_EQ(pkg_x509_store_load(store.get(), nullptr, nullptr), 0) << "the defaults may be missing";
    EXPECT_EQ(pkg_x509_store_load(nullptr, nullptr, nullptr), -1);

    std::FILE *f = std::fopen(dir.file("garbage").c_str(), "w");
    std::fputs("neither PEM nor DER", f);
    std::fclose(f);
    store_ptr bad(pkg_x509_store_new());
    EXPECT_EQ(pkg_x509_store_load(bad.get(), dir.file("garbage").c_str(), nullptr), -1);

    pkey_ptr key = rsa_key();
    x509_ptr root = make_cert(key.get(), "root", nullptr, nullptr);
    std::FILE *der = std::fopen(dir.file("root.der").c_str(), "wb");
    i2d_X509_fp(der, root.get());
    std::fclose(der);
    store_ptr from_der(pkg_x509_store_new());
    EXPECT_EQ(pkg_x509_store_load(from_der.get(), dir.file("root.der").c_str(), nullptr), 0);
    EXPECT_EQ(pkg_x509_verify(root.get(), from_der.get(), nullptr, nullptr, nullptr, 1), 0);
}

TEST(pkg_store_test, PartialChainsAnchorAtAnyStoredCertificate)
{
    temp_dir dir;
    pkey_ptr root_key = rsa_key();
    pkey_ptr mid_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    pkey_ptr leaf_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    x509_ptr root = make_cert(root_key.get(), "root", nullptr, nullptr, true);
    x509_ptr mid = make_cert(mid_key.get(), "intermediate", root.get(), root_key.get(), true);
    x509_ptr leaf = make_cert(leaf_key.get(), "server", mid.get(), mid_key.get());
    write_pem(dir.file("mid.pem"), mid.get());

    store_ptr store(pkg_x509_store_new());
    ASSERT_EQ(pkg_x509_store_load(store.get(), dir.file("mid.pem").c_str(), nullptr), 0);
    EXPECT_EQ(pkg_x509_verify(leaf.get(), store.get(), nullptr, nullptr, nullptr, -1), -1) << "no self-signed root";
    EXPECT_EQ(pkg_x509_verify(leaf.get(), store.get(), nullptr, nullptr, nullptr, 1), 0);

    x509_ptr stranger = make_cert(root_key.get(), "stranger", nullptr, nullptr);
    EXPECT_EQ(pkg_x509_verify(stranger.get(), store.get(), nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(pkg_x509_verify(nullptr, store.get(), nullptr, nullptr, nullptr, 1), -1);
}

} // namespace
