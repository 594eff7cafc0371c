// The library's platform layer as each platform builds it: the logger's lock,
// clock and ids, and the OS helpers. The same tests run natively and, for the
// Windows variants, under wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

#include "log/lock.h"
#include "log/log.h"
#include "log/log_sys.h"
#include "nubo/nubo_base.h"
#include "os/os.h"

namespace {

namespace fs = std::filesystem;

// The id straight from the OS, used to check the logger's own value.
long platform_process_id()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// Replaces any value the variable already has.
void set_env(const char *name, const char *value)
{
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

// A fresh folder under the temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        // The process id and a per-process counter keep apart the folders of parallel test runs
        // and of several TempDirs in one run; a leftover of the same name is removed first.
        path_ = fs::temp_directory_path() /
                ("nubo_platform_" + std::to_string(platform_process_id()) + "_" + std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

std::string read_file(const fs::path &p)
{
    // Binary mode keeps the carriage returns of a Windows text stream visible to the line-end
    // checks.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PlatformLock, GuardsACounterAcrossThreads)
{
    // init, enter and leave refuse a null lock, while destroying a null lock succeeds.
    EXPECT_EQ(lock_init(nullptr), -1);
    EXPECT_EQ(lock_enter(nullptr), -1);
    EXPECT_EQ(lock_leave(nullptr), -1);
    EXPECT_EQ(lock_destroy(nullptr), 0);

    lock_t lock;
    ASSERT_EQ(lock_init(&lock), 0);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The read and the write are separate steps, so without mutual exclusion two threads
            // could store the same value and the total of 4 × 20000 = 80000 would come up short.
            for (int i = 0; i < 20000; ++i) {
                lock_enter(&lock);
                long seen = counter; // a torn update shows as a lost increment
                counter = seen + 1;
                lock_leave(&lock);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(lock_destroy(&lock), 0);
}

TEST(PlatformClock, LocalTimeMatchesTheCLibrary)
{
    std::time_t before = std::time(nullptr);
    log_local_time_t t = {};
    log_sys_local_time(&t);
    std::time_t after = std::time(nullptr);

    std::tm tm = {};
    // struct tm counts years from 1900 and months from 0; tm_isdst = -1 lets mktime decide
    // daylight saving, so the logger's reading maps back between the two time() calls, with a
    // second of slack either side.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    std::time_t read = std::mktime(&tm);
    EXPECT_GE(read, before - 1);
    EXPECT_LE(read, after + 1);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
}

TEST(PlatformIds, ProcessAndThreadIds)
{
    EXPECT_EQ(log_sys_process_id(), platform_process_id());
    // The id stays the same on one thread and differs on another, read here inside a joined
    // thread.
    long main_thread = log_sys_thread_id();
    EXPECT_EQ(log_sys_thread_id(), main_thread);
    long other = main_thread;
    std::thread([&] { other = log_sys_thread_id(); }).join();
    EXPECT_NE(other, main_thread);
}

TEST(PlatformLog, RecordCarriesDateAndIds)
{
    TempDir dir;
    fs::path file = dir.path() / "platform.log";
    log_t *logger = log_open(file.string().c_str(), NUBO_LOG_FLAG_TIME | NUBO_LOG_FLAG_LEVEL | NUBO_LOG_FLAG_PID);
    ASSERT_NE(logger, nullptr);
    log_local_time_t t = {};
    // The date is read before writing so it can be matched in the record's "[YYYY-MM-DD " prefix.
    log_sys_local_time(&t);
    log_write(NUBO_LOG_ERROR, nullptr, 0, logger, nullptr, 0, "platform record %d", 7);
    log_close(logger);

    std::string text = read_file(file);
    char date[16];
    std::snprintf(date, sizeof date, "[%04d-%02d-%02d ", t.year, t.month, t.day);
    // The record carries "[pid:tid]" with this thread's id, since log_write runs on it.
    std::string ids = "[" + std::to_string(platform_process_id()) + ":" + std::to_string(log_sys_thread_id()) + "]";
    EXPECT_NE(text.find(date), std::string::npos) << text;
    EXPECT_NE(text.find(ids), std::string::npos) << text;
    // A text stream: the line ends in CR LF on Windows.
#ifdef _WIN32
    EXPECT_NE(text.find("platform record 7\r\n"), std::string::npos) << text;
#else
    EXPECT_NE(text.find("platform record 7\n"), std::string::npos) << text;
#endif
}

TEST(PlatformEnv, ExpandsTheFirstReference)
{
    // The %NAME% reference at the head of the path is replaced by the variable's value, and the
    // rest of the path is kept.
    set_env("NUBO_PLATFORM_TEST", "C:\\Users\\nubo");
    char *expanded = os_expand_env("%NUBO_PLATFORM_TEST%\\nuboctl.log");
    ASSERT_NE(expanded, nullptr);
    EXPECT_STREQ(expanded, "C:\\Users\\nubo\\nuboctl.log");
    std::free(expanded);
#ifdef _WIN32
    // Windows names its variables without regard to case: the control's
    // default log path is written "%appdata%".
    const char *appdata = std::getenv("APPDATA");
    ASSERT_NE(appdata, nullptr);
    expanded = os_expand_env("%appdata%\\nuboctl.log");
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(std::string(expanded), std::string(appdata) + "\\nuboctl.log");
    std::free(expanded);
#endif
}

#ifdef _WIN32
TEST(PlatformDirs, MakesEveryFolderOfAWindowsPath)
{
    TempDir dir;
    std::string base = dir.path().string();
    // The base must start with a drive letter and colon, the part the function skips.
    ASSERT_TRUE(base.size() > 2 && base[1] == ':') << base; // a drive path: "C:" is skipped
    std::string target = base + "\\a\\b c\\nuboctl.log";
    // Every folder on the path is made, but the last part is taken as a file name; repeating the
    // call succeeds.
    EXPECT_EQ(os_make_dirs(target.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b c"));
    EXPECT_FALSE(fs::exists(dir.path() / "a" / "b c" / "nuboctl.log")); // the file name is not a folder
    EXPECT_EQ(os_make_dirs(target.c_str()), 0);                          // existing folders are fine

    // A plain file standing where the path needs a folder makes the call fail with -1.
    std::ofstream(dir.path() / "plain").put('x');
    std::string under_file = base + "\\plain\\sub\\x.log";
    EXPECT_EQ(os_make_dirs(under_file.c_str()), -1);
}
#endif

TEST(PlatformDevice, IdIsAnAddressOrZeros)
{
    char id[32] = {};
    // Whether or not the call succeeds, the id is 14 characters: four upper-case hex digits, a
    // dash, four more, a dash and four more. On failure it is all zeros.
    int rc = os_get_device_id(id, sizeof id);
    std::string text(id);
    ASSERT_EQ(text.size(), 14u) << text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 9)
            EXPECT_EQ(text[i], '-') << text;
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i])) << text;
    }
    if (rc != 0) {
        EXPECT_EQ(text, "0000-0000-0000");
    }

    char small[8] = {};
    // Eight bytes cannot hold 14 characters and a terminator, so the call fails with -1.
    EXPECT_EQ(os_get_device_id(small, sizeof small), -1);
}

TEST(PlatformSockets, StartStopAndErrorTexts)
{
    ASSERT_EQ(os_socket_startup(), 0);
#ifdef _WIN32
    // The error is set through the platform's own error variable, which os_socket_strerror must
    // map to the fixed texts checked here.
    WSASetLastError(WSAECONNREFUSED);
#else
    errno = ECONNREFUSED;
#endif
    EXPECT_STREQ(os_socket_strerror(), "Connection refused");
#ifdef _WIN32
    WSASetLastError(WSAETIMEDOUT);
#else
    errno = ETIMEDOUT;
#endif
    EXPECT_STREQ(os_socket_strerror(), "Timed out");
    EXPECT_EQ(os_socket_cleanup(), 0);
}

TEST(PlatformLibrary, StartsWithALogFileAndStops)
{
    TempDir dir;
    std::string log_path = (dir.path() / "lib.log").string();
    // Only the first field of the config, the log path, is set.
    nubo_config_t cfg = {log_path.c_str()};
    nubo_status_t rv = nubo_library_init(&cfg);
    // Without a network adapter the start fails with its own status.
    char id[32] = {};
    // The device id decides the outcome. With one, start succeeds and the log file exists; without
    // one, start fails with NUBO_ERR_INTERNAL. Cleanup succeeds either way.
    if (os_get_device_id(id, sizeof id) == 0) {
        EXPECT_EQ(rv, NUBO_OK);
        EXPECT_TRUE(fs::exists(log_path));
    } else {
        EXPECT_EQ(rv, NUBO_ERR_INTERNAL);
    }
    EXPECT_EQ(nubo_library_cleanup(), NUBO_OK);
}

} // namespace
