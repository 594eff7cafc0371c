// Replaces the library's clock at link time (the library keeps it alone in
// its own object file).
#include "wb_test_clock.h"

#include <ctime>

namespace {
bool g_pinned = false;
uint32_t g_seconds = 0;
} // namespace

uint32_t wb_clock_seconds(void)
{
    return g_pinned ? g_seconds : static_cast<uint32_t>(std::time(nullptr));
}

namespace wbtest {

pinned_clock::pinned_clock(uint32_t seconds)
{
    g_pinned = true;
    g_seconds = seconds;
}

pinned_clock::~pinned_clock()
{
    g_pinned = false;
}

} // namespace wbtest
