// The reseed clock, alone in its file so that a test can link its own.
#include <ctime>

#include "whitebox/wb_matrix.h"

uint32_t wb_clock_seconds(void)
{
    return static_cast<uint32_t>(std::time(nullptr));
}
