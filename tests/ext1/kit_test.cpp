// The kit's SM3 and SMS4 and their bridges, against the published examples
// and the stock implementation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>

#include "crypto/sm3/sm3_ipp.h"
#include "crypto/sm4/sms4_ipp.h"
#include "ext1_support.h"
#include "ippcp/ippcp.h"

namespace {

const std::string kSm3Abc = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
const std::string kSm3Abcd16 = "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732";
const std::string kSm4Key = "0123456789abcdeffedcba9876543210";
const std::string kSm4Cipher = "681edf34d206965e86b3e94f536e4246";

// Builds the 64-byte message of "abcd" repeated 16 times, exactly one SM3 block, for the second
// published example.
std::string abcd16()
{
    std::string m;
    for (int i = 0; i < 16; ++i)
        m += "abcd";
    return m;
}

// Runs the bridge's full new/init/update/final/free sequence over msg and returns the hex digest.
// It uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
// value. If a step fails, the zero-initialised md still yields a string, and that string then
// mismatches the expected value.
std::string bridge_sm3(const std::string &msg)
{
    void *state = ipp_sm3_new();
    EXPECT_NE(state, nullptr);
    unsigned char md[32] = {};
    EXPECT_EQ(ipp_sm3_init(state), 1);
    EXPECT_EQ(ipp_sm3_update(state, reinterpret_cast<const unsigned char *>(msg.data()), static_cast<int>(msg.size())), 1);
    EXPECT_EQ(ipp_sm3_final(state, md), 1);
    ipp_sm3_free(state);
    return to_hex(md, sizeof(md));
}

// Gives the reference digest: stock_scope sets the engine aside, so the fetched SM3 is the crypto
// library's own. EVP_Digest writes the digest length into n, 32 for SM3.
std::string stock_sm3(const bytes &msg)
{
    stock_scope stock;
    EVP_MD *md = EVP_MD_fetch(nullptr, "SM3", nullptr);
    unsigned char out[32];
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out, &n, md, nullptr), 1);
    EVP_MD_free(md);
    return to_hex(out, n);
}

TEST(KitSm3, PublishedExamples)
{
    EXPECT_EQ(bridge_sm3("abc"), kSm3Abc);
    EXPECT_EQ(bridge_sm3(abcd16()), kSm3Abcd16);
}

// Every split of a message across updates, around the 64-byte block and the
// 56-byte padding boundary, hashes as the stock SM3 does.
TEST(KitSm3, SplitsAndLengthsMatchStock)
{
    void *state = ipp_sm3_new();
    ASSERT_NE(state, nullptr);
    // The lengths straddle the 64-byte block edges and the 55/56 point where the 1-byte marker and
    // 8-byte length no longer fit after the data. For example, 55 bytes pad into one final block,
    // but 56 bytes need two.
    for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        bytes msg = pattern(len, static_cast<unsigned>(len));
        // Cuts at 0, a third and len give an empty first update, a split inside or across blocks,
        // and an empty second update. For len 1000 the cut is 333.
        for (size_t cut : {size_t{0}, len / 3, len}) {
            unsigned char md[32];
            // The same state is re-initialised every round, which checks that init fully resets a
            // state after a final.
            ASSERT_EQ(ipp_sm3_init(state), 1);
            ASSERT_EQ(ipp_sm3_update(state, msg.data(), static_cast<int>(cut)), 1);
            ASSERT_EQ(ipp_sm3_update(state, msg.data() + cut, static_cast<int>(len - cut)), 1);
            ASSERT_EQ(ipp_sm3_final(state, md), 1);
            EXPECT_EQ(to_hex(md, 32), stock_sm3(msg)) << "len " << len << " cut " << cut;
        }
    }
    ipp_sm3_free(state);
}

// A byte copy of a state is an equal, independent state.
TEST(KitSm3, ByteCopyOfStateContinuesEqually)
{
    // The kit reports the raw state size, so both heap buffers match it exactly.
    int size = 0;
    ASSERT_EQ(ippsSM3GetSize(&size), ippStsNoErr);
    std::string m = abcd16();
    auto *a = static_cast<IppsSM3State *>(std::malloc(static_cast<size_t>(size)));
    auto *b = static_cast<IppsSM3State *>(std::malloc(static_cast<size_t>(size)));
    ASSERT_EQ(ippsSM3Init(a), ippStsNoErr);
    // The 30 bytes stay buffered as a partial block, so the memcpy must carry the buffered bytes
    // as well as the chaining value.
    ASSERT_EQ(ippsSM3Update(reinterpret_cast<const Ipp8u *>(m.data()), 30, a), ippStsNoErr);
    std::memcpy(b, a, static_cast<size_t>(size));
    unsigned char da[32], db[32];
    // Both states receive the remaining 34 bytes (30+34=64), and each must finish on the published
    // digest for the 64-byte message.
    ASSERT_EQ(ippsSM3Update(reinterpret_cast<const Ipp8u *>(m.data()) + 30, 34, a), ippStsNoErr);
    ASSERT_EQ(ippsSM3Update(reinterpret_cast<const Ipp8u *>(m.data()) + 30, 34, b), ippStsNoErr);
    ASSERT_EQ(ippsSM3Final(da, a), ippStsNoErr);
    ASSERT_EQ(ippsSM3Final(db, b), ippStsNoErr);
    EXPECT_EQ(to_hex(da, 32), kSm3Abcd16);
    EXPECT_EQ(to_hex(db, 32), kSm3Abcd16);
    std::free(a);
    std::free(b);
}

TEST(KitSm3, BridgeFailuresPrintOneLineWithTheKitText)
{
    testing::internal::CaptureStderr();
    // A null state is refused with the null-pointer status. The captured line must start with the
    // function name and a space, contain the source file name followed by a colon, and end with "
    // - ", the kit's text for that status and a newline.
    EXPECT_EQ(ipp_sm3_init(nullptr), 0);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("ipp_sm3_init ", 0), 0u) << line;
    EXPECT_NE(line.find("sm3_ipp.cpp:"), std::string::npos) << line;
    EXPECT_NE(line.find(" - " + std::string(ippcpGetStatusString(ippStsNullPtrErr)) + "\n"), std::string::npos)
        << line;

    // A state that was never started and a negative length are refused too.
    void *state = ipp_sm3_new();
    ASSERT_NE(state, nullptr);
    // Clearing the first 16 bytes of a fresh state makes it look never started, so both update and
    // final are expected to fail until init runs.
    std::memset(state, 0, 16);
    unsigned char md[32];
    testing::internal::CaptureStderr();
    EXPECT_EQ(ipp_sm3_update(state, md, 1), 0);
    EXPECT_EQ(ipp_sm3_final(state, md), 0);
    // After init the state is accepted again, and only the negative length fails, reported with
    // the length-error text.
    ASSERT_EQ(ipp_sm3_init(state), 1);
    EXPECT_EQ(ipp_sm3_update(state, md, -1), 0);
    line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("ipp_sm3_update"), std::string::npos);
    EXPECT_NE(line.find("ipp_sm3_final"), std::string::npos);
    EXPECT_NE(line.find(ippcpGetStatusString(ippStsLengthErr)), std::string::npos);

    ipp_sm3_free(state);
    ipp_sm3_free(nullptr); // accepted, does nothing
}

// A known code gives its fixed text, two different codes give different texts, and an unrecognised
// code falls back to "Unknown status".
TEST(KitStatus, Texts)
{
    EXPECT_STREQ(ippcpGetStatusString(ippStsNoErr), "ippStsNoErr: No errors.");
    EXPECT_STRNE(ippcpGetStatusString(ippStsNullPtrErr), ippcpGetStatusString(ippStsLengthErr));
    EXPECT_STREQ(ippcpGetStatusString(12345), "Unknown status");
}

// With a zero IV, CBC over one block is plain SM4 of that block, so the published single-block
// example applies, with the key also used as plaintext. Decrypting in place must then restore the
// original block.
TEST(KitSms4, PublishedExampleAsOneCbcBlockUnderZeroIv)
{
    bytes key = from_hex(kSm4Key), block = from_hex(kSm4Key), out(16);
    const unsigned char iv[16] = {};
    ASSERT_EQ(ipp_sms4_cbc_encrypt(block.data(), out.data(), 16, key.data(), iv), 1);
    EXPECT_EQ(to_hex(out), kSm4Cipher);
    ASSERT_EQ(ipp_sms4_cbc_decrypt(out.data(), out.data(), 16, key.data(), iv), 1);
    EXPECT_EQ(to_hex(out), kSm4Key);
}

TEST(KitSms4, CbcMatchesStockBothWaysAndInPlace)
{
    // Only whole-block lengths are used, since the bridge accepts no partial blocks. Both
    // directions run in place, with buf as source and destination.
    for (size_t len : {16u, 48u, 1024u}) {
        bytes key = pattern(16, 1), iv = pattern(16, 2), plain = pattern(len, 3);
        bytes expect = run_stock_cipher("SM4-CBC", key, iv, plain, true);
        bytes buf = plain;
        ASSERT_EQ(ipp_sms4_cbc_encrypt(buf.data(), buf.data(), static_cast<int>(len), key.data(), iv.data()), 1);
        EXPECT_EQ(buf, expect);
        ASSERT_EQ(ipp_sms4_cbc_decrypt(buf.data(), buf.data(), static_cast<int>(len), key.data(), iv.data()), 1);
        EXPECT_EQ(buf, plain);
    }
}

TEST(KitSms4, BridgeRefusesPartialBlocksWithALine)
{
    bytes key(16), iv(16), buf(32, 0x11);
    // The lengths 0, 20 and -16 cover empty, partial-block and negative input. Both directions
    // must refuse each one and write their own lines, with the encrypt line first.
    for (int len : {0, 20, -16}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ipp_sms4_cbc_encrypt(buf.data(), buf.data(), len, key.data(), iv.data()), 0);
        EXPECT_EQ(ipp_sms4_cbc_decrypt(buf.data(), buf.data(), len, key.data(), iv.data()), 0);
        std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines.rfind("ipp_sms4_cbc_encrypt ", 0), 0u) << lines;
        EXPECT_NE(lines.find("\nipp_sms4_cbc_decrypt "), std::string::npos) << lines;
        EXPECT_NE(lines.find(ippcpGetStatusString(ippStsLengthErr)), std::string::npos) << lines;
    }
    // None of the refused calls may have written into the buffer.
    EXPECT_EQ(buf, bytes(32, 0x11));
}

// Init accepts only 16-byte keys and a context of at least the size GetSize reports, and a null
// key gives the null-pointer status.
TEST(KitSms4, InitRefusesOtherKeyLengthsAndSmallContexts)
{
    int size = 0;
    ASSERT_EQ(ippsSMS4GetSize(&size), ippStsNoErr);
    bytes ctx(static_cast<size_t>(size)), key(32);
    auto *sms4_key = reinterpret_cast<IppsSMS4Spec *>(ctx.data());
    EXPECT_EQ(ippsSMS4Init(key.data(), 24, sms4_key, size), ippStsNotSupportedModeErr);
    EXPECT_EQ(ippsSMS4Init(key.data(), 16, sms4_key, size - 1), ippStsSizeErr);
    EXPECT_EQ(ippsSMS4Init(nullptr, 16, sms4_key, size), ippStsNullPtrErr);
    unsigned char iv[16] = {}, block[16] = {};
    // The context never had a successful init, so CBC with it reports a context mismatch instead
    // of encrypting.
    EXPECT_EQ(ippsSMS4EncryptCBC(block, block, 16, sms4_key, iv), ippStsContextMatchErr);
}

} // namespace
