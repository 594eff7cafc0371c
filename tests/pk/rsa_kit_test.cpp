// RSA on the kit against the stock implementation of the default providers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "crypto/rsa/rsa_ipp.h"
#include "pk/pk_test_util.h"

using namespace pktest;

namespace {

// One stock 2048-bit key serves the whole suite, held both as an EVP_PKEY for the stock side and
// as an RSA for the kit's functions; the helpers wrap the stock decrypt, sign and verify paths.
class RsaKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite owns key_ from here until TearDownTestSuite frees it.
        key_ = stock_rsa_key(2048).release();
        ASSERT_NE(key_, nullptr);
        // get1 takes its own reference, hence the separate RSA_free.
        rsa_ = EVP_PKEY_get1_RSA(key_);
    }
    static void TearDownTestSuite()
    {
        RSA_free(rsa_);
        EVP_PKEY_free(key_);
    }

    static bytes stock_decrypt(const bytes &ct, int padding)
    {
        nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
        // 256 bytes is the modulus size of the 2048-bit key, the most any decryption can yield; a
        // failing step returns an empty vector.
        bytes out(256);
        size_t len = out.size();
        if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
            EVP_PKEY_decrypt(ctx.get(), out.data(), &len, ct.data(), ct.size()) != 1)
            return {};
        out.resize(len);
        return out;
    }

    static bytes stock_sign(const char *md_name, int padding, const bytes &msg)
    {
        md_ptr md(EVP_MD_fetch(nullptr, md_name, nullptr));
        nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
        EVP_PKEY_CTX *pctx = nullptr;
        bytes sig(256);
        size_t len = sig.size();
        // pctx belongs to ctx and is only usable for padding after the init call fills it.
        if (!EVP_DigestSignInit(ctx.get(), &pctx, md.get(), nullptr, key_) ||
            EVP_PKEY_CTX_set_rsa_padding(pctx, padding) != 1 ||
            !EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size()))
            return {};
        sig.resize(len);
        return sig;
    }

    // Salt length -1 (RSA_PSS_SALTLEN_DIGEST) makes a PSS verifier strict.
    static bool stock_verify(const char *md_name, int padding, const bytes &msg, const bytes &sig,
                             int salt_len = RSA_PSS_SALTLEN_AUTO)
    {
        md_ptr md(EVP_MD_fetch(nullptr, md_name, nullptr));
        nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
        EVP_PKEY_CTX *pctx = nullptr;
        return EVP_DigestVerifyInit(ctx.get(), &pctx, md.get(), nullptr, key_) &&
               EVP_PKEY_CTX_set_rsa_padding(pctx, padding) == 1 &&
               (padding != RSA_PKCS1_PSS_PADDING ||
                EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt_len) == 1) &&
               EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    }

    static EVP_PKEY *key_;
    static RSA *rsa_;
};

EVP_PKEY *RsaKitTest::key_;
RSA *RsaKitTest::rsa_;

} // namespace

TEST_F(RsaKitTest, PreMasterKeyDecryptsWithTheStockImplementation)
{
    const bytes pms(48, 0x5a);
    bytes ct(256);
    // A 48-byte secret, the size of an RSA key-exchange pre-master secret, encrypts to one full
    // 256-byte block.
    ASSERT_EQ(rsa_ipp_public_encrypt(48, pms.data(), ct.data(), rsa_, RSA_PKCS1_PADDING), 256);
    EXPECT_EQ(stock_decrypt(ct, RSA_PKCS1_PADDING), pms);

    // And the stock encryption decrypts here.
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
    size_t len = ct.size();
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), ct.data(), &len, pms.data(), pms.size()), 1);
    bytes back(256);
    // The return value is the unpadded length, 48, so back is trimmed before the comparison.
    ASSERT_EQ(rsa_ipp_private_decrypt(256, ct.data(), back.data(), rsa_, RSA_PKCS1_PADDING), 48);
    back.resize(48);
    EXPECT_EQ(back, pms);
}

TEST_F(RsaKitTest, PaddingSizeLimitsAndModes)
{
    bytes in(256, 1), out(256);
    // Capturing stderr keeps the kit's error lines out of the test log; the text is discarded.
    testing::internal::CaptureStderr();
    // PKCS#1 v1.5 needs 11 bytes of overhead, so with a 256-byte modulus 245 is the largest input:
    // 246 and 257 give -1, 245 succeeds.
    EXPECT_EQ(rsa_ipp_public_encrypt(256 - 10, in.data(), out.data(), rsa_, RSA_PKCS1_PADDING), -1);
    EXPECT_EQ(rsa_ipp_public_encrypt(257, in.data(), out.data(), rsa_, RSA_PKCS1_PADDING), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rsa_ipp_public_encrypt(256 - 11, in.data(), out.data(), rsa_, RSA_PKCS1_PADDING), 256);

    // Modes 2 and 5 are refused with a line naming the function and the number, e.g. Unsupport
    // padding-mode "2".
    for (int mode : {2, 5}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(rsa_ipp_public_encrypt(16, in.data(), out.data(), rsa_, mode), -1);
        std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find("RSA_public_encrypt"), std::string::npos);
        EXPECT_NE(line.find("Unsupport padding-mode \"" + std::to_string(mode) + "\""),
                  std::string::npos);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(rsa_ipp_private_decrypt(256, out.data(), in.data(), rsa_, 4), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RSA_private_decrypt"), std::string::npos);

    // A block that is not of type 2 fails.
    bytes raw(256, 0);
    // Raw encryption of the number 7 decrypts to 00 00 ... 07, whose second byte is 0 instead of
    // 2, so PKCS#1 unpadding must fail.
    raw[255] = 7;
    ASSERT_EQ(rsa_ipp_public_encrypt(256, raw.data(), out.data(), rsa_, RSA_NO_PADDING), 256);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rsa_ipp_private_decrypt(256, out.data(), in.data(), rsa_, RSA_PKCS1_PADDING), -1);
    testing::internal::GetCapturedStderr();
}

TEST_F(RsaKitTest, RawOperationsKeepLeadingZeros)
{
    bytes small(256, 0);
    small[255] = 2; // 2^e mod n, then back to 2
    bytes ct(256), back(256);
    // The integer 2 has 255 leading zero bytes; both the stock decrypt and the kit's must return
    // the full 256-byte width instead of only the significant byte.
    ASSERT_EQ(rsa_ipp_public_encrypt(256, small.data(), ct.data(), rsa_, RSA_NO_PADDING), 256);
    EXPECT_EQ(stock_decrypt(ct, RSA_NO_PADDING), small);
    ASSERT_EQ(rsa_ipp_private_decrypt(256, ct.data(), back.data(), rsa_, RSA_NO_PADDING), 256);
    EXPECT_EQ(back, small);

    // A number not below n is refused.
    bytes big(256, 0xff);
    testing::internal::CaptureStderr();
    // All-0xff is above any 2048-bit modulus, so raw encryption returns -1.
    EXPECT_EQ(rsa_ipp_public_encrypt(256, big.data(), ct.data(), rsa_, RSA_NO_PADDING), -1);
    testing::internal::GetCapturedStderr();
}

TEST_F(RsaKitTest, SignaturesInteroperateWithTheStockImplementation)
{
    const bytes msg = {'h', 'e', 'l', 'l', 'o'};
    struct row {
        const char *md;
        int nid;
    };
    // Each digest appears twice, by name for the stock side and by NID for the kit.
    for (const row &r : {row{"SHA1", NID_sha1}, row{"SHA224", NID_sha224}, row{"SHA256", NID_sha256},
                         row{"SHA384", NID_sha384}, row{"SHA512", NID_sha512}, row{"SM3", NID_sm3}}) {
        bytes sig(256);
        size_t len = 0;
        // len receives the signature length, the full 256-byte modulus size.
        ASSERT_EQ(ipp_rsa_pkcs1_sign(r.nid, msg.data(), msg.size(), sig.data(), &len, rsa_), 1);
        EXPECT_EQ(len, 256u);
        EXPECT_EQ(ipp_rsa_pkcs1_verify(r.nid, msg.data(), msg.size(), sig.data(), 256, rsa_), 1);
        if (r.nid == NID_sm3) {
            // The stock RSA signer takes no SM3: open the signature without
            // padding and compare with a DigestInfo that the library encodes.
            nubo::pkey_ctx_ptr vctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
            bytes em(256);
            size_t em_len = em.size();
            ASSERT_EQ(EVP_PKEY_verify_recover_init(vctx.get()), 1);
            ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(vctx.get(), RSA_NO_PADDING), 1);
            ASSERT_EQ(EVP_PKEY_verify_recover(vctx.get(), em.data(), &em_len, sig.data(), 256), 1);
            // Raw recovery yields the whole block, 00 01 FF...FF 00 || DigestInfo.
            ASSERT_EQ(em_len, 256u);
            X509_SIG *info = X509_SIG_new();
            X509_ALGOR *alg = nullptr;
            ASN1_OCTET_STRING *dig = nullptr;
            X509_SIG_getm(info, &alg, &dig);
            X509_ALGOR_set0(alg, OBJ_nid2obj(NID_sm3), V_ASN1_NULL, nullptr);
            const bytes h = provider_sm3(msg);
            ASN1_OCTET_STRING_set(dig, h.data(), 32);
            unsigned char *der = nullptr;
            int der_len = i2d_X509_SIG(info, &der);
            ASSERT_GT(der_len, 0);
            // The DigestInfo fills the last der_len bytes, the byte just before it is the 00
            // separator, and the block starts 00 01.
            EXPECT_EQ(hex(em.data() + 256 - der_len, static_cast<size_t>(der_len)),
                      hex(der, static_cast<size_t>(der_len)));
            EXPECT_EQ(em[0], 0x00);
            EXPECT_EQ(em[1], 0x01);
            EXPECT_EQ(em[static_cast<size_t>(255 - der_len)], 0x00);
            OPENSSL_free(der);
            X509_SIG_free(info);
            continue;
        }
        EXPECT_TRUE(stock_verify(r.md, RSA_PKCS1_PADDING, msg, sig)) << r.md;
        // PSS signing reuses sig and len; the strict verify below requires a salt as long as the
        // digest.
        ASSERT_EQ(ipp_rsa_pss_sign(r.nid, msg.data(), msg.size(), sig.data(), &len, rsa_), 1);
        // Strict digest-length salt: the salt is as long as the digest.
        EXPECT_TRUE(stock_verify(r.md, RSA_PKCS1_PSS_PADDING, msg, sig, RSA_PSS_SALTLEN_DIGEST))
            << r.md;

        const bytes theirs = stock_sign(r.md, RSA_PKCS1_PADDING, msg);
        EXPECT_EQ(ipp_rsa_pkcs1_verify(r.nid, msg.data(), msg.size(), theirs.data(), theirs.size(), rsa_), 1);
        const bytes pss = stock_sign(r.md, RSA_PKCS1_PSS_PADDING, msg); // maximal salt
        // The kit's PSS verifier has to recover the salt length from the block, because it differs
        // from the digest length.
        EXPECT_EQ(ipp_rsa_pss_verify(r.nid, msg.data(), msg.size(), pss.data(), pss.size(), rsa_), 1)
            << r.md;
    }
}

TEST_F(RsaKitTest, KeysOfModulusAndPrivateExponentAloneServePrivateOperations)
{
    // As read from raw numbers: n, e and d, no CRT values.
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    // The get0 pointers stay owned by rsa_, so they are duplicated before set0 hands them to
    // plain.
    RSA_get0_key(rsa_, &n, &e, &d);
    RSA *plain = RSA_new();
    ASSERT_EQ(RSA_set0_key(plain, BN_dup(n), BN_dup(e), BN_dup(d)), 1);
    const bytes pms(48, 0x7e);
    bytes ct(256), back(256);
    ASSERT_EQ(rsa_ipp_public_encrypt(48, pms.data(), ct.data(), rsa_, RSA_PKCS1_PADDING), 256);
    // plain has no primes or CRT values, so decryption has to use d directly.
    ASSERT_EQ(rsa_ipp_private_decrypt(256, ct.data(), back.data(), plain, RSA_PKCS1_PADDING), 48);
    back.resize(48);
    EXPECT_EQ(back, pms);
    const bytes msg = {'n', 'd'};
    bytes sig(256);
    size_t len = 0;
    ASSERT_EQ(ipp_rsa_pkcs1_sign(NID_sha256, msg.data(), msg.size(), sig.data(), &len, plain), 1);
    EXPECT_TRUE(stock_verify("SHA256", RSA_PKCS1_PADDING, msg, sig));
    RSA_free(plain);
}

TEST_F(RsaKitTest, BadSignaturesFail)
{
    const bytes msg = {1, 2, 3};
    bytes sig(256);
    size_t len = 0;
    ASSERT_EQ(ipp_rsa_pkcs1_sign(NID_sha256, msg.data(), msg.size(), sig.data(), &len, rsa_), 1);
    testing::internal::CaptureStderr();
    // A 255-byte signature is shorter than the modulus and is refused by both verifiers.
    EXPECT_EQ(ipp_rsa_pkcs1_verify(NID_sha256, msg.data(), msg.size(), sig.data(), 255, rsa_), 0);
    EXPECT_EQ(ipp_rsa_pss_verify(NID_sha256, msg.data(), msg.size(), sig.data(), 255, rsa_), 0);
    // A PKCS#1 v1.5 signature does not verify as PSS.
    EXPECT_EQ(ipp_rsa_pss_verify(NID_sha256, msg.data(), msg.size(), sig.data(), 256, rsa_), 0);
    // The DigestInfo inside carries SHA-256, so checking against SHA-1 fails.
    EXPECT_EQ(ipp_rsa_pkcs1_verify(NID_sha1, msg.data(), msg.size(), sig.data(), 256, rsa_), 0);
    // Flipping one bit of the signature breaks verification.
    sig[100] ^= 1;
    EXPECT_EQ(ipp_rsa_pkcs1_verify(NID_sha256, msg.data(), msg.size(), sig.data(), 256, rsa_), 0);
    testing::internal::GetCapturedStderr();
}
