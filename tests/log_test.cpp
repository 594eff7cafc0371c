/*
 * Exercises the logger: how open flags shape a record's prefix, how the source path is trimmed,
 * the level mask, hex dumps of attached bytes, the length cap, moving a full file aside to the
 * .old path, and writing to standard error. It also covers how the log and lock functions treat
 * null. The log_file_test fixture opens one logger per test on test.log in a fresh temp directory
 * and closes it in TearDown, so every test compares the whole file text against one exact
 * expectation. With flags 0 a record is just the source bracket, a space, the message and a
 * newline.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "log/log.h"
#include "support/test_support.h"

namespace
{

// ANSI escape sequences for red and reset, which wrap the bracketed prefix of coloured records.
const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";

class log_file_test : public ::testing::Test
{
  protected:
    log_t *open(int flags)
    {
        logger_ = log_open(path_.c_str(), flags);
        return logger_;
    }
    // log_close also accepts a null logger, so tests that never call open still tear down cleanly.
    void TearDown() override { log_close(logger_); }
    std::string text() const { return read_file(path_); }

    temp_dir dir_;
    // Initialised from dir_, which works only because dir_ is declared above it and so is
    // constructed first.
    std::string path_ = dir_.file("test.log");
    log_t *logger_ = nullptr;
};

TEST_F(log_file_test, RecordCarriesColourTimeLevelSourceAndMessage)
{
    log_t *logger = open(NUBO_LOG_FLAG_TIME | NUBO_LOG_FLAG_LEVEL | NUBO_LOG_FLAG_COLOR | 0x08);
    ASSERT_NE(logger, nullptr);
    log_write(NUBO_LOG_ERROR, "C:\\src\\nubo\\nubo_ke.c", 42, logger, nullptr, 0, "%s(rv: 0x%08x): %s", "f", 0x0a000007,
              "bad");

    // The time must carry six fractional digits ending in 000, and the source shows only the part
    // after the last backslash, nubo_ke.c; colour covers the whole prefix and stops before the
    // space and message.
    const std::regex record("\x1b\\[31m\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}000\\]"
                            "\\[ERROR\\]\\[nubo_ke\\.c:42\\]\x1b\\[0m f\\(rv: 0x0a000007\\): bad\n");
    EXPECT_TRUE(std::regex_match(text(), record)) << text();
}

TEST_F(log_file_test, SourceNameIsTextAfterLastBackslashOnly)
{
    log_t *logger = open(0);
    log_write(NUBO_LOG_ERROR, "a/b/c.c", 1, logger, nullptr, 0, "x");
    log_write(NUBO_LOG_ERROR, "d\\e.c", 2, logger, nullptr, 0, "y");
    log_write(NUBO_LOG_ERROR, nullptr, 3, logger, nullptr, 0, "z");
    // Only a backslash splits the path: a/b/c.c stays whole, d\e.c becomes e.c, and a null source
    // drops the bracket, leaving a lone space before the message.
    EXPECT_EQ(text(), "[a/b/c.c:1] x\n[e.c:2] y\n z\n");
}

TEST_F(log_file_test, ProcessAndThreadIdsFollowTheSource)
{
    log_t *logger = open(NUBO_LOG_FLAG_LEVEL | NUBO_LOG_FLAG_PID);
    log_write(NUBO_LOG_WARN, "w.c", 9, logger, nullptr, 0, "m");
    // The PID flag adds a bracket of two numbers joined by a colon after the source bracket.
    EXPECT_TRUE(std::regex_match(text(), std::regex("\\[WARN\\]\\[w\\.c:9\\]\\[\\d+:\\d+\\] m\n"))) << text();
}

TEST_F(log_file_test, LevelMaskKeepsRecordsWhoseBitsAreAllSet)
{
    log_t *logger = open(NUBO_LOG_FLAG_LEVEL | NUBO_LOG_FLAG_COLOR);
    ASSERT_EQ(log_set_level(logger, NUBO_LOG_ERROR), 0);
    // With the mask set to the error level, levels 1, 3, 7 and 15 print with names in red. 31 and
    // every larger level carry a bit outside the mask and are dropped. 2 and 5 lie inside it but
    // have no name, so they print [UNDEF] uncoloured.
    for (int level : {1, 3, 7, 15, 31, 63, 127, 255, 2, 5})
        log_write(level, nullptr, 0, logger, nullptr, 0, "%d", level);
    const std::string expected = kRed + "[EMERG]" + kReset + " 1\n" + kRed + "[ALERT]" + kReset + " 3\n" + kRed +
                                 "[CRIT]" + kReset + " 7\n" + kRed + "[ERROR]" + kReset + " 15\n" +
                                 "[UNDEF] 2\n[UNDEF] 5\n";
    EXPECT_EQ(text(), expected);
    // log_set_level refuses a null logger with -1.
    EXPECT_EQ(log_set_level(nullptr, 1), -1);
}

TEST_F(log_file_test, DumpOf32BytesIsOneFullRow)
{
    log_t *logger = open(0);
    bytes dump(32);
    for (size_t i = 0; i < dump.size(); ++i)
        dump[i] = static_cast<unsigned char>(0x41 + i);
    // A dump row is four spaces, each byte as two hex digits joined by colons with a space after
    // the last, four more spaces, then the bytes as text; 0x41 to 0x60 are all printable so they
    // show as themselves.
    log_write(NUBO_LOG_DEBUG, nullptr, 0, logger, dump.data(), 32, "d");

    std::string hex;
    for (size_t i = 0; i < 32; ++i)
        hex += to_hex(&dump[i], 1) + (i == 31 ? " " : ":");
    EXPECT_EQ(text(), " d\n    " + hex + "    ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`\n");
}

TEST_F(log_file_test, DumpOf33BytesEndsWithAShortRow)
{
    log_t *logger = open(0);
    bytes dump(33, 0x7f);
    dump[0] = 0x1f;
    dump[32] = 'z';
    log_write(NUBO_LOG_DEBUG, nullptr, 0, logger, dump.data(), 33, "d");

    std::string row1 = "    1f:";
    for (int i = 1; i < 32; ++i)
        row1 += "7f:";
    row1 += "    " + std::string(32, '.') + "\n";
    std::string row2 = "    7a " + std::string(31 * 3, ' ') + "    z" + std::string(31, ' ') + "\n";
    // Both rows are 137 characters: 4 + 32*3 + 4 + 32 + 1 for the newline. The short row pads each
    // missing byte with three spaces in the hex column and one in the text column, and 0x1f and
    // 0x7f print as dots.
    EXPECT_EQ(row1.size(), 137u);
    EXPECT_EQ(text(), " d\n" + row1 + row2);
}

TEST_F(log_file_test, LongRecordIsCutAt8191CharactersAndLosesItsDump)
{
    log_t *logger = open(NUBO_LOG_FLAG_LEVEL);
    std::string message(10000, 'm');
    bytes dump(16, 1);
    log_write(NUBO_LOG_ERROR, nullptr, 0, logger, dump.data(), 16, "%s", message.c_str());
    std::string record = text();
    // The 10000-character message pushes the record past the cap: the file holds exactly 8191
    // characters ending in three dots and a newline, and the 16-byte dump of 01 bytes is dropped
    // entirely.
    ASSERT_EQ(record.size(), 8191u);
    EXPECT_EQ(record.substr(8187), "...\n");
    EXPECT_EQ(record.find("01:"), std::string::npos);
}

TEST_F(log_file_test, FullFileMovesAsideAndANewOneStarts)
{
    // A sparse file at the size limit: the first record through the new
    // stream sees position 0 and appends, the next one rotates.
    {
        std::FILE *f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        std::filesystem::resize_file(path_, LOG_MAX_SIZE);
    }
    log_t *logger = open(0);
    log_write(NUBO_LOG_ERROR, nullptr, 0, logger, nullptr, 0, "first");
    // 7 is the length of the first record with its leading space and newline, so the file now
    // exceeds the limit without having been moved.
    EXPECT_EQ(std::filesystem::file_size(path_), LOG_MAX_SIZE + 7u);
    EXPECT_FALSE(file_exists(path_ + ".old"));

    log_write(NUBO_LOG_ERROR, nullptr, 0, logger, nullptr, 0, "second");
    // The next write moves the full file, first record included, to .old and starts test.log
    // afresh.
    EXPECT_EQ(text(), " second\n");
    EXPECT_EQ(std::filesystem::file_size(path_ + ".old"), LOG_MAX_SIZE + 7u);
}

TEST_F(log_file_test, RefusedRenameKeepsWritingToTheFullFile)
{
    // A directory holding an entry takes the .old name, so the move aside is refused.
    std::filesystem::create_directories(path_ + ".old/occupied");
    {
        std::FILE *f = std::fopen(path_.c_str(), "w");
        std::fclose(f);
        std::filesystem::resize_file(path_, LOG_MAX_SIZE);
    }
    log_t *logger = open(0);
    log_write(NUBO_LOG_ERROR, nullptr, 0, logger, nullptr, 0, "first");
    log_write(NUBO_LOG_ERROR, nullptr, 0, logger, nullptr, 0, "second");
    // Both records land in the full file: 7 bytes for the first and 8 for the second, each with
    // its leading space and newline.
    EXPECT_EQ(std::filesystem::file_size(path_), LOG_MAX_SIZE + 7u + 8u);
    EXPECT_TRUE(std::filesystem::is_directory(path_ + ".old"));
}

TEST(log_stderr_test, NullPathWritesToStandardErrorAndLeavesItOpen)
{
    log_t *logger = log_open(nullptr, NUBO_LOG_FLAG_LEVEL);
    ASSERT_NE(logger, nullptr);
    // A null path leaves both stored paths null; closing must not close stderr, which the final
    // fputs confirms is still writable.
    EXPECT_EQ(logger->path, nullptr);
    EXPECT_EQ(logger->old_path, nullptr);
    testing::internal::CaptureStderr();
    log_write(NUBO_LOG_ERROR, nullptr, 0, logger, nullptr, 0, "to stderr");
    log_close(logger);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] to stderr\n");
    EXPECT_NE(std::fputs("", stderr), EOF);
}

TEST(log_open_test, UnopenablePathGivesNoLogger)
{
    temp_dir dir;
    // log_open returns null when the file cannot be created, and log_write and log_close then take
    // the null logger without effect.
    EXPECT_EQ(log_open(dir.file("missing/folder/x.log").c_str(), 0), nullptr);
    log_write(NUBO_LOG_ERROR, nullptr, 0, nullptr, nullptr, 0, "ignored");
    log_close(nullptr);
}

TEST(lock_test, NullLockIsRefused)
{
    // Each lock call refuses null with -1 except lock_destroy, which returns 0 for it.
    EXPECT_EQ(lock_init(nullptr), -1);
    EXPECT_EQ(lock_enter(nullptr), -1);
    EXPECT_EQ(lock_leave(nullptr), -1);
    EXPECT_EQ(lock_destroy(nullptr), 0);
}

} // namespace
