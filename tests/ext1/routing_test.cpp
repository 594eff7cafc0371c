// Proof that the stock entrances reach the system's records: this program is
// linked with the kit's SM3 and SMS4-CBC entry points and the software key
// schedule wrapped (-Wl,--wrap), so it counts the calls that only the
// system's records make. A provider-fetched algorithm, which never goes
// through an engine, leaves the counts alone.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>

#include <atomic>

#include <openssl/cmac.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "crypto/sm4/sms4.h"
#include "ext1_support.h"
#include "ippcp/ippcp.h"
#include "nubo.h"
#include "pkg/openssl/ossl_ptr.h"

namespace {
// Counts the calls made to the functions that the linker wraps below. Each __wrap_ function
// increments its counter and forwards to the __real_ symbol, so results stay correct while the
// tests see how often the kit's SM3 update, the kit's SMS4-CBC encrypt and decrypt, and the
// software SMS4 key schedule ran. The Routing fixture starts the library once and zeroes all three
// counters before each test. The tests often read and clear with exchange(0), so each check sees
// only the calls of the step just before it.
std::atomic<int> g_sm3_updates{0};
std::atomic<int> g_cbc_calls{0};
std::atomic<int> g_key_schedules{0};
} // namespace

extern "C" {
// Under the linker's --wrap option, the __real_ names resolve to the unwrapped functions, so they
// are declared here with matching signatures.
IppStatus __real_ippsSM3Update(const Ipp8u *src, int len, IppsSM3State *state);
IppStatus __real_ippsSMS4EncryptCBC(const Ipp8u *, Ipp8u *, int, const IppsSMS4Spec *, const Ipp8u *);
IppStatus __real_ippsSMS4DecryptCBC(const Ipp8u *, Ipp8u *, int, const IppsSMS4Spec *, const Ipp8u *);
void __real_sms4_set_encrypt_key(sms4_key_t *ks, const unsigned char key[16]);

IppStatus __wrap_ippsSM3Update(const Ipp8u *src, int len, IppsSM3State *state)
{
    ++g_sm3_updates;
    return __real_ippsSM3Update(src, len, state);
}
IppStatus __wrap_ippsSMS4EncryptCBC(const Ipp8u *s, Ipp8u *d, int n, const IppsSMS4Spec *c, const Ipp8u *iv)
{
    ++g_cbc_calls;
    return __real_ippsSMS4EncryptCBC(s, d, n, c, iv);
}
IppStatus __wrap_ippsSMS4DecryptCBC(const Ipp8u *s, Ipp8u *d, int n, const IppsSMS4Spec *c, const Ipp8u *iv)
{
    ++g_cbc_calls;
    return __real_ippsSMS4DecryptCBC(s, d, n, c, iv);
}
// Counts every software SMS4 encryption-key expansion before running it.
void __wrap_sms4_set_encrypt_key(sms4_key_t *ks, const unsigned char key[16])
{
    ++g_key_schedules;
    __real_sms4_set_encrypt_key(ks, key);
}
}

namespace {

class Routing : public testing::Test {
protected:
    static void SetUpTestSuite() { start_library(); }
    // Resets the counters per test, so calls from earlier tests never show up.
    void SetUp() override
    {
        g_sm3_updates = 0;
        g_cbc_calls = 0;
        g_key_schedules = 0;
    }
};

// A 16-byte key, also used as the IV, and a 64-byte message, which is four SM4 blocks or one SM3
// block.
const bytes kKey = pattern(16, 1);
const bytes kData = pattern(64, 2);

// Even algorithms fetched from the default provider reach the engine that is
// default for their object; the tests' references set the engine aside.
TEST_F(Routing, FetchedAlgorithmsToo_ReferencesStayOff)
{
    // This is a provider fetch, yet the counter must still rise, which shows the engine that is
    // default for the SM3 object also receives it.
    EVP_MD *md = EVP_MD_fetch(nullptr, "SM3", nullptr);
    unsigned char out[32];
    ASSERT_EQ(EVP_Digest(kData.data(), kData.size(), out, nullptr, md, nullptr), 1);
    EXPECT_GT(g_sm3_updates.exchange(0), 0);
    // The provider's own MACs start their digest and cipher contexts the same way.
    size_t n = 0;
    ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SM3", nullptr, kKey.data(), 16, kData.data(), 64, out, 32, &n),
              nullptr);
    EXPECT_GT(g_sm3_updates.exchange(0), 0);
    ASSERT_NE(EVP_Q_mac(nullptr, "CMAC", nullptr, "SM4-CBC", nullptr, kKey.data(), 16, kData.data(), 64, out, 16, &n),
              nullptr);
    EXPECT_GT(g_cbc_calls.exchange(0), 0);
    // The counters are cleared so the three zero checks below cover only what runs inside
    // stock_scope.
    g_key_schedules = 0;
    {
        // Inside stock_scope, SM3, the five SM4 modes and both MACs must run without touching any
        // wrapped function, which is what lets other tests use them as stock references.
        stock_scope stock;
        ASSERT_EQ(EVP_Digest(kData.data(), kData.size(), out, nullptr, md, nullptr), 1);
        for (const char *name : {"SM4-ECB", "SM4-CBC", "SM4-CFB", "SM4-OFB", "SM4-CTR"}) {
            EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
            run_cipher(c, kKey, kKey, kData, true);
            EVP_CIPHER_free(c);
        }
        ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SM3", nullptr, kKey.data(), 16, kData.data(), 64, out, 32, &n),
                  nullptr);
        ASSERT_NE(EVP_Q_mac(nullptr, "CMAC", nullptr, "SM4-CBC", nullptr, kKey.data(), 16, kData.data(), 64, out, 16,
                            &n),
                  nullptr);
    }
    EVP_MD_free(md);
    EXPECT_EQ(g_sm3_updates, 0);
    EXPECT_EQ(g_cbc_calls, 0);
    EXPECT_EQ(g_key_schedules, 0);

    // Set back in place afterwards.
    run_cipher(EVP_sm4_cbc(), kKey, kKey, kData, true);
    EXPECT_GT(g_cbc_calls.load(), 0);
}

TEST_F(Routing, Sm3AccessorNameAndHmacRunOnTheKit)
{
    unsigned char out[32];
    ASSERT_EQ(EVP_Digest(kData.data(), kData.size(), out, nullptr, EVP_sm3(), nullptr), 1);
    EXPECT_GT(g_sm3_updates.exchange(0), 0);
    ASSERT_EQ(EVP_Digest(kData.data(), kData.size(), out, nullptr, EVP_get_digestbyname("sm3"), nullptr), 1);
    EXPECT_GT(g_sm3_updates.exchange(0), 0);
    unsigned int n = 0;
    ASSERT_NE(HMAC(EVP_sm3(), kKey.data(), 16, kData.data(), kData.size(), out, &n), nullptr);
    EXPECT_GT(g_sm3_updates.exchange(0), 0);

    // The security library's HMAC service with SM3 must also land on the kit.
    nubo_hmac_config_t cfg = {NUBO_HASH_SM3, kKey.data(), 16};
    int len = 32;
    ASSERT_EQ(nubo_crypto_hmac(&cfg, kData.data(), 64, out, &len), NUBO_OK);
    EXPECT_GT(g_sm3_updates.exchange(0), 0);
}

TEST_F(Routing, KdfRunsOnTheKit)
{
    unsigned char out[64];
    ASSERT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, kData.data(), 64, out, 64), NUBO_OK);
    EXPECT_GE(g_sm3_updates.load(), 2); // two digest blocks of output
}

TEST_F(Routing, Sm4CbcAccessorAndCmacRunOnTheKit)
{
    run_cipher(EVP_sm4_cbc(), kKey, kKey, kData, true);
    EXPECT_GT(g_cbc_calls.exchange(0), 0);
    // Looking up the alias "SM4" gives the CBC record, so decrypting through it also counts.
    run_cipher(EVP_get_cipherbyname("SM4"), kKey, kKey, kData, false);
    EXPECT_GT(g_cbc_calls.exchange(0), 0);

    CMAC_CTX *c = CMAC_CTX_new();
    unsigned char mac[16];
    size_t n = 0;
    // CMAC runs SM4-CBC underneath, so its block encryptions show up as CBC calls.
    ASSERT_EQ(CMAC_Init(c, kKey.data(), 16, EVP_sm4_cbc(), nullptr), 1);
    ASSERT_EQ(CMAC_Update(c, kData.data(), kData.size()), 1);
    ASSERT_EQ(CMAC_Final(c, mac, &n), 1);
    CMAC_CTX_free(c);
    EXPECT_GT(g_cbc_calls.exchange(0), 0);

    nubo_cmac_config_t cfg = {NUBO_CIPHER_SM4, kKey.data(), 16};
    int len = 16;
    ASSERT_EQ(nubo_crypto_cmac(&cfg, kData.data(), 64, mac, &len), NUBO_OK);
    EXPECT_GT(g_cbc_calls.exchange(0), 0);
}

// The software modes and SMS4-GCM key the system's own block function.
TEST_F(Routing, SoftwareModesAndGcmUseTheSystemBlockFunction)
{
    // to_kit marks the one mode expected to reach the kit's CBC functions. All six modes must
    // still run the software key schedule.
    const struct {
        int mode;
        bool to_kit;
    } rows[] = {{NUBO_MODE_ECB, false}, {NUBO_MODE_CBC, true}, {NUBO_MODE_CFB, false},
                {NUBO_MODE_OFB, false}, {NUBO_MODE_CTR, false}, {NUBO_MODE_GCM, false}};
    for (const auto &r : rows) {
        nubo_cipher_config_t cfg = {};
        cfg.alg = NUBO_CIPHER_SM4;
        cfg.mode = r.mode;
        cfg.padding = NUBO_PADDING_PKCS7;
        cfg.key = kKey.data();
        cfg.key_len = 16;
        cfg.iv = kKey.data();
        // GCM takes a 12-byte IV, and every other mode takes a full 16-byte block.
        cfg.iv_len = r.mode == NUBO_MODE_GCM ? 12 : 16;
        unsigned char out[96], tag[16];
        int out_len = sizeof(out);
        // Resets per row, so each mode's counts stand alone.
        g_key_schedules = 0;
        g_cbc_calls = 0;
        // The 16 and tag request a 16-byte tag. out leaves room for the 64 bytes plus a block of
        // PKCS#7 padding.
        ASSERT_EQ(nubo_crypto_encrypt(&cfg, kData.data(), 64, out, &out_len, 16, tag), NUBO_OK) << r.mode;
        EXPECT_GT(g_key_schedules.load(), 0) << r.mode;
        EXPECT_EQ(g_cbc_calls.load() > 0, r.to_kit) << r.mode;
    }
}

} // namespace
