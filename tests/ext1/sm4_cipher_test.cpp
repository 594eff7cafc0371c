// The SM4 records behind the stock accessors, against the stock implementation
// (default provider, never routed through an engine) and published values.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>

#include <cstring>

#include <openssl/cmac.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "crypto/evp/sm_evp.h"
#include "ext1_support.h"
#include "support/reference.h"
#include "nubo.h"
#include "pkg/openssl/ossl_ptr.h"

namespace {

// Checks that the stock SM4 accessors, and the system's EVP_sms4, hand out the system's records
// after start_library. Those records must agree with the stock SM4 reached inside stock_scope and
// with published values. The kModes table ties each stock name to its accessor and to the record
// that accessor should return. Tests walk this table for split updates, decryption, record shapes
// and key sensitivity. Further tests cover CBC chaining state, the refusal of one-shot partial
// blocks, partial blocks in the stream modes, CMAC (also checked against an SP 800-38B
// construction written out here) and the security library's cipher service.
class Sm4Records : public testing::Test {
  protected:
    static void SetUpTestSuite() { start_library(); }
};

// whole_blocks marks the modes that take only multiples of 16 bytes; the other modes take any
// length.
struct mode_row {
    const char *stock_name;
    const EVP_CIPHER *(*accessor)();
    const EVP_CIPHER *(*record)();
    bool whole_blocks;
};

const mode_row kModes[] = {
    {"SM4-ECB", EVP_sm4_ecb, sm4_ipp_ecb, true},        {"SM4-CBC", EVP_sm4_cbc, sm4_ipp_cbc, true},
    {"SM4-CFB", EVP_sm4_cfb128, sm4_ipp_cfb128, false}, {"SM4-OFB", EVP_sm4_ofb, sm4_ipp_ofb, false},
    {"SM4-CTR", EVP_sm4_ctr, sm4_ipp_ctr, false},
};

// Encryption in several updates, then decryption, against the stock cipher.
TEST_F(Sm4Records, EveryModeEqualsStockInAnySplit)
{
    for (const mode_row &m : kModes) {
        // Lengths 37 and 4099 are not block multiples, so only the stream modes run them.
        for (size_t len : {16u, 32u, 37u, 160u, 4099u}) {
            if (m.whole_blocks && len % 16 != 0)
                continue;
            bytes key = pattern(16, static_cast<unsigned>(len)), iv = pattern(16, 7), plain = pattern(len, 9);
            bytes expect = run_stock_cipher(m.stock_name, key, iv, plain, true);

            nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
            ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), m.accessor(), nullptr, key.data(), iv.data()), 1);
            // The context must hold the system's record, showing the accessor was routed to it.
            ASSERT_EQ(EVP_CIPHER_CTX_get0_cipher(ctx.get()), m.record()) << m.stock_name;
            // Turning padding off makes the block modes give exactly len bytes, with no padding
            // block.
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
            bytes out(len + 16);
            int total = 0;
            for (size_t off = 0; off < len;) {
                // Stream modes get uneven steps of 5 plus off mod 23, so steps cross block edges.
                // For example: 5 at off 0, 10 at off 5, 20 at off 15, then 17 at off 35.
                size_t step = m.whole_blocks ? 16 : std::min<size_t>(len - off, 5 + off % 23);
                step = std::min(step, len - off);
                int n = 0;
                ASSERT_EQ(
                    EVP_EncryptUpdate(ctx.get(), out.data() + total, &n, plain.data() + off, static_cast<int>(step)),
                    1);
                total += n;
                off += step;
            }
            int n = 0;
            ASSERT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &n), 1);
            out.resize(static_cast<size_t>(total + n));
            EXPECT_EQ(out, expect) << m.stock_name << " len " << len;
            // Decrypting the stock ciphertext through the accessor must give back the plaintext.
            EXPECT_EQ(run_cipher(m.accessor(), key, iv, expect, false), plain) << m.stock_name;
        }
    }
}

TEST_F(Sm4Records, RecordShapes)
{
    // Each entry lists the expected block size, IV length and flags. The stream modes report a
    // block size of 1, and ECB reports no IV.
    struct shape {
        const EVP_CIPHER *c;
        int block, iv;
        unsigned long flags;
    } const shapes[] = {
        {sm4_ipp_ecb(), 16, 0, 0x1001}, {sm4_ipp_cbc(), 16, 16, 0x1002}, {sm4_ipp_cfb128(), 1, 16, 0x1003},
        {sm4_ipp_ofb(), 1, 16, 0x1004}, {sm4_ipp_ctr(), 1, 16, 0x5},     {EVP_sms4(), 16, 16, 0x1002},
    };
    for (const shape &s : shapes) {
        ASSERT_NE(s.c, nullptr);
        EXPECT_EQ(EVP_CIPHER_get_block_size(s.c), s.block);
        EXPECT_EQ(EVP_CIPHER_get_key_length(s.c), 16);
        EXPECT_EQ(EVP_CIPHER_get_iv_length(s.c), s.iv);
        // This crypto library defines the default-ASN.1 flag (0x1000) as 0: its
        // default handling applies to every record without ASN.1 routines.
        EXPECT_EQ(EVP_CIPHER_get_flags(s.c), s.flags & ~0x1000ul);
    }
}

TEST_F(Sm4Records, EcbPublishedExampleAndKeysMatter)
{
    bytes key = from_hex("0123456789abcdeffedcba9876543210");
    // SM4-ECB of the key, used as its own plaintext, gives the published single-block result; ECB
    // takes no IV.
    EXPECT_EQ(to_hex(run_cipher(EVP_sm4_ecb(), key, {}, key, true)), "681edf34d206965e86b3e94f536e4246");

    bytes other = key;
    // Flipping one key bit must change the ciphertext in every mode.
    other[15] ^= 1;
    bytes iv = pattern(16, 3), plain = pattern(48, 4);
    for (const mode_row &m : kModes)
        EXPECT_NE(run_cipher(m.accessor(), key, iv, plain, true), run_cipher(m.accessor(), other, iv, plain, true))
            << m.stock_name;
}

TEST_F(Sm4Records, CbcSplitUpdatesAndInPlaceDecryptionChain)
{
    bytes key = pattern(16, 1), iv = pattern(16, 2), plain = pattern(64, 3);
    bytes one = run_cipher(EVP_sm4_cbc(), key, iv, plain, true);

    nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key.data(), iv.data()), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    bytes buf = one;
    int n = 0;
    // Decrypts in place, 32 bytes at a time. The second call chains from the last ciphertext block
    // of the first, which the record must have kept before the buffer was overwritten.
    ASSERT_EQ(EVP_DecryptUpdate(ctx.get(), buf.data(), &n, buf.data(), 32), 1);
    ASSERT_EQ(EVP_DecryptUpdate(ctx.get(), buf.data() + 32, &n, buf.data() + 32, 32), 1);
    EXPECT_EQ(buf, plain);
    // After 64 bytes, the context IV must be the last ciphertext block, bytes 48 to 63.
    EXPECT_EQ(std::memcmp(EVP_CIPHER_CTX_iv(ctx.get()), one.data() + 48, 16), 0);
}

TEST_F(Sm4Records, SmsFourEqualsSm4Cbc)
{
    bytes key = pattern(16, 5), iv = pattern(16, 6), plain = pattern(96, 7);
    // EVP_sms4 is a separate record, yet it must match SM4-CBC and decrypt its own output.
    bytes a = run_cipher(EVP_sms4(), key, iv, plain, true);
    EXPECT_EQ(a, run_cipher(EVP_sm4_cbc(), key, iv, plain, true));
    EXPECT_EQ(run_cipher(EVP_sms4(), key, iv, a, false), plain);
}

// The one-shot EVP_Cipher hands the record any length: a partial block fails
// and leaves the chaining value alone.
TEST_F(Sm4Records, OneShotPartialBlockFailsAndKeepsIv)
{
    for (const EVP_CIPHER *c : {EVP_sm4_cbc(), EVP_sms4()}) {
        bytes key = pattern(16, 1), iv = pattern(16, 2), in = pattern(32, 3), out(32, 0xaa);
        nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
        ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), c, nullptr, key.data(), iv.data()), 1);
        // 20 bytes is a partial block and 0 is empty, so EVP_Cipher must return a non-positive
        // value for both.
        EXPECT_LE(EVP_Cipher(ctx.get(), out.data(), in.data(), 20), 0);
        EXPECT_LE(EVP_Cipher(ctx.get(), out.data(), in.data(), 0), 0);
        // The failed calls may neither advance the IV nor write any output.
        EXPECT_EQ(std::memcmp(EVP_CIPHER_CTX_iv(ctx.get()), iv.data(), 16), 0);
        EXPECT_EQ(out, bytes(32, 0xaa));
    }
}

TEST_F(Sm4Records, StreamModesCarryThePartialBlock)
{
    bytes key = pattern(16, 8), iv = pattern(16, 9), plain = pattern(37, 10);
    for (const EVP_CIPHER *c : {EVP_sm4_cfb128(), EVP_sm4_ofb(), EVP_sm4_ctr()}) {
        bytes whole = run_cipher(c, key, iv, plain, true);
        nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
        ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), c, nullptr, key.data(), iv.data()), 1);
        bytes out(37);
        int n = 0, off = 0;
        // The pieces 5+16+16=37 leave a partial block after every update. off advances by n, so
        // each update must emit exactly as many bytes as it takes in.
        for (int step : {5, 16, 16}) {
            ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), out.data() + off, &n, plain.data() + off, step), 1);
            off += n;
        }
        EXPECT_EQ(out, whole);
    }
}

bytes stock_cmac(const bytes &key, const bytes &msg)
{
    return reference::cmac("SM4-CBC", key, msg);
}

// CMAC as NIST SP 800-38B defines it, over the stock SM4 block cipher.
bytes sp800_38b_cmac(const bytes &key, const bytes &msg)
{
    // Encrypts one block with stock SM4-ECB, with no IV.
    auto encrypt_block = [&key](const bytes &block) { return run_stock_cipher("SM4-ECB", key, {}, block, true); };
    // Doubling in GF(2^128): shifts the 16 bytes left by one bit, carrying in the top bit of the
    // next byte, and folds a lost top bit back in with 0x87.
    auto dbl = [](const bytes &in) {
        bytes out(16);
        for (size_t i = 0; i < 16; ++i)
            out[i] = static_cast<unsigned char>(in[i] << 1 | (i + 1 < 16 ? in[i + 1] >> 7 : 0));
        if (in[0] & 0x80)
            out[15] ^= 0x87;
        return out;
    };
    // Subkeys: K1 doubles the encryption of the zero block, and K2 doubles K1.
    bytes k1 = dbl(encrypt_block(bytes(16, 0))), k2 = dbl(k1);
    // An empty message counts as one incomplete block. For example, 40 bytes give 3 blocks, and 16
    // bytes give one complete block.
    size_t blocks = msg.empty() ? 1 : (msg.size() + 15) / 16;
    bool complete = !msg.empty() && msg.size() % 16 == 0;
    bytes last(16, 0);
    // tail is the length of the last block: 8 for 40 bytes, 16 for 16 bytes and 0 for the empty
    // message.
    size_t tail = msg.size() - (blocks - 1) * 16;
    std::copy(msg.end() - static_cast<long>(tail), msg.end(), last.begin());
    // An incomplete last block gets the 0x80 marker after its data, with the rest left zero, and
    // is masked with K2. A complete last block is masked with K1.
    if (!complete)
        last[tail] = 0x80;
    for (size_t i = 0; i < 16; ++i)
        last[i] ^= complete ? k1[i] : k2[i];
    bytes x(16, 0);
    // A CBC-MAC runs over every block except the last.
    for (size_t b = 0; b + 1 < blocks; ++b) {
        for (size_t i = 0; i < 16; ++i)
            x[i] ^= msg[b * 16 + i];
        x = encrypt_block(x);
    }
    for (size_t i = 0; i < 16; ++i)
        x[i] ^= last[i];
    return encrypt_block(x);
}

// CMAC over SM4 by the crypto library's CMAC on the SM4-CBC record, and the
// security library's CMAC service, equal the stock CMAC and the construction
// of SP 800-38B for the empty message, part of a block, one block and
// several (both subkeys).
TEST_F(Sm4Records, CmacEqualsStockCmac)
{
    bytes key = from_hex("0123456789abcdeffedcba9876543210");
    // Lengths 0, 15 and 40 mask the last block with K2, while 16 and 64 use K1. Lengths 40 and 64
    // also chain over full blocks first.
    for (size_t len : {0u, 15u, 16u, 40u, 64u}) {
        bytes msg = pattern(len, static_cast<unsigned>(len) + 1);
        bytes expect = stock_cmac(key, msg);
        EXPECT_EQ(expect, sp800_38b_cmac(key, msg)) << len;

        CMAC_CTX *c = CMAC_CTX_new();
        bytes out(16);
        size_t n = 0;
        ASSERT_EQ(CMAC_Init(c, key.data(), key.size(), EVP_sm4_cbc(), nullptr), 1);
        ASSERT_EQ(CMAC_Update(c, msg.data(), msg.size()), 1);
        ASSERT_EQ(CMAC_Final(c, out.data(), &n), 1);
        CMAC_CTX_free(c);
        EXPECT_EQ(out, expect) << len;

        nubo_cmac_config_t cfg = {NUBO_CIPHER_SM4, key.data(), 16};
        bytes svc(16);
        int svc_len = 16;
        ASSERT_EQ(nubo_crypto_cmac(&cfg, msg.data(), static_cast<int>(len), svc.data(), &svc_len), NUBO_OK);
        EXPECT_EQ(svc, expect) << len;
    }
}

// The cipher service's SM4 rows run on the records, padding included.
TEST_F(Sm4Records, CipherServiceRoundTripsEqualStock)
{
    const struct {
        int mode;
        const char *stock;
    } rows[] = {{NUBO_MODE_ECB, "SM4-ECB"},
                {NUBO_MODE_CBC, "SM4-CBC"},
                {NUBO_MODE_CFB, "SM4-CFB"},
                {NUBO_MODE_OFB, "SM4-OFB"},
                {NUBO_MODE_CTR, "SM4-CTR"}};
    bytes key = pattern(16, 11), iv = pattern(16, 12), plain = pattern(45, 13);
    for (const auto &r : rows) {
        // Only ECB and CBC pad; the stream modes keep the plaintext length.
        bool block = r.mode == NUBO_MODE_ECB || r.mode == NUBO_MODE_CBC;
        nubo_cipher_config_t cfg = {};
        cfg.alg = NUBO_CIPHER_SM4;
        cfg.mode = r.mode;
        cfg.padding = NUBO_PADDING_PKCS7;
        cfg.key = key.data();
        cfg.key_len = 16;
        cfg.iv = iv.data();
        cfg.iv_len = 16;
        bytes out(plain.size() + 16);
        int out_len = static_cast<int>(out.size());
        ASSERT_EQ(
            nubo_crypto_encrypt(&cfg, plain.data(), static_cast<int>(plain.size()), out.data(), &out_len, 0, nullptr),
            NUBO_OK);
        out.resize(static_cast<size_t>(out_len));

        // The stock cipher with the same padding: PKCS#7 in the block modes.
        bytes padded = plain;
        // PKCS#7 always adds 1 to 16 bytes, each holding the count. For 45 bytes that is 3 bytes
        // of value 3, giving 48 in all.
        if (block)
            padded.insert(padded.end(), 16 - plain.size() % 16, static_cast<unsigned char>(16 - plain.size() % 16));
        // ECB is given an empty IV, and the other modes the same IV as the service.
        EXPECT_EQ(out, run_stock_cipher(r.stock, key, r.mode == NUBO_MODE_ECB ? bytes{} : iv, padded, true)) << r.stock;

        bytes back(out.size() + 16);
        int back_len = static_cast<int>(back.size());
        // back is larger than the ciphertext, and back_len comes back as the bytes written, which
        // must equal the 45-byte plaintext.
        ASSERT_EQ(nubo_crypto_decrypt(&cfg, out.data(), static_cast<int>(out.size()), back.data(), &back_len), NUBO_OK);
        back.resize(static_cast<size_t>(back_len));
        EXPECT_EQ(back, plain) << r.stock;
    }
}

} // namespace
