// The public-key, signature and certificate-store parts of the crypto layer.
#include <gtest/gtest.h>

#include <memory>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"
#include "support/fixtures.h"
#include "support/test_support.h"

namespace
{

using namespace fixtures;
using store_ptr = nubo::ossl_ptr<X509_STORE, X509_STORE_free>;

TEST(pkg_pkey_test, EncryptionSizeQueryAndRoom)
{
    // With no output buffer the call only reports the needed size, 256 bytes for this key, and
    // returns 0.
    pkey_ptr key = rsa_key();
    const unsigned char secret[48] = {1, 2, 3};
    int len = 0;
    ASSERT_EQ(pkg_pkey_encrypt(key.get(), secret, 48, RSA_PKCS1_PADDING, nullptr, &len), 0);
    EXPECT_EQ(len, 256);

    bytes out(256, 0xee);
    // One byte short of the needed room fails with -1 before anything is written, so the 0xee fill
    // stays intact.
    len = 255;
    EXPECT_EQ(pkg_pkey_encrypt(key.get(), secret, 48, RSA_PKCS1_PADDING, out.data(), &len), -1);
    EXPECT_EQ(out, bytes(256, 0xee)) << "nothing written";

    len = 256;
    // With exact room the ciphertext is written; decrypting it with the stock implementation and
    // the same padding must give back all 48 bytes.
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
    // An Ed25519 key cannot encrypt and is refused with -1, as is a null key.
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

    // cut 0 verifies exactly the signed bytes and returns 0; cut 1 drops the last byte and must
    // return -1.
    for (size_t cut : {size_t{0}, size_t{1}}) {
        EVP_MD_CTX *ctx = pkg_verify_new("sha256", key.get());
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(pkg_verify_update(ctx, message.data(), message.size() - cut), 0);
        EXPECT_EQ(pkg_verify_final(ctx, sig.data(), static_cast<unsigned>(sig_len)), cut == 0 ? 0 : -1);
        pkg_verify_free(ctx);
    }
    // An unknown digest name yields no context, and a null context makes both update and final
    // fail with -1.
    EXPECT_EQ(pkg_verify_new("no-such-digest", key.get()), nullptr);
    EXPECT_EQ(pkg_verify_update(nullptr, "x", 1), -1);
    EXPECT_EQ(pkg_verify_final(nullptr, sig.data(), 1), -1);
}

TEST(pkg_store_test, LoadingRootFiles)
{
    temp_dir dir;
    store_ptr store(pkg_x509_store_new());
    // With no file or folder given, loading uses the defaults and returns 0 even where they are
    // absent; a null store fails with -1.
    EXPECT_EQ(pkg_x509_store_load(store.get(), nullptr, nullptr), 0) << "the defaults may be missing";
    EXPECT_EQ(pkg_x509_store_load(nullptr, nullptr, nullptr), -1);

    std::FILE *f = std::fopen(dir.file("garbage").c_str(), "w");
    std::fputs("neither PEM nor DER", f);
    std::fclose(f);
    store_ptr bad(pkg_x509_store_new());
    // A file holding neither PEM nor DER fails with -1.
    EXPECT_EQ(pkg_x509_store_load(bad.get(), dir.file("garbage").c_str(), nullptr), -1);

    pkey_ptr key = rsa_key();
    x509_ptr root = make_cert(key.get(), {"root"});
    std::FILE *der = std::fopen(dir.file("root.der").c_str(), "wb");
    i2d_X509_fp(der, root.get());
    std::fclose(der);
    store_ptr from_der(pkg_x509_store_new());
    // A root written as DER loads, and the self-signed root then verifies against that store.
    EXPECT_EQ(pkg_x509_store_load(from_der.get(), dir.file("root.der").c_str(), nullptr), 0);
    EXPECT_EQ(pkg_x509_verify(root.get(), from_der.get(), nullptr, nullptr, nullptr, 1), 0);
}

TEST(pkg_store_test, PartialChainsAnchorAtAnyStoredCertificate)
{
    temp_dir dir;
    pkey_ptr root_key = rsa_key();
    pkey_ptr mid_key = ec_key("P-256");
    pkey_ptr leaf_key = ec_key("P-256");
    x509_ptr root = make_cert(root_key.get(), {"root", nullptr, nullptr, true});
    x509_ptr mid = make_cert(mid_key.get(), {"intermediate", root.get(), root_key.get(), true});
    x509_ptr leaf = make_cert(leaf_key.get(), {"server", mid.get(), mid_key.get()});
    write_file(dir.file("mid.pem"), as_bytes(pem(mid.get())));

    store_ptr store(pkg_x509_store_new());
    ASSERT_EQ(pkg_x509_store_load(store.get(), dir.file("mid.pem").c_str(), nullptr), 0);
    // Only the intermediate is stored. With -1, verification must reach a self-signed root and
    // fails. With 1, the chain may end at the stored intermediate.
    EXPECT_EQ(pkg_x509_verify(leaf.get(), store.get(), nullptr, nullptr, nullptr, -1), -1) << "no self-signed root";
    EXPECT_EQ(pkg_x509_verify(leaf.get(), store.get(), nullptr, nullptr, nullptr, 1), 0);

    // A certificate not issued by the stored intermediate fails even when partial chains are
    // allowed.
    x509_ptr stranger = make_cert(root_key.get(), {"stranger"});
    EXPECT_EQ(pkg_x509_verify(stranger.get(), store.get(), nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(pkg_x509_verify(nullptr, store.get(), nullptr, nullptr, nullptr, 1), -1);
}

} // namespace
