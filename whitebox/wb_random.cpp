// The white-box cipher's pseudo-random generator. Unlocked by design: its
// callers run in one thread at a time.
#include "whitebox/wb_matrix.h"

uint32_t wb_rand_index;
uint32_t wb_rand_offset;
uint32_t wb_seed_counter;

namespace {

constexpr uint32_t kPrime = 0xFFFFFFFBu; // largest prime below 2^32
constexpr uint32_t kHalfPrime = 0x7FFFFFFDu;

} // namespace

uint32_t wb_q(uint32_t x)
{
    if (x >= kPrime)
        return x;
    const uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(x) * x % kPrime);
    return x <= kHalfPrime ? r : kPrime - r;
}

void wb_random_init(uint32_t seed)
{
    wb_rand_index = wb_q(wb_q(seed) + 0x682F0161u);
    wb_rand_offset = wb_q(wb_q(seed + 1) + 0x46790905u);
}

uint32_t wb_random(void)
{
    const uint32_t x = wb_rand_index++;
    return wb_q((wb_q(x) + wb_rand_offset) ^ 0x5BF03635u);
}

void wb_random_reseed(void)
{
    const uint32_t c = wb_seed_counter++;
    wb_random_init(wb_clock_seconds() ^ c);
}
