// SMS4-GCM: the published SM4-GCM cases, the GCM arithmetic against the
// stock AES-GCM, and the controls of the record.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include <openssl/aes.h>
#include <openssl/evp.h>

#include "crypto/evp/sm_evp.h"
#include "crypto/modes/sm_gcm128.h"
#include "crypto/sm4/sms4.h"
#include "ext1_support.h"
#include "nubo.h"
#include "nubo/nubo_crypto_internal.h"
#include "pkg/openssl/ossl_ptr.h"

#ifndef NUBO_VECTORS_DIR
#error NUBO_VECTORS_DIR names the folder of the shared test vectors
#endif

namespace {

using nubo::cipher_ctx_ptr;

struct gcm_case {
    bytes key, iv, aad, plain, cipher, tag;
};

// The GCM cases of the shared AEAD file; "SM4/GCM(12)" carries a 12-byte tag.
std::vector<gcm_case> load_gcm_cases()
{
    // The path comes from NUBO_VECTORS_DIR at build time. If the file cannot be opened, getline
    // fails at once and the result is empty; the count check in PublishedCasesBothWays reports
    // that.
    std::ifstream in(std::string(NUBO_VECTORS_DIR) + "/sm4-aead.txt");
    std::vector<gcm_case> cases;
    std::map<std::string, std::string> rec;
    // Keeps a record only when its "mode" value begins with "SM4/GCM". The rfind at position 0 is
    // a prefix test, so "SM4/GCM(12)" is kept as well. The pending fields are cleared whether the
    // record was kept or not.
    auto flush = [&] {
        if (rec.count("mode") && rec["mode"].rfind("SM4/GCM", 0) == 0)
            cases.push_back({from_hex(rec["key"]), from_hex(rec["iv"]), from_hex(rec["aad"]),
                             from_hex(rec["plaintext"]), from_hex(rec["ciphertext"]), from_hex(rec["tag"])});
        rec.clear();
    };
    std::string line;
    while (std::getline(in, line)) {
        // A blank line ends a record. A line starting with '#' is skipped without ending the
        // record it sits in.
        if (line.empty() || line[0] == '#') {
            if (line.empty())
                flush();
            continue;
        }
        // Lines have the form "name = value", and the value starts three characters after " =".
        // For "key = 0a1b", eq is 3, so the name is "key" and the value is "0a1b". For "aad =", eq
        // + 3 is 6, which is past the length of 5, so the value is "".
        auto eq = line.find(" =");
        if (eq == std::string::npos)
            continue;
        std::string value = eq + 3 <= line.size() ? line.substr(eq + 3) : "";
        rec[line.substr(0, eq)] = value;
    }
    // Flushes the last record, which has no blank line after it when the file ends directly.
    flush();
    return cases;
}

class Sms4Gcm : public testing::Test {
protected:
    // Runs the library start once, before any test of this suite.
    static void SetUpTestSuite() { start_library(); }

    // Sets up the context in two steps. The first names only the cipher, so the IV length can be
    // changed before key and IV are given. The second passes -1 to keep the direction already
    // chosen. An empty iv passes null, which sets only the key.
    static cipher_ctx_ptr start(bool enc, const bytes &key, const bytes &iv, int ivlen = 12)
    {
        cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
        EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EVP_sms4_gcm(), nullptr, nullptr, nullptr, enc ? 1 : 0), 1);
        if (ivlen != 12) {
            EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, ivlen, nullptr), 1);
        }
        EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1), 1);
        return ctx;
    }

    // A null input is the final step to a GCM record: empty text sends nothing.
    static bytes update(EVP_CIPHER_CTX *ctx, const bytes &in)
    {
        if (in.empty())
            return {};
        // Leaves room beyond the input, then trims to the byte count the update reports.
        bytes out(in.size() + 16);
        int n = 0;
        EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
        out.resize(static_cast<size_t>(n));
        return out;
    }

    // A null output pointer makes the update take its input as additional authenticated data.
    // Empty data is skipped, as in update.
    static void aad(EVP_CIPHER_CTX *ctx, const bytes &a)
    {
        int n = 0;
        if (!a.empty()) {
            EXPECT_EQ(EVP_CipherUpdate(ctx, nullptr, &n, a.data(), static_cast<int>(a.size())), 1);
        }
    }

    // Succeeds only if the final step returns 1 and emits no bytes. When decrypting, this is where
    // the expected tag is compared.
    static bool final_ok(EVP_CIPHER_CTX *ctx)
    {
        unsigned char out[16];
        int n = 0;
        return EVP_CipherFinal_ex(ctx, out, &n) == 1 && n == 0;
    }
};

TEST_F(Sms4Gcm, PublishedCasesBothWays)
{
    std::vector<gcm_case> cases = load_gcm_cases();
    // The shared file must yield exactly four GCM cases. The message names the folder, so a
    // missing file shows where it was looked for.
    ASSERT_EQ(cases.size(), 4u) << "vectors at " NUBO_VECTORS_DIR;
    for (const gcm_case &c : cases) {
        // Takes the IV length from the case itself, so start sets it through the control whenever
        // it is not 12.
        int ivlen = static_cast<int>(c.iv.size());
        cipher_ctx_ptr enc = start(true, c.key, c.iv, ivlen);
        aad(enc.get(), c.aad);
        EXPECT_EQ(update(enc.get(), c.plain), c.cipher);
        ASSERT_TRUE(final_ok(enc.get()));
        // The buffer is sized from the case's tag, so the 12-byte-tag case asks for 12 bytes.
        bytes tag(c.tag.size());
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag.size()), tag.data()), 1);
        EXPECT_EQ(tag, c.tag);

        // With flip -1 the true tag must verify. With flip 0 the low bit of the first tag byte is
        // inverted, and the final step must fail.
        for (int flip : {-1, 0}) {
            bytes expect = c.tag;
            if (flip >= 0)
                expect[static_cast<size_t>(flip)] ^= 0x01;
            cipher_ctx_ptr dec = start(false, c.key, c.iv, ivlen);
            aad(dec.get(), c.aad);
            EXPECT_EQ(update(dec.get(), c.cipher), c.plain);
            // The expected tag has to be set after the text and before the final step.
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(dec.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(expect.size()), expect.data()), 1);
            EXPECT_EQ(final_ok(dec.get()), flip < 0);
        }
    }
}

// The security library's SM4/GCM cell, with the first published case.
TEST_F(Sms4Gcm, CipherServiceUsesTheRecord)
{
    // at(0) throws instead of reading past an empty list.
    const gcm_case c = load_gcm_cases().at(0);
    // The security library's table must return the very same record for SM4 in GCM mode.
    ASSERT_EQ(nubo_crypto_cipher_get(NUBO_CIPHER_SM4, NUBO_MODE_GCM), EVP_sms4_gcm());
    nubo_cipher_config_t cfg = {};
    cfg.alg = NUBO_CIPHER_SM4;
    cfg.mode = NUBO_MODE_GCM;
    cfg.key = c.key.data();
    // The key and IV lengths are fixed at 16 and 12, so the first case must have a 16-byte key and
    // a 12-byte IV.
    cfg.key_len = 16;
    cfg.iv = c.iv.data();
    cfg.iv_len = 12;
    cfg.aad = c.aad.data();
    cfg.aad_len = static_cast<int>(c.aad.size());
    bytes out(c.plain.size() + 16), tag(16);
    int out_len = static_cast<int>(out.size());
    // The 16 is the tag length requested; the tag is written into tag.
    ASSERT_EQ(nubo_crypto_encrypt(&cfg, c.plain.data(), static_cast<int>(c.plain.size()), out.data(), &out_len, 16, tag.data()), NUBO_OK);
    out.resize(static_cast<size_t>(out_len));
    EXPECT_EQ(out, c.cipher);
    EXPECT_EQ(tag, c.tag);

    // cfg.tag points into the tag buffer, so inverting tag[3] further down changes the expected
    // tag in place.
    cfg.tag = tag.data();
    cfg.tag_len = 16;
    bytes back(out.size() + 16);
    int back_len = static_cast<int>(back.size());
    ASSERT_EQ(nubo_crypto_decrypt(&cfg, out.data(), out_len, back.data(), &back_len), NUBO_OK);
    back.resize(static_cast<size_t>(back_len));
    EXPECT_EQ(back, c.plain);
    tag[3] ^= 0x80;
    back_len = static_cast<int>(back.size()) + 16;
    // Decryption with the altered expected tag must return something other than NUBO_OK.
    EXPECT_NE(nubo_crypto_decrypt(&cfg, out.data(), out_len, back.data(), &back_len), NUBO_OK);
}

// Adapts AES_encrypt to the block-function form that sm_gcm128_init takes; key must be an AES_KEY.
void aes_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    AES_encrypt(in, out, static_cast<const AES_KEY *>(key));
}

// The GCM arithmetic is the system's own: run it over AES and compare with
// the stock AES-GCM for IV lengths around 12 and 16, data split at odd places.
TEST(SmGcm128, EqualsStockAesGcm)
{
    // Stock AES-128-GCM serves as the reference for the system's own GCM arithmetic.
    EVP_CIPHER *stock = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    ASSERT_NE(stock, nullptr);
    // In GCM a 12-byte IV is used directly as the counter block, while every other length is
    // hashed first. These lengths exercise both setiv paths.
    for (size_t ivlen : {1u, 12u, 16u, 20u, 60u}) {
        for (size_t len : {0u, 1u, 16u, 33u, 256u}) {
            // Seeding the key with ivlen gives each IV length its own key.
            bytes key = pattern(16, static_cast<unsigned>(ivlen)), iv = pattern(ivlen, 2);
            // The additional data is never empty: len 33 gives 33 / 2 + 3 = 19 bytes.
            bytes a = pattern(len / 2 + 3, 3), plain = pattern(len, 4);

            cipher_ctx_ptr ref(EVP_CIPHER_CTX_new());
            // Uses the same two-step start as Sms4Gcm::start, so the IV length can be set before
            // the IV itself.
            ASSERT_EQ(EVP_EncryptInit_ex(ref.get(), stock, nullptr, nullptr, nullptr), 1);
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ref.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(ivlen), nullptr), 1);
            ASSERT_EQ(EVP_EncryptInit_ex(ref.get(), nullptr, nullptr, key.data(), iv.data()), 1);
            int n = 0;
            ASSERT_EQ(EVP_EncryptUpdate(ref.get(), nullptr, &n, a.data(), static_cast<int>(a.size())), 1);
            bytes expect(len + 16), expect_tag(16);
            ASSERT_EQ(EVP_EncryptUpdate(ref.get(), expect.data(), &n, plain.data(), static_cast<int>(len)), 1);
            ASSERT_EQ(EVP_EncryptFinal_ex(ref.get(), expect.data() + n, &n), 1);
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ref.get(), EVP_CTRL_AEAD_GET_TAG, 16, expect_tag.data()), 1);
            // Drops the spare room, keeping exactly len ciphertext bytes.
            expect.resize(len);

            AES_KEY ks;
            AES_set_encrypt_key(key.data(), 128, &ks);
            SM_GCM128_CONTEXT gcm;
            sm_gcm128_init(&gcm, &ks, aes_block);
            sm_gcm128_setiv(&gcm, iv.data(), ivlen);
            // Split points that cross block edges. For len 33, pcut is 22 + 1 = 23, so the text
            // goes in as 23 + 10 bytes, and the 19 bytes of additional data as 6 + 13. For len 1,
            // pcut is 1 and the second call gets 0 bytes. For len 0 both are 0.
            size_t acut = a.size() / 3, pcut = len * 2 / 3 + (len > 0 ? 1 : 0);
            pcut = std::min(pcut, len);
            ASSERT_EQ(sm_gcm128_aad(&gcm, a.data(), acut), 0);
            ASSERT_EQ(sm_gcm128_aad(&gcm, a.data() + acut, a.size() - acut), 0);
            bytes out(len), tag(16);
            ASSERT_EQ(sm_gcm128_encrypt(&gcm, plain.data(), out.data(), pcut), 0);
            ASSERT_EQ(sm_gcm128_encrypt(&gcm, plain.data() + pcut, out.data() + pcut, len - pcut), 0);
            // Once text has gone in, more additional data is refused with -2. With len 0 no text
            // was processed, and a zero-byte call returns 0.
            EXPECT_EQ(sm_gcm128_aad(&gcm, a.data(), len > 0 ? 1 : 0), len > 0 ? -2 : 0);
            sm_gcm128_tag(&gcm, tag.data(), 16);
            EXPECT_EQ(out, expect) << "iv " << ivlen << " len " << len;
            EXPECT_EQ(tag, expect_tag) << "iv " << ivlen << " len " << len;

            // The same context is re-armed for decryption; setiv restarts the message under the
            // key schedule kept from init.
            sm_gcm128_setiv(&gcm, iv.data(), ivlen);
            ASSERT_EQ(sm_gcm128_aad(&gcm, a.data(), a.size()), 0);
            bytes back(len);
            ASSERT_EQ(sm_gcm128_decrypt(&gcm, out.data(), back.data(), len), 0);
            // finish compares the computed tag with the given one and returns 0 on a match.
            EXPECT_EQ(sm_gcm128_finish(&gcm, tag.data(), 16), 0);
            EXPECT_EQ(back, plain);
        }
    }
    EVP_CIPHER_free(stock);
}

TEST_F(Sms4Gcm, RecordShapeAndLongIvs)
{
    const EVP_CIPHER *c = EVP_sms4_gcm();
    ASSERT_NE(c, nullptr);
    // This crypto library defines the default-ASN.1 flag (0x1000) as 0.
    EXPECT_EQ(EVP_CIPHER_get_flags(c), 0x301476ul & ~0x1000ul);
    // GCM runs as a stream mode, so the record reports a block size of 1.
    EXPECT_EQ(EVP_CIPHER_get_block_size(c), 1);
    EXPECT_EQ(EVP_CIPHER_get_iv_length(c), 12);
    EXPECT_EQ(EVP_CIPHER_get_mode(c), EVP_CIPH_GCM_MODE);

    // 16 bytes fit the context's own IV buffer; 20 take a buffer of their own.
    bytes key = pattern(16, 1), plain = pattern(50, 2);
    for (int ivlen : {16, 20}) {
        bytes iv = pattern(static_cast<size_t>(ivlen), 3);
        cipher_ctx_ptr enc = start(true, key, iv, ivlen);
        EXPECT_EQ(EVP_CIPHER_CTX_get_iv_length(enc.get()), 12); // reported, whatever the length in use
        bytes ct = update(enc.get(), plain);
        ASSERT_TRUE(final_ok(enc.get()));
        bytes tag(16);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag.data()), 1);

        // Runs the system's GCM directly over SMS4 with no additional data. Matching bytes tie the
        // EVP record to sm_gcm128 for IVs longer than 12.
        sms4_key_t ks;
        sms4_set_encrypt_key(&ks, key.data());
        SM_GCM128_CONTEXT gcm;
        sm_gcm128_init(&gcm, &ks, sms4_encrypt);
        sm_gcm128_setiv(&gcm, iv.data(), iv.size());
        bytes direct(plain.size()), direct_tag(16);
        sm_gcm128_encrypt(&gcm, plain.data(), direct.data(), plain.size());
        sm_gcm128_tag(&gcm, direct_tag.data(), 16);
        EXPECT_EQ(ct, direct);
        EXPECT_EQ(tag, direct_tag);

        cipher_ctx_ptr dec = start(false, key, iv, ivlen);
        EXPECT_EQ(update(dec.get(), ct), plain);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(dec.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag.data()), 1);
        EXPECT_TRUE(final_ok(dec.get()));
    }
    cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_sms4_gcm(), nullptr, nullptr, nullptr), 1);
    // An IV length of zero is refused.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 0, nullptr), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GET_IVLEN, 0, nullptr), 0); // not answered
}

TEST_F(Sms4Gcm, TagControls)
{
    // tag8 receives a truncated tag, which must equal the first 8 bytes of the full one.
    bytes key = pattern(16, 4), iv = pattern(12, 5), plain = pattern(20, 6), tag(16), tag8(8);
    cipher_ctx_ptr enc = start(true, key, iv);
    bytes ct = update(enc.get(), plain);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag.data()), 0); // before the final step
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag.data()), 0); // encrypting
    ASSERT_TRUE(final_ok(enc.get()));
    // 17 bytes is more than the 16-byte tag, so the request is refused.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_AEAD_GET_TAG, 17, tag.data()), 0);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag.data()), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(enc.get(), EVP_CTRL_AEAD_GET_TAG, 8, tag8.data()), 1);
    EXPECT_EQ(tag8, bytes(tag.begin(), tag.begin() + 8));

    // Without an expected tag the decryption's final step fails.
    cipher_ctx_ptr dec = start(false, key, iv);
    EXPECT_EQ(update(dec.get(), ct), plain);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(dec.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag.data()), 0); // decrypting
    EXPECT_FALSE(final_ok(dec.get()));

    // A 12-byte expected tag checks 12 bytes: the 13th does not matter, the 12th does.
    for (size_t flip : {12u, 11u}) {
        bytes expect = tag;
        expect[flip] ^= 1;
        cipher_ctx_ptr d = start(false, key, iv);
        update(d.get(), ct);
        // Passing 12 means only expect[0] to expect[11] are read. The flipped byte at index 12 is
        // therefore ignored, while the one at index 11 is checked.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(d.get(), EVP_CTRL_AEAD_SET_TAG, 12, expect.data()), 1);
        EXPECT_EQ(final_ok(d.get()), flip == 12u);
    }
}

TEST_F(Sms4Gcm, OrderAndIvReuseAreRefused)
{
    bytes key = pattern(16, 7), iv = pattern(12, 8), data = pattern(16, 9), out(32);
    cipher_ctx_ptr enc = start(true, key, iv);
    update(enc.get(), data);
    int n = 0;
    EXPECT_EQ(EVP_EncryptUpdate(enc.get(), nullptr, &n, data.data(), 4), 0); // additional data after text
    ASSERT_TRUE(final_ok(enc.get()));
    EXPECT_EQ(EVP_EncryptUpdate(enc.get(), out.data(), &n, data.data(), 16), 0); // no new IV
    // Without a new IV, the final step fails as well.
    EXPECT_FALSE(final_ok(enc.get()));
    // Giving an IV again, here the same bytes, re-arms the context under the key it already holds,
    // and text is accepted again.
    ASSERT_EQ(EVP_EncryptInit_ex(enc.get(), nullptr, nullptr, nullptr, iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(enc.get(), out.data(), &n, data.data(), 16), 1);

    cipher_ctx_ptr keyless(EVP_CIPHER_CTX_new());
    // The IV is accepted without a key, but processing text is then refused.
    ASSERT_EQ(EVP_EncryptInit_ex(keyless.get(), EVP_sms4_gcm(), nullptr, nullptr, iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(keyless.get(), out.data(), &n, data.data(), 16), 0);
}

TEST_F(Sms4Gcm, FixedFieldAndInvocationCounter)
{
    bytes key = pattern(16, 10);
    // An empty IV sets only the key, leaving the IV to the fixed-field controls.
    cipher_ctx_ptr ctx = start(true, key, {});
    const unsigned char fixed[4] = {1, 2, 3, 4};
    // With the 12-byte default IV, the shown cases refuse a fixed field of 5 or 3 bytes and accept
    // 4, which leaves 8 invocation bytes.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IV_FIXED, 5, const_cast<unsigned char *>(fixed)), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IV_FIXED, 3, const_cast<unsigned char *>(fixed)), 0);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IV_FIXED, 4, const_cast<unsigned char *>(fixed)), 1);
    unsigned char first[8], second[8];
    // Each generation hands out the 8 invocation bytes, and the second call must yield the first
    // value plus one.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_IV_GEN, 8, first), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_IV_GEN, 8, second), 1);
    bytes a(first, first + 8), b(second, second + 8);
    // Big-endian increment with carry: a value ending in 00 ff becomes one ending in 01 00.
    for (int i = 7; i >= 0; --i)
        if (++a[static_cast<size_t>(i)] != 0)
            break;
    EXPECT_EQ(a, b);

    // A whole IV whose invocation field is all ones wraps to zero.
    bytes whole = {9, 9, 9, 9, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Length -1 sets the whole 12-byte IV from the buffer, the invocation part included.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IV_FIXED, -1, whole.data()), 1);
    unsigned char got[12];
    // The first generation returns the IV as it was set and then steps the counter, wrapping
    // all-ones to zero. The second call therefore shows zeros after the fixed part.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_IV_GEN, 0, got), 1);
    EXPECT_EQ(bytes(got, got + 12), whole);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_IV_GEN, 12, got), 1);
    EXPECT_EQ(bytes(got, got + 12), (bytes{9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Generation needs an armed field and a key; the invocation field needs 8 bytes.
    cipher_ctx_ptr fresh = start(true, key, {});
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(fresh.get(), EVP_CTRL_GCM_IV_GEN, 8, got), 0);
    // An IV length of 6 leaves fewer than 8 invocation bytes after the whole IV is set, so
    // generation is refused.
    cipher_ctx_ptr short_iv = start(true, key, {}, 6);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(short_iv.get(), EVP_CTRL_GCM_SET_IV_FIXED, -1, whole.data()), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(short_iv.get(), EVP_CTRL_GCM_IV_GEN, 6, got), 0);
}

// An encrypting and a decrypting context for the same TLS records.
struct tls_pair {
    cipher_ctx_ptr enc, dec;
};

// Both contexts share the key and the 4-byte fixed field and get no IV. Each record's IV is built
// from the fixed field and the explicit part.
tls_pair tls_contexts(const bytes &key)
{
    const unsigned char fixed[4] = {0xa1, 0xb2, 0xc3, 0xd4};
    tls_pair p{cipher_ctx_ptr(EVP_CIPHER_CTX_new()), cipher_ctx_ptr(EVP_CIPHER_CTX_new())};
    EXPECT_EQ(EVP_EncryptInit_ex(p.enc.get(), EVP_sms4_gcm(), nullptr, key.data(), nullptr), 1);
    EXPECT_EQ(EVP_DecryptInit_ex(p.dec.get(), EVP_sms4_gcm(), nullptr, key.data(), nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(p.enc.get(), EVP_CTRL_GCM_SET_IV_FIXED, 4, const_cast<unsigned char *>(fixed)), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(p.dec.get(), EVP_CTRL_GCM_SET_IV_FIXED, 4, const_cast<unsigned char *>(fixed)), 1);
    return p;
}

// Builds the 13-byte TLS header used as additional data. Its last two bytes hold the length
// big-endian: 108 gives 0x00, 0x6c.
bytes tls_aad(unsigned len)
{
    bytes a = pattern(13, 77);
    a[11] = static_cast<unsigned char>(len >> 8);
    a[12] = static_cast<unsigned char>(len);
    return a;
}

TEST_F(Sms4Gcm, TlsRecordsRoundTrip)
{
    bytes key = pattern(16, 11);
    tls_pair p = tls_contexts(key);
    for (size_t payload : {0u, 1u, 100u}) {
        bytes plain = pattern(payload, 12);
        // Record layout: 8 explicit IV bytes, then the payload, then the 16-byte tag.
        bytes rec(8 + payload + 16);
        std::copy(plain.begin(), plain.end(), rec.begin() + 8);
        size_t len = rec.size();

        // On encryption the length field is payload + 8, and the control subtracts the explicit
        // IV. On decryption it is the whole record, and the tag is subtracted too. Payload 100
        // gives 108 and 124 respectively, both adjusted to 100.
        bytes a = tls_aad(static_cast<unsigned>(payload + 8));
        // The control returns 16, the tag length the caller must leave room for.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(p.enc.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, a.data()), 16);
        // Encrypts in place: the explicit IV, ciphertext and tag are written over the record, and
        // the whole length is returned.
        ASSERT_EQ(EVP_Cipher(p.enc.get(), rec.data(), rec.data(), static_cast<unsigned>(len)), static_cast<int>(len));

        bytes d = tls_aad(static_cast<unsigned>(len));
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(p.dec.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, d.data()), 16);
        bytes copy = rec;
        // Decryption returns the payload length; the plaintext sits at offset 8.
        ASSERT_EQ(EVP_Cipher(p.dec.get(), copy.data(), copy.data(), static_cast<unsigned>(len)), static_cast<int>(payload));
        EXPECT_EQ(bytes(copy.begin() + 8, copy.begin() + 8 + static_cast<long>(payload)), plain);

        // A changed tag fails the record and wipes the payload.
        if (payload > 0) {
            bytes bad = rec;
            bad.back() ^= 1;
            // The header must be given again before each record is processed.
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(p.dec.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, d.data()), 16);
            EXPECT_EQ(EVP_Cipher(p.dec.get(), bad.data(), bad.data(), static_cast<unsigned>(len)), -1);
            EXPECT_EQ(bytes(bad.begin() + 8, bad.begin() + 8 + static_cast<long>(payload)), bytes(payload, 0));
        }
    }
}

TEST_F(Sms4Gcm, TlsAadAndRecordLimits)
{
    bytes key = pattern(16, 13);
    tls_pair p = tls_contexts(key);
    bytes a = tls_aad(40);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(p.dec.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, a.data()), 16);
    const unsigned char *saved = EVP_CIPHER_CTX_buf_noconst(p.dec.get());
    // The saved header holds the adjusted length: 40 - 8 - 16 = 16.
    EXPECT_EQ(saved[11] << 8 | saved[12], 16);
    // Only a 13-byte header is accepted.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(p.dec.get(), EVP_CTRL_AEAD_TLS1_AAD, 12, a.data()), 0);

    // Record lengths that cannot hold the explicit IV (and the tag) are refused.
    bytes small = tls_aad(23);
    // For decryption, 23 is less than the 24 bytes of explicit IV and tag. For encryption, 7 is
    // less than the 8-byte explicit IV.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(p.dec.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, small.data()), 0);
    small = tls_aad(7);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(p.enc.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, small.data()), 0);

    bytes rec(30, 0x5a), other(30);
    bytes e = tls_aad(8);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(p.enc.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, e.data()), 16);
    // Input and output must be the same buffer.
    EXPECT_EQ(EVP_Cipher(p.enc.get(), other.data(), rec.data(), 30), -1); // not in place
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(p.enc.get(), EVP_CTRL_AEAD_TLS1_AAD, 13, e.data()), 16);
    EXPECT_EQ(EVP_Cipher(p.enc.get(), rec.data(), rec.data(), 23), -1); // shorter than IV and tag
    // Neither refused call may touch the record.
    EXPECT_EQ(rec, bytes(30, 0x5a));
}

// A context copied mid-message (own IV buffer or a long one) continues to the
// same ciphertext and tag, independently of the original.
TEST_F(Sms4Gcm, CopyMidMessage)
{
    bytes key = pattern(16, 14), plain = pattern(70, 15), a = pattern(9, 16);
    for (int ivlen : {12, 24}) {
        bytes iv = pattern(static_cast<size_t>(ivlen), 17);
        cipher_ctx_ptr orig = start(true, key, iv, ivlen);
        aad(orig.get(), a);
        // The split at 21 bytes falls inside the second 16-byte block.
        bytes head = update(orig.get(), bytes(plain.begin(), plain.begin() + 21));
        cipher_ctx_ptr copy(EVP_CIPHER_CTX_new());
        ASSERT_EQ(EVP_CIPHER_CTX_copy(copy.get(), orig.get()), 1);
        orig.reset(); // the copy must not lean on the original

        bytes tail = update(copy.get(), bytes(plain.begin() + 21, plain.end()));
        ASSERT_TRUE(final_ok(copy.get()));
        bytes tag(16);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(copy.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag.data()), 1);

        cipher_ctx_ptr whole = start(true, key, iv, ivlen);
        aad(whole.get(), a);
        bytes all = update(whole.get(), plain);
        ASSERT_TRUE(final_ok(whole.get()));
        bytes whole_tag(16);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(whole.get(), EVP_CTRL_AEAD_GET_TAG, 16, whole_tag.data()), 1);
        head.insert(head.end(), tail.begin(), tail.end());
        // The head from the original plus the tail from the copy must equal a single pass over the
        // whole text.
        EXPECT_EQ(head, all) << ivlen;
        EXPECT_EQ(tag, whole_tag) << ivlen;
    }
}

} // namespace
