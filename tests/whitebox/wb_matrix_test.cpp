// The white-box building blocks: generator values, bit conventions of the
// products, and the random pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "wb_reference.h"
#include "wb_test_clock.h"
#include "whitebox/wb_matrix.h"

namespace {

// One fixed-seed generator is shared by every test in this file, so inputs repeat between runs,
// but each test's draws depend on which tests ran before it.
std::mt19937 &rng()
{
    static std::mt19937 gen(20260101u);
    return gen;
}

uint32_t rand32()
{
    return static_cast<uint32_t>(rng()());
}

wb_m32_t random_m32()
{
    wb_m32_t m;
    for (uint32_t &row : m.row)
        row = rand32();
    return m;
}

// Compares the two objects byte for byte.
bool same(const wb_m32_t &a, const wb_m32_t &b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(WbGenerator, StepQ)
{
    // For example, x = 2 gives 2*2 = 4. x = 0x7FFFFFFE is past 0x7FFFFFFD, so it gives p minus its
    // square remainder 0x3FFFFFFF, which is 0xBFFFFFFC. Values from p up to 0xFFFFFFFF map to
    // themselves.
    const struct {
        uint32_t x, q;
    } cases[] = {
        {0, 0},
        {1, 1},
        {2, 4},
        {0x7FFFFFFDu, 0x3FFFFFFFu},
        {0x7FFFFFFEu, 0xBFFFFFFCu},
        {0xFFFFFFFAu, 0xFFFFFFFAu},
        {0xFFFFFFFBu, 0xFFFFFFFBu},
        {0xFFFFFFFCu, 0xFFFFFFFCu},
        {0xFFFFFFFDu, 0xFFFFFFFDu},
        {0xFFFFFFFEu, 0xFFFFFFFEu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wb_q(c.x), c.q) << std::hex << c.x;

    // Against the definition with a plain 64-bit remainder.
    const uint64_t p = 0xFFFFFFFBu;
    for (int round = 0; round < 100000; ++round) {
        // The first 64 rounds walk down from p - 1 so the top of the range is always covered.
        // Later rounds are random, and values at or above p are skipped.
        const uint32_t x = round < 64 ? static_cast<uint32_t>(p - 1 - static_cast<uint64_t>(round)) : rand32();
        if (x >= p)
            continue;
        const uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(x) * x % p);
        ASSERT_EQ(wb_q(x), x <= 0x7FFFFFFDu ? r : static_cast<uint32_t>(p - r)) << std::hex << x;
    }
}

TEST(WbGenerator, PublishedSequences)
{
    // Saving and restoring around the fixed seeds keeps this test from changing the draws of later
    // tests.
    const auto saved = wbtest::save_generator();
    wb_random_init(0);
    EXPECT_EQ(wb_rand_index, 0x259F0786u);
    EXPECT_EQ(wb_rand_offset, 0x30FD7EF1u);
    EXPECT_EQ(wb_random(), 0x61175A81u);
    EXPECT_EQ(wb_random(), 0x2230AC2Eu);
    EXPECT_EQ(wb_random(), 0x91E4320Bu);
    // Three draws advance the index by exactly 3, from 0x259F0786 to 0x259F0789.
    EXPECT_EQ(wb_rand_index, 0x259F0789u);

    wb_random_init(1);
    EXPECT_EQ(wb_random(), 0x679D4B47u);
    EXPECT_EQ(wb_random(), 0xFF32A1DCu);
    wbtest::restore_generator(saved);
}

TEST(WbGenerator, ReseedMixesClockAndCounter)
{
    wbtest::pinned_clock clock(0x12345678u);
    wb_seed_counter = 0x0000FFFFu;
    // The counter steps from 0xFFFF to 0x10000, but the seed uses the value before the step:
    // 0x12345678 ^ 0x0000FFFF = 0x1234A987.
    wb_random_reseed();
    EXPECT_EQ(wb_seed_counter, 0x00010000u);
    const uint32_t index = wb_rand_index;
    const uint32_t offset = wb_rand_offset;
    wb_random_init(0x12345678u ^ 0x0000FFFFu);
    EXPECT_EQ(wb_rand_index, index);
    EXPECT_EQ(wb_rand_offset, offset);
}

TEST(WbGenerator, ReseedCounts)
{
    const struct {
        const char *what;
        void (*draw)();
        uint32_t reseeds;
    } cases[] = {
        {"matpair m32", [] { wb_m32_t a, b; wb_gen_matpair_m32(&a, &b); }, 2},
        {"matpair m8", [] { wb_m8_t a, b; wb_gen_matpair_m8(&a, &b); }, 2},
        {"affine m32", [] { wb_aff32_t a, b; wb_gen_affine_pair_m32(&a, &b); }, 3},
        {"affine m8", [] { wb_aff8_t a, b; wb_gen_affine_pair_m8(&a, &b); }, 3},
    };
    for (const auto &c : cases) {
        const uint32_t before = wb_seed_counter;
        c.draw();
        // Unsigned subtraction keeps the count right even if the counter wraps.
        EXPECT_EQ(wb_seed_counter - before, c.reseeds) << c.what;
    }
}

// Entry (i, j) of a matrix is bit 31 - j of row i; component i of a vector is
// bit 31 - i. Checked entry by entry against the definitions.
TEST(WbMatrix, ProductsFollowTheBitConvention)
{
    for (int round = 0; round < 50; ++round) {
        const wb_m32_t a = random_m32();
        const wb_m32_t b = random_m32();
        const uint32_t x = rand32();

        // Builds the expected result bit by bit: bit 31 - i is the parity of row i AND x. A row of
        // 0x80000000 copies the top bit of x.
        uint32_t expect = 0;
        for (int i = 0; i < 32; ++i) {
            int bit = 0;
            for (int j = 0; j < 32; ++j)
                bit ^= static_cast<int>((a.row[i] >> (31 - j)) & (x >> (31 - j)) & 1u);
            expect |= static_cast<uint32_t>(bit) << (31 - i);
        }
        EXPECT_EQ(wb_mat_mul_num_m32(&a, x), expect);
        // The output starts as garbage so a function that merged into it rather than overwriting
        // would fail. The 0xA5 fill below does the same for the product.
        uint32_t out = 0xDEADBEEFu;
        wb_mat_mul_vec_m32(&a, x, &out);
        EXPECT_EQ(out, expect);

        wb_m32_t t;
        wb_mat_trans_m32(&a, &t);
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j)
                ASSERT_EQ((t.row[i] >> (31 - j)) & 1u, (a.row[j] >> (31 - i)) & 1u);
        EXPECT_TRUE(same(t, wbref::transpose(a)));

        wb_m32_t c;
        std::memset(&c, 0xA5, sizeof(c));
        wb_mat_mul_m32(&a, &b, &c);
        EXPECT_TRUE(same(c, wbref::mul(a, b)));
        // The product must act as applying b first and then a.
        EXPECT_EQ(wb_mat_mul_num_m32(&c, x), wb_mat_mul_num_m32(&a, wb_mat_mul_num_m32(&b, x)));

        wb_m8_t m8;
        // Takes the low byte of the first eight rows and checks all 256 inputs exhaustively.
        for (int i = 0; i < 8; ++i)
            m8.row[i] = static_cast<uint8_t>(a.row[i]);
        for (int v = 0; v < 256; ++v) {
            uint8_t y = 0;
            wb_mat_mul_num_m8(m8, static_cast<uint8_t>(v), &y);
            ASSERT_EQ(y, wbref::mat_vec8(m8, static_cast<uint8_t>(v)));
        }
    }
}

TEST(WbMatrix, IdentityAndTranspose)
{
    wb_m32_t id;
    wb_identity_m32(&id);
    // Under the bit convention, the identity's row 0 holds bit 31 and row 31 holds bit 0.
    EXPECT_EQ(id.row[0], 0x80000000u);
    EXPECT_EQ(id.row[31], 1u);
    EXPECT_TRUE(wbref::is_identity(id));
    wb_m32_t t;
    wb_mat_trans_m32(&id, &t);
    EXPECT_TRUE(same(t, id));

    const wb_m32_t a = random_m32();
    wb_m32_t back;
    wb_mat_trans_m32(&a, &t);
    wb_mat_trans_m32(&t, &back);
    EXPECT_TRUE(same(back, a));

    const uint32_t x = rand32();
    EXPECT_EQ(wb_mat_mul_num_m32(&id, x), x);
}

TEST(WbMatrix, BlockDiagonal)
{
    wb_aff8_t e[4];
    const uint8_t vecs[4] = {0x11, 0x22, 0x33, 0x44};
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 8; ++i)
            e[b].mat.row[i] = static_cast<uint8_t>(0x80u >> i);
        e[b].vec = vecs[b];
    }
    wb_aff32_t out;
    std::memset(&out, 0xFF, sizeof(out));
    wb_mat_diag_m8_to_m32(e[0], e[1], e[2], e[3], &out);
    EXPECT_TRUE(wbref::is_identity(out.mat));
    EXPECT_EQ(out.vec, 0x11223344u);

    // Random maps act byte by byte, the first on the most significant byte.
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 8; ++i)
            e[b].mat.row[i] = static_cast<uint8_t>(rand32());
        e[b].vec = static_cast<uint8_t>(rand32());
    }
    wb_mat_diag_m8_to_m32(e[0], e[1], e[2], e[3], &out);
    for (int round = 0; round < 100; ++round) {
        const uint32_t x = rand32();
        const uint32_t y = wb_affine_m32(out, x);
        for (int b = 0; b < 4; ++b) {
            // Block 0 uses shift 24, the most significant byte, and block 3 uses shift 0.
            const int shift = 24 - 8 * b;
            EXPECT_EQ((y >> shift) & 0xFFu, wb_affine_m8(e[b], static_cast<uint8_t>(x >> shift)));
        }
    }
}

TEST(WbMatrix, RandomPairsAreInverse)
{
    wbtest::pinned_clock clock(1700000000u);
    int kept_drawn_rows = 0;
    int replayed = 0;
    for (int round = 0; round < 200; ++round) {
        // The rows drawn right after the two reseeds decide which ending runs.
        const auto state = wbtest::save_generator();
        wb_random_reseed();
        wb_random_reseed();
        wb_m32_t drawn;
        for (uint32_t &row : drawn.row)
            row = wb_random();
        // Rewinding lets the real generation below consume exactly the rows just previewed.
        wbtest::restore_generator(state);

        wb_m32_t m, m_inv;
        wb_gen_matpair_m32(&m, &m_inv);
        ASSERT_TRUE(wbref::is_identity(wbref::mul(m, m_inv))) << round;
        ASSERT_TRUE(wbref::is_identity(wbref::mul(m_inv, m))) << round;
        // Full rank means the drawn rows are invertible and must come back unchanged as m.
        // Otherwise only the inverse checks above apply.
        if (wbref::rank(drawn) == 32) {
            EXPECT_TRUE(same(m, drawn));
            ++kept_drawn_rows;
        } else {
            ++replayed;
        }

        wb_m8_t m8, m8_inv;
        wb_gen_matpair_m8(&m8, &m8_inv);
        ASSERT_TRUE(wbref::is_identity8(wbref::mul8(m8, m8_inv))) << round;
        ASSERT_TRUE(wbref::is_identity8(wbref::mul8(m8_inv, m8))) << round;
    }
    // Both outcomes must occur across the 200 rounds so that each branch of the generator is
    // exercised.
    EXPECT_GT(kept_drawn_rows, 0);
    EXPECT_GT(replayed, 0);
}

TEST(WbMatrix, GenerationMatchesReferenceDraws)
{
    wbtest::pinned_clock clock(1234567u);
    for (int round = 0; round < 50; ++round) {
        const auto state = wbtest::save_generator();
        wb_aff32_t a, a_inv, ra, ra_inv;
        wb_aff8_t b, b_inv, rb, rb_inv;
        wb_gen_affine_pair_m32(&a, &a_inv);
        wb_gen_affine_pair_m8(&b, &b_inv);
        // After the library's run the state is captured and then rewound, so the wbref generators
        // draw the same values. Equal outputs plus equal index and counter show both consume draws
        // identically.
        const auto after = wbtest::save_generator();
        wbtest::restore_generator(state);
        wbref::gen_affine_pair(&ra, &ra_inv);
        wbref::gen_affine_pair8(&rb, &rb_inv);
        ASSERT_EQ(std::memcmp(&a, &ra, sizeof(a)), 0);
        ASSERT_EQ(std::memcmp(&a_inv, &ra_inv, sizeof(a)), 0);
        ASSERT_EQ(std::memcmp(&b, &rb, sizeof(b)), 0);
        ASSERT_EQ(std::memcmp(&b_inv, &rb_inv, sizeof(b)), 0);
        ASSERT_EQ(wb_rand_index, after.index);
        ASSERT_EQ(wb_seed_counter, after.counter);
    }
}

TEST(WbAffine, PairsInvertAndCompose)
{
    wb_aff32_t a, a_inv, g, g_inv;
    wb_gen_affine_pair_m32(&a, &a_inv);
    wb_gen_affine_pair_m32(&g, &g_inv);
    for (int round = 0; round < 1000; ++round) {
        const uint32_t x = rand32();
        ASSERT_EQ(wb_affine_m32(a_inv, wb_affine_m32(a, x)), x);
        ASSERT_EQ(wb_affine_m32(a, wb_affine_m32(a_inv, x)), x);
    }

    wb_aff32_t fg;
    // fg must act as a applied after g, that is a(g(x)).
    wb_affine_mix_m32(&a, &g, &fg);
    for (int round = 0; round < 1000; ++round) {
        const uint32_t x = rand32();
        ASSERT_EQ(wb_affine_m32(fg, x), wb_affine_m32(a, wb_affine_m32(g, x)));
    }
    wb_aff32_t id;
    // Mixing a map with its inverse must give the identity matrix with a zero vector.
    wb_affine_mix_m32(&a, &a_inv, &id);
    EXPECT_TRUE(wbref::is_identity(id.mat));
    EXPECT_EQ(id.vec, 0u);

    wb_aff8_t b, b_inv;
    wb_gen_affine_pair_m8(&b, &b_inv);
    // The 8-bit pair is checked on all 256 inputs in both orders.
    for (int v = 0; v < 256; ++v) {
        const auto x = static_cast<uint8_t>(v);
        ASSERT_EQ(wb_affine_m8(b_inv, wb_affine_m8(b, x)), x);
        ASSERT_EQ(wb_affine_m8(b, wb_affine_m8(b_inv, x)), x);
    }
}

} // namespace
