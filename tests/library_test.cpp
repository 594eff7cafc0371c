/*
 * Checks the library's public surface outside the cryptography: that the public headers build as
 * C, the full status-to-text table, the version string format, how starting and stopping the
 * library picks a log destination, and two helpers of the OpenSSL package layer. The
 * library_state_test fixture stops the library before and after each test, so every test begins
 * from a stopped library. write_one_failure_record provokes a failing call, so a test can see
 * where its record lands: a file under dir_, standard error, or nowhere.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <string>

#include "nubo.h"
#include "pkg/openssl/pkg.h"
#include "support/test_support.h"

// Declared with C linkage; the test only requires that it return 1.
extern "C" int nubo_headers_compile_as_c(void);

namespace
{

TEST(header_test, PublicHeadersCompileAsC)
{
    EXPECT_EQ(nubo_headers_compile_as_c(), 1);
}

TEST(status_text_test, EveryCodeOfTheTable)
{
    // Codes with no entry all fall back to the same undefined text: 0x0a060002 between the HMAC
    // and encode rows, -1 and the bare 0x0a000000. The lookup is therefore by exact code, and a
    // gap inside a numbered range gets no neighbour's text.
    struct {
        int code;
        const char *text;
    } rows[] = {
        {0x00000000, "success"},
        {0x0a000001, "failed"},
        {0x0a000002, "network IO block"},
        {0x0a000003, "local IO block"},
        {0x0a000004, "unknown error"},
        {0x0a000005, "internal error"},
        {0x0a000006, "not support"},
        {0x0a000007, "input or output params error"},
        {0x0a000008, "memory error"},
        {0x0a000009, "buffer too small"},
        {0x0a00000a, "network request error"},
        {0x0a00000b, "network response error"},
        {0x0a010001, "pin incorrect"},
        {0x0a020000, "user not exist"},
        {0x0a030000, "device not exist"},
        {0x0a040000, "keypair not exist"},
        {0x0a040001, "keypair generate error"},
        {0x0a040002, "keypair not match"},
        {0x0a050000, "certificate not exist"},
        {0x0a050001, "certificate not match"},
        {0x0a050002, "certificate not yet valid"},
        {0x0a050003, "certificate expired"},
        {0x0a050004, "certificate freeze"},
        {0x0a050005, "certificate revoke"},
        {0x0a060000, "hash failed"},
        {0x0a060001, "HMAC failed"},
        {0x0a060003, "encode failed"},
        {0x0a060004, "decode failed"},
        {0x0a060005, "encrypt failed"},
        {0x0a060006, "decrypt failed"},
        {0x0a060007, "signture failed"},
        {0x0a060008, "verify signature failed"},
        {0x0a060002, "nubo error undefined"},
        {-1, "nubo error undefined"},
        {0x0a000000, "nubo error undefined"},
    };
    for (const auto &row : rows)
        EXPECT_STREQ(nubo_strerror(row.code), row.text) << std::hex << row.code;
}

TEST(version_test, LibraryVersionAndBuildTime)
{
    EXPECT_TRUE(std::regex_match(nubo_version(),
                                 std::regex("2\\.0\\.2\\.0 [A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d{2}:\\d{2}:\\d{2}")))
        << nubo_version();
}

class library_state_test : public ::testing::Test
{
  protected:
    // Stopping on both sides means no test inherits a running library, whose log would otherwise
    // stay in force because a second start keeps the first log.
    void SetUp() override { nubo_library_cleanup(); }
    void TearDown() override { nubo_library_cleanup(); }
    temp_dir dir_;
};

// A failing call that writes exactly one record, for probing where the log goes.
void write_one_failure_record()
{
    int len = 0;
    // Decoding a null input of length zero fails with the decode status 0x0a060004, and the record
    // names nubo_crypto_base64_decode, which the checks below search for.
    nubo_crypto_base64_decode(nullptr, 0, nullptr, &len);
}

TEST_F(library_state_test, SecondStartKeepsTheFirstLog)
{
    std::string first = dir_.file("first.log"), second = dir_.file("second.log");
    nubo_config_t cfg1 = {first.c_str()}, cfg2 = {second.c_str()};
    ASSERT_EQ(nubo_library_init(&cfg1), NUBO_OK);
    // The second start still reports NUBO_OK but changes nothing: the record goes to first.log and
    // second.log is never created.
    ASSERT_EQ(nubo_library_init(&cfg2), NUBO_OK);
    write_one_failure_record();
    EXPECT_NE(read_file(first).find("nubo_crypto_base64_decode(rv: 0x0a060004)"), std::string::npos);
    EXPECT_FALSE(file_exists(second));
}

TEST_F(library_state_test, CleanupWithoutStartThenStart)
{
    // Stopping a library that never started is accepted and leaves it able to start normally.
    EXPECT_EQ(nubo_library_cleanup(), NUBO_OK);
    std::string path = dir_.file("a.log");
    nubo_config_t cfg = {path.c_str()};
    EXPECT_EQ(nubo_library_init(&cfg), NUBO_OK);
    write_one_failure_record();
    EXPECT_NE(read_file(path).find("[ERROR]"), std::string::npos);
}

TEST_F(library_state_test, LogDestinations)
{
    // No record: no log at all.
    testing::internal::CaptureStderr();
    // A null configuration starts the library with logging off, unlike a configuration whose path
    // is null.
    ASSERT_EQ(nubo_library_init(nullptr), NUBO_OK);
    write_one_failure_record();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Each case stops the library before the next start, since a start on a running library would
    // keep the earlier destination.
    nubo_library_cleanup();

    // A null path: standard error.
    nubo_config_t to_stderr = {nullptr};
    testing::internal::CaptureStderr();
    ASSERT_EQ(nubo_library_init(&to_stderr), NUBO_OK);
    write_one_failure_record();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("base64 decode"), std::string::npos);
    nubo_library_cleanup();

    // A path that cannot be opened: no log, still a start.
    std::string bad = dir_.file("missing/x.log");
    nubo_config_t unopenable = {bad.c_str()};
    testing::internal::CaptureStderr();
    // Starting still returns NUBO_OK when the log file cannot be opened; the library simply runs
    // without a log.
    EXPECT_EQ(nubo_library_init(&unopenable), NUBO_OK);
    write_one_failure_record();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(pkg_start_test, RandomHexFillsExactlyTheGivenLength)
{
    char buf[40];
    std::memset(buf, '#', sizeof(buf));
    // The '#' fill lets the test prove pkg_rand_hex writes exactly 32 uppercase hex characters and
    // no terminator, since bytes 32 to 39 stay '#'; a negative length returns -1.
    ASSERT_EQ(pkg_rand_hex(32, buf), 0);
    EXPECT_TRUE(std::regex_match(std::string(buf, 32), std::regex("[0-9A-F]{32}")));
    EXPECT_EQ(std::string(buf + 32, 8), std::string(8, '#'));
    EXPECT_EQ(pkg_rand_hex(-1, buf), -1);
}

TEST(pkg_start_test, ErrorStringTakesTheOldestReason)
{
    // Clearing first keeps errors queued by earlier tests out of the check; an empty queue yields
    // an empty string.
    pkg_error_clear();
    EXPECT_STREQ(pkg_error_string(), "");
    ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
    ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
    // Each call takes one entry off the OpenSSL error queue, oldest first: bad decrypt, raised
    // first, comes out before the key-length reason, and a third call finds the queue empty.
    EXPECT_STREQ(pkg_error_string(), "bad decrypt");
    EXPECT_STREQ(pkg_error_string(), "invalid key length");
    EXPECT_STREQ(pkg_error_string(), "");
}

} // namespace
