// Small helpers shared by the tests: hex, temporary folders, files, and a
// fixture that runs the library with a log file whose records can be read.
#ifndef NUBO_TEST_SUPPORT_H
#define NUBO_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

bytes from_hex(const std::string &hex);
std::string to_hex(const unsigned char *data, size_t len);
inline std::string to_hex(const bytes &b)
{
    return to_hex(b.data(), b.size());
}
bytes random_bytes(size_t n);

std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

// A fresh folder under the system's temporary folder, removed with its contents.
class temp_dir
{
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Starts the library with a log file for each test and stops it afterwards.
class library_with_log : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // The log file's whole text so far.
    std::string log_text() const;
    // The number of records in the log that contain the text.
    int count_records(const std::string &text) const;

    temp_dir dir_;
    std::string log_path_;
};

#endif
