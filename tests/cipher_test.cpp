/*
 * Tests one-shot symmetric encryption and decryption for SM4 and AES in ECB, CBC, CFB, OFB, CTR
 * and GCM modes. Fixed examples check exact outputs. Table tests encrypt random keys, IVs and
 * data, compare the output with reference::encrypt or reference::gcm_encrypt, and then decrypt it
 * back. Failure tests check each returned status together with the log records that the init,
 * update and final steps leave. The helpers return either hex text or the status in angle
 * brackets, so one string comparison checks both outcome and data.
 */
#include <gtest/gtest.h>

#include <string>

#include "nubo.h"
#include "support/reference.h"
#include "support/test_support.h"

namespace
{

// One row of a test table: the library's algorithm and mode, the reference's cipher name, and the
// key and IV sizes in bytes. An IV size of 0 gives ECB no IV.
struct cipher_case {
    int alg;
    int mode;
    const char *name; // the crypto library's own name for the reference
    int key_len;
    int iv_len;
};

// Every non-GCM combination checked against the reference: 4 ciphers by 5 modes, 20 rows in all.
const cipher_case kTable[] = {
    {NUBO_CIPHER_SM4, NUBO_MODE_ECB, "SM4-ECB", 16, 0},
    {NUBO_CIPHER_SM4, NUBO_MODE_CBC, "SM4-CBC", 16, 16},
    {NUBO_CIPHER_SM4, NUBO_MODE_CFB, "SM4-CFB", 16, 16},
    {NUBO_CIPHER_SM4, NUBO_MODE_OFB, "SM4-OFB", 16, 16},
    {NUBO_CIPHER_SM4, NUBO_MODE_CTR, "SM4-CTR", 16, 16},
    {NUBO_CIPHER_AES128, NUBO_MODE_ECB, "AES-128-ECB", 16, 0},
    {NUBO_CIPHER_AES128, NUBO_MODE_CBC, "AES-128-CBC", 16, 16},
    {NUBO_CIPHER_AES128, NUBO_MODE_CFB, "AES-128-CFB", 16, 16},
    {NUBO_CIPHER_AES128, NUBO_MODE_OFB, "AES-128-OFB", 16, 16},
    {NUBO_CIPHER_AES128, NUBO_MODE_CTR, "AES-128-CTR", 16, 16},
    {NUBO_CIPHER_AES192, NUBO_MODE_ECB, "AES-192-ECB", 24, 0},
    {NUBO_CIPHER_AES192, NUBO_MODE_CBC, "AES-192-CBC", 24, 16},
    {NUBO_CIPHER_AES192, NUBO_MODE_CFB, "AES-192-CFB", 24, 16},
    {NUBO_CIPHER_AES192, NUBO_MODE_OFB, "AES-192-OFB", 24, 16},
    {NUBO_CIPHER_AES192, NUBO_MODE_CTR, "AES-192-CTR", 24, 16},
    {NUBO_CIPHER_AES256, NUBO_MODE_ECB, "AES-256-ECB", 32, 0},
    {NUBO_CIPHER_AES256, NUBO_MODE_CBC, "AES-256-CBC", 32, 16},
    {NUBO_CIPHER_AES256, NUBO_MODE_CFB, "AES-256-CFB", 32, 16},
    {NUBO_CIPHER_AES256, NUBO_MODE_OFB, "AES-256-OFB", 32, 16},
    {NUBO_CIPHER_AES256, NUBO_MODE_CTR, "AES-256-CTR", 32, 16},
};

// GCM rows use a 12-byte IV; other IV lengths are covered by GcmTakesAnotherIvLength.
const cipher_case kGcm[] = {
    {NUBO_CIPHER_AES128, NUBO_MODE_GCM, "AES-128-GCM", 16, 12},
    {NUBO_CIPHER_AES192, NUBO_MODE_GCM, "AES-192-GCM", 24, 12},
    {NUBO_CIPHER_AES256, NUBO_MODE_GCM, "AES-256-GCM", 32, 12},
};

// A configuration that points into the given buffers.
nubo_cipher_config_t config(int alg, int mode, int padding, const bytes &key, const bytes &iv)
{
    // Zero-initialising leaves aad and tag null with length 0 unless a test sets them.
    nubo_cipher_config_t cfg = {};
    cfg.alg = alg;
    cfg.mode = mode;
    cfg.padding = padding;
    // cfg stores only pointers, so key and iv must outlive every use of the returned config.
    cfg.key = key.data();
    cfg.key_len = static_cast<int>(key.size());
    // An empty IV is passed as null with length 0, as the ECB rows need.
    cfg.iv = iv.empty() ? nullptr : iv.data();
    cfg.iv_len = static_cast<int>(iv.size());
    return cfg;
}

// A one-byte buffer that is not null, used for empty input, because the library refuses a null
// input pointer even at length 0 (see NullArgumentsAreRefused).
const unsigned char kEmpty[1] = {0};

// Runs the one-shot with room for the input plus a block; "<status>" on failure.
std::string run(int enc, const nubo_cipher_config_t &cfg, const bytes &in, bytes *tag = nullptr)
{
    // in.size() + 16 adds one full padding block to the input: 16 bytes of padded CBC input become
    // 32.
    bytes out(in.size() + 16);
    int out_len = static_cast<int>(out.size());
    const unsigned char *data = in.empty() ? kEmpty : in.data();
    // Only encryption takes a tag buffer and its size; decryption reads the tag from cfg.tag.
    nubo_status_t rv = enc ? nubo_crypto_encrypt(&cfg, data, static_cast<int>(in.size()), out.data(), &out_len,
                                                 tag ? static_cast<int>(tag->size()) : 0, tag ? tag->data() : nullptr)
                           : nubo_crypto_decrypt(&cfg, data, static_cast<int>(in.size()), out.data(), &out_len);
    if (rv != NUBO_OK) {
        char status[16];
        // The status is printed as 8 hex digits inside angle brackets, which can never equal a hex
        // result string.
        std::snprintf(status, sizeof(status), "<%08x>", static_cast<unsigned>(rv));
        return status;
    }
    // out_len now holds the number of bytes actually written, not the room that was given.
    return to_hex(out.data(), static_cast<size_t>(out_len));
}

std::string encrypt(const nubo_cipher_config_t &cfg, const bytes &in, bytes *tag = nullptr)
{
    return run(1, cfg, in, tag);
}

std::string decrypt(const nubo_cipher_config_t &cfg, const bytes &in)
{
    return run(0, cfg, in);
}

// ---- Published examples -----------------------------------------------------

TEST(cipher_vectors, Sm4EcbExample)
{
    bytes key = from_hex("0123456789abcdeffedcba9876543210");
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_SM4, NUBO_MODE_ECB, NUBO_PADDING_NONE, key, {});
    // The key also serves as the plaintext in this example.
    EXPECT_EQ(encrypt(cfg, key), "681edf34d206965e86b3e94f536e4246");
    EXPECT_EQ(decrypt(cfg, from_hex("681edf34d206965e86b3e94f536e4246")), to_hex(key));
}

TEST(cipher_vectors, AesModesExamples)
{
    // One key and one 64-byte plaintext are used across five modes. Without padding, each output
    // is also 64 bytes.
    const bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    const bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const bytes plain = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct {
        int mode;
        bytes iv;
        const char *cipher;
    } rows[] = {
        {NUBO_MODE_ECB,
         {},
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {NUBO_MODE_CBC, iv,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {NUBO_MODE_CFB, iv,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {NUBO_MODE_OFB, iv,
         "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
         "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
        {NUBO_MODE_CTR, from_hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
         "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    };
    // The CFB and OFB rows share their first block, because both XOR the encrypted IV into the
    // first plaintext block.
    for (const auto &row : rows) {
        nubo_cipher_config_t cfg = config(NUBO_CIPHER_AES128, row.mode, NUBO_PADDING_NONE, key, row.iv);
        EXPECT_EQ(encrypt(cfg, plain), row.cipher) << row.mode;
        EXPECT_EQ(decrypt(cfg, from_hex(row.cipher)), to_hex(plain)) << row.mode;
    }
}

TEST(cipher_vectors, AesGcmExampleWithAdditionalData)
{
    const bytes key = from_hex("feffe9928665731c6d6a8f9467308308");
    const bytes iv = from_hex("cafebabefacedbaddecaf888");
    const bytes aad = from_hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const bytes plain = from_hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                 "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const std::string cipher = "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
                               "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091";
    // Padding is off. GCM output has the plaintext's length, here 60 bytes.
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_AES128, NUBO_MODE_GCM, NUBO_PADDING_NONE, key, iv);
    cfg.aad = aad.data();
    cfg.aad_len = static_cast<int>(aad.size());
    // The tag buffer's size, 16, is passed by encrypt as the tag length to write.
    bytes tag(16);
    EXPECT_EQ(encrypt(cfg, plain, &tag), cipher);
    EXPECT_EQ(to_hex(tag), "5bc94fbc3221a5db94fae95ae7121a47");

    // Decryption checks the tag through cfg.tag and cfg.tag_len rather than through a separate
    // argument.
    cfg.tag = tag.data();
    cfg.tag_len = static_cast<int>(tag.size());
    EXPECT_EQ(decrypt(cfg, from_hex(cipher)), to_hex(plain));
}

TEST(cipher_vectors, Sm4GcmExamples)
{
    // The SM4-GCM example of RFC 8998, and one without additional data.
    const bytes key = from_hex("0123456789abcdeffedcba9876543210");
    const bytes iv = from_hex("00001234567800000000abcd");
    const bytes aad = from_hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const bytes plain = from_hex("aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbccccccccccccccccdddddddddddddddd"
                                 "eeeeeeeeeeeeeeeeffffffffffffffffeeeeeeeeeeeeeeeeaaaaaaaaaaaaaaaa");
    const std::string cipher = "17f399f08c67d5ee19d0dc9969c4bb7d5fd46fd3756489069157b282bb200735"
                               "d82710ca5c22f0ccfa7cbf93d496ac15a56834cbcf98c397b4024a2691233b8d";
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_SM4, NUBO_MODE_GCM, NUBO_PADDING_NONE, key, iv);
    cfg.aad = aad.data();
    cfg.aad_len = static_cast<int>(aad.size());
    bytes tag(16);
    EXPECT_EQ(encrypt(cfg, plain, &tag), cipher);
    EXPECT_EQ(to_hex(tag), "83de3541e4c2b58177e065a9bf7b62ec");
    cfg.tag = tag.data();
    cfg.tag_len = 16;
    EXPECT_EQ(decrypt(cfg, from_hex(cipher)), to_hex(plain));
    // One flipped tag bit must make decryption fail with the same status that other authentication
    // failures give.
    tag[0] ^= 1;
    EXPECT_EQ(decrypt(cfg, from_hex(cipher)), "<0a060006>");

    // A fresh config with no additional data and an empty plaintext: the output is empty, and only
    // the tag carries data.
    nubo_cipher_config_t bare = config(NUBO_CIPHER_SM4, NUBO_MODE_GCM, NUBO_PADDING_NONE, key, iv);
    bytes empty_tag(16);
    EXPECT_EQ(encrypt(bare, {}, &empty_tag), "");
    EXPECT_EQ(to_hex(empty_tag), "54f157af32744bb83bbe8aa6f1578b71");
}

// ---- Every cell of the table against the reference --------------------------

TEST(cipher_table, EveryModeMatchesTheReference)
{
    for (const cipher_case &c : kTable) {
        for (int padding : {NUBO_PADDING_NONE, NUBO_PADDING_PKCS7}) {
            for (size_t len : {0u, 1u, 15u, 16u, 17u, 64u, 1000u}) {
                // Without padding, ECB and CBC need whole 16-byte blocks, so lengths 1, 15, 17 and
                // 1000 are skipped for them; 0, 16 and 64 still run.
                bool block_mode = c.mode == NUBO_MODE_ECB || c.mode == NUBO_MODE_CBC;
                if (block_mode && padding == NUBO_PADDING_NONE && len % 16 != 0)
                    continue;
                bytes key = random_bytes(static_cast<size_t>(c.key_len));
                bytes iv = random_bytes(static_cast<size_t>(c.iv_len));
                bytes plain = random_bytes(len);
                nubo_cipher_config_t cfg = config(c.alg, c.mode, padding, key, iv);
                // The reference pads only when padding is on. The stream modes take any length, so
                // they expect the same unpadded output either way.
                std::string expected = to_hex(reference::encrypt(c.name, key, iv, plain, padding != 0));
                SCOPED_TRACE(std::string(c.name) + " padding " + std::to_string(padding) + " length " +
                             std::to_string(len));
                // Each case checks encryption against the reference, then checks that decryption
                // restores the plaintext.
                EXPECT_EQ(encrypt(cfg, plain), expected);
                EXPECT_EQ(decrypt(cfg, from_hex(expected)), to_hex(plain));
            }
        }
    }
}

TEST(cipher_table, GcmMatchesTheReference)
{
    for (const cipher_case &c : kGcm) {
        for (size_t len : {0u, 1u, 16u, 33u, 500u}) {
            bytes key = random_bytes(static_cast<size_t>(c.key_len));
            bytes iv = random_bytes(12);
            // Lengths 0 and 33 run without additional data and the others with 20 bytes, so both
            // paths are covered.
            bytes aad = random_bytes(len % 3 == 0 ? 0 : 20);
            bytes plain = random_bytes(len);
            // PKCS7 padding is set here, yet the GCM output must still equal the reference's
            // unpadded ciphertext.
            nubo_cipher_config_t cfg = config(c.alg, c.mode, NUBO_PADDING_PKCS7, key, iv);
            cfg.aad = aad.empty() ? nullptr : aad.data();
            cfg.aad_len = static_cast<int>(aad.size());
            bytes tag(16);
            // The reference returns the ciphertext followed by the 16-byte tag, hence the
            // concatenation compared below.
            std::string sealed = to_hex(reference::gcm_encrypt(c.name, key, iv, aad, plain));
            SCOPED_TRACE(std::string(c.name) + " length " + std::to_string(len));
            std::string cipher = encrypt(cfg, plain, &tag);
            EXPECT_EQ(cipher + to_hex(tag), sealed);
        }
    }
}

TEST(cipher_table, GcmTakesAnotherIvLength)
{
    // A 16-byte IV instead of the usual 12. The reference gets the same IV and no additional data.
    bytes key = random_bytes(16), iv = random_bytes(16), plain = random_bytes(40);
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_AES128, NUBO_MODE_GCM, NUBO_PADDING_NONE, key, iv);
    bytes tag(16);
    std::string cipher = encrypt(cfg, plain, &tag);
    EXPECT_EQ(cipher + to_hex(tag), to_hex(reference::gcm_encrypt("AES-128-GCM", key, iv, {}, plain)));
}

TEST(cipher_table, Sm4CbcPaddingLengths)
{
    bytes key = random_bytes(16), iv = random_bytes(16);
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, NUBO_PADDING_PKCS7, key, iv);
    // Sizes are of the hex text, which is twice the byte count: 16 input bytes pad to 32 bytes,
    // which is 64 characters.
    EXPECT_EQ(encrypt(cfg, random_bytes(16)).size(), 64u) << "16 bytes give 32";
    std::string empty = encrypt(cfg, {});
    EXPECT_EQ(empty.size(), 32u) << "0 bytes give 16";
    // Empty input still receives a full block of padding, and decrypting that block yields empty
    // text.
    EXPECT_EQ(decrypt(cfg, from_hex(empty)), "");
}

// ---- Failures: status and record ----------------------------------------------

class cipher_failure_test : public library_with_log
{
  protected:
    // A fresh random key and IV for each test; 16 bytes suit both SM4 and AES-128.
    bytes key_ = random_bytes(16);
    bytes iv_ = random_bytes(16);
};

TEST_F(cipher_failure_test, ConfigurationErrors)
{
    // Each row holds a bad configuration, the status encrypt must return, and text that must
    // appear in exactly one log record.
    struct {
        nubo_cipher_config_t cfg;
        std::string status;
        std::string record;
    } rows[] = {
        {config(NUBO_CIPHER_SM4, 7, 1, key_, iv_), "<0a000006>",
         "nubo_crypto_cipher_init(rv: 0x0a000006): not support cipher(alg:1 mode:7)"},
        {config(2, NUBO_MODE_CBC, 1, key_, iv_), "<0a000006>",
         "nubo_crypto_cipher_init(rv: 0x0a000006): not support cipher(alg:2 mode:2)"},
        {config(NUBO_CIPHER_AES128, 0, 0, key_, iv_), "<0a000006>", "not support cipher(alg:5 mode:0)"},
        {config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 2, {}, iv_), "<0a000007>",
         "nubo_crypto_cipher_init(rv: 0x0a000007): unexpect config padding(2) enum"},
        {config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 1, {}, iv_), "<0a000007>", "cipher key((nil):0) is null"},
        {config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 1, random_bytes(15), iv_), "<0a000001>", ":15) iv("},
        {config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 1, key_, {}), "<0a000001>",
         "iv((nil):0) aad((nil):0) tag((nil):0) create cipher(SM4-CBC) ctx error: "},
        {config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 1, key_, random_bytes(12)), "<0a000001>", ":12) aad((nil):0)"},
    };
    // An unknown mode, an unknown algorithm or mode 0 give one status. A padding value of 2 or a
    // null key give a second. A wrong key or IV length gives a third, reported when the cipher
    // context is created. The row with padding 2 also has no key, yet it reports the padding, so
    // padding is checked first.
    for (auto &row : rows) {
        EXPECT_EQ(encrypt(row.cfg, random_bytes(16)), row.status) << row.record;
        EXPECT_EQ(count_records(row.record), 1) << row.record << "\n" << log_text();
    }
    // The eight failing rows must leave eight one-shot records and eight init records.
    EXPECT_EQ(count_records("nubo_crypto_cipher(rv: 0x0a00000"), 8) << "the one-shot adds its own record";
    EXPECT_EQ(count_records("cipher init error"), 8);

    // ECB with no IV succeeds: 5 bytes pad to one block and decrypt back to five 0x01 bytes.
    nubo_cipher_config_t ecb = config(NUBO_CIPHER_SM4, NUBO_MODE_ECB, 1, key_, {});
    EXPECT_EQ(decrypt(ecb, from_hex(encrypt(ecb, bytes(5, 1)))), "0101010101") << "ECB needs no IV";
}

TEST_F(cipher_failure_test, NullArgumentsAreRefused)
{
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 1, key_, iv_);
    unsigned char out[64] = {};
    int out_len = sizeof(out);
    // A null config is refused first, with a parameter status, unlike the null input below.
    EXPECT_EQ(nubo_crypto_encrypt(nullptr, out, 16, out, &out_len, 0, nullptr), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("config or cipher is null"), 1);

    // A null input is refused even at length 0, at the update step, in both directions.
    EXPECT_EQ(nubo_crypto_encrypt(&cfg, nullptr, 0, out, &out_len, 0, nullptr), NUBO_ERR_ENCRYPT);
    EXPECT_EQ(nubo_crypto_decrypt(&cfg, nullptr, 0, out, &out_len), NUBO_ERR_DECRYPT);
    EXPECT_EQ(count_records("update data in((nil):0)"), 2);
    EXPECT_EQ(count_records("cipher update error"), 2);
    // out_len keeps its value on failure, so a caller can retry with the same room.
    EXPECT_EQ(nubo_crypto_encrypt(&cfg, out, -1, out, &out_len, 0, nullptr), NUBO_ERR_ENCRYPT);
    EXPECT_EQ(out_len, static_cast<int>(sizeof(out))) << "a failure leaves the length alone";
}

TEST_F(cipher_failure_test, OutputRoomIsChecked)
{
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 1, key_, iv_);
    bytes in = random_bytes(16);
    unsigned char out[32] = {};
    // 16 bytes with CBC and padding need 32 bytes of room. A room of 31 is refused before any
    // work, with a parameter status and out_len left unchanged.
    int out_len = 31;
    EXPECT_EQ(nubo_crypto_encrypt(&cfg, in.data(), 16, out, &out_len, 0, nullptr), NUBO_ERR_PARAM);
    EXPECT_EQ(out_len, 31);
    EXPECT_EQ(count_records("too small, need 32 bytes"), 1);
    // A null length is a parameter error, while a null output buffer fails later as an encrypt or
    // decrypt error.
    EXPECT_EQ(nubo_crypto_encrypt(&cfg, in.data(), 16, out, nullptr, 0, nullptr), NUBO_ERR_PARAM);
    EXPECT_EQ(nubo_crypto_encrypt(&cfg, in.data(), 16, nullptr, &out_len, 0, nullptr), NUBO_ERR_ENCRYPT);
    EXPECT_EQ(nubo_crypto_decrypt(&cfg, in.data(), 16, nullptr, &out_len), NUBO_ERR_DECRYPT);

    out_len = 32;
    ASSERT_EQ(nubo_crypto_encrypt(&cfg, in.data(), 16, out, &out_len, 0, nullptr), NUBO_OK);
    bytes plain(32);
    int plain_len = 32;
    // Decryption with 32 bytes of room accepts 32 bytes of ciphertext and reports the 16 plaintext
    // bytes.
    ASSERT_EQ(nubo_crypto_decrypt(&cfg, out, 32, plain.data(), &plain_len), NUBO_OK) << "decryption needs no more";
    EXPECT_EQ(plain_len, 16);

    // CTR adds no padding, so 16 bytes of room are enough for 16 bytes of input.
    nubo_cipher_config_t ctr = config(NUBO_CIPHER_SM4, NUBO_MODE_CTR, 0, key_, iv_);
    out_len = 16;
    EXPECT_EQ(nubo_crypto_encrypt(&ctr, in.data(), 16, out, &out_len, 0, nullptr), NUBO_OK) << "a stream mode";
}

TEST_F(cipher_failure_test, WholeBlocksWithoutPadding)
{
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 0, key_, iv_);
    // 20 bytes leave 4 past a whole block. Without padding, this fails only at the final step, as
    // its record shows.
    EXPECT_EQ(encrypt(cfg, random_bytes(20)), "<0a060005>");
    EXPECT_EQ(count_records("nubo_crypto_cipher_final(rv: 0x0a060005): final out("), 1);
    EXPECT_EQ(count_records("cipher final error"), 1);
    // Decrypting 20 bytes without padding fails as well, with the decrypt failure status.
    EXPECT_EQ(decrypt(cfg, random_bytes(20)), "<0a060006>");
}

TEST_F(cipher_failure_test, DamagedPaddingFailsDecryption)
{
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_SM4, NUBO_MODE_CBC, 1, key_, iv_);
    // 20 bytes pad to 32, so the last block holds 4 data bytes and 12 padding bytes.
    bytes sealed = from_hex(encrypt(cfg, random_bytes(20)));
    sealed.back() ^= 0x01; // the last block's padding bytes come out wrong
    EXPECT_EQ(decrypt(cfg, sealed), "<0a060006>");
    EXPECT_EQ(count_records("nubo_crypto_cipher_final(rv: 0x0a060006)"), 1);
}

TEST_F(cipher_failure_test, GcmTagMustMatch)
{
    // 13 bytes of additional data and 50 bytes of plaintext, neither of them a whole number of
    // blocks.
    bytes key = random_bytes(16), iv = random_bytes(12), aad = random_bytes(13), plain = random_bytes(50);
    nubo_cipher_config_t cfg = config(NUBO_CIPHER_AES128, NUBO_MODE_GCM, 0, key, iv);
    cfg.aad = aad.data();
    cfg.aad_len = static_cast<int>(aad.size());
    bytes tag(16);
    bytes sealed = from_hex(encrypt(cfg, plain, &tag));

    cfg.tag = tag.data();
    cfg.tag_len = 16;
    // The untouched tag and additional data must decrypt back to the plaintext.
    EXPECT_EQ(decrypt(cfg, sealed), to_hex(plain));

    tag[5] ^= 0x10;
    EXPECT_EQ(decrypt(cfg, sealed), "<0a060006>") << "one tag bit changed";
    // Restoring the bit keeps each following case down to a single change.
    tag[5] ^= 0x10;

    bytes other_aad = aad;
    other_aad[0] ^= 1;
    cfg.aad = other_aad.data();
    EXPECT_EQ(decrypt(cfg, sealed), "<0a060006>") << "other additional data";
    // The original additional data is restored before the no-tag case.
    cfg.aad = aad.data();

    cfg.tag = nullptr;
    cfg.tag_len = 0;
    // A missing tag is also reported on stderr, and that message is checked along with the status.
    testing::internal::CaptureStderr();
    EXPECT_EQ(decrypt(cfg, sealed), "<0a060006>") << "no tag";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "set AEAD tag and length error\n");

    // Without a tag buffer, encryption still succeeds and yields no tag.
    EXPECT_EQ(encrypt(cfg, plain), to_hex(sealed));
}

} // namespace
