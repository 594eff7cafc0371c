// The test's own reseed clock: pinned tests see one fixed second, so that a
// construction can be replayed from a saved generator state.
#ifndef NUBO_TESTS_WB_TEST_CLOCK_H
#define NUBO_TESTS_WB_TEST_CLOCK_H

#include <cstdint>

#include "whitebox/wb_matrix.h"

namespace wbtest {

struct generator_state {
    uint32_t index, offset, counter;
};

inline generator_state save_generator()
{
    return {wb_rand_index, wb_rand_offset, wb_seed_counter};
}

inline void restore_generator(const generator_state &s)
{
    wb_rand_index = s.index;
    wb_rand_offset = s.offset;
    wb_seed_counter = s.counter;
}

// While alive, every reseed reads the given second.
class pinned_clock {
public:
    explicit pinned_clock(uint32_t seconds);
    ~pinned_clock();
    pinned_clock(const pinned_clock &) = delete;
    pinned_clock &operator=(const pinned_clock &) = delete;
};

} // namespace wbtest

#endif
