/*
 * Implements the shared test helpers: hex conversion, random bytes, whole-file reads, temporary
 * folders and the library_with_log fixture. gtest builds a new fixture for each test, so each
 * test's library writes to a log in its own new folder.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <openssl/rand.h>

#include "nubo.h"

namespace fs = std::filesystem;

bytes from_hex(const std::string &hex)
{
    bytes out;
    // Reads two characters at a time, so an odd trailing character is ignored: "abc" gives {0xab}.
    // A pair with no leading hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const unsigned char *data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        // Writes the high nibble first, in lowercase: 0x3A becomes "3a".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bytes random_bytes(size_t n)
{
    bytes out(n);
    if (n > 0)
        RAND_bytes(out.data(), static_cast<int>(n));
    return out;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string &path)
{
    return fs::exists(path);
}

temp_dir::temp_dir()
{
    // Eight random bytes give a 16-hex-character suffix, which keeps concurrent runs in separate
    // folders.
    fs::path dir = fs::temp_directory_path() / ("nubo-test-" + to_hex(random_bytes(8)));
    fs::create_directories(dir);
    path_ = dir.string();
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    // Uses the error_code form so a failed removal never throws from the destructor.
    fs::remove_all(path_, ignored);
}

void library_with_log::SetUp()
{
    // Stops any library instance still running before init, so this test's log path takes effect.
    nubo_library_cleanup();
    log_path_ = dir_.file("nubo.log");
    // cfg points into the member log_path_, which lives as long as the fixture.
    nubo_config_t cfg = {log_path_.c_str()};
    ASSERT_EQ(nubo_library_init(&cfg), NUBO_OK);
}

void library_with_log::TearDown()
{
    nubo_library_cleanup();
}

std::string library_with_log::log_text() const
{
    return read_file(log_path_);
}

int library_with_log::count_records(const std::string &text) const
{
    // Rereads the whole log on each call and counts lines, not occurrences, so a line holding the
    // text twice counts once.
    std::istringstream lines(log_text());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}
