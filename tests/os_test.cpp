/*
 * Tests the platform helpers on this machine: environment expansion, folder creation along
 * backslash paths, socket error texts and the real device id. os_expand_env returns a heap string
 * the caller frees with std::free. The os_make_dirs tests each run inside a fresh temporary
 * working folder, so relative paths never reach the real working folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>

#include "os/os.h"
#include "os/os_internal.h"
#include "support/test_support.h"

namespace
{

// Frees the result with std::free, and turns a null result into "<null>" so a failed expansion
// still prints in the comparison.
std::string expand(const char *text)
{
    std::unique_ptr<char, decltype(&std::free)> out(os_expand_env(text), &std::free);
    return out ? std::string(out.get()) : std::string("<null>");
}

TEST(os_expand_env_test, ReplacesOnlyTheFirstReference)
{
    setenv("NUBO_TEST_HOME", "/home/u", 1);
    unsetenv("NUBO_TEST_UNSET");
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"%NUBO_TEST_HOME%\\nuboctl.log", "/home/u\\nuboctl.log"},
        {"%NUBO_TEST_UNSET%\\nuboctl.log", "%NUBO_TEST_UNSET%\\nuboctl.log"},
        {"no reference", "no reference"},
        {"a%%b", "a%%b"},
        {"pre %NUBO_TEST_HOME%", "pre /home/u"},
        {"pre %NUBO_TEST_HOME", "pre /home/u"},
        {"%NUBO_TEST_HOME and more", "%NUBO_TEST_HOME and more"},
        {"%NUBO_TEST_HOME% %NUBO_TEST_HOME%  x ", "/home/u %NUBO_TEST_HOME%  x "},
        {"", ""},
    };
    // Only the first %NAME% is replaced. Unset names and "%%" stay as written. A reference with no
    // closing % expands only when it runs to the end of the text: "pre %NUBO_TEST_HOME" gives "pre
    // /home/u", while "%NUBO_TEST_HOME and more" stays unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(expand(c.in), c.out) << c.in;
    EXPECT_EQ(os_expand_env(nullptr), nullptr);
}

class os_make_dirs_test : public ::testing::Test
{
  protected:
    // The working folder moves into dir_ for each test; TearDown moves it back before dir_ is
    // destroyed, since members are destroyed after TearDown.
    void SetUp() override
    {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(saved_); }

    temp_dir dir_;
    std::filesystem::path saved_;
};

// Backslashes separate folders; on this platform each prefix is one name.
TEST_F(os_make_dirs_test, CreatesEveryFolderBeforeTheFileName)
{
    // "C:" is never created, while each later prefix becomes one folder whose name holds
    // backslashes; the part after the last backslash is taken as a file name and not created.
    EXPECT_EQ(os_make_dirs("C:\\one\\two\\file.log"), 0);
    EXPECT_FALSE(std::filesystem::exists("C:"));
    EXPECT_TRUE(std::filesystem::is_directory("C:\\one"));
    EXPECT_TRUE(std::filesystem::is_directory("C:\\one\\two"));
    EXPECT_FALSE(std::filesystem::exists("C:\\one\\two\\file.log"));
    EXPECT_EQ(os_make_dirs("C:\\one\\two\\file.log"), 0) << "existing folders are fine";
}

TEST_F(os_make_dirs_test, EdgePaths)
{
    EXPECT_EQ(os_make_dirs(nullptr), 0);
    EXPECT_EQ(os_make_dirs(""), 0);
    EXPECT_EQ(os_make_dirs("file.log"), 0);
    // Null, empty and bare file names create nothing.
    EXPECT_TRUE(std::filesystem::is_empty("."));
    EXPECT_EQ(os_make_dirs("\\leading\\file.log"), -1);
    std::FILE *f = std::fopen("taken", "w");
    std::fclose(f);
    EXPECT_EQ(os_make_dirs("taken\\sub\\file"), 0) << "an existing name counts as existing";
}

TEST(os_socket_test, ErrorTexts)
{
    EXPECT_STREQ(os_socket_error_text(10060), "Timed out");
    EXPECT_STREQ(os_socket_error_text(0), "Success");
    // 10036 and 10037 share one text.
    EXPECT_STREQ(os_socket_error_text(10036), os_socket_error_text(10037));
    EXPECT_STREQ(os_socket_error_text(11004), "No data record of requested type");
    EXPECT_STREQ(os_socket_error_text(12345), "undefined system error message");

    // os_socket_strerror reads errno, and ETIMEDOUT maps to the same text as code 10060.
    errno = ETIMEDOUT;
    EXPECT_STREQ(os_socket_strerror(), "Timed out");
    errno = 0;
    EXPECT_STREQ(os_socket_strerror(), "Success");

    EXPECT_EQ(os_socket_startup(), 0);
    EXPECT_EQ(os_socket_cleanup(), 0);
}

TEST(os_device_id_test, ThisMachinesFirstAdapter)
{
    char id[256];
    // Uses the real hardware, so it fails on a machine without a network adapter.
    ASSERT_EQ(os_get_device_id(id, sizeof(id)), 0) << "no network adapter on this machine";
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}"))) << id;
}

} // namespace
