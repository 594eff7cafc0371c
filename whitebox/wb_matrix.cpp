// Bit matrices and affine maps over GF(2), and their random generation.
#include "whitebox/wb_matrix.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t unit32(int i)
{
    return 0x80000000u >> i;
}

struct parity_table {
    uint8_t v[256];
    constexpr parity_table() : v()
    {
        for (int b = 0; b < 256; ++b) {
            int p = 0;
            for (int t = b; t != 0; t >>= 1)
                p ^= t & 1;
            v[b] = static_cast<uint8_t>(p);
        }
    }
};
constexpr parity_table kParity;

inline uint32_t parity32(uint32_t w)
{
    const uint32_t h = (w >> 16) ^ (w & 0xFFFFu);
    return kParity.v[(h >> 8) ^ (h & 0xFFu)];
}

inline uint32_t mul_vec32(const wb_m32_t &m, uint32_t x)
{
    uint32_t y = 0;
    for (int i = 0; i < 32; ++i)
        y |= parity32(m.row[i] & x) << (31 - i);
    return y;
}

inline uint8_t mul_vec8(const wb_m8_t &m, uint8_t x)
{
    unsigned y = 0;
    for (int i = 0; i < 8; ++i)
        y |= static_cast<unsigned>(kParity.v[m.row[i] & x]) << (7 - i);
    return static_cast<uint8_t>(y);
}

// Row i of a·b is the XOR of the rows of b picked by the bits of row i of a.
// The XORs of each group of four rows of b are tabulated once, for all eight
// groups side by side, so a row of the product takes eight lookups.
using u32x4 = uint32_t __attribute__((vector_size(16)));

inline void mul32(const wb_m32_t &a, const wb_m32_t &b, wb_m32_t &c)
{
    // sums[v][p]: XOR of the rows of group p (rows 4p to 4p + 3) picked by
    // nibble v, whose bit t picks row 4p + 3 - t. Built two vectors at a time.
    alignas(16) uint32_t sums[16][8];
    u32x4 acc_lo = {}, acc_hi = {};
    std::memcpy(&sums[0][0], &acc_lo, sizeof(acc_lo));
    std::memcpy(&sums[0][4], &acc_hi, sizeof(acc_hi));
    for (int t = 0; t < 4; ++t) {
        const u32x4 lo = {b.row[3 - t], b.row[7 - t], b.row[11 - t], b.row[15 - t]};
        const u32x4 hi = {b.row[19 - t], b.row[23 - t], b.row[27 - t], b.row[31 - t]};
        const int half = 1 << t;
        for (int v = 0; v < half; ++v) {
            u32x4 x, y;
            std::memcpy(&x, &sums[v][0], sizeof(x));
            std::memcpy(&y, &sums[v][4], sizeof(y));
            x ^= lo;
            y ^= hi;
            std::memcpy(&sums[half + v][0], &x, sizeof(x));
            std::memcpy(&sums[half + v][4], &y, sizeof(y));
        }
    }
    for (int i = 0; i < 32; ++i) {
        const uint32_t r = a.row[i];
        c.row[i] = sums[r >> 28][0] ^ sums[(r >> 24) & 0xFu][1] ^ sums[(r >> 20) & 0xFu][2] ^
                   sums[(r >> 16) & 0xFu][3] ^ sums[(r >> 12) & 0xFu][4] ^ sums[(r >> 8) & 0xFu][5] ^
                   sums[(r >> 4) & 0xFu][6] ^ sums[r & 0xFu][7];
    }
}

// Gauss-Jordan elimination of random rows. When the drawn rows are singular
// the elimination is steered by further draws into a random invertible
// product of row operations; replaying them backwards on the identity gives
// the inverse of that product.
//
// The operations of one column are a swap followed by additions of row k to a
// set of other rows. Additions of one column commute, so each column keeps
// them as a row mask and applies them four rows at a time, selecting rows by
// masks rather than branches (nothing branches on a secret bit).
using i32x4 = int32_t __attribute__((vector_size(16)));

template <int N>
struct matpair_work {
    static constexpr int kVecs = N / 4;
    // Rows left-aligned (column k is bit 31 - k), four to a vector.
    u32x4 w[kVecs];   // rows being reduced
    u32x4 inv[kVecs]; // the same operations applied to the identity
    u32x4 m[kVecs];   // the replay

    static uint32_t get(const u32x4 *rows, int i) { return rows[i >> 2][i & 3]; }
    static void set(u32x4 *rows, int i, uint32_t x) { rows[i >> 2][i & 3] = x; }
};

// Rows i in [lo, hi) of vector v, as lane masks.
inline u32x4 rows_in(int v, int lo, int hi)
{
    const i32x4 idx = i32x4{0, 1, 2, 3} + 4 * v;
    return reinterpret_cast<u32x4>((idx >= lo) & (idx < hi));
}

// The row bits 1 << i of the four lanes of vector v.
inline u32x4 row_bits(int v)
{
    return u32x4{1u, 2u, 4u, 8u} << (4 * v);
}

// Adds row k to every row in [lo, hi) that has column k; returns those rows.
template <int N>
uint32_t eliminate(matpair_work<N> &t, int k, int lo, int hi)
{
    const uint32_t wk = matpair_work<N>::get(t.w, k);
    const uint32_t ik = matpair_work<N>::get(t.inv, k);
    u32x4 adds = {};
    for (int v = lo >> 2; v <= (hi - 1) >> 2; ++v) {
        const u32x4 sel =
            reinterpret_cast<u32x4>(reinterpret_cast<i32x4>(t.w[v] << k) >> 31) & rows_in(v, lo, hi);
        t.w[v] ^= wk & sel;
        t.inv[v] ^= ik & sel;
        adds |= sel & row_bits(v);
    }
    return adds[0] | adds[1] | adds[2] | adds[3];
}

template <int N>
void replay_adds(matpair_work<N> &t, uint32_t adds, int k, int lo, int hi)
{
    const uint32_t src = matpair_work<N>::get(t.m, k);
    for (int v = lo >> 2; v <= (hi - 1) >> 2; ++v) {
        const u32x4 bits = row_bits(v);
        t.m[v] ^= src & reinterpret_cast<u32x4>((bits & adds) == bits);
    }
}

template <typename Row, int N>
void gen_matpair(Row *m, Row *m_inv)
{
    using work = matpair_work<N>;
    constexpr int kShift = 32 - N;
    struct column_ops {
        int swap_with; // -1: none
        uint32_t adds; // rows that received row k
    };
    column_ops forward[N];
    uint32_t backward[N] = {}; // additions of the back substitution, by column
    work t;
    Row drawn[N];

    wb_random_reseed();
    wb_random_reseed();
    for (int i = 0; i < N; ++i) {
        drawn[i] = static_cast<Row>(wb_random());
        work::set(t.w, i, static_cast<uint32_t>(drawn[i]) << kShift);
        work::set(t.inv, i, 0x80000000u >> i);
    }
    const auto has = [&t](int i, int k) { return (work::get(t.w, i) << k) >> 31 != 0; };
    const auto swap = [&t](int a, int b) {
        for (u32x4 *rows : {t.w, t.inv}) {
            const uint32_t x = work::get(rows, a);
            work::set(rows, a, work::get(rows, b));
            work::set(rows, b, x);
        }
    };

    bool invertible = true;
    for (int k = 0; k < N; ++k) {
        column_ops &ops = forward[k];
        ops.swap_with = -1;
        ops.adds = 0;
        if (!has(k, k)) {
            int j = k + 1;
            while (j < N && !has(j, k))
                ++j;
            if (j < N) {
                swap(j, k);
                ops.swap_with = j;
            }
        }
        if (has(k, k)) {
            if (k < N - 1)
                ops.adds = eliminate(t, k, k + 1, N);
            continue;
        }
        // No row has the pivot: the drawn rows were singular.
        invertible = false;
        if (k == N - 1)
            continue;
        const uint32_t r = wb_random();
        const int j = k + 1 + static_cast<int>(r % static_cast<uint32_t>(N - 1 - k));
        swap(j, k);
        ops.swap_with = j;
        for (int i = k + 1; i < N; ++i) {
            if (wb_random() & 1u) {
                work::set(t.w, i, work::get(t.w, i) ^ work::get(t.w, k));
                work::set(t.inv, i, work::get(t.inv, i) ^ work::get(t.inv, k));
                ops.adds |= 1u << i;
            }
        }
    }
    for (int k = N - 1; k >= 1; --k)
        backward[k] = eliminate(t, k, 0, k);

    for (int i = 0; i < N; ++i)
        m_inv[i] = static_cast<Row>(work::get(t.inv, i) >> kShift);
    if (invertible) {
        for (int i = 0; i < N; ++i)
            m[i] = drawn[i];
        return;
    }

    // Replay from the last operation to the first.
    for (int i = 0; i < N; ++i)
        work::set(t.m, i, 0x80000000u >> i);
    for (int k = 1; k < N; ++k)
        replay_adds(t, backward[k], k, 0, k);
    for (int k = N - 1; k >= 0; --k) {
        if (k < N - 1)
            replay_adds(t, forward[k].adds, k, k + 1, N);
        if (forward[k].swap_with >= 0) {
            const int j = forward[k].swap_with;
            const uint32_t x = work::get(t.m, k);
            work::set(t.m, k, work::get(t.m, j));
            work::set(t.m, j, x);
        }
    }
    for (int i = 0; i < N; ++i)
        m[i] = static_cast<Row>(work::get(t.m, i) >> kShift);
}

} // namespace

uint32_t wb_mat_mul_num_m32(const wb_m32_t *m, uint32_t x)
{
    return mul_vec32(*m, x);
}

void wb_mat_mul_vec_m32(const wb_m32_t *m, uint32_t x, uint32_t *out)
{
    *out = mul_vec32(*m, x);
}

void wb_mat_mul_num_m8(wb_m8_t m, uint8_t x, uint8_t *out)
{
    *out = mul_vec8(m, x);
}

// Block-swap transpose: exchange the off-diagonal 16x16 blocks, then 8x8
// blocks within them, down to single bits.
void wb_mat_trans_m32(const wb_m32_t *m, wb_m32_t *t)
{
    uint32_t a[32];
    for (int i = 0; i < 32; ++i)
        a[i] = m->row[i];
    uint32_t mask = 0x0000FFFFu;
    for (int j = 16; j != 0; j >>= 1, mask ^= mask << j) {
        for (int k = 0; k < 32; k = (k + j + 1) & ~j) {
            const uint32_t x = (a[k] ^ (a[k + j] >> j)) & mask;
            a[k] ^= x;
            a[k + j] ^= x << j;
        }
    }
    for (int i = 0; i < 32; ++i)
        t->row[i] = a[i];
}

void wb_mat_mul_m32(const wb_m32_t *a, const wb_m32_t *b, wb_m32_t *c)
{
    mul32(*a, *b, *c);
}

void wb_identity_m32(wb_m32_t *m)
{
    for (int i = 0; i < 32; ++i)
        m->row[i] = unit32(i);
}

uint32_t wb_affine_m32(wb_aff32_t a, uint32_t x)
{
    return mul_vec32(a.mat, x) ^ a.vec;
}

uint8_t wb_affine_m8(wb_aff8_t a, uint8_t x)
{
    return static_cast<uint8_t>(mul_vec8(a.mat, x) ^ a.vec);
}

void wb_mat_diag_m8_to_m32(wb_aff8_t a0, wb_aff8_t a1, wb_aff8_t a2, wb_aff8_t a3,
                           wb_aff32_t *out)
{
    for (int i = 0; i < 8; ++i) {
        out->mat.row[i] = static_cast<uint32_t>(a0.mat.row[i]) << 24;
        out->mat.row[8 + i] = static_cast<uint32_t>(a1.mat.row[i]) << 16;
        out->mat.row[16 + i] = static_cast<uint32_t>(a2.mat.row[i]) << 8;
        out->mat.row[24 + i] = a3.mat.row[i];
    }
    out->vec = static_cast<uint32_t>(a0.vec) << 24 | static_cast<uint32_t>(a1.vec) << 16 |
               static_cast<uint32_t>(a2.vec) << 8 | a3.vec;
}

void wb_affine_mix_m32(const wb_aff32_t *f, const wb_aff32_t *g, wb_aff32_t *out)
{
    mul32(f->mat, g->mat, out->mat);
    out->vec = mul_vec32(f->mat, g->vec) ^ f->vec;
}

void wb_gen_matpair_m32(wb_m32_t *m, wb_m32_t *m_inv)
{
    gen_matpair<uint32_t, 32>(m->row, m_inv->row);
}

void wb_gen_matpair_m8(wb_m8_t *m, wb_m8_t *m_inv)
{
    gen_matpair<uint8_t, 8>(m->row, m_inv->row);
}

void wb_gen_affine_pair_m32(wb_aff32_t *a, wb_aff32_t *a_inv)
{
    wb_gen_matpair_m32(&a->mat, &a_inv->mat);
    wb_random_reseed();
    const uint32_t hi = wb_random() & 0xFFFFu;
    const uint32_t lo = wb_random() & 0xFFFFu;
    a->vec = hi << 16 | lo;
    a_inv->vec = mul_vec32(a_inv->mat, a->vec);
}

void wb_gen_affine_pair_m8(wb_aff8_t *a, wb_aff8_t *a_inv)
{
    wb_gen_matpair_m8(&a->mat, &a_inv->mat);
    wb_random_reseed();
    a->vec = static_cast<uint8_t>(wb_random());
    a_inv->vec = mul_vec8(a_inv->mat, a->vec);
}
