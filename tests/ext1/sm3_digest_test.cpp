// The SM3 record behind EVP_sm3() and the digest names, with HMAC and the KDF.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include "crypto/sm3/sm3_ipp.h"
#include "ext1_support.h"
#include "support/reference.h"
#include "nubo.h"
#include "pkg/openssl/ossl_ptr.h"

namespace {

// Checks the SM3 record that start_library installs. The digest names and EVP_sm3 must lead to the
// record that sm3_ipp_md returns, and its size, block size, flags and signature key type must
// match. The record must give the published digests and continue correctly after a context copy.
// It must also underlie the crypto library's HMAC and the security library's HMAC and KDF
// services, each compared with stock results computed inside stock_scope.
class Sm3Record : public testing::Test {
  protected:
    static void SetUpTestSuite() { start_library(); }
};

// Hashes msg with md in one call and returns the hex of as many bytes as EVP_Digest reports.
std::string digest_hex(const EVP_MD *md, const std::string &msg)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out, &n, md, nullptr), 1);
    return to_hex(out, n);
}

TEST_F(Sm3Record, NamesAndAccessorReachTheRecord)
{
    const EVP_MD *md = sm3_ipp_md();
    ASSERT_NE(md, nullptr);
    // The SM2 signature names also resolve to the digest, consistent with the record's pkey type
    // being that signature NID.
    for (const char *name : {"SM3", "sm3", "SM2Sign-with-SM3", "sm2sign-with-sm3"})
        EXPECT_EQ(EVP_get_digestbyname(name), md) << name;
    EXPECT_EQ(EVP_MD_get_size(md), 32);
    EXPECT_EQ(EVP_MD_get_block_size(md), 64);
    // The flags must be exactly the parameters-absent flag and nothing more.
    EXPECT_EQ(EVP_MD_get_flags(md), static_cast<unsigned long>(EVP_MD_FLAG_DIGALGID_ABSENT));
    EXPECT_EQ(EVP_MD_get_pkey_type(md), OBJ_sn2nid("SM2Sign-with-SM3"));
}

TEST_F(Sm3Record, PublishedExamplesThroughEveryEntrance)
{
    std::string abcd;
    for (int i = 0; i < 16; ++i)
        abcd += "abcd";
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {abcd, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(digest_hex(EVP_sm3(), c.first), c.second);
        EXPECT_EQ(digest_hex(EVP_get_digestbyname("sm3"), c.first), c.second);
        EXPECT_EQ(digest_hex(sm3_ipp_md(), c.first), c.second);
    }
}

// HMAC copies digest contexts on every start and final: the byte copy of
// the kit's state must carry over. A copy taken mid-message continues equally.
TEST_F(Sm3Record, ContextCopyMidMessageAndEmptyUpdate)
{
    bytes msg = pattern(200, 1);
    nubo::md_ctx_ptr a(EVP_MD_CTX_new()), b(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(a.get(), EVP_sm3(), nullptr), 1);
    // After 77 bytes, 13 are left in the block buffer (77-64). The empty update must leave them
    // alone before the copy is taken.
    ASSERT_EQ(EVP_DigestUpdate(a.get(), msg.data(), 77), 1);
    ASSERT_EQ(EVP_DigestUpdate(a.get(), msg.data(), 0), 1);
    ASSERT_EQ(EVP_MD_CTX_copy_ex(b.get(), a.get()), 1);
    unsigned char da[32], db[32];
    // The original and the copy each receive the remaining 123 bytes (77+123=200), and both must
    // equal the stock digest of all 200.
    ASSERT_EQ(EVP_DigestUpdate(a.get(), msg.data() + 77, 123), 1);
    ASSERT_EQ(EVP_DigestUpdate(b.get(), msg.data() + 77, 123), 1);
    ASSERT_EQ(EVP_DigestFinal_ex(a.get(), da, nullptr), 1);
    ASSERT_EQ(EVP_DigestFinal_ex(b.get(), db, nullptr), 1);

    unsigned char ref[32];
    {
        stock_scope stock;
        EVP_MD *md = EVP_MD_fetch(nullptr, "SM3", nullptr);
        ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), ref, nullptr, md, nullptr), 1);
        EVP_MD_free(md);
    }
    EXPECT_EQ(to_hex(da, 32), to_hex(ref, 32));
    EXPECT_EQ(to_hex(db, 32), to_hex(ref, 32));
}

bytes stock_hmac_sm3(const bytes &key, const bytes &msg)
{
    return reference::hmac("SM3", key, msg);
}

// Keys shorter than, equal to and longer than the block (hashed first).
TEST_F(Sm3Record, HmacEqualsStockHmac)
{
    // The key lengths 16, 64 and 100 fall below, at and above SM3's 64-byte block.
    for (size_t key_len : {16u, 64u, 100u}) {
        bytes key = pattern(key_len, 3), msg = pattern(150, 4);
        bytes expect = stock_hmac_sm3(key, msg);

        bytes out(32);
        unsigned int n = 0;
        ASSERT_NE(HMAC(EVP_sm3(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), out.data(), &n),
                  nullptr);
        EXPECT_EQ(out, expect) << key_len;

        // The same inputs go through the security library's HMAC service, which must give the same
        // bytes.
        nubo_hmac_config_t cfg = {NUBO_HASH_SM3, key.data(), static_cast<int>(key.size())};
        bytes svc(32);
        int svc_len = 32;
        ASSERT_EQ(nubo_crypto_hmac(&cfg, msg.data(), static_cast<int>(msg.size()), svc.data(), &svc_len), NUBO_OK);
        EXPECT_EQ(svc, expect) << key_len;
    }
}

// Computes the stock X9.63 KDF over z with SM3 and no shared info: digests of z followed by a
// counter, concatenated and cut to out_len bytes.
bytes stock_x963(const bytes &z, size_t out_len)
{
    stock_scope stock;
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "X963KDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>("SM3"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(z.data()), z.size()),
        OSSL_PARAM_construct_end()};
    bytes out(out_len);
    EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return out;
}

// The security library's KDF with SM3: less than, exactly and more than one
// digest, against the stock X9.63 KDF.
TEST_F(Sm3Record, KdfEqualsStockX963)
{
    bytes z = pattern(112, 5);
    // Lengths 16 and 32 fit in one digest. Length 64 needs two digests, and 65 needs a third, of
    // which only one byte is kept.
    for (int len : {16, 32, 64, 65}) {
        bytes out(static_cast<size_t>(len));
        ASSERT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, z.data(), static_cast<int>(z.size()), out.data(), len), NUBO_OK);
        EXPECT_EQ(out, stock_x963(z, static_cast<size_t>(len))) << len;
    }
}

} // namespace
