/*
 * Times SM4-CBC encryption with PKCS#7 padding through nubo_crypto_encrypt on inputs of 16 bytes,
 * 1 KiB and 1 MiB, and reports bytes per second.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "nubo.h"

namespace
{

void BM_EncryptSm4Cbc(benchmark::State &state)
{
    nubo_library_init(nullptr);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[16] = {};
    nubo_cipher_config_t cfg = {};
    cfg.alg = NUBO_CIPHER_SM4;
    cfg.mode = NUBO_MODE_CBC;
    cfg.padding = NUBO_PADDING_PKCS7;
    cfg.key = key;
    cfg.key_len = sizeof(key);
    cfg.iv = iv;
    cfg.iv_len = sizeof(iv);

    const int size = static_cast<int>(state.range(0));
    std::vector<unsigned char> in(static_cast<size_t>(size), 0x5a);
    // Padding adds 1 to 16 bytes, so a 16-byte input needs 32 bytes of output.
    std::vector<unsigned char> out(static_cast<size_t>(size) + 16);
    for (auto _ : state) {
        // Starts at the buffer's size on each iteration, since the call receives it by pointer.
        int out_len = static_cast<int>(out.size());
        if (nubo_crypto_encrypt(&cfg, in.data(), size, out.data(), &out_len, 0, nullptr) != NUBO_OK)
            state.SkipWithError("encrypt failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_EncryptSm4Cbc)->Arg(16)->Arg(1024)->Arg(1 << 20);

} // namespace
