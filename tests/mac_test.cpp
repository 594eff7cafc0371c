/*
 * Checks the library's MAC-family calls: HMAC over SM3 and SHA-2, CMAC over SM4 and AES, the
 * counter KDF and random generation. Fixed vectors pin a few exact outputs. Loops over random keys
 * and data compare every algorithm with reference:: computations at sizes chosen around block
 * boundaries. The hmac and cmac helpers wrap the C calls and return hex, or "<error>" on any
 * non-OK status, so a failed call shows as a mismatch. The mac_failure_test cases drive bad inputs
 * and check both the returned status and the exact log records counted through the fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "nubo.h"
#include "support/reference.h"
#include "support/test_support.h"

namespace
{

// Gives empty messages a real array to point at. An empty vector's data() may be null, and BadData
// shows the MAC calls reject null data that comes with a length, so empty input always arrives as
// a valid pointer with length 0.
const unsigned char kEmpty[1] = {0};

const unsigned char *data_of(const bytes &b)
{
    return b.empty() ? kEmpty : b.data();
}

std::string hmac(int alg, const bytes &key, const bytes &data)
{
    nubo_hmac_config_t cfg = {alg, key.data(), static_cast<int>(key.size())};
    // 64 bytes fits the largest digest, SHA-512; len goes in as the room available and comes back
    // as the bytes written.
    bytes out(64);
    int len = static_cast<int>(out.size());
    if (nubo_crypto_hmac(&cfg, data_of(data), static_cast<int>(data.size()), out.data(), &len) != NUBO_OK)
        return "<error>";
    return to_hex(out.data(), static_cast<size_t>(len));
}

std::string cmac(int alg, const bytes &key, const bytes &data)
{
    nubo_cmac_config_t cfg = {alg, key.data(), static_cast<int>(key.size())};
    // CMAC output is one block of the 128-bit ciphers used here, so 16 bytes.
    bytes out(16);
    int len = static_cast<int>(out.size());
    if (nubo_crypto_cmac(&cfg, data_of(data), static_cast<int>(data.size()), out.data(), &len) != NUBO_OK)
        return "<error>";
    return to_hex(out.data(), static_cast<size_t>(len));
}

bytes text(const char *s)
{
    // Copies the characters without the terminating NUL, so the MAC covers exactly the visible
    // text.
    return bytes(s, s + std::char_traits<char>::length(s));
}

TEST(hmac_test, PublishedSha2Examples)
{
    const bytes key = text("Jefe"), data = text("what do ya want for nothing?");
    EXPECT_EQ(hmac(NUBO_HASH_SHA256, key, data), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmac(NUBO_HASH_SHA384, key, data),
              "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649");
    EXPECT_EQ(hmac(NUBO_HASH_SHA512, key, data), "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                                                 "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
}

TEST(hmac_test, EveryDigestMatchesTheReference)
{
    struct {
        int alg;
        const char *digest;
    } rows[] = {{NUBO_HASH_SM3, "SM3"},
                {NUBO_HASH_SHA256, "SHA256"},
                {NUBO_HASH_SHA384, "SHA384"},
                {NUBO_HASH_SHA512, "SHA512"}};
    for (const auto &row : rows) {
        // A 200-byte key is longer than every block size here, 64 bytes for SM3 and SHA-256 and
        // 128 for SHA-384 and SHA-512, so key hashing is exercised; 64 sits exactly on the smaller
        // block size.
        for (size_t key_len : {1u, 16u, 64u, 200u}) {
            // 55 bytes is the most that fits one 64-byte block with padding, 55 + 1 + 8 = 64; 0
            // checks the empty message through data_of.
            for (size_t len : {0u, 1u, 55u, 64u, 1000u}) {
                bytes key = random_bytes(key_len), data = random_bytes(len);
                EXPECT_EQ(hmac(row.alg, key, data), to_hex(reference::hmac(row.digest, key, data)))
                    << row.digest << " key " << key_len << " data " << len;
            }
        }
    }
}

TEST(cmac_test, PublishedAesExamples)
{
    const bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    const bytes msg = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // One AES-128 key is run over four inputs: the empty message, a single full block, 40 bytes
    // ending in a partial block, and the whole 64-byte message.
    EXPECT_EQ(cmac(NUBO_CIPHER_AES128, key, {}), "bb1d6929e95937287fa37d129b756746");
    EXPECT_EQ(cmac(NUBO_CIPHER_AES128, key, bytes(msg.begin(), msg.begin() + 16)), "070a16b46b4d4144f79bdd9dd04a287c");
    EXPECT_EQ(cmac(NUBO_CIPHER_AES128, key, bytes(msg.begin(), msg.begin() + 40)), "dfa66747de9ae63030ca32611497c827");
    EXPECT_EQ(cmac(NUBO_CIPHER_AES128, key, msg), "51f0bebf7e3b9d92fc49741779363cfe");
}

TEST(cmac_test, EveryCipherMatchesTheReference)
{
    struct {
        int alg;
        const char *cipher;
        size_t key_len;
    } rows[] = {{NUBO_CIPHER_SM4, "SM4-CBC", 16},
                {NUBO_CIPHER_AES128, "AES-128-CBC", 16},
                {NUBO_CIPHER_AES192, "AES-192-CBC", 24},
                {NUBO_CIPHER_AES256, "AES-256-CBC", 32}};
    for (const auto &row : rows) {
        // Lengths sit around the 16-byte block: empty, partial, exactly one, one past it, two, and
        // many.
        for (size_t len : {0u, 1u, 16u, 17u, 32u, 1000u}) {
            bytes key = random_bytes(row.key_len), data = random_bytes(len);
            EXPECT_EQ(cmac(row.alg, key, data), to_hex(reference::cmac(row.cipher, key, data)))
                << row.cipher << " data " << len;
        }
    }
}

// z followed by a 32-bit big-endian counter.
bytes with_counter(bytes z, unsigned counter)
{
    // Appends the counter most significant byte first, so 1 adds 00 00 00 01; z is taken by value
    // so the caller's bytes stay unchanged.
    for (int shift = 24; shift >= 0; shift -= 8)
        z.push_back(static_cast<unsigned char>(counter >> shift));
    return z;
}

TEST(kdf_test, Sm3BlocksWithACounterFromOne)
{
    bytes z = random_bytes(112);
    bytes out(64);
    ASSERT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, z.data(), static_cast<int>(z.size()), out.data(), 64), NUBO_OK);

    // Output is the hash of z followed by the counter, starting at 1, with each block appended in
    // turn: 64 bytes of SM3 is block 1 then block 2.
    EXPECT_EQ(to_hex(out), to_hex(reference::digest("SM3", with_counter(z, 1))) +
                               to_hex(reference::digest("SM3", with_counter(z, 2))));

    bytes first(32);
    ASSERT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, z.data(), static_cast<int>(z.size()), first.data(), 32), NUBO_OK);
    // A shorter request yields a prefix of the longer one: 32 bytes equal the first 64 hex digits.
    EXPECT_EQ(to_hex(first), to_hex(out).substr(0, 64));

    bytes odd(70);
    ASSERT_EQ(nubo_crypto_kdf(NUBO_HASH_SHA512, z.data(), 10, odd.data(), 70), NUBO_OK);
    // 70 bytes of SHA-512 from the first 10 bytes of z: the first 64 bytes, 128 hex digits, must
    // be block 1, and the 6 bytes after it are left unchecked.
    EXPECT_EQ(to_hex(odd).substr(0, 128),
              to_hex(reference::digest("SHA512", with_counter(bytes(z.begin(), z.begin() + 10), 1))));
}

class mac_failure_test : public library_with_log
{
};

TEST_F(mac_failure_test, SizeQueriesAndRoom)
{
    bytes key = random_bytes(16), data = random_bytes(10);
    struct {
        int alg;
        int size;
    } sizes[] = {{NUBO_HASH_SM3, 32}, {NUBO_HASH_SHA256, 32}, {NUBO_HASH_SHA384, 48}, {NUBO_HASH_SHA512, 64}};
    for (const auto &row : sizes) {
        nubo_hmac_config_t cfg = {row.alg, key.data(), 16};
        int len = 0;
        // A null output buffer is a size query: it returns NUBO_OK and sets len to the digest
        // size.
        ASSERT_EQ(nubo_crypto_hmac(&cfg, data.data(), 10, nullptr, &len), NUBO_OK);
        EXPECT_EQ(len, row.size);
    }

    nubo_hmac_config_t cfg = {NUBO_HASH_SM3, key.data(), 16};
    bytes out(64, 0xee);
    int len = 31;
    // One byte short, the call fails with NUBO_ERR_PARAM before writing anything and leaves len as
    // it was. It logs once in the final step and once in the outer call.
    EXPECT_EQ(nubo_crypto_hmac(&cfg, data.data(), 10, out.data(), &len), NUBO_ERR_PARAM);
    EXPECT_EQ(len, 31);
    EXPECT_EQ(out, bytes(64, 0xee)) << "nothing written";
    EXPECT_EQ(count_records("nubo_crypto_hmac_final(rv: 0x0a000007): md_len need 32 bytes"), 1) << log_text();
    EXPECT_EQ(count_records("nubo_crypto_hmac(rv: 0x0a000007): hmac final error"), 1);
    len = 40;
    // More room than needed succeeds and shrinks len to the 32 bytes written.
    ASSERT_EQ(nubo_crypto_hmac(&cfg, data.data(), 10, out.data(), &len), NUBO_OK);
    EXPECT_EQ(len, 32);

    nubo_cmac_config_t cmac_cfg = {NUBO_CIPHER_SM4, key.data(), 16};
    ASSERT_EQ(nubo_crypto_cmac(&cmac_cfg, data.data(), 10, nullptr, &len), NUBO_OK);
    EXPECT_EQ(len, 16);
    len = 15;
    EXPECT_EQ(nubo_crypto_cmac(&cmac_cfg, data.data(), 10, out.data(), &len), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("nubo_crypto_cmac_final(rv: 0x0a000007): md_len need 16 bytes"), 1);
    // A null len pointer gives NUBO_ERR_CMAC rather than a parameter error, logged by the final
    // step with status 0x0a060002.
    EXPECT_EQ(nubo_crypto_cmac(&cmac_cfg, data.data(), 10, out.data(), nullptr), NUBO_ERR_CMAC);
    EXPECT_EQ(count_records("nubo_crypto_cmac_final(rv: 0x0a060002): final data("), 1);
}

TEST_F(mac_failure_test, BadConfigurations)
{
    bytes key = random_bytes(16), data = random_bytes(10);
    bytes out(64);
    int len = 64;
    // Algorithms 2 and 3 are refused by both HMAC and KDF; the outer "hmac init error" record
    // appears for both, while the inner alg(3) and KDF alg(2) messages are each counted once.
    for (int alg : {2, 3}) {
        nubo_hmac_config_t cfg = {alg, key.data(), 16};
        EXPECT_EQ(nubo_crypto_hmac(&cfg, data.data(), 10, out.data(), &len), NUBO_ERR_NOT_SUPPORT);
        EXPECT_EQ(nubo_crypto_kdf(alg, key.data(), 16, out.data(), 32), NUBO_ERR_NOT_SUPPORT);
    }
    EXPECT_EQ(count_records("nubo_crypto_hmac_init(rv: 0x0a000006): not support hmac alg(3)"), 1);
    EXPECT_EQ(count_records("nubo_crypto_hmac(rv: 0x0a000006): hmac init error"), 2);
    EXPECT_EQ(count_records("nubo_crypto_kdf(rv: 0x0a000006): not support hash alg(2)"), 1);

    nubo_cmac_config_t cmac_bad_alg = {2, key.data(), 16};
    EXPECT_EQ(nubo_crypto_cmac(&cmac_bad_alg, data.data(), 10, out.data(), &len), NUBO_ERR_NOT_SUPPORT);
    EXPECT_EQ(count_records("not support cmac cipher alg(2)"), 1);
    nubo_cmac_config_t cmac_short_key = {NUBO_CIPHER_SM4, key.data(), 15};
    // A 15-byte SM4 key passes the parameter checks and fails only when the CMAC context is
    // created, so the status is NUBO_ERR_FAILED, not NUBO_ERR_PARAM.
    EXPECT_EQ(nubo_crypto_cmac(&cmac_short_key, data.data(), 10, out.data(), &len), NUBO_ERR_FAILED);
    EXPECT_EQ(count_records("nubo_crypto_cmac_init(rv: 0x0a000001): create alg(1) cmac ctx error: "), 1);

    nubo_hmac_config_t no_key = {NUBO_HASH_SM3, nullptr, 16};
    // A null key with a nonzero length is a parameter error, as are a CMAC key of length 0 and a
    // null configuration.
    EXPECT_EQ(nubo_crypto_hmac(&no_key, data.data(), 10, out.data(), &len), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("hmac key((nil):16) is null"), 1);
    nubo_cmac_config_t cmac_no_key = {NUBO_CIPHER_SM4, key.data(), 0};
    EXPECT_EQ(nubo_crypto_cmac(&cmac_no_key, data.data(), 10, out.data(), &len), NUBO_ERR_PARAM);
    EXPECT_EQ(nubo_crypto_hmac(nullptr, data.data(), 10, out.data(), &len), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("config or hmac is null"), 1);
    EXPECT_EQ(nubo_crypto_cmac(nullptr, data.data(), 10, out.data(), &len), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("config or cmac is null"), 1);
}

TEST_F(mac_failure_test, BadData)
{
    bytes key = random_bytes(16);
    bytes out(64);
    int len = 64;
    nubo_hmac_config_t cfg = {NUBO_HASH_SM3, key.data(), 16};
    // A negative length is caught in the update step as a parameter error, and the outer call logs
    // its own record too.
    EXPECT_EQ(nubo_crypto_hmac(&cfg, key.data(), -1, out.data(), &len), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("nubo_crypto_hmac_update(rv: 0x0a000007): data_len less than 0"), 1);
    EXPECT_EQ(count_records("nubo_crypto_hmac(rv: 0x0a000007): hmac update error"), 1);
    // Null data with a positive length passes the parameter checks and fails inside the update
    // with NUBO_ERR_HMAC.
    EXPECT_EQ(nubo_crypto_hmac(&cfg, nullptr, 5, out.data(), &len), NUBO_ERR_HMAC) << "null data with a length";
    EXPECT_EQ(count_records("nubo_crypto_hmac_update(rv: 0x0a060001): update data((nil):5) error: "), 1);

    nubo_cmac_config_t cmac_cfg = {NUBO_CIPHER_AES128, key.data(), 16};
    // The CMAC case fails with NUBO_ERR_CMAC, recorded by the outer call as an update error.
    EXPECT_EQ(nubo_crypto_cmac(&cmac_cfg, nullptr, 3, out.data(), &len), NUBO_ERR_CMAC);
    EXPECT_EQ(count_records("nubo_crypto_cmac(rv: 0x0a060002): cmac update error"), 1);

    // The empty message succeeds when the pointer is valid, as data_of ensures.
    EXPECT_EQ(hmac(NUBO_HASH_SM3, key, {}), to_hex(reference::hmac("SM3", key, {}))) << "the empty message";
}

TEST_F(mac_failure_test, KdfAndRandomFailures)
{
    bytes z = random_bytes(16), out(64);
    // A zero or negative output length and a negative z length all fail with NUBO_ERR_FAILED and
    // the same record, three in all.
    EXPECT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, z.data(), 16, out.data(), 0), NUBO_ERR_FAILED);
    EXPECT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, z.data(), 16, out.data(), -5), NUBO_ERR_FAILED);
    EXPECT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, z.data(), -1, out.data(), 16), NUBO_ERR_FAILED);
    EXPECT_EQ(count_records("nubo_crypto_kdf(rv: 0x0a000001): kdf generate failed"), 3);
    // The null-pointer check runs before the algorithm check, so unsupported algorithm 99 with
    // null z still reports NUBO_ERR_PARAM.
    EXPECT_EQ(nubo_crypto_kdf(99, nullptr, 16, out.data(), 16), NUBO_ERR_PARAM) << "null z before the algorithm";
    EXPECT_EQ(nubo_crypto_kdf(NUBO_HASH_SM3, z.data(), 16, nullptr, 16), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("config or out is null"), 2);

    // A zero length and a null buffer both fail with NUBO_ERR_FAILED; only the zero-length call's
    // record contains generate random(0:.
    EXPECT_EQ(nubo_crypto_gen_random(0, out.data()), NUBO_ERR_FAILED);
    EXPECT_EQ(nubo_crypto_gen_random(8, nullptr), NUBO_ERR_FAILED);
    EXPECT_EQ(count_records("nubo_crypto_gen_random(rv: 0x0a000001): generate random(0:"), 1);
    bytes a(32), b(32);
    ASSERT_EQ(nubo_crypto_gen_random(32, a.data()), NUBO_OK);
    ASSERT_EQ(nubo_crypto_gen_random(32, b.data()), NUBO_OK);
    // Two 32-byte draws differing is a coarse check that output is not fixed.
    EXPECT_NE(a, b);
}

} // namespace
