/*
 * Tests base64 encoding and decoding through both the public nubo_crypto_base64_* calls and the
 * lower pkg_base64_* layer. Each size query is followed by a real call using the room it reported,
 * and decoded results are compared as hex strings. The cases cover fixed examples, line-broken
 * input, exact buffer room, bad arguments and malformed text, and the one log record a failure
 * leaves.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "nubo.h"
#include "pkg/openssl/pkg.h"
#include "support/test_support.h"

namespace
{

inline const unsigned char *u(const char *s)
{
    return reinterpret_cast<const unsigned char *>(s);
}

std::string encode(const bytes &in)
{
    const unsigned char *data = in.empty() ? u("") : in.data(); // a null input is refused
    int len = 0;
    EXPECT_EQ(nubo_crypto_base64_encode(data, static_cast<int>(in.size()), nullptr, &len), NUBO_OK);
    // The size query can report more room than the text needs (RoomForTheOutput shows the pkg
    // layer counting a terminator), so the string is cut to the returned length below.
    std::string out(static_cast<size_t>(len), '#');
    EXPECT_EQ(nubo_crypto_base64_encode(data, static_cast<int>(in.size()), out.data(), &len), NUBO_OK);
    out.resize(static_cast<size_t>(len));
    return out;
}

// Decodes with the room the size query gives; "<error>" when decoding fails.
std::string decode_hex(const std::string &text)
{
    int len = 0;
    EXPECT_EQ(nubo_crypto_base64_decode(text.data(), static_cast<int>(text.size()), nullptr, &len), NUBO_OK);
    // Same pattern as encode: the queried length is only room, and the decoded length comes back
    // through len.
    bytes out(static_cast<size_t>(len));
    if (nubo_crypto_base64_decode(text.data(), static_cast<int>(text.size()), out.data(), &len) != NUBO_OK)
        return "<error>";
    return to_hex(out.data(), static_cast<size_t>(len));
}

// Splits one-line base64 into chunks of width characters, each ending in a newline, so the decoder
// sees wrapped text.
std::string in_lines(const std::string &one_line, size_t width)
{
    std::string out;
    for (size_t i = 0; i < one_line.size(); i += width)
        out += one_line.substr(i, width) + "\n";
    return out;
}

TEST(base64_test, PublishedExamples)
{
    const char *rows[][2] = {{"", ""},
                             {"f", "Zg=="},
                             {"fo", "Zm8="},
                             {"foo", "Zm9v"},
                             {"foob", "Zm9vYg=="},
                             {"fooba", "Zm9vYmE="},
                             {"foobar", "Zm9vYmFy"}};
    for (const auto &row : rows) {
        bytes data(u(row[0]), u(row[0]) + std::strlen(row[0]));
        EXPECT_EQ(encode(data), row[1]);
        EXPECT_EQ(decode_hex(row[1]), to_hex(data));
    }
}

TEST(base64_test, OneLineAndLinesDecodeAlike)
{
    // 48 bytes encode to exactly 64 characters, one full line for in_lines(text, 64); 47 and 49
    // fall just under and just over that line.
    for (size_t n : {1u, 47u, 48u, 49u, 200u, 3000u}) {
        bytes data = random_bytes(n);
        std::string text = encode(data);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        // Each group of 3 input bytes, or the remainder, becomes 4 characters. For example, n = 49
        // gives (49 + 2) / 3 * 4 = 68.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(decode_hex(text), to_hex(data)) << n;
        EXPECT_EQ(decode_hex(in_lines(text, 64)), to_hex(data)) << n;
    }
}

TEST(base64_test, SizeQueries)
{
    int len = 0;
    for (int n : {1, 2, 3}) {
        // Lengths 1 to 3 all encode to 4 characters, and the reported 5 is those plus a
        // terminator. Likewise, 4 bytes give 8 + 1 = 9.
        ASSERT_EQ(pkg_base64_encode(u("abc"), n, 0, nullptr, &len), 0);
        EXPECT_EQ(len, 5);
    }
    ASSERT_EQ(pkg_base64_encode(u("abcd"), 4, 0, nullptr, &len), 0);
    EXPECT_EQ(len, 9);
    ASSERT_EQ(pkg_base64_decode("YWJjYWJj", 8, nullptr, &len), 0);
    EXPECT_EQ(len, 7);
    // INT_MAX input bytes would need about 4/3 of INT_MAX characters, more than an int can report,
    // so even the size query must fail.
    EXPECT_EQ(nubo_crypto_base64_encode(u("x"), INT_MAX, nullptr, &len), NUBO_ERR_ENCODE) << "size overflows an int";
}

TEST(base64_test, RoomForTheOutput)
{
    char text[8];
    int len = 4;
    // Four characters need 5 bytes of room once the terminator is counted, so 4 is refused.
    EXPECT_EQ(pkg_base64_encode(u("abc"), 3, 0, text, &len), -1) << "no room for the NUL";
    len = 5;
    ASSERT_EQ(pkg_base64_encode(u("abc"), 3, 0, text, &len), 0);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(text, "YWJj");

    std::memset(text, '#', sizeof(text));
    len = sizeof(text);
    // Input length 0 succeeds with length 0 and leaves the buffer untouched, without even a
    // terminator.
    ASSERT_EQ(pkg_base64_encode(u("abc"), 0, 0, text, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(text[0], '#') << "an empty input writes nothing";

    unsigned char out[4];
    len = 3;
    // "YWJj" decodes to 3 bytes: a room of 3 works and 2 does not.
    ASSERT_EQ(pkg_base64_decode("YWJj", 4, out, &len), 0);
    EXPECT_EQ(len, 3);
    len = 2;
    EXPECT_EQ(pkg_base64_decode("YWJj", 4, out, &len), -1);
    len = 3;
    // A trailing newline is accepted and is not counted as data.
    ASSERT_EQ(pkg_base64_decode("YWJj\n", 5, out, &len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "abc");

    len = 1;
    // Empty text decodes to length 0 only when the room given is at least 1.
    EXPECT_EQ(nubo_crypto_base64_decode("", 0, out, &len), NUBO_OK);
    EXPECT_EQ(len, 0);
    len = 0;
    EXPECT_EQ(nubo_crypto_base64_decode("", 0, out, &len), NUBO_ERR_DECODE);
}

TEST(base64_test, BadArgumentsAndTexts)
{
    unsigned char out[64];
    char text[64];
    int len = sizeof(out);
    EXPECT_EQ(nubo_crypto_base64_decode(nullptr, 0, out, &len), NUBO_ERR_DECODE);
    EXPECT_EQ(nubo_crypto_base64_decode("YWJj", -1, out, &len), NUBO_ERR_DECODE);
    EXPECT_EQ(nubo_crypto_base64_decode("YWJj", 4, out, nullptr), NUBO_ERR_DECODE);
    EXPECT_EQ(nubo_crypto_base64_encode(nullptr, 0, text, &len), NUBO_ERR_ENCODE);
    EXPECT_EQ(nubo_crypto_base64_encode(u("a"), -1, text, &len), NUBO_ERR_ENCODE);
    EXPECT_EQ(nubo_crypto_base64_encode(u("a"), 1, text, nullptr), NUBO_ERR_ENCODE);
    // Each text is malformed in one way: bad characters, padding misplaced or in excess, missing
    // padding, data after padding, an inner space, or a length that is not a multiple of 4.
    for (const char *garbage : {"!!!!", "YW!j", "####\n", "\x01\x02\x03\x04", "====", "QUJDRA", "QUJDRA==QUJD",
                                "QQ=A", "Q===", "QUJD RA==", "QUJDR"}) {
        len = sizeof(out);
        EXPECT_EQ(nubo_crypto_base64_decode(garbage, static_cast<int>(std::strlen(garbage)), out, &len),
                  NUBO_ERR_DECODE)
            << garbage;
    }
}

class base64_record_test : public library_with_log
{
};

TEST_F(base64_record_test, FailuresAreRecorded)
{
    unsigned char out[2];
    int len = sizeof(out);
    const char *text = "YWJj";
    // Four characters decode to 3 bytes, one more than out holds, so decoding fails and must leave
    // exactly one record.
    ASSERT_EQ(nubo_crypto_base64_decode(text, 4, out, &len), NUBO_ERR_DECODE);
    char expected[128];
    // The record names the input and output buffers by address and length, so the expected text is
    // built from those same pointers.
    std::snprintf(expected, sizeof(expected),
                  "nubo_crypto_base64_decode(rv: 0x0a060004): base64 decode %p:4 to %p:2 error",
                  static_cast<const void *>(text), static_cast<void *>(out));
    EXPECT_EQ(count_records(expected), 1) << log_text();

    // Both out and out_len are null here. The record prints the missing length as 0, which the
    // second count checks.
    ASSERT_EQ(nubo_crypto_base64_encode(u("abc"), 3, nullptr, nullptr), NUBO_ERR_ENCODE);
    EXPECT_EQ(count_records("nubo_crypto_base64_encode(rv: 0x0a060003): base64 encode "), 1);
    EXPECT_EQ(count_records(":0 error"), 1) << "a null length reads as 0";
}

} // namespace
