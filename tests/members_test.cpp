// The control's member logic below the BSTR layer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "NuboCtl/members/members.h"
#include "NuboCtl/members/root_cert_file.h"
#include "nubo.h"
#include "support/fixtures.h"
#include "support/test_support.h"

namespace {

using namespace nuboctl;

// Each test gets a fresh control_members over a started library with a log; appdata points into
// the test's temp directory so the root certificate file is written there and can be read back.
class members_test : public library_with_log {
protected:
    void SetUp() override
    {
        library_with_log::SetUp();
        setenv("appdata", dir_.path().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("appdata");
        library_with_log::TearDown();
    }
    // Must match, backslashes included, the path the members build under appdata; with POSIX
    // setenv the backslashes are ordinary name characters, so this names one file in the temp
    // directory.
    std::string root_file() const { return dir_.path() + "\\quillmere\\ca.pem"; }

    // Sets err_code to a value no member produces, to see who leaves it alone.
    void mark_err_code()
    {
        text_result unused;
        // Decoding an empty text sets err_code to NUBO_ERR_PARAM, which later checks use to see
        // whether a member touched the status.
        m_.base64_decode("", &unused);
        ASSERT_EQ(m_.err_code(), NUBO_ERR_PARAM);
    }

    control_members m_;
};

TEST_F(members_test, VersionAndStatusTexts)
{
    mark_err_code();
    text_result text;
    EXPECT_EQ(m_.get_strerror(NUBO_ERR_VERIFY, &text), kOk);
    EXPECT_EQ(text, "verify signature failed");
    EXPECT_EQ(m_.err_code(), NUBO_ERR_PARAM) << "get_strerror leaves the status alone";
    EXPECT_EQ(m_.get_version(&text), kOk);
    // get_version returns the control's own version with the library's version string in
    // parentheses, and clears the status to 0.
    EXPECT_EQ(*text, std::string("2.0.0.2(") + nubo_version() + ")");
    EXPECT_EQ(m_.err_code(), 0);
}

TEST_F(members_test, Base64Texts)
{
    text_result out;
    EXPECT_EQ(m_.base64_encode("A", &out), kOk);
    EXPECT_EQ(out, "QQ==");
    EXPECT_EQ(m_.err_code(), 0);

    mark_err_code();
    text_result unset;
    // Encoding empty or null input returns kOk with no text and leaves err_code alone; decoding
    // the same returns kFalse and sets NUBO_ERR_PARAM.
    EXPECT_EQ(m_.base64_encode("", &unset), kOk);
    EXPECT_EQ(m_.base64_encode(nullptr, &unset), kOk);
    EXPECT_FALSE(unset.has_value());
    EXPECT_EQ(m_.err_code(), NUBO_ERR_PARAM) << "an empty text leaves the status alone";

    EXPECT_EQ(m_.base64_decode("", &unset), kFalse);
    EXPECT_EQ(m_.base64_decode(nullptr, &unset), kFalse);
    EXPECT_FALSE(unset.has_value());
    EXPECT_EQ(m_.err_code(), NUBO_ERR_PARAM);

    // The decoded bytes become text that ends at the first zero byte, so 0x41 0x00 0x42 gives just
    // A.
    EXPECT_EQ(m_.base64_decode("QQBC", &out), kOk) << "0x41 0x00 0x42";
    EXPECT_EQ(out, "A");
    EXPECT_EQ(m_.err_code(), 0);
    // Undecodable text still returns kOk; the failure shows only as no value and NUBO_ERR_DECODE
    // in err_code.
    EXPECT_EQ(m_.base64_decode("@@@@", &unset), kOk);
    EXPECT_FALSE(unset.has_value());
    EXPECT_EQ(m_.err_code(), NUBO_ERR_DECODE);
}

TEST_F(members_test, HandlesOnlyReachLiveContexts)
{
    int64_t ctx = 0;
    ASSERT_EQ(m_.ke_new(&ctx), kOk);
    ASSERT_NE(ctx, 0);
    text_result random;
    EXPECT_EQ(m_.ke_client_hello(ctx, &random), kOk);
    // 44 characters is the base64 form of 32 bytes: 4 * ceil(32 / 3) = 4 * 11 = 44.
    EXPECT_EQ(random->size(), 44u);

    int32_t ret = -1;
    EXPECT_EQ(m_.ke_free(ctx, &ret), kOk);
    EXPECT_EQ(ret, 0);
    // The freed handle, a nearby value, an arbitrary number and -1 are all refused with
    // NUBO_ERR_PARAM, as return and in ret. ke_client_hello then gives an empty text rather than
    // no value, while ke_encrypt gives no value.
    for (int64_t stale : {ctx, ctx + 8, int64_t{12345}, int64_t{-1}}) {
        EXPECT_EQ(m_.ke_free(stale, &ret), NUBO_ERR_PARAM) << stale;
        EXPECT_EQ(ret, NUBO_ERR_PARAM);
        EXPECT_EQ(m_.ke_client_hello(stale, &random), NUBO_ERR_PARAM);
        EXPECT_EQ(random, "") << "an empty text on failure";
        text_result cipher;
        EXPECT_EQ(m_.ke_encrypt(stale, "QUJD", &cipher), NUBO_ERR_PARAM);
        EXPECT_FALSE(cipher.has_value());
        EXPECT_EQ(m_.ke_set_certificate(stale, nullptr, nullptr, nullptr, &ret), NUBO_ERR_PARAM);
    }

    mark_err_code();
    // ke_free accepts handle 0 as a no-op: kOk, ret 0, status untouched.
    EXPECT_EQ(m_.ke_free(0, &ret), kOk);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(m_.err_code(), NUBO_ERR_PARAM) << "a zero handle leaves the status alone";
}

TEST_F(members_test, SessionMembersWithoutInputOrExchange)
{
    int64_t ctx = 0;
    ASSERT_EQ(m_.ke_new(&ctx), kOk);
    text_result out;
    mark_err_code();
    // An empty plaintext gives no value but resets err_code to 0.
    EXPECT_EQ(m_.ke_encrypt(ctx, "", &out), kOk);
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(m_.err_code(), 0) << "an empty input calls nothing";
    EXPECT_EQ(m_.ke_hmac(ctx, "not base64!", &out), NUBO_ERR_DECODE);
    EXPECT_FALSE(out.has_value());
    // CMAC before any key exchange fails with NUBO_ERR_ENCRYPT rather than a CMAC status, and that
    // status is stored.
    EXPECT_EQ(m_.ke_cmac(ctx, "QUJD", &out), NUBO_ERR_ENCRYPT) << "no session values yet";
    EXPECT_EQ(m_.err_code(), NUBO_ERR_ENCRYPT);
    text_result pmk;
    // Bad base64 input fails with NUBO_ERR_DECODE; pmk is set to an empty text, and in the next
    // call ret receives the same status.
    EXPECT_EQ(m_.ke_client_key_exchange(ctx, "###", nullptr, nullptr, nullptr, &pmk), NUBO_ERR_DECODE);
    EXPECT_EQ(pmk, "");
    int32_t ret = 0;
    EXPECT_EQ(m_.ke_set_public_key(ctx, "QUJD", "###", nullptr, &ret), NUBO_ERR_DECODE);
    EXPECT_EQ(ret, NUBO_ERR_DECODE);
    m_.ke_free(ctx, &ret);
}

TEST(root_certificate_file_test, BlocksFromThePagesText)
{
    const std::string body(100, 'B');
    const std::string lines = std::string(64, 'B') + "\n" + std::string(36, 'B') + "\n";
    const std::string begin = "-----BEGIN CERTIFICATE-----\n", end = "-----END CERTIFICATE-----\n";
    // root_certificate_pem drops CR and LF inside a body and rewraps it into 64-character lines
    // between BEGIN and END lines, so 100 characters become 64 + 36. Text before the first BEGIN
    // and between an END and the next BEGIN is discarded, and trailing whitespace is ignored.
    // Other trailing text such as tail becomes a block of its own, spaces inside a body are kept,
    // and a bare body or empty input still yields one block.
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"-----BEGIN CERTIFICATE-----\r\n" + body.substr(0, 50) + "\r\n" + body.substr(50) +
             "\r\n-----END CERTIFICATE-----",
         begin + lines + end},
        {body, begin + lines + end},
        {"junk -----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----between-----BEGIN CERTIFICATE-----" +
             std::string(64, 'C') + "-----END CERTIFICATE-----",
         begin + lines + end + begin + std::string(64, 'C') + "\n" + end},
        {"-----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----\r\n \n", begin + lines + end},
        {"-----BEGIN CERTIFICATE-----A B-----END CERTIFICATE-----tail", begin + "A B\n" + end + begin + "tail\n" + end},
        {"", begin + end},
    };
    for (const auto &c : cases)
        EXPECT_EQ(root_certificate_pem(c.in), c.out) << c.in;
}

TEST_F(members_test, RootCertificateIsWrittenThenSet)
{
    using namespace fixtures;
    x509_ptr root = make_cert(ec_key("SM2").get(), {"root", nullptr, nullptr, true});
    std::string root_pem = pem(root.get());
    int64_t ctx = 0;
    ASSERT_EQ(m_.ke_new(&ctx), kOk);
    int32_t ret = -1;
    // The PEM is written to the root file and comes back byte for byte.
    EXPECT_EQ(m_.ke_set_root_certificate(ctx, root_pem.c_str(), &ret), kOk);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(read_file(root_file()), root_pem) << "the PEM text comes back as written";

    // Even with handle 0 and empty text the file is rewritten with an empty block, yet the call
    // still fails with NUBO_ERR_PARAM.
    EXPECT_EQ(m_.ke_set_root_certificate(0, "", &ret), NUBO_ERR_PARAM) << "handle 0 reaches the library";
    EXPECT_EQ(read_file(root_file()), "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
    // Removing the file first lets the null-text case prove nothing was written.
    std::remove(root_file().c_str());
    EXPECT_EQ(m_.ke_set_root_certificate(ctx, nullptr, &ret), NUBO_ERR_PARAM);
    EXPECT_FALSE(file_exists(root_file())) << "a null text writes nothing";
    // Text that is not a certificate is refused with NUBO_ERR_PARAM when the library loads the
    // file.
    EXPECT_EQ(m_.ke_set_root_certificate(ctx, "not a certificate", &ret), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("nubo_ke_set_root_certificate(rv: 0x0a000007): load ca file("), 1);
    m_.ke_free(ctx, &ret);
}

TEST_F(members_test, SetLogfileRestartsTheLibrary)
{
    std::string other = dir_.file("other.log");
    // Since a start on a running library keeps its old log, records reaching other.log show that
    // set_logfile restarts the library; err_code is cleared to 0.
    EXPECT_EQ(m_.set_logfile(other.c_str()), kOk);
    EXPECT_EQ(m_.err_code(), 0);
    text_result unused;
    m_.base64_decode("@@@@", &unused);
    EXPECT_NE(read_file(other).find("nubo_crypto_base64_decode"), std::string::npos);
    // An empty path still returns kOk and clears the status.
    EXPECT_EQ(m_.set_logfile(""), kOk) << "an unopenable log still starts";
    EXPECT_EQ(m_.err_code(), 0);
}

} // namespace
