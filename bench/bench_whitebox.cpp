// White-box SM4: context construction against the straightforward reference,
// and the wrap and unwrap of one session key as the key exchange does them.
#include <benchmark/benchmark.h>

#include <memory>

#include "pkg/openssl/pkg.h"
#include "wb_reference.h"
#include "whitebox/wbsm4.h"

namespace {

// The fixed key and IV shared by all four benchmarks.
const unsigned char kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const unsigned char kIv[16] = {0x0f, 0x0e, 0x0d, 0x0c, 0x0b, 0x0a, 0x09, 0x08,
                               0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00};

void BM_WbContextNew(benchmark::State &state)
{
    for (auto _ : state) {
        // Each iteration both constructs and frees a whole context, so both are timed.
        wbsm4_ctx_t *ctx = nullptr;
        if (wbsm4_ctx_new(1, kKey, 16, &ctx) != WBSM4_OK)
            state.SkipWithError("context construction failed");
        benchmark::DoNotOptimize(ctx);
        wbsm4_ctx_free(ctx);
    }
}
BENCHMARK(BM_WbContextNew)->Unit(benchmark::kMicrosecond);

void BM_WbContextNewReference(benchmark::State &state)
{
    // The context is allocated once outside the loop. Only wbref::ctx_build's work on it is timed,
    // unlike BM_WbContextNew, which also times allocation.
    auto ctx = std::make_unique<wbsm4_ctx_t>();
    for (auto _ : state) {
        wbref::ctx_build(1, kKey, ctx.get());
        benchmark::DoNotOptimize(ctx.get());
    }
}
BENCHMARK(BM_WbContextNewReference)->Unit(benchmark::kMicrosecond);

void BM_WbWrap16(benchmark::State &state)
{
    // Only the first byte is 0x5a; the other fifteen are zero.
    const unsigned char session_key[16] = {0x5a};
    unsigned char wrapped[32];
    for (auto _ : state) {
        // Reset on each iteration because the call receives the output capacity by pointer.
        int len = sizeof(wrapped);
        if (pkg_wbsm4_encrypt(kKey, 16, kIv, 16, session_key, 16, wrapped, &len) != 0)
            state.SkipWithError("wrap failed");
        benchmark::DoNotOptimize(wrapped);
    }
}
BENCHMARK(BM_WbWrap16)->Unit(benchmark::kMicrosecond);

void BM_WbUnwrap32(benchmark::State &state)
{
    const unsigned char session_key[16] = {0x5a};
    unsigned char wrapped[32];
    int len = sizeof(wrapped);
    // Wrapped once before the loop, so each iteration unwraps the same 32 bytes.
    if (pkg_wbsm4_encrypt(kKey, 16, kIv, 16, session_key, 16, wrapped, &len) != 0)
        state.SkipWithError("wrap failed");
    unsigned char plain[16];
    for (auto _ : state) {
        // Reset on each iteration, as in the wrap benchmark.
        int plain_len = sizeof(plain);
        if (pkg_wbsm4_decrypt(kKey, 16, kIv, 16, wrapped, 32, plain, &plain_len) != 0)
            state.SkipWithError("unwrap failed");
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_WbUnwrap32)->Unit(benchmark::kMicrosecond);

} // namespace
