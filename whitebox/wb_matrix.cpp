// Bit matrices and affine maps over GF(2), and their random generation.
#include "whitebox/wb_matrix.h"

#include <cstddef>
#include <cstring>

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

// 32 rows, four to a vector; column k of a row is bit 31 - k.
struct rows32 {
    u32x4 v[8];

    uint32_t get(int i) const { return v[i >> 2][i & 3]; }
    void set(int i, uint32_t x) { v[i >> 2][i & 3] = x; }
    bool has(int i, int k) const { return (get(i) << k) >> 31 != 0; }
    void swap(int a, int b)
    {
        const uint32_t x = get(a);
        set(a, get(b));
        set(b, x);
    }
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

// Adds row k of w to every row in [lo, hi) of w that has column k, and row k
// of inv to the same rows of inv; returns those rows.
uint32_t eliminate(rows32 &w, rows32 &inv, int k, int lo, int hi)
{
    const uint32_t wk = w.get(k);
    const uint32_t ik = inv.get(k);
    u32x4 adds = {};
    for (int v = lo >> 2; v <= (hi - 1) >> 2; ++v) {
        const u32x4 sel =
            reinterpret_cast<u32x4>(reinterpret_cast<i32x4>(w.v[v] << k) >> 31) & rows_in(v, lo, hi);
        w.v[v] ^= wk & sel;
        inv.v[v] ^= ik & sel;
        adds |= sel & row_bits(v);
    }
    return adds[0] | adds[1] | adds[2] | adds[3];
}

// Adds row k to the rows in adds, all within [lo, hi).
void add_rows(rows32 &m, uint32_t adds, int k, int lo, int hi)
{
    const uint32_t src = m.get(k);
    for (int v = lo >> 2; v <= (hi - 1) >> 2; ++v) {
        const u32x4 bits = row_bits(v);
        m.v[v] ^= src & reinterpret_cast<u32x4>((bits & adds) == bits);
    }
}

void gen_matpair32(uint32_t *m, uint32_t *m_inv)
{
    constexpr int N = 32;
    struct column_ops {
        int swap_with; // -1: none
        uint32_t adds; // rows that received row k
    };
    column_ops forward[N];
    uint32_t backward[N] = {}; // additions of the back substitution, by column
    rows32 w;
    rows32 inv;
    uint32_t drawn[N];

    wb_random_reseed();
    wb_random_reseed();
    for (int i = 0; i < N; ++i) {
        drawn[i] = wb_random();
        w.set(i, drawn[i]);
        inv.set(i, 0x80000000u >> i);
    }

    bool invertible = true;
    for (int k = 0; k < N; ++k) {
        column_ops &ops = forward[k];
        ops.swap_with = -1;
        ops.adds = 0;
        if (!w.has(k, k)) {
            int j = k + 1;
            while (j < N && !w.has(j, k))
                ++j;
            if (j < N) {
                w.swap(j, k);
                inv.swap(j, k);
                ops.swap_with = j;
            }
        }
        if (w.has(k, k)) {
            if (k < N - 1)
                ops.adds = eliminate(w, inv, k, k + 1, N);
            continue;
        }
        // No row has the pivot: the drawn rows were singular.
        invertible = false;
        if (k == N - 1)
            continue;
        const uint32_t r = wb_random();
        const int j = k + 1 + static_cast<int>(r % static_cast<uint32_t>(N - 1 - k));
        w.swap(j, k);
        inv.swap(j, k);
        ops.swap_with = j;
        for (int i = k + 1; i < N; ++i)
            if (wb_random() & 1u)
                ops.adds |= 1u << i;
        add_rows(w, ops.adds, k, k + 1, N);
        add_rows(inv, ops.adds, k, k + 1, N);
    }
    for (int k = N - 1; k >= 1; --k)
        backward[k] = eliminate(w, inv, k, 0, k);

    for (int i = 0; i < N; ++i)
        m_inv[i] = inv.get(i);
    if (invertible) {
        for (int i = 0; i < N; ++i)
            m[i] = drawn[i];
        return;
    }

    // Replay from the last operation to the first.
    rows32 out;
    for (int i = 0; i < N; ++i)
        out.set(i, 0x80000000u >> i);
    for (int k = 1; k < N; ++k)
        add_rows(out, backward[k], k, 0, k);
    for (int k = N - 1; k >= 0; --k) {
        if (k < N - 1)
            add_rows(out, forward[k].adds, k, k + 1, N);
        if (forward[k].swap_with >= 0)
            out.swap(k, forward[k].swap_with);
    }
    for (int i = 0; i < N; ++i)
        m[i] = out.get(i);
}

// The same elimination for 8x8 matrices, with all eight rows packed into one
// word (row i in byte 7 - i): a column's row operations are a few word
// operations.
class packed8 {
public:
    static constexpr uint64_t kLowBits = 0x0101010101010101u;

    static uint8_t row(uint64_t x, int i) { return static_cast<uint8_t>(x >> shift(i)); }
    static void set_row(uint64_t &x, int i, uint8_t v)
    {
        x = (x & ~(uint64_t{0xFF} << shift(i))) | uint64_t{v} << shift(i);
    }
    static void swap_rows(uint64_t &x, int a, int b)
    {
        const uint8_t t = row(x, a);
        set_row(x, a, row(x, b));
        set_row(x, b, t);
    }
    // 0xFF in the byte of every row in [lo, hi) that has column k.
    static uint64_t rows_with(uint64_t x, int k, int lo, int hi)
    {
        return ((x >> (7 - k)) & kLowBits & range(lo, hi)) * 0xFF;
    }
    // Adds row k to the rows of mask.
    static void add_row(uint64_t &x, int k, uint64_t mask) { x ^= (row(x, k) * kLowBits) & mask; }
    // The first row of mask, counting from row 0.
    static int first_row(uint64_t mask) { return __builtin_clzll(mask) / 8; }

private:
    static int shift(int i) { return 8 * (7 - i); }
    static uint64_t range(int lo, int hi)
    {
        uint64_t r = 0;
        for (int i = lo; i < hi; ++i)
            r |= uint64_t{1} << shift(i);
        return r;
    }
};

void gen_matpair8(uint8_t *m, uint8_t *m_inv)
{
    using p8 = packed8;
    struct column_ops {
        int swap_with;  // -1: none
        uint64_t adds;  // byte mask of the rows that received row k
    };
    column_ops forward[8];
    uint64_t backward[8] = {};
    uint64_t w = 0;
    uint64_t inv = 0;
    uint8_t drawn[8];

    wb_random_reseed();
    wb_random_reseed();
    for (int i = 0; i < 8; ++i) {
        drawn[i] = static_cast<uint8_t>(wb_random());
        p8::set_row(w, i, drawn[i]);
        p8::set_row(inv, i, static_cast<uint8_t>(0x80u >> i));
    }
    const auto swap = [&](int a, int b) {
        p8::swap_rows(w, a, b);
        p8::swap_rows(inv, a, b);
    };

    bool invertible = true;
    for (int k = 0; k < 8; ++k) {
        column_ops &ops = forward[k];
        ops.swap_with = -1;
        ops.adds = 0;
        if (p8::rows_with(w, k, k, k + 1) == 0) {
            const uint64_t below = p8::rows_with(w, k, k + 1, 8);
            if (below != 0) {
                ops.swap_with = p8::first_row(below);
                swap(ops.swap_with, k);
            }
        }
        if (p8::rows_with(w, k, k, k + 1) != 0) {
            ops.adds = p8::rows_with(w, k, k + 1, 8);
            p8::add_row(inv, k, ops.adds);
            p8::add_row(w, k, ops.adds);
            continue;
        }
        // No row has the pivot: the drawn rows were singular.
        invertible = false;
        if (k == 7)
            continue;
        const uint32_t r = wb_random();
        const int j = k + 1 + static_cast<int>(r % static_cast<uint32_t>(7 - k));
        swap(j, k);
        ops.swap_with = j;
        for (int i = k + 1; i < 8; ++i)
            if (wb_random() & 1u)
                ops.adds |= uint64_t{0xFF} << (8 * (7 - i));
        p8::add_row(inv, k, ops.adds);
        p8::add_row(w, k, ops.adds);
    }
    for (int k = 7; k >= 1; --k) {
        backward[k] = p8::rows_with(w, k, 0, k);
        p8::add_row(inv, k, backward[k]);
        p8::add_row(w, k, backward[k]);
    }

    for (int i = 0; i < 8; ++i)
        m_inv[i] = p8::row(inv, i);
    if (invertible) {
        for (int i = 0; i < 8; ++i)
            m[i] = drawn[i];
        return;
    }
    // Replay from the last operation to the first.
    uint64_t out = 0;
    for (int i = 0; i < 8; ++i)
        p8::set_row(out, i, static_cast<uint8_t>(0x80u >> i));
    for (int k = 1; k < 8; ++k)
        p8::add_row(out, k, backward[k]);
    for (int k = 7; k >= 0; --k) {
        p8::add_row(out, k, forward[k].adds);
        if (forward[k].swap_with >= 0)
            p8::swap_rows(out, k, forward[k].swap_with);
    }
    for (int i = 0; i < 8; ++i)
        m[i] = p8::row(out, i);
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
    gen_matpair32(m->row, m_inv->row);
}

void wb_gen_matpair_m8(wb_m8_t *m, wb_m8_t *m_inv)
{
    gen_matpair8(m->row, m_inv->row);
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
