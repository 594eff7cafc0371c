/*
 * Builds a white-box SM4 context the slow, direct way, together with the GF(2) matrix and affine
 * helpers it rests on. Matrices store one row per word, with column 0 in the most significant bit,
 * so each product reduces to an AND followed by a parity. gen_pair draws random rows and
 * eliminates them to get a matrix and its inverse. The affine pair generators add a translation
 * vector to that pair, and ctx_build chains those pairs into per-round encodings and lookup
 * tables. Every reseed and every wb_random call counts as part of the output, because the tests
 * compare both the context bytes and the generator state with the library's.
 */
#include "wb_reference.h"

#include "common/sm4_constants.h"

namespace wbref {
namespace {

using sm4::kSbox;

// Returns 1 when w has an odd number of set bits, which is the GF(2) sum of its bits.
int parity(uint32_t w)
{
    return __builtin_popcount(w) & 1;
}

// Entry (i, j): bit 31 - j of row i.
int entry(const wb_m32_t &m, int i, int j)
{
    return static_cast<int>(m.row[i] >> (31 - j) & 1u);
}

// Writes a random invertible N×N matrix to m and its inverse to m_inv. It Gauss-eliminates random
// rows w and applies every row operation to m_inv as well, which starts as identity. When w
// reduces to identity, m_inv holds the inverse of the drawn rows, and m is set to those rows.
template <typename Row, int N>
void gen_pair(Row *m, Row *m_inv)
{
    struct op {
        int kind, a, b;
    };
    // The capacity is the worst case of N^2 recorded operations: N swaps, N(N-1)/2 forward
    // additions and N(N-1)/2 back additions. That is 64 for N=8 and 1024 for N=32.
    op ops[N == 32 ? 1024 : 64];
    int n_ops = 0;
    // Tests column k of a row, counting from the most significant bit; for N=8 and k=2 the mask is
    // 0x20.
    const auto has = [](Row row, int k) { return (row & static_cast<Row>(Row(1u << (N - 1)) >> k)) != 0; };
    Row w[N], drawn[N];
    for (int i = 0; i < N; ++i)
        m[i] = m_inv[i] = static_cast<Row>(Row(1u << (N - 1)) >> i);
    // Both reseeds belong to the sequence the library repeats, like every draw below. Removing
    // either one changes every matrix built after it.
    wb_random_reseed();
    wb_random_reseed();
    for (int i = 0; i < N; ++i)
        w[i] = drawn[i] = static_cast<Row>(wb_random());
    const auto swap_rows = [&](int a, int b) {
        Row t = w[a]; w[a] = w[b]; w[b] = t;
        t = m_inv[a]; m_inv[a] = m_inv[b]; m_inv[b] = t;
    };
    const auto add_row = [&](int a, int b) {
        w[a] ^= w[b];
        m_inv[a] ^= m_inv[b];
    };
    bool invertible = true;
    for (int k = 0; k < N; ++k) {
        // The pivot is already in place, so the step only clears column k from the rows below it.
        if (has(w[k], k)) {
            for (int j = k + 1; j < N; ++j)
                if (has(w[j], k)) {
                    add_row(j, k);
                    ops[n_ops++] = {1, j, k};
                }
            continue;
        }
        int found = -1;
        for (int j = k + 1; j < N; ++j)
            if (has(w[j], k)) {
                found = j;
                break;
            }
        if (found >= 0) {
            swap_rows(k, found);
            ops[n_ops++] = {0, found, k};
            for (int j = k + 1; j < N; ++j)
                if (has(w[j], k)) {
                    add_row(j, k);
                    ops[n_ops++] = {1, j, k};
                }
            continue;
        }
        // The drawn rows are singular, so m can no longer be the drawn rows. Instead, a random
        // swap and random row additions are applied and recorded, and m is later rebuilt from that
        // record.
        invertible = false;
        if (k < N - 1) {
            const uint32_t r = wb_random();
            // Picks j in k+1..N-1; for N=8 and k=5, r % 2 gives row 6 or 7. At k = N-1 no row is
            // left below, so nothing is drawn.
            const int j = k + 1 + static_cast<int>(r % static_cast<uint32_t>(N - 1 - k));
            swap_rows(k, j);
            ops[n_ops++] = {0, j, k};
            for (int j2 = k + 1; j2 < N; ++j2)
                if (wb_random() % 2 == 1) {
                    add_row(j2, k);
                    ops[n_ops++] = {1, j2, k};
                }
        }
    }
    // Back-substitution turns w into identity and completes m_inv. These operations are not
    // recorded, because m is simply the drawn rows.
    if (invertible) {
        for (int k = N - 1; k >= 0; --k)
            for (int j = k - 1; j >= 0; --j)
                if (has(w[j], k))
                    add_row(j, k);
        for (int i = 0; i < N; ++i)
            m[i] = drawn[i];
        return;
    }
    // k stops at 1 because column 0 has no rows above its pivot. These additions are recorded,
    // since m is rebuilt from the record.
    for (int k = N - 1; k >= 1; --k)
        for (int j = k - 1; j >= 0; --j)
            if (has(w[j], k)) {
                add_row(j, k);
                ops[n_ops++] = {1, j, k};
            }
    // Replays the record backwards onto identity. Each swap and each row XOR is its own inverse,
    // so m becomes the product of the operations in their original order, which is the inverse of
    // m_inv.
    for (int i = n_ops - 1; i >= 0; --i) {
        if (ops[i].kind == 0) {
            const Row t = m[ops[i].a];
            m[ops[i].a] = m[ops[i].b];
            m[ops[i].b] = t;
        } else {
            m[ops[i].a] ^= m[ops[i].b];
        }
    }
}

// Places byte b of the word in rows 8b..8b+7 and bits 31-8b..24-8b. For example, b=1 shifts that
// block's rows and vector left by 16.
wb_aff32_t diag(const wb_aff8_t e[4])
{
    wb_aff32_t out = {};
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 8; ++i)
            out.mat.row[8 * b + i] = static_cast<uint32_t>(e[b].mat.row[i]) << (24 - 8 * b);
        out.vec |= static_cast<uint32_t>(e[b].vec) << (24 - 8 * b);
    }
    return out;
}

uint32_t rotl(uint32_t x, int n)
{
    // The n == 0 case is handled apart because a shift by 32 is undefined for a 32-bit value.
    return n == 0 ? x : x << n | x >> (32 - n);
}

} // namespace

// Bit i of the result, counted from the most significant bit, is the parity of row i ANDed with x.
uint32_t mat_vec(const wb_m32_t &m, uint32_t x)
{
    uint32_t y = 0;
    for (int i = 0; i < 32; ++i)
        if (parity(m.row[i] & x))
            y |= 0x80000000u >> i;
    return y;
}

uint8_t mat_vec8(const wb_m8_t &m, uint8_t x)
{
    unsigned y = 0;
    for (int i = 0; i < 8; ++i)
        if (parity(m.row[i] & x))
            y |= 0x80u >> i;
    return static_cast<uint8_t>(y);
}

wb_m32_t transpose(const wb_m32_t &m)
{
    wb_m32_t t = {};
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            if (entry(m, j, i))
                t.row[i] |= 0x80000000u >> j;
    return t;
}

wb_m32_t mul(const wb_m32_t &a, const wb_m32_t &b)
{
    // Transposing makes column j of b a row, so each entry of the product is one AND and one
    // parity.
    const wb_m32_t bt = transpose(b);
    wb_m32_t c = {};
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            if (parity(a.row[i] & bt.row[j]))
                c.row[i] |= 0x80000000u >> j;
    return c;
}

wb_m8_t mul8(const wb_m8_t &a, const wb_m8_t &b)
{
    wb_m8_t c = {};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            int s = 0;
            for (int k = 0; k < 8; ++k)
                s ^= (a.row[i] >> (7 - k) & 1) & (b.row[k] >> (7 - j) & 1);
            if (s)
                c.row[i] = static_cast<uint8_t>(c.row[i] | 0x80u >> j);
        }
    return c;
}

uint32_t affine(const wb_aff32_t &a, uint32_t x)
{
    return mat_vec(a.mat, x) ^ a.vec;
}

uint8_t affine8(const wb_aff8_t &a, uint8_t x)
{
    return static_cast<uint8_t>(mat_vec8(a.mat, x) ^ a.vec);
}

// Returns f applied after g. Since f(g(x)) = F(Gx ^ g.vec) ^ f.vec, the matrix is FG and the
// vector is F·g.vec ^ f.vec.
wb_aff32_t compose(const wb_aff32_t &f, const wb_aff32_t &g)
{
    wb_aff32_t out;
    out.mat = mul(f.mat, g.mat);
    out.vec = mat_vec(f.mat, g.vec) ^ f.vec;
    return out;
}

bool is_identity(const wb_m32_t &m)
{
    for (int i = 0; i < 32; ++i)
        if (m.row[i] != 0x80000000u >> i)
            return false;
    return true;
}

bool is_identity8(const wb_m8_t &m)
{
    for (int i = 0; i < 8; ++i)
        if (m.row[i] != (0x80u >> i))
            return false;
    return true;
}

// Runs Gauss-Jordan elimination on the by-value copy and skips columns that have no pivot. It
// returns the pivot count: 32 for identity, 0 for the zero matrix.
int rank(wb_m32_t m)
{
    int r = 0;
    for (int col = 0; col < 32 && r < 32; ++col) {
        const uint32_t bit = 0x80000000u >> col;
        int p = r;
        while (p < 32 && (m.row[p] & bit) == 0)
            ++p;
        if (p == 32)
            continue;
        const uint32_t t = m.row[p];
        m.row[p] = m.row[r];
        m.row[r] = t;
        for (int i = 0; i < 32; ++i)
            if (i != r && (m.row[i] & bit))
                m.row[i] ^= m.row[r];
        ++r;
    }
    return r;
}

void gen_matpair(wb_m32_t *m, wb_m32_t *m_inv)
{
    gen_pair<uint32_t, 32>(m->row, m_inv->row);
}

void gen_matpair8(wb_m8_t *m, wb_m8_t *m_inv)
{
    gen_pair<uint8_t, 8>(m->row, m_inv->row);
}

void gen_affine_pair(wb_aff32_t *a, wb_aff32_t *a_inv)
{
    gen_matpair(&a->mat, &a_inv->mat);
    wb_random_reseed();
    const uint32_t first = wb_random();
    const uint32_t second = wb_random();
    // Takes the low 16 bits of each draw; first 0x1234ABCD and second 0x5678EF01 give 0xABCDEF01.
    a->vec = (first & 0xFFFFu) << 16 | (second & 0xFFFFu);
    // Setting the vector to Ainv·a.vec makes a_inv(a(x)) = x, because the two Ainv·a.vec terms
    // cancel under XOR.
    a_inv->vec = mat_vec(a_inv->mat, a->vec);
}

void gen_affine_pair8(wb_aff8_t *a, wb_aff8_t *a_inv)
{
    gen_matpair8(&a->mat, &a_inv->mat);
    wb_random_reseed();
    a->vec = static_cast<uint8_t>(wb_random() & 0xFFu);
    a_inv->vec = mat_vec8(a_inv->mat, a->vec);
}

void ctx_build(int enc, const unsigned char key[16], wbsm4_ctx_t *ctx)
{
    *ctx = {};
    uint32_t rk[32];
    if (enc)
        wbsm4_set_encrypt_key(key, rk);
    else
        wbsm4_set_decrypt_key(key, rk);

    // p holds one encoding per state word: four for the input plus one for each word that a round
    // produces.
    wb_aff32_t p[36], p_inv[36], q[32], q_inv[32];
    wb_aff8_t e[32][4], e_inv[32][4];
    for (int i = 0; i < 36; ++i)
        gen_affine_pair(&p[i], &p_inv[i]);
    for (int r = 0; r < 32; ++r) {
        for (int j = 0; j < 4; ++j)
            gen_affine_pair8(&e[r][j], &e_inv[r][j]);
        // b_inv decodes each byte with e_inv. The tables apply e[r][j] before the S-box, which
        // undoes that decoding.
        const wb_aff32_t b_inv = diag(e_inv[r]);
        for (int k = 0; k < 3; ++k)
            ctx->round_in[r][k] = compose(b_inv, p_inv[r + 1 + k]);
        gen_affine_pair(&q[r], &q_inv[r]);
        ctx->round_carry[r] = compose(p[r + 4], p_inv[r]);
        ctx->round_out[r] = compose(p[r + 4], q_inv[r]);
        // The mask m cancels between the two vectors, so that round_carry(x) ^ round_out(y) =
        // p[r+4](p_inv[r](x) ^ q_inv[r](y)). The extra p[r+4].vec removes one of the two copies
        // that compose added.
        const uint32_t m = wb_random();
        ctx->round_carry[r].vec ^= m;
        ctx->round_out[r].vec ^= p[r + 4].vec ^ m;
    }
    wb_m32_t l;
    for (int i = 0; i < 32; ++i)
        l.row[i] = rotl(0xA0202080u, (32 - i) % 32);
    for (int r = 0; r < 32; ++r) {
        // n applies l first and then the matrix of q[r].
        const wb_m32_t n = mul(q[r].mat, l);
        const uint32_t a = wb_random();
        const uint32_t b = wb_random();
        const uint32_t c = wb_random();
        for (int x = 0; x < 256; ++x) {
            for (int j = 0; j < 4; ++j) {
                // kj is byte j of rk[r], counting from the most significant byte, matching the
                // byte positions that diag uses.
                const uint8_t kj = static_cast<uint8_t>(rk[r] >> (24 - 8 * j));
                const uint8_t s = kSbox[affine8(e[r][j], static_cast<uint8_t>(x)) ^ kj];
                ctx->round_tables[r][j][x] = mat_vec(n, static_cast<uint32_t>(s) << (24 - 8 * j));
            }
            // XORing the four entries cancels a, b and c and leaves q[r].vec. Since mat_vec is
            // linear, the sum equals q[r] applied to l times the four S-box bytes packed into one
            // word.
            ctx->round_tables[r][0][x] ^= a;
            ctx->round_tables[r][1][x] ^= b;
            ctx->round_tables[r][2][x] ^= c;
            ctx->round_tables[r][3][x] ^= a ^ b ^ c ^ q[r].vec;
        }
    }
    for (int i = 0; i < 4; ++i) {
        ctx->input_enc[i] = p[i];
        // Output word i is decoded with p[35-i], so the last four encodings are taken in reverse
        // order.
        ctx->output_dec[i] = p_inv[35 - i];
    }
}

} // namespace wbref
