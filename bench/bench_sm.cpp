// Throughput of SM3 and SM4 on the system's records against the stock
// default provider (the system's engine set aside while its contexts start).
#define OPENSSL_SUPPRESS_DEPRECATED

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <openssl/cmac.h>
#include <openssl/engine.h>
#include <openssl/evp.h>

#include "crypto/engine/sm_engine.h"
#include "crypto/evp/sm_evp.h"
#include "pkg/openssl/pkg.h"

namespace {

// Each timed call feeds 16384 bytes, and SetBytesProcessed multiplies the iteration count by it:
// 1000 iterations report 16,384,000 bytes.
constexpr size_t kChunk = 16384;

// Walks the engine list for SM_ENGINE_ID and returns nullptr when the engine is not loaded. The
// returned engine keeps the reference the list walk took, and start releases it with ENGINE_free.
ENGINE *system_engine()
{
    for (ENGINE *e = ENGINE_get_first(); e != nullptr; e = ENGINE_get_next(e))
        if (std::strcmp(ENGINE_get_id(e), SM_ENGINE_ID) == 0)
            return e;
    return nullptr;
}

// Starts a context with the engine set aside when stock is asked for.
template <typename StartFn>
bool start(bool stock, StartFn fn)
{
    // Only the stock runs look the engine up. When no engine is found, both runs start on whatever
    // the library resolves by default.
    ENGINE *e = stock ? system_engine() : nullptr;
    if (e != nullptr) {
        // Unregistering its digests and ciphers keeps the start below from being routed to the
        // engine.
        ENGINE_unregister_digests(e);
        ENGINE_unregister_ciphers(e);
    }
    bool ok = fn();
    if (e != nullptr) {
        // Restores the engine as the default for digests and ciphers once the context has started,
        // so later benchmarks see it again.
        ENGINE_set_default(e, ENGINE_METHOD_DIGESTS | ENGINE_METHOD_CIPHERS);
        ENGINE_free(e);
    }
    return ok;
}

void BM_Sm3(benchmark::State &state)
{
    pkg_init();
    // Arg 0 starts with EVP_sm3 while the engine is in place, and arg 1 starts with the SM3
    // fetched from the default provider.
    bool stock = state.range(0) != 0;
    std::vector<unsigned char> data(kChunk, 0x5a);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_MD *md = EVP_MD_fetch(nullptr, "SM3", nullptr);
    if (!start(stock, [&] { return EVP_DigestInit_ex(ctx, stock ? md : EVP_sm3(), nullptr) == 1; }))
        state.SkipWithError("digest start failed");
    // The digest is never finalized: each iteration only adds 16 KiB to the running hash, so only
    // the update is timed.
    for (auto _ : state)
        EVP_DigestUpdate(ctx, data.data(), data.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
    state.SetLabel(stock ? "stock" : "kit");
    EVP_MD_free(md);
    EVP_MD_CTX_free(ctx);
}
BENCHMARK(BM_Sm3)->Arg(0)->Arg(1);

// Pairs the provider name used by a stock run with the accessor of the system's record.
struct cipher_case {
    const char *stock_name;
    const EVP_CIPHER *(*system)();
};

// Rows come in identical pairs, so the even row index range(0) / 2 * 2 gives both arguments of a
// pair the same case. Args 4 and 5, for example, both land on row 4, SM4-ECB.
const cipher_case kCiphers[] = {
    {"SM4-CBC", EVP_sm4_cbc}, {"SM4-CBC", EVP_sm4_cbc}, {"SM4-CTR", EVP_sm4_ctr},
    {"SM4-CTR", EVP_sm4_ctr}, {"SM4-ECB", EVP_sm4_ecb}, {"SM4-ECB", EVP_sm4_ecb},
};

// Arg: case index * 2 + (1 for the stock provider); decrypt when range(1) is 1.
void BM_Sm4(benchmark::State &state)
{
    pkg_init();
    // range(0) = 3 gives row 2 (SM4-CTR) on the stock provider, and range(0) = 2 gives the same
    // row on the system record.
    const cipher_case &c = kCiphers[state.range(0) / 2 * 2];
    bool stock = state.range(0) % 2 != 0;
    // range(1) = 0 encrypts and 1 decrypts. EVP_CipherInit_ex's last argument takes 1 for
    // encryption and 0 for decryption.
    int enc = state.range(1) == 0 ? 1 : 0;
    std::vector<unsigned char> in(kChunk, 0x5a), out(kChunk + 16);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, c.stock_name, nullptr);
    if (!start(stock, [&] {
            return EVP_CipherInit_ex(ctx, stock ? fetched : c.system(), nullptr, key, iv, enc) == 1;
        }))
        state.SkipWithError("cipher start failed");
    // With padding off, each 16 KiB update is a whole number of blocks and is processed in full.
    // Decryption then holds back no final block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int n = 0;
        // The same input goes in on every iteration. Chained modes carry their IV or counter from
        // one call to the next.
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kChunk));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
    state.SetLabel(std::string(c.stock_name) + (enc ? " enc " : " dec ") + (stock ? "stock" : "system"));
    EVP_CIPHER_free(fetched);
    EVP_CIPHER_CTX_free(ctx);
}
// Twelve runs: the six case and provider values, each with encrypt and decrypt.
BENCHMARK(BM_Sm4)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}});

// CMAC-SM4 of 16 KiB: the crypto library's CMAC calls the cipher once per block.
void BM_CmacSm4(benchmark::State &state)
{
    pkg_init();
    bool stock = state.range(0) != 0;
    std::vector<unsigned char> data(kChunk, 0x5a);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CMAC_CTX *ctx = CMAC_CTX_new();
    EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
    if (!start(stock, [&] { return CMAC_Init(ctx, key, 16, stock ? fetched : EVP_sm4_cbc(), nullptr) == 1; }))
        state.SkipWithError("cmac start failed");
    // CMAC_Final is never called, so only the per-block work of the updates is timed.
    for (auto _ : state)
        CMAC_Update(ctx, data.data(), data.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
    state.SetLabel(stock ? "stock" : "system");
    EVP_CIPHER_free(fetched);
    CMAC_CTX_free(ctx);
}
BENCHMARK(BM_CmacSm4)->Arg(0)->Arg(1);

void BM_Sms4Gcm(benchmark::State &state)
{
    pkg_init();
    std::vector<unsigned char> in(kChunk, 0x5a), out(kChunk);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[12] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (EVP_EncryptInit_ex(ctx, EVP_sms4_gcm(), nullptr, key, iv) != 1)
        state.SkipWithError("cipher start failed");
    // Counts the bytes encrypted since the last start under the IV.
    size_t done = 0;
    for (auto _ : state) {
        int n = 0;
        // One IV carries at most 2^36 - 32 bytes: start over well before.
        if ((done += kChunk) > (size_t{1} << 35)) {
            // A restart with null cipher and key keeps the key and resets only the IV state. done
            // becomes kChunk because the chunk about to be encrypted is the first under the new
            // start. That gives 2^35 / 16384 = 2,097,152 iterations between restarts.
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
            done = kChunk;
        }
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kChunk));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_Sms4Gcm);

} // namespace
