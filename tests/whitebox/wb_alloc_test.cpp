// Allocation failure and wiping, seen through the crypto library's allocator:
// this executable installs its own before anything else allocates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "nubo/nubo_base.h"
#include "pkg/openssl/pkg.h"
#include "whitebox/wbsm4.h"

namespace {

// Every block carries its size in front, so that a release can check it.
constexpr size_t kHeader = 16;
int g_fail_after = -1;     // allocations left before failing; -1 never fails
bool g_watch = false;      // count releases of blocks that were not wiped
int g_unwiped = 0;
int g_watched_frees = 0;

void *test_malloc(size_t n, const char *, int)
{
    if (g_fail_after == 0)
        return nullptr;
    if (g_fail_after > 0)
        --g_fail_after;
    auto *p = static_cast<unsigned char *>(std::malloc(n + kHeader));
    if (p == nullptr)
        return nullptr;
    std::memcpy(p, &n, sizeof(n));
    return p + kHeader;
}

void test_free(void *ptr, const char *, int)
{
    if (ptr == nullptr)
        return;
    auto *p = static_cast<unsigned char *>(ptr) - kHeader;
    if (g_watch) {
        size_t n;
        std::memcpy(&n, p, sizeof(n));
        ++g_watched_frees;
        for (size_t i = 0; i < n; ++i)
            if (static_cast<unsigned char *>(ptr)[i] != 0) {
                ++g_unwiped;
                break;
            }
    }
    std::free(p);
}

void *test_realloc(void *ptr, size_t n, const char *file, int line)
{
    if (ptr == nullptr)
        return test_malloc(n, file, line);
    auto *p = static_cast<unsigned char *>(ptr) - kHeader;
    auto *q = static_cast<unsigned char *>(std::realloc(p, n + kHeader));
    if (q == nullptr)
        return nullptr;
    std::memcpy(q, &n, sizeof(n));
    return q + kHeader;
}

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

TEST(Wbsm4Memory, FailedAllocationIsAnErrorCode)
{
    const unsigned char in[16] = {0x42};
    unsigned char wrapped[32];
    int len = sizeof(wrapped);
    ASSERT_EQ(wbsm4_encrypt(kKey, 16, kIv, 16, in, 16, wrapped, &len), WBSM4_OK);

    // The buffer is allocated first, then the context: fail each in turn.
    for (int fail_after : {0, 1}) {
        unsigned char out[32];
        int out_len = sizeof(out);
        g_fail_after = fail_after;
        EXPECT_EQ(wbsm4_encrypt(kKey, 16, kIv, 16, in, 16, out, &out_len), WBSM4_ERR_MEMORY) << fail_after;
        EXPECT_EQ(out_len, 32);
        g_fail_after = fail_after;
        EXPECT_EQ(wbsm4_decrypt(kKey, 16, kIv, 16, wrapped, 32, out, &out_len), WBSM4_ERR_MEMORY) << fail_after;
        g_fail_after = fail_after;
        EXPECT_EQ(pkg_wbsm4_encrypt(kKey, 16, kIv, 16, in, 16, out, &out_len), NUBO_ERR_ENCRYPT);
        g_fail_after = fail_after;
        EXPECT_EQ(pkg_wbsm4_decrypt(kKey, 16, kIv, 16, wrapped, 32, out, &out_len), NUBO_ERR_ENCRYPT);
        g_fail_after = -1;
    }

    wbsm4_ctx_t *ctx = nullptr;
    g_fail_after = 0;
    EXPECT_EQ(wbsm4_ctx_new(1, kKey, 16, &ctx), WBSM4_ERR_MEMORY);
    g_fail_after = -1;
    EXPECT_EQ(ctx, nullptr);
}

// The working buffer and the context hold key material: both are wiped
// before they go back to the allocator.
TEST(Wbsm4Memory, BuffersAreWipedBeforeRelease)
{
    const unsigned char in[16] = {0x42, 0x43};
    unsigned char wrapped[32];
    unsigned char plain[16];
    int len = sizeof(wrapped);
    g_watch = true;
    g_unwiped = 0;
    g_watched_frees = 0;
    ASSERT_EQ(wbsm4_encrypt(kKey, 16, kIv, 16, in, 16, wrapped, &len), WBSM4_OK);
    len = sizeof(plain);
    ASSERT_EQ(wbsm4_decrypt(kKey, 16, kIv, 16, wrapped, 32, plain, &len), WBSM4_OK);
    g_watch = false;
    EXPECT_EQ(g_watched_frees, 4);
    EXPECT_EQ(g_unwiped, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (CRYPTO_set_mem_functions(test_malloc, test_realloc, test_free) != 1) {
        std::fprintf(stderr, "cannot install the test allocator\n");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
