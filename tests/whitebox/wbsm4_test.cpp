// The white-box SM4 cipher against stock SM4, the published example and the
// straightforward construction.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <openssl/evp.h>

#include "nubo/nubo_base.h"
#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"
#include "wb_reference.h"
#include "wb_test_clock.h"
#include "whitebox/wbsm4.h"

namespace {

using bytes = std::vector<unsigned char>;
using cipher_ptr = nubo::ossl_ptr<EVP_CIPHER, EVP_CIPHER_free>;

// Contexts from wbsm4_ctx_new go back through wbsm4_ctx_free.
struct ctx_deleter {
    void operator()(wbsm4_ctx_t *ctx) const { wbsm4_ctx_free(ctx); }
};
using wb_ctx_ptr = std::unique_ptr<wbsm4_ctx_t, ctx_deleter>;

// Reference contexts are allocated with new in the test itself, so they are released with delete.
struct ref_ctx_deleter {
    void operator()(wbsm4_ctx_t *ctx) const { delete ctx; }
};
using ref_ctx_ptr = std::unique_ptr<wbsm4_ctx_t, ref_ctx_deleter>;

// The fixed seed makes every random key, IV and input reproducible. The generator is shared by all
// tests, so each test's values depend on which tests ran before it.
std::mt19937 &rng()
{
    static std::mt19937 gen(32907u);
    return gen;
}

bytes random_bytes(size_t n)
{
    bytes b(n);
    for (auto &c : b)
        c = static_cast<unsigned char>(rng()());
    return b;
}

// Reads two hex digits per byte; a trailing odd digit is ignored.
bytes hex(const char *h)
{
    bytes b;
    for (; h[0] && h[1]; h += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
    return b;
}

// Stock SM4 from the default provider, never an engine: the independent peer.
bytes stock_sm4(bool enc, const bytes &key, const bytes *iv, const bytes &in)
{
    // With an IV the mode is CBC, otherwise ECB. Default PKCS padding adds 1 to 16 bytes, hence
    // the extra 16 bytes of room.
    cipher_ptr cipher(EVP_CIPHER_fetch(nullptr, iv ? "SM4-CBC" : "SM4-ECB", nullptr));
    nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    EXPECT_TRUE(cipher && ctx);
    // After a reported failure, an empty result lets the caller's comparison fail instead of
    // touching null handles.
    if (!cipher || !ctx)
        return {};
    bytes out(in.size() + 16);
    int len = 0;
    int fin = 0;
    EXPECT_EQ(EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv ? iv->data() : nullptr,
                                 enc ? 1 : 0, nullptr),
              1);
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + len, &fin), 1);
    out.resize(static_cast<size_t>(len + fin));
    return out;
}

// Gives the library exactly the padded worst case of input plus 16 bytes. On any error the output
// is emptied, so a stale buffer is never compared.
int wb_encrypt(const bytes &key, const bytes *iv, const bytes &in, bytes &out)
{
    int out_len = static_cast<int>(in.size()) + 16;
    out.assign(static_cast<size_t>(out_len), 0);
    const int rc = wbsm4_encrypt(key.data(), static_cast<int>(key.size()), iv ? iv->data() : nullptr,
                                 iv ? static_cast<int>(iv->size()) : 0, in.data(),
                                 static_cast<int>(in.size()), out.data(), &out_len);
    out.resize(rc == WBSM4_OK ? static_cast<size_t>(out_len) : 0);
    return rc;
}

// Decryption never yields more bytes than the ciphertext, so the input size is enough room.
int wb_decrypt(const bytes &key, const bytes *iv, const bytes &in, bytes &out)
{
    int out_len = static_cast<int>(in.size());
    out.assign(in.size(), 0);
    const int rc = wbsm4_decrypt(key.data(), static_cast<int>(key.size()), iv ? iv->data() : nullptr,
                                 iv ? static_cast<int>(iv->size()) : 0, in.data(),
                                 static_cast<int>(in.size()), out.data(), &out_len);
    out.resize(rc == WBSM4_OK ? static_cast<size_t>(out_len) : 0);
    return rc;
}

wb_ctx_ptr new_ctx(int enc, const bytes &key)
{
    wbsm4_ctx_t *ctx = nullptr;
    EXPECT_EQ(wbsm4_ctx_new(enc, key.data(), static_cast<int>(key.size()), &ctx), WBSM4_OK);
    return wb_ctx_ptr(ctx);
}

// Encodes the block, runs the 32 table rounds in the encoded domain, then decodes. a and b hold
// encoded words that are only meaningful to this context.
bytes run_block(const wbsm4_ctx_t *ctx, const bytes &in)
{
    bytes a(16), b(16), c(16);
    EXPECT_EQ(wbsm4_encode_input(ctx, in.data(), a.data()), WBSM4_OK);
    EXPECT_EQ(wbsm4_rounds(ctx, a.data(), b.data()), WBSM4_OK);
    EXPECT_EQ(wbsm4_decode_output(ctx, b.data(), c.data()), WBSM4_OK);
    return c;
}

const bytes kExampleKey = hex("0123456789abcdeffedcba9876543210");
const bytes kExampleCipher = hex("681edf34d206965e86b3e94f536e4246");

TEST(Wbsm4, PublishedExample)
{
    bytes out;
    // The example encrypts the key as its own plaintext. Because 16 bytes are a whole block,
    // padding adds a second block and gives 32 bytes.
    ASSERT_EQ(wb_encrypt(kExampleKey, nullptr, kExampleKey, out), WBSM4_OK);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(bytes(out.begin(), out.begin() + 16), kExampleCipher);
    // The second block is a whole block of padding.
    const bytes padding_block = stock_sm4(true, kExampleKey, nullptr, bytes(16, 0x10));
    EXPECT_EQ(bytes(out.begin() + 16, out.end()), bytes(padding_block.begin(), padding_block.begin() + 16));

    // The block-level API has no padding, so it must reproduce the example's single block in both
    // directions.
    const auto ctx = new_ctx(1, kExampleKey);
    EXPECT_EQ(run_block(ctx.get(), kExampleKey), kExampleCipher);
    const auto dec = new_ctx(0, kExampleKey);
    EXPECT_EQ(run_block(dec.get(), kExampleCipher), kExampleKey);
}

TEST(Wbsm4, RoundKeysOfTheExample)
{
    // First and last round keys of the published key schedule.
    uint32_t rk[32];
    wbsm4_set_encrypt_key(kExampleKey.data(), rk);
    EXPECT_EQ(rk[0], 0xF12186F9u);
    EXPECT_EQ(rk[31], 0x9124A012u);
    uint32_t drk[32];
    wbsm4_set_decrypt_key(kExampleKey.data(), drk);
    // The decryption schedule is the encryption schedule reversed, so round key i of one is round
    // key 31-i of the other.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(drk[i], rk[31 - i]);
}

// Every input length from 1 to 100, random keys and IVs, both modes, both ways.
TEST(Wbsm4, MatchesStockSm4)
{
    for (int len = 1; len <= 100; ++len) {
        const bytes key = random_bytes(16);
        const bytes iv = random_bytes(16);
        const bytes in = random_bytes(static_cast<size_t>(len));
        // A null IV selects ECB and &iv selects CBC, so each length runs through both modes.
        for (const bytes *mode_iv : {static_cast<const bytes *>(nullptr), &iv}) {
            const bytes expect = stock_sm4(true, key, mode_iv, in);
            bytes out;
            ASSERT_EQ(wb_encrypt(key, mode_iv, in, out), WBSM4_OK);
            ASSERT_EQ(out, expect) << "len " << len << (mode_iv ? " CBC" : " ECB");
            // Padding always adds at least one byte: a length of 15 gives 16 and a length of 16
            // gives 32.
            ASSERT_EQ(out.size(), static_cast<size_t>((len / 16 + 1) * 16));
            bytes back;
            // Decrypts stock output rather than the library's own, so the two directions are
            // checked independently.
            ASSERT_EQ(wb_decrypt(key, mode_iv, expect, back), WBSM4_OK);
            ASSERT_EQ(back, in) << "len " << len << (mode_iv ? " CBC" : " ECB");
        }
    }
}

// The fast construction and the straightforward one build the same bytes
// from the same generator state, and leave the generator in the same state.
TEST(Wbsm4, ContextEqualsStraightforwardConstruction)
{
    // Pinning the clock makes every reseed see the same second, so restoring the saved state
    // replays the same draws.
    wbtest::pinned_clock clock(1765000000u);
    for (int round = 0; round < 4; ++round) {
        const bytes key = random_bytes(16);
        const int enc = round % 2;
        const auto state = wbtest::save_generator();
        const auto fast = new_ctx(enc, key);
        const auto after = wbtest::save_generator();
        // The construction consumes a fixed amount of the counter, checked here for both
        // directions and for several keys.
        EXPECT_EQ(after.counter - state.counter, 588u);

        wbtest::restore_generator(state);
        ref_ctx_ptr ref(new wbsm4_ctx_t);
        wbref::ctx_build(enc, key.data(), ref.get());
        // Compares the raw bytes of the whole context, every table and encoding included.
        EXPECT_EQ(std::memcmp(fast.get(), ref.get(), sizeof(wbsm4_ctx_t)), 0) << "round " << round;
        EXPECT_EQ(wb_rand_index, after.index);
        EXPECT_EQ(wb_rand_offset, after.offset);
        EXPECT_EQ(wb_seed_counter, after.counter);

        // Replaying the library from the same state gives identical bytes, so the construction
        // depends only on the key, the direction and the generator state.
        wbtest::restore_generator(state);
        const auto again = new_ctx(enc, key);
        EXPECT_EQ(std::memcmp(fast.get(), again.get(), sizeof(wbsm4_ctx_t)), 0);
    }
}

TEST(Wbsm4, EachCallBuildsFreshTables)
{
    wbtest::pinned_clock clock(1765000000u);
    const bytes key = random_bytes(16);
    const auto a = new_ctx(1, key);
    const auto b = new_ctx(1, key);
    // The second context draws after the first, so its tables differ even though the key is the
    // same.
    EXPECT_NE(std::memcmp(a->round_tables, b->round_tables, sizeof(a->round_tables)), 0);

    // Encodings differ, the cipher does not; a decryption context built on
    // its own inverts either.
    const auto dec = new_ctx(0, key);
    const bytes block = random_bytes(16);
    const bytes c = run_block(a.get(), block);
    // Different encodings still compute the same cipher, so both contexts give the same
    // ciphertext.
    EXPECT_EQ(run_block(b.get(), block), c);
    EXPECT_EQ(run_block(dec.get(), c), block);
}

TEST(Wbsm4, SizesAndSizeQueries)
{
    const bytes key = random_bytes(16);
    const bytes iv = random_bytes(16);
    for (int len : {1, 15, 16, 17, 32}) {
        const bytes in = random_bytes(static_cast<size_t>(len));
        const uint32_t counter = wb_seed_counter;
        int size = -1;
        // A null output buffer makes this a size query. For encryption it reports the padded
        // length without drawing, as the unchanged counter shows.
        ASSERT_EQ(wbsm4_encrypt(key.data(), 16, iv.data(), 16, in.data(), len, nullptr, &size), WBSM4_OK);
        EXPECT_EQ(size, (len / 16 + 1) * 16);
        EXPECT_EQ(wb_seed_counter, counter) << "a size query builds no context";

        bytes enc;
        ASSERT_EQ(wb_encrypt(key, &iv, in, enc), WBSM4_OK);
        size = -1;
        ASSERT_EQ(wbsm4_decrypt(key.data(), 16, iv.data(), 16, enc.data(), static_cast<int>(enc.size()),
                                nullptr, &size),
                  WBSM4_OK);
        // The decryption query reports the unpadded length; for example, 17 bytes encrypt to 32
        // and the query returns 17.
        EXPECT_EQ(size, len);
    }
}

TEST(Wbsm4, CapacityOneShort)
{
    const bytes key = random_bytes(16);
    const bytes in = random_bytes(17);
    unsigned char out[32];
    // 17 bytes pad to 32, so a capacity of 31 is refused and out_len is left as it was.
    int out_len = 31;
    EXPECT_EQ(wbsm4_encrypt(key.data(), 16, nullptr, 0, in.data(), 17, out, &out_len), WBSM4_ERR_OUT_SIZE);
    EXPECT_EQ(out_len, 31);

    bytes enc;
    ASSERT_EQ(wb_encrypt(key, nullptr, in, enc), WBSM4_OK);
    out_len = 16;
    // The 32-byte ciphertext decrypts to 17 bytes, one more than the 16 offered.
    EXPECT_EQ(wbsm4_decrypt(key.data(), 16, nullptr, 0, enc.data(), 32, out, &out_len), WBSM4_ERR_OUT_SIZE);
    EXPECT_EQ(out_len, 16);
}

TEST(Wbsm4, ArgumentCodes)
{
    const bytes key = random_bytes(16);
    const bytes iv = random_bytes(16);
    const bytes in = random_bytes(32);
    unsigned char out[64];
    const struct {
        const char *what;
        const unsigned char *key;
        int key_len;
        const unsigned char *iv;
        int iv_len;
        const unsigned char *in;
        int in_len;
        bool with_len;
        int enc_rc, dec_rc;
    } cases[] = {
        {"null key", nullptr, 16, iv.data(), 16, in.data(), 32, true, WBSM4_ERR_ARG, WBSM4_ERR_ARG},
        {"null input", key.data(), 16, iv.data(), 16, nullptr, 32, true, WBSM4_ERR_ARG, WBSM4_ERR_ARG},
        {"null length", key.data(), 16, iv.data(), 16, in.data(), 32, false, WBSM4_ERR_ARG, WBSM4_ERR_ARG},
        {"empty input", key.data(), 16, iv.data(), 16, in.data(), 0, true, WBSM4_ERR_ARG, WBSM4_ERR_ARG},
        {"negative length", key.data(), 16, iv.data(), 16, in.data(), -16, true, WBSM4_ERR_ARG, WBSM4_ERR_ARG},
        {"20 bytes", key.data(), 16, iv.data(), 16, in.data(), 20, true, WBSM4_OK, WBSM4_ERR_ARG},
        {"15-byte key", key.data(), 15, iv.data(), 16, in.data(), 32, true, WBSM4_ERR_KEY_IV_LEN,
         WBSM4_ERR_KEY_IV_LEN},
        {"8-byte IV", key.data(), 16, iv.data(), 8, in.data(), 32, true, WBSM4_ERR_KEY_IV_LEN,
         WBSM4_ERR_KEY_IV_LEN},
        {"negative IV length", key.data(), 16, iv.data(), -1, in.data(), 32, true, WBSM4_ERR_KEY_IV_LEN,
         WBSM4_ERR_KEY_IV_LEN},
        {"null IV of length 8", key.data(), 16, nullptr, 8, in.data(), 32, true, WBSM4_OK, WBSM4_OK},
    };
    for (const auto &c : cases) {
        int out_len = sizeof(out);
        EXPECT_EQ(wbsm4_encrypt(c.key, c.key_len, c.iv, c.iv_len, c.in, c.in_len, out,
                                c.with_len ? &out_len : nullptr),
                  c.enc_rc)
            << c.what;
        out_len = sizeof(out);
        EXPECT_EQ(wbsm4_decrypt(c.key, c.key_len, c.iv, c.iv_len, c.in, c.in_len, out,
                                c.with_len ? &out_len : nullptr),
                  c.dec_rc)
            << c.what;
        // The bridges turn every failure into one status.
        out_len = sizeof(out);
        EXPECT_EQ(pkg_wbsm4_encrypt(c.key, c.key_len, c.iv, c.iv_len, c.in, c.in_len, out,
                                    c.with_len ? &out_len : nullptr),
                  c.enc_rc == WBSM4_OK ? 0 : NUBO_ERR_ENCRYPT)
            << c.what;
        out_len = sizeof(out);
        EXPECT_EQ(pkg_wbsm4_decrypt(c.key, c.key_len, c.iv, c.iv_len, c.in, c.in_len, out,
                                    c.with_len ? &out_len : nullptr),
                  c.dec_rc == WBSM4_OK ? 0 : NUBO_ERR_ENCRYPT)
            << c.what;
    }

    // A length whose padded size would overflow is refused before anything is read.
    int out_len = sizeof(out);
    // (INT_MAX-15) is 134217727 whole blocks; a full padding block would take the output to 2^31
    // bytes, one past INT_MAX.
    EXPECT_EQ(wbsm4_encrypt(key.data(), 16, nullptr, 0, in.data(), INT_MAX - 15, nullptr, &out_len),
              WBSM4_ERR_ARG);

    out_len = 16;
    // 16 bytes of input need 32 bytes of output, so 16 is too small, and the bridge reports it as
    // its single failure status.
    EXPECT_EQ(pkg_wbsm4_encrypt(key.data(), 16, iv.data(), 16, in.data(), 16, out, &out_len), NUBO_ERR_ENCRYPT)
        << "short output";

    wbsm4_ctx_t *ctx = reinterpret_cast<wbsm4_ctx_t *>(out);
    EXPECT_EQ(wbsm4_ctx_new(1, nullptr, 16, &ctx), WBSM4_ERR_ARG);
    // Unlike encryption, a bad key length at context creation is reported as WBSM4_ERR_ARG.
    EXPECT_EQ(wbsm4_ctx_new(1, key.data(), 15, &ctx), WBSM4_ERR_ARG);
    EXPECT_EQ(wbsm4_ctx_new(1, key.data(), 16, nullptr), WBSM4_ERR_ARG);
    EXPECT_EQ(wbsm4_encode_input(nullptr, in.data(), out), WBSM4_ERR_NO_CTX);
    EXPECT_EQ(wbsm4_rounds(nullptr, in.data(), out), WBSM4_ERR_NO_CTX);
    EXPECT_EQ(wbsm4_decode_output(nullptr, in.data(), out), WBSM4_ERR_NO_CTX);
}

// A null IV, or an IV of length 0, gives ECB.
TEST(Wbsm4, IvForms)
{
    const bytes key = random_bytes(16);
    const bytes iv = random_bytes(16);
    const bytes in = random_bytes(40);
    const bytes ecb = stock_sm4(true, key, nullptr, in);
    const struct {
        const unsigned char *iv;
        int iv_len;
        const bytes &expect;
    } cases[] = {
        {nullptr, 0, ecb},
        {nullptr, 8, ecb},
        {iv.data(), 0, ecb},
    };
    for (const auto &c : cases) {
        // 40 bytes pad to 48, the size of three blocks.
        bytes out(48);
        int out_len = 48;
        ASSERT_EQ(wbsm4_encrypt(key.data(), 16, c.iv, c.iv_len, in.data(), 40, out.data(), &out_len), WBSM4_OK);
        EXPECT_EQ(out, c.expect);
        bytes back(48);
        out_len = 48;
        ASSERT_EQ(wbsm4_decrypt(key.data(), 16, c.iv, c.iv_len, out.data(), 48, back.data(), &out_len), WBSM4_OK);
        back.resize(static_cast<size_t>(out_len));
        EXPECT_EQ(back, in);
    }
}

// Padding that is not well formed is no error: the data comes back whole.
TEST(Wbsm4, MalformedPaddingComesBackWhole)
{
    const bytes key = random_bytes(16);
    const bytes iv = random_bytes(16);
    // 0x00 and 0x11 lie outside 1..16, and 0x01 0x02 claims two padding bytes of value 2 while the
    // byte before the last is 0x01.
    const bytes endings[] = {{0x00}, {0x11}, {0x01, 0x02}, {0x03, 0x03}};
    for (const bytes &ending : endings) {
        bytes plain = random_bytes(32);
        std::copy(ending.begin(), ending.end(), plain.end() - static_cast<long>(ending.size()));
        // Encrypt without padding through the stock cipher.
        cipher_ptr cipher(EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr));
        nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
        bytes enc(32);
        int len = 0;
        ASSERT_EQ(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), iv.data(), nullptr), 1);
        // With padding off, EncryptUpdate emits all 32 bytes, so no final call is needed.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), enc.data(), &len, plain.data(), 32), 1);

        bytes out;
        ASSERT_EQ(wb_decrypt(key, &iv, enc, out), WBSM4_OK);
        // The whole 32 bytes come back, with nothing stripped as padding.
        EXPECT_EQ(out, plain);
    }
}

TEST(Wbsm4, BridgesWrapASessionKey)
{
    const bytes key = random_bytes(16);
    const bytes iv = random_bytes(16);
    const bytes session_key = random_bytes(16);
    unsigned char wrapped[32];
    int wrapped_len = sizeof(wrapped);
    // A 16-byte session key pads to 32 bytes, which exactly fills wrapped.
    ASSERT_EQ(pkg_wbsm4_encrypt(key.data(), 16, iv.data(), 16, session_key.data(), 16, wrapped, &wrapped_len), 0);
    EXPECT_EQ(wrapped_len, 32);
    EXPECT_EQ(bytes(wrapped, wrapped + 32), stock_sm4(true, key, &iv, session_key));

    unsigned char plain[16] = {};
    // A capacity of 16 is enough here even though the ciphertext is 32 bytes, since only the 16
    // unpadded bytes are written.
    int plain_len = sizeof(plain);
    ASSERT_EQ(pkg_wbsm4_decrypt(key.data(), 16, iv.data(), 16, wrapped, 32, plain, &plain_len), 0);
    EXPECT_EQ(plain_len, 16);
    EXPECT_EQ(bytes(plain, plain + 16), session_key);
}

} // namespace
