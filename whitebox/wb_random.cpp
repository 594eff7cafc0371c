// The white-box cipher's pseudo-random generator. Unlocked by design: its
// callers run in one thread at a time.
#include "whitebox/wb_matrix.h"

uint32_t wb_rand_index;
uint32_t wb_rand_offset;
uint32_t wb_seed_counter;

namespace {

constexpr uint32_t kPrime = 0xFFFFFFFBu; // largest prime below 2^32
constexpr uint32_t kHalfPrime = 0x7FFFFFFDu;

// Kept internal so that the draws inline it.
inline uint32_t step(uint32_t x)
{
    if (x >= kPrime)
        return x;
    // x·x mod p without a division: 2^32 = 5 (mod p), so fold the high word
    // down twice; what is left is below 2p.
    const uint64_t sq = static_cast<uint64_t>(x) * x;
    uint64_t t = (sq >> 32) * 5 + (sq & 0xFFFFFFFFu);
    t = (t >> 32) * 5 + (t & 0xFFFFFFFFu);
    const uint32_t r = static_cast<uint32_t>(t >= kPrime ? t - kPrime : t);
    return x <= kHalfPrime ? r : kPrime - r;
}

} // namespace

uint32_t wb_q(uint32_t x)
{
    return step(x);
}

void wb_random_init(uint32_t seed)
{
    wb_rand_index = step(step(seed) + 0x682F0161u);
    wb_rand_offset = step(step(seed + 1) + 0x46790905u);
}

uint32_t wb_random(void)
{
    const uint32_t x = wb_rand_index++;
    return step((step(x) + wb_rand_offset) ^ 0x5BF03635u);
}

void wb_random_reseed(void)
{
    const uint32_t c = wb_seed_counter++;
    wb_random_init(wb_clock_seconds() ^ c);
}
