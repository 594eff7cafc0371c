// The one-million-iteration SM4 example: labelled slow.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "ext1_support.h"
#include "ippcp/ippcp.h"
#include "pkg/openssl/ossl_ptr.h"

namespace {

// Runs the published SM4 example of encrypting one block a million times in a row under the same
// key. It does this once on the kit's raw SMS4 calls and once through the stock EVP_sm4_ecb
// accessor after start_library, and compares the final block with the published result each time.
const char kKey[] = "0123456789abcdeffedcba9876543210";
const char kExpect[] = "595298c7c6fd271f0402f804c33d3f66";

TEST(Sm4MillionEncryptions, OnTheKit)
{
    bytes key = from_hex(kKey), block = from_hex(kKey);
    int size = 0;
    ASSERT_EQ(ippsSMS4GetSize(&size), ippStsNoErr);
    bytes ctx(static_cast<size_t>(size));
    auto *sms4_key = reinterpret_cast<IppsSMS4Spec *>(ctx.data());
    ASSERT_EQ(ippsSMS4Init(key.data(), 16, sms4_key, size), ippStsNoErr);
    const unsigned char zero_iv[16] = {};
    // CBC over a single block with a fresh zero IV on every call is plain block encryption.
    // Feeding each output back in as input therefore reproduces the repeated ECB chain.
    for (int i = 0; i < 1000000; ++i)
        ASSERT_EQ(ippsSMS4EncryptCBC(block.data(), block.data(), 16, sms4_key, zero_iv), ippStsNoErr);
    EXPECT_EQ(to_hex(block), kExpect);
}

TEST(Sm4MillionEncryptions, ThroughTheEcbAccessor)
{
    start_library();
    bytes key = from_hex(kKey), block = from_hex(kKey);
    nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key.data(), nullptr), 1);
    for (int i = 0; i < 1000000; ++i)
        ASSERT_EQ(EVP_Cipher(ctx.get(), block.data(), block.data(), 16), 1);
    EXPECT_EQ(to_hex(block), kExpect);
}

} // namespace
