// White-box SM4: key schedule, table construction, block path and the ECB
// and CBC buffer operations.
#include "whitebox/wbsm4.h"

#include <climits>
#include <cstring>

#include <openssl/crypto.h>

#include "common/sm4_constants.h"

namespace {

using sm4::ck;
using sm4::kFk;
using sm4::kSbox;
using sm4::tau;

// n must lie in 1..31: a shift by 32 is undefined in C++, which is why l_matrix treats row 0 on
// its own and the other calls pass 13, 23 or 32 - i.
constexpr uint32_t rotl(uint32_t x, int n)
{
    return x << n | x >> (32 - n);
}

// Byte 0 lands in bits 31..24, so byte order follows the component order of wb_matrix.h, where
// component 0 is bit 31.
uint32_t load_be(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void store_be(uint32_t w, unsigned char *p)
{
    p[0] = static_cast<unsigned char>(w >> 24);
    p[1] = static_cast<unsigned char>(w >> 16);
    p[2] = static_cast<unsigned char>(w >> 8);
    p[3] = static_cast<unsigned char>(w);
}

// SM4's linear transform L as a matrix: row i is 0xA0202080 rotated right by i.
wb_m32_t l_matrix()
{
    // Row 0 holds bits 31, 29, 21, 13 and 7, the bits that B, B<<<2, B<<<10, B<<<18 and B<<<24
    // bring to bit 31; rotating right by i gives the same for output bit 31 - i, written as a left
    // rotation by 32 - i.
    wb_m32_t l;
    for (int i = 0; i < 32; ++i)
        l.row[i] = i == 0 ? 0xA0202080u : rotl(0xA0202080u, 32 - i);
    return l;
}

inline uint32_t affine(const wb_aff32_t &a, uint32_t x)
{
    // Same product as wb_affine_m32, but the map is taken by reference instead of by value on each
    // of the many calls per block.
    return wb_mat_mul_num_m32(&a.mat, x) ^ a.vec;
}

// The encodings a construction draws and drops; wiped before return.
struct encodings {
    uint32_t rk[32];
    // p[i] encodes state word X_i: the input words X_0..X_3 and the word X_{r+4} each round r
    // produces, 36 in all.
    wb_aff32_t p[36];
    wb_aff32_t p_inv[36];
    // e[r][j] encodes byte j (0 most significant) of round r's S-box input.
    wb_aff8_t e[32][4];
    wb_aff8_t e_inv[32][4];
    // q[r] encodes the XOR of round r's four table words.
    wb_aff32_t q[32];
    wb_aff32_t q_inv[32];
};

// All 256 values of a linear map on bytes from the images of its eight bits:
// each doubling step adds one bit, a vector at a time once the step is wide
// enough. No step waits on the one before, unlike a walk in counting order.
template <typename T>
struct vec16;
template <>
struct vec16<uint32_t> {
    using type = uint32_t __attribute__((vector_size(16)));
};
template <>
struct vec16<uint8_t> {
    using type = uint8_t __attribute__((vector_size(16)));
};

template <typename T>
void span_bytes(T out[256], const T image_of_bit[8])
{
    using vec = typename vec16<T>::type;
    constexpr int kLanes = 16 / sizeof(T);
    // Pass t fills out[half .. 2·half - 1] from the lower half already filled, so out[x] is the
    // XOR of the images of x's set bits, e.g. out[5] = out[1] ^ image_of_bit[2] = image_of_bit[0]
    // ^ image_of_bit[2].
    out[0] = 0;
    for (int t = 0; t < 8; ++t) {
        const int half = 1 << t;
        // Passes narrower than one vector stay scalar: passes 0 and 1 for uint32_t (4 lanes),
        // passes 0 to 3 for uint8_t (16 lanes).
        if (half < kLanes) {
            for (int v = 0; v < half; ++v)
                out[half + v] = static_cast<T>(out[v] ^ image_of_bit[t]);
            continue;
        }
        for (int v = 0; v < half; v += kLanes) {
            vec x;
            // memcpy rather than a pointer cast puts no alignment or aliasing demand on out; the
            // scalar operand of ^= is broadcast to every lane.
            std::memcpy(&x, out + v, sizeof(x));
            x ^= image_of_bit[t];
            std::memcpy(out + half + v, &x, sizeof(x));
        }
    }
}

// The columns of an 8x8 matrix, column 0 in the most significant byte: the
// three-step block-swap transpose on the rows packed into one word.
uint64_t transpose8(const wb_m8_t &m)
{
    // Row 0 goes to the top byte, so entry (i, j) sits at bit 63 - 8i - j and its transpose
    // partner 7·(i - j) bits away: the three lines swap partners 7, 14 and 28 bits apart, in
    // blocks 1, 2 and 4 wide.
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i)
        x = x << 8 | m.row[i];
    x = (x & 0xAA55AA55AA55AA55u) | ((x & 0x00AA00AA00AA00AAu) << 7) | ((x >> 7) & 0x00AA00AA00AA00AAu);
    x = (x & 0xCCCC3333CCCC3333u) | ((x & 0x0000CCCC0000CCCCu) << 14) | ((x >> 14) & 0x0000CCCC0000CCCCu);
    x = (x & 0xF0F0F0F00F0F0F0Fu) | ((x & 0x00000000F0F0F0F0u) << 28) | ((x >> 28) & 0x00000000F0F0F0F0u);
    return x;
}

// round_tables[r][j][x] = N_r·(S[E_{r,j}(x) ^ k_j] << (24 - 8j)) ^ mask_j with
// N_r = Q_r.mat·L. The map v -> N_r·(v << (24 - 8j)) is linear in the byte v,
// so its 256 values are spanned by eight columns of N_r, and so are the values
// of E_{r,j}'s matrix: no entry needs a matrix-vector product.
void fill_round_tables(uint32_t tables[4][256], const wb_m32_t &n_cols, const wb_aff8_t e[4],
                       uint32_t round_key, const uint32_t masks[4])
{
    for (int j = 0; j < 4; ++j) {
        // Byte bit t is word component 8j + 7 - t, and column 7 - t of E.
        const uint64_t e_cols = transpose8(e[j].mat);
        uint32_t n_images[8];
        uint8_t e_images[8];
        for (int t = 0; t < 8; ++t) {
            // n_cols is the transpose of N, so its row c is N's column c.
            n_images[t] = n_cols.row[8 * j + 7 - t];
            e_images[t] = static_cast<uint8_t>(e_cols >> (8 * t));
        }
        uint32_t lin[256];
        uint8_t e_lin[256];
        span_bytes(lin, n_images);
        span_bytes(e_lin, e_images);
        // E(x) ^ k_j = Emat·x ^ vec ^ k_j, so folding the round key byte and E's constant into one
        // byte k leaves only E's linear part to look up.
        const uint8_t k = static_cast<uint8_t>((round_key >> (24 - 8 * j)) ^ e[j].vec);
        for (unsigned x = 0; x < 256; ++x)
            tables[j][x] = lin[kSbox[e_lin[x] ^ k]] ^ masks[j];
    }
}

void build(wbsm4_ctx_t *ctx, encodings &s)
{
    for (int i = 0; i < 36; ++i)
        wb_gen_affine_pair_m32(&s.p[i], &s.p_inv[i]);

    for (int r = 0; r < 32; ++r) {
        for (int j = 0; j < 4; ++j)
            wb_gen_affine_pair_m8(&s.e[r][j], &s.e_inv[r][j]);
        wb_aff32_t b_inv;
        // b_inv applies E_{r,j}^{-1} to byte j; its constant appears in all three round_in maps
        // and XORs to once, so y = B^{-1}(X_{r+1} ^ X_{r+2} ^ X_{r+3}), whose byte j the table's
        // E_{r,j} turns back into the plain byte.
        wb_mat_diag_m8_to_m32(s.e_inv[r][0], s.e_inv[r][1], s.e_inv[r][2], s.e_inv[r][3], &b_inv);
        for (int k = 0; k < 3; ++k)
            wb_affine_mix_m32(&b_inv, &s.p_inv[r + 1 + k], &ctx->round_in[r][k]);
        wb_gen_affine_pair_m32(&s.q[r], &s.q_inv[r]);
        // Both maps end in P_{r+4}; XORing their results cancels P_{r+4}'s constant and leaves
        // P_{r+4}.mat·(Q_r^{-1}(s) ^ X_r).
        wb_affine_mix_m32(&s.p[r + 4], &s.p_inv[r], &ctx->round_carry[r]);
        wb_affine_mix_m32(&s.p[r + 4], &s.q_inv[r], &ctx->round_out[r]);
        // m goes into both maps and cancels in rounds; p[r + 4].vec added once to round_out
        // restores the constant the XOR lost, giving P_{r+4}(X_{r+4}).
        const uint32_t m = wb_random();
        ctx->round_carry[r].vec ^= m;
        ctx->round_out[r].vec ^= s.p[r + 4].vec ^ m;
    }

    const wb_m32_t l = l_matrix();
    for (int r = 0; r < 32; ++r) {
        wb_m32_t n;
        wb_m32_t n_cols;
        // N = Q.mat·L, so N·v is Q_r's linear part applied after SM4's L.
        wb_mat_mul_m32(&s.q[r].mat, &l, &n);
        wb_mat_trans_m32(&n, &n_cols);
        uint32_t masks[4];
        masks[0] = wb_random();
        masks[1] = wb_random();
        masks[2] = wb_random();
        // masks[3] makes the four masks XOR to q[r].vec: with masks 1, 2, 4 and q.vec 0, masks[3]
        // is 7, and 1 ^ 2 ^ 4 ^ 7 = 0.
        masks[3] = masks[0] ^ masks[1] ^ masks[2] ^ s.q[r].vec;
        fill_round_tables(ctx->round_tables[r], n_cols, s.e[r], s.rk[r], masks);
    }

    for (int i = 0; i < 4; ++i) {
        // rounds take encoded X_0..X_3 and return encoded X_35, X_34, X_33, X_32 in that order, so
        // output word i is decoded with P_{35-i}^{-1}.
        ctx->input_enc[i] = s.p[i];
        ctx->output_dec[i] = s.p_inv[35 - i];
    }
}

// Runs the three block operations on each 16-byte block of data in place;
// with a chain the blocks are CBC-chained. Encryption chains the result,
// decryption the ciphertext.
int process_blocks(const wbsm4_ctx_t *ctx, int enc, unsigned char *data, int len,
                   const unsigned char *iv, int iv_len)
{
    // Both callers run check_key_iv first, so a chained run always has a 16-byte IV.
    const bool chained = iv != nullptr && iv_len != 0;
    // In ECB the chain stays zero, so both XORs leave the block unchanged.
    unsigned char chain[16] = {};
    unsigned char saved[16];
    if (chained)
        std::memcpy(chain, iv, 16);
    int rc = WBSM4_OK;
    // len is a multiple of 16 from both callers; the loop stops at the first failing block
    // operation.
    for (int off = 0; off < len && rc == WBSM4_OK; off += 16) {
        unsigned char *block = data + off;
        if (enc) {
            for (int i = 0; i < 16; ++i)
                block[i] ^= chain[i];
        } else {
            // Decryption overwrites the block in place, so its ciphertext is kept for the next
            // block's chain.
            std::memcpy(saved, block, 16);
        }
        if ((rc = wbsm4_encode_input(ctx, block, block)) != WBSM4_OK ||
            (rc = wbsm4_rounds(ctx, block, block)) != WBSM4_OK ||
            (rc = wbsm4_decode_output(ctx, block, block)) != WBSM4_OK)
            break;
        if (!enc) {
            for (int i = 0; i < 16; ++i)
                block[i] ^= chain[i];
        }
        if (chained)
            std::memcpy(chain, enc ? block : saved, 16);
    }
    OPENSSL_cleanse(chain, sizeof(chain));
    return rc;
}

int check_key_iv(int key_len, const unsigned char *iv, int iv_len)
{
    // A null IV or a zero length selects ECB whatever the other holds; any other IV must be 16
    // bytes.
    if (key_len != 16 || (iv != nullptr && iv_len != 0 && iv_len != 16))
        return WBSM4_ERR_KEY_IV_LEN;
    return WBSM4_OK;
}

} // namespace

void wbsm4_set_key(const unsigned char *key, uint32_t *rk)
{
    uint32_t k[4];
    // k starts as the key words XOR the FK parameters, read big-endian like the block words.
    for (int i = 0; i < 4; ++i)
        k[i] = load_be(key + 4 * i) ^ kFk[i];
    // k is a window of the last four words: each step makes rk[i] from all four and shifts it in,
    // dropping k[0].
    for (int i = 0; i < 32; ++i) {
        const uint32_t b = tau(k[1] ^ k[2] ^ k[3] ^ ck(i));
        // The key schedule's linear transform, with rotations 13 and 23 instead of the block
        // transform's four.
        const uint32_t next = k[0] ^ b ^ rotl(b, 13) ^ rotl(b, 23);
        rk[i] = next;
        k[0] = k[1];
        k[1] = k[2];
        k[2] = k[3];
        k[3] = next;
    }
    OPENSSL_cleanse(k, sizeof(k));
}

void wbsm4_set_encrypt_key(const unsigned char *key, uint32_t *rk)
{
    wbsm4_set_key(key, rk);
}

void wbsm4_set_decrypt_key(const unsigned char *key, uint32_t *rk)
{
    wbsm4_set_key(key, rk);
    // SM4 decrypts with the same rounds and the round keys reversed: 16 swaps exchange rk[i] and
    // rk[31 - i].
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = rk[i];
        rk[i] = rk[31 - i];
        rk[31 - i] = t;
    }
}

int wbsm4_ctx_new(int enc, const unsigned char *key, int key_len, wbsm4_ctx_t **out)
{
    if (key == nullptr || key_len != 16 || out == nullptr)
        return WBSM4_ERR_ARG;
    auto *ctx = static_cast<wbsm4_ctx_t *>(OPENSSL_zalloc(sizeof(wbsm4_ctx_t)));
    if (ctx == nullptr)
        return WBSM4_ERR_MEMORY;
    // s holds the round keys and every drawn encoding; it is wiped right after build, so only the
    // context's maps and tables remain.
    encodings s;
    if (enc)
        wbsm4_set_encrypt_key(key, s.rk);
    else
        wbsm4_set_decrypt_key(key, s.rk);
    build(ctx, s);
    OPENSSL_cleanse(&s, sizeof(s));
    *out = ctx;
    return WBSM4_OK;
}

void wbsm4_ctx_free(wbsm4_ctx_t *ctx)
{
    OPENSSL_clear_free(ctx, sizeof(*ctx));
}

int wbsm4_encode_input(const wbsm4_ctx_t *ctx, const unsigned char *in, unsigned char *out)
{
    if (ctx == nullptr)
        return WBSM4_ERR_NO_CTX;
    // Each word is read before its four bytes are written at the same offset, which is why in and
    // out may be the same block.
    for (int i = 0; i < 4; ++i)
        store_be(affine(ctx->input_enc[i], load_be(in + 4 * i)), out + 4 * i);
    return WBSM4_OK;
}

int wbsm4_decode_output(const wbsm4_ctx_t *ctx, const unsigned char *in, unsigned char *out)
{
    if (ctx == nullptr)
        return WBSM4_ERR_NO_CTX;
    for (int i = 0; i < 4; ++i)
        store_be(affine(ctx->output_dec[i], load_be(in + 4 * i)), out + 4 * i);
    return WBSM4_OK;
}

int wbsm4_rounds(const wbsm4_ctx_t *ctx, const unsigned char *in, unsigned char *out)
{
    if (ctx == nullptr)
        return WBSM4_ERR_NO_CTX;
    uint32_t x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = load_be(in + 4 * i);
    for (int r = 0; r < 32; ++r) {
        // The three encoded words combine to B_r^{-1}(X_{r+1} ^ X_{r+2} ^ X_{r+3}) (see build),
        // ready for the byte lookups.
        const uint32_t y = affine(ctx->round_in[r][0], x[1]) ^ affine(ctx->round_in[r][1], x[2]) ^
                           affine(ctx->round_in[r][2], x[3]);
        const uint32_t(*t)[256] = ctx->round_tables[r];
        const uint32_t s = t[0][y >> 24] ^ t[1][y >> 16 & 0xFF] ^ t[2][y >> 8 & 0xFF] ^ t[3][y & 0xFF];
        // round_out and round_carry together give P_{r+4}(X_r ^ L(S(...))), the encoded new word
        // X_{r+4}.
        const uint32_t n = affine(ctx->round_out[r], s) ^ affine(ctx->round_carry[r], x[0]);
        x[0] = x[1];
        x[1] = x[2];
        x[2] = x[3];
        x[3] = n;
    }
    // SM4's final reversal: block word i is x[3 - i], so the block holds X_35, X_34, X_33, X_32.
    for (int i = 0; i < 4; ++i)
        store_be(x[3 - i], out + 4 * i);
    OPENSSL_cleanse(x, sizeof(x));
    return WBSM4_OK;
}

int wbsm4_encrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                  const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    // A negative length or one whose padded size overflows is refused.
    if (key == nullptr || in == nullptr || out_len == nullptr || in_len <= 0 || in_len > INT_MAX - 16)
        return WBSM4_ERR_ARG;
    int rc = check_key_iv(key_len, iv, iv_len);
    if (rc != WBSM4_OK)
        return rc;
    // pad is 1..16, never 0: in_len 5 gives pad 11 and padded 16; in_len 32 gives a whole extra
    // block, pad 16 and padded 48.
    const int pad = 16 - in_len % 16;
    const int padded = in_len + pad;
    if (out == nullptr) {
        *out_len = padded;
        return WBSM4_OK;
    }
    if (*out_len < padded)
        return WBSM4_ERR_OUT_SIZE;

    auto *buf = static_cast<unsigned char *>(OPENSSL_zalloc(static_cast<size_t>(padded)));
    if (buf == nullptr)
        return WBSM4_ERR_MEMORY;
    std::memcpy(buf, in, static_cast<size_t>(in_len));
    std::memset(buf + in_len, pad, static_cast<size_t>(pad));

    wbsm4_ctx_t *ctx = nullptr;
    // A new context with new random encodings is built on every call; on failure ctx stays null,
    // which wbsm4_ctx_free accepts.
    rc = wbsm4_ctx_new(1, key, key_len, &ctx);
    if (rc == WBSM4_OK)
        rc = process_blocks(ctx, 1, buf, padded, iv, iv_len);
    if (rc == WBSM4_OK) {
        std::memcpy(out, buf, static_cast<size_t>(padded));
        *out_len = padded;
    }
    wbsm4_ctx_free(ctx);
    OPENSSL_clear_free(buf, static_cast<size_t>(padded));
    return rc;
}

int wbsm4_decrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                  const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    if (key == nullptr || in == nullptr || out_len == nullptr || in_len <= 0 || in_len % 16 != 0)
        return WBSM4_ERR_ARG;
    int rc = check_key_iv(key_len, iv, iv_len);
    if (rc != WBSM4_OK)
        return rc;

    auto *buf = static_cast<unsigned char *>(OPENSSL_zalloc(static_cast<size_t>(in_len)));
    if (buf == nullptr)
        return WBSM4_ERR_MEMORY;
    std::memcpy(buf, in, static_cast<size_t>(in_len));

    wbsm4_ctx_t *ctx = nullptr;
    rc = wbsm4_ctx_new(0, key, key_len, &ctx);
    if (rc == WBSM4_OK)
        rc = process_blocks(ctx, 0, buf, in_len, iv, iv_len);
    wbsm4_ctx_free(ctx);
    if (rc == WBSM4_OK) {
        // Padding that is not well formed is left in place: the data comes back whole.
        const int p = buf[in_len - 1];
        int result_len = in_len;
        if (p >= 1 && p <= 16) {
            bool padded = true;
            // All of the last p bytes must equal p; p = 16 on a single 16-byte block yields length
            // 0.
            for (int i = in_len - p; i < in_len; ++i)
                padded = padded && buf[i] == p;
            if (padded)
                result_len = in_len - p;
        }
        // A null out gets the length only after every block has been decrypted, since the length
        // depends on the last plaintext byte.
        if (out == nullptr) {
            *out_len = result_len;
        } else if (*out_len < result_len) {
            rc = WBSM4_ERR_OUT_SIZE;
        } else {
            std::memcpy(out, buf, static_cast<size_t>(result_len));
            *out_len = result_len;
        }
    }
    // buf holds plaintext and is wiped on every path past its allocation.
    OPENSSL_clear_free(buf, static_cast<size_t>(in_len));
    return rc;
}
