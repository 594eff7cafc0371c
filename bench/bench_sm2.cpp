// SM2 on the kit: signing and verification of a digest value, encryption and
// decryption of a 48-byte pre-master key. `openssl speed sm2` is the stock
// figure to set beside them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "crypto/engine/sm_engine.h"
#include "crypto/sm2/sm2_ipp.h"

namespace {

// Holds one SM2 key pair as raw bytes for the kit calls: a 32-byte private scalar and a 65-byte
// public key, the size of an uncompressed 256-bit point. Both are filled only when the curve
// lookup and key generation succeed.
struct sm2_fixture {
    unsigned char priv[32] = {};
    unsigned char pub[65] = {};
    sm2_fixture()
    {
        EC_KEY *key = EC_KEY_new_by_curve_name(NID_sm2);
        if (key != nullptr && EC_KEY_generate_key(key)) {
            get_prvkey_from_ec_key(key, priv);
            get_pubkey_from_ec_key(key, pub);
        }
        EC_KEY_free(key);
    }
};

// A function-local static, so the key pair is generated once on first use and shared by the four
// kit benchmarks.
sm2_fixture &fixture()
{
    static sm2_fixture f;
    return f;
}

// A fixed 32-byte value handed to the kit as the digest. No hashing is timed in the kit
// benchmarks.
const unsigned char kDigest[32] = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4,
                                   0x6b, 0xdc, 0x10, 0xe4, 0xe2, 0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2,
                                   0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};

void BM_Sm2KitSign(benchmark::State &state)
{
    auto &f = fixture();
    // len receives the signature length, and each call overwrites sig.
    unsigned char sig[SM2_MAX_SIG_LEN];
    unsigned int len = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ipp_sm2_sign(kDigest, 32, sig, &len, f.priv, 32));
}

void BM_Sm2KitVerify(benchmark::State &state)
{
    auto &f = fixture();
    unsigned char sig[SM2_MAX_SIG_LEN];
    unsigned int len = 0;
    // Signs once before the loop, so only verification is timed, against the length that signing
    // produced.
    ipp_sm2_sign(kDigest, 32, sig, &len, f.priv, 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(ipp_sm2_verify(kDigest, 32, sig, static_cast<int>(len), f.pub, 65));
}

void BM_Sm2KitEncrypt(benchmark::State &state)
{
    auto &f = fixture();
    // pms holds 1 in its first byte and zeros after. Every iteration encrypts the same 48 bytes
    // into ct.
    unsigned char pms[48] = {1}, ct[160];
    for (auto _ : state)
        benchmark::DoNotOptimize(ipp_sm2_encrypt(pms, 48, ct, f.pub, 65));
}

void BM_Sm2KitDecrypt(benchmark::State &state)
{
    auto &f = fixture();
    unsigned char pms[48] = {1}, ct[160], out[160];
    // Encrypted once outside the loop. The returned length is the ciphertext length passed to
    // every decryption.
    int len = ipp_sm2_encrypt(pms, 48, ct, f.pub, 65);
    for (auto _ : state)
        benchmark::DoNotOptimize(ipp_sm2_decrypt(ct, len, out, f.priv, 32));
}

// The whole route of the crypto library's digest signing with the system's
// engine: Z, SM3 and the kit, over 20 bytes as `openssl speed sm2` does.
struct engine_key {
    // The key is on the SM2 curve and freed by the destructor at process exit. It stays nullptr if
    // any step fails.
    EVP_PKEY *key = nullptr;
    engine_key()
    {
        // Loading the engine before the key is made puts the engine's methods in place for the EVP
        // calls made with this key.
        sm_engine_load();
        EC_KEY *ec = EC_KEY_new_by_curve_name(NID_sm2);
        if (ec != nullptr && EC_KEY_generate_key(ec) && (key = EVP_PKEY_new()) != nullptr)
            EVP_PKEY_set1_EC_KEY(key, ec);
        EC_KEY_free(ec);
    }
    ~engine_key() { EVP_PKEY_free(key); }
};

engine_key &engine_fixture()
{
    static engine_key k;
    return k;
}

void BM_Sm2EngineDigestSign(benchmark::State &state)
{
    EVP_PKEY *key = engine_fixture().key;
    const unsigned char msg[20] = {1};
    unsigned char sig[SM2_MAX_SIG_LEN];
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // The sign start is repeated on every iteration, so each timed signature includes the context
    // start as well as hashing and signing.
    for (auto _ : state) {
        // Reset because EVP_DigestSign overwrites it with the signature length.
        size_t len = sizeof(sig);
        EVP_DigestSignInit(ctx, nullptr, EVP_sm3(), nullptr, key);
        benchmark::DoNotOptimize(EVP_DigestSign(ctx, sig, &len, msg, sizeof(msg)));
    }
    EVP_MD_CTX_free(ctx);
}

void BM_Sm2EngineDigestVerify(benchmark::State &state)
{
    EVP_PKEY *key = engine_fixture().key;
    const unsigned char msg[20] = {1};
    unsigned char sig[SM2_MAX_SIG_LEN];
    size_t len = sizeof(sig);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // One signature is made before the loop. The same ctx is then restarted for verification on
    // every iteration.
    EVP_DigestSignInit(ctx, nullptr, EVP_sm3(), nullptr, key);
    EVP_DigestSign(ctx, sig, &len, msg, sizeof(msg));
    for (auto _ : state) {
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sm3(), nullptr, key);
        benchmark::DoNotOptimize(EVP_DigestVerify(ctx, sig, len, msg, sizeof(msg)));
    }
    EVP_MD_CTX_free(ctx);
}

} // namespace

// Registered outside the anonymous namespace; the runs follow this order.
BENCHMARK(BM_Sm2EngineDigestSign);
BENCHMARK(BM_Sm2EngineDigestVerify);
BENCHMARK(BM_Sm2KitSign);
BENCHMARK(BM_Sm2KitVerify);
BENCHMARK(BM_Sm2KitEncrypt);
BENCHMARK(BM_Sm2KitDecrypt);
