// The key exchange and the session operations, against the reference server's
// certificates: the figures that later speed work starts from.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "nubo.h"
#include "support/ke_client.h"
#include "support/peer_client.h"

namespace {

// One server, one context and one answer for every benchmark of a run: the
// client random stays, so the server's signature stays valid.
struct exchange_fixture {
    exchange_fixture()
    {
        nubo_library_init(nullptr);
        ks = new_context();
        // The root file holds the root and the intermediate: the whole chain is built.
        bytes bundle = server.file_bytes("root.pem"), intermediate = server.file_bytes("intermediate.pem");
        bundle.insert(bundle.end(), intermediate.begin(), intermediate.end());
        std::string bundle_path = server.file("bundle.pem");
        std::FILE *f = std::fopen(bundle_path.c_str(), "wb");
        std::fwrite(bundle.data(), 1, bundle.size(), f);
        std::fclose(f);
        nubo_ke_set_root_certificate(ks.get(), bundle_path.c_str(), nullptr);
        peer_server::answer_t a = server.answer(client_hello(ks.get()));
        answer = {a.server_random, server.file_bytes("sig.der"), server.file_bytes("enc.der"), a.signature};
    }

    peer_server server{"sm2"};
    ke_ptr ks;
    answer_input answer;
};

exchange_fixture &fixture()
{
    static exchange_fixture f;
    return f;
}

void BM_ClientKeyExchangeSm2(benchmark::State &state)
{
    exchange_fixture &f = fixture();
    bytes sealed;
    for (auto _ : state) {
        if (key_exchange(f.ks.get(), f.answer, &sealed) != NUBO_OK)
            state.SkipWithError("key exchange failed");
        benchmark::DoNotOptimize(sealed.data());
    }
}
BENCHMARK(BM_ClientKeyExchangeSm2)->Unit(benchmark::kMicrosecond);

void run_session(benchmark::State &state, session_op op)
{
    exchange_fixture &f = fixture();
    bytes sealed;
    if (key_exchange(f.ks.get(), f.answer, &sealed) != NUBO_OK) {
        state.SkipWithError("key exchange failed");
        return;
    }
    bytes in(1024, 0x5a);
    for (auto _ : state) {
        bytes out = session(op, f.ks.get(), in);
        if (out.empty())
            state.SkipWithError("session operation failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_KeEncrypt1KiB(benchmark::State &state)
{
    run_session(state, nubo_ke_encrypt);
}
BENCHMARK(BM_KeEncrypt1KiB)->Unit(benchmark::kMicrosecond);

void BM_KeHmac1KiB(benchmark::State &state)
{
    run_session(state, nubo_ke_hmac);
}
BENCHMARK(BM_KeHmac1KiB)->Unit(benchmark::kMicrosecond);

} // namespace
