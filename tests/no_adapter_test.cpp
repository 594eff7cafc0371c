// The adapter source is replaced here at link time, so these tests can play a
// machine with a given adapter or with none at all.
#include <gtest/gtest.h>

#include <cstring>

#include "nubo.h"
#include "os/os.h"
#include "os/os_internal.h"
#include "support/test_support.h"

namespace
{
// Address that os_first_adapter_address reports; use_adapter sets it from hex, so it may be any
// length the hex gives.
bytes g_address;
bool g_has_adapter = false;
} // namespace

// Reports no adapter with -1, touching neither argument, unless g_has_adapter is set. Otherwise it
// copies all of g_address into addr and stores its length, so os_get_device_id sees exactly the
// bytes a test chose.
int os_first_adapter_address(unsigned char *addr, int *addr_len)
{
    if (!g_has_adapter)
        return -1;
    std::memcpy(addr, g_address.data(), g_address.size());
    *addr_len = static_cast<int>(g_address.size());
    return 0;
}

namespace
{

// Both globals outlive a test, so a test that wants no adapter must clear g_has_adapter itself, as
// the later tests do.
void use_adapter(const std::string &hex)
{
    g_has_adapter = true;
    g_address = from_hex(hex);
}

TEST(device_id_test, SixByteAddressInGroupsOfTwoBytes)
{
    use_adapter("001a2b3c4d5e");
    char id[32];
    std::memset(id, 'x', sizeof(id));
    // 15 is exactly the room needed: six bytes give twelve uppercase hex digits and two dashes, 14
    // characters, plus the terminator.
    ASSERT_EQ(os_get_device_id(id, 15), 0);
    EXPECT_STREQ(id, "001A-2B3C-4D5E");
    EXPECT_EQ(id[14], '\0');

    // Eight bytes give four groups, so the id's length follows the address length rather than
    // being fixed.
    use_adapter("0102030405060708");
    ASSERT_EQ(os_get_device_id(id, sizeof(id)), 0);
    EXPECT_STREQ(id, "0102-0304-0506-0708");
}

TEST(device_id_test, TooSmallBufferIsLeftAlone)
{
    use_adapter("001a2b3c4d5e");
    char id[16];
    std::memset(id, 'x', sizeof(id));
    // 14 leaves no room for the terminator, so the call fails and all 16 bytes stay 'x'.
    EXPECT_EQ(os_get_device_id(id, 14), -1);
    EXPECT_EQ(std::string(id, sizeof(id)), std::string(16, 'x'));
}

TEST(device_id_test, NoAdapterGivesZeroId)
{
    g_has_adapter = false;
    char id[32];
    std::memset(id, 'x', sizeof(id));
    // Without an adapter the call still reports -1 but writes the all-zero id when it fits.
    EXPECT_EQ(os_get_device_id(id, sizeof(id)), -1);
    EXPECT_STREQ(id, "0000-0000-0000");
    EXPECT_EQ(id[31], '\0');

    std::memset(id, 'x', sizeof(id));
    EXPECT_EQ(os_get_device_id(id, 10), -1) << "too small for the zero id: untouched";
    EXPECT_EQ(id[0], 'x');
}

TEST(library_start_test, NoAdapterFailsTheStartWithOneRecord)
{
    g_has_adapter = false;
    temp_dir dir;
    std::string log_path = dir.file("nubo.log");
    nubo_config_t cfg = {log_path.c_str()};
    // Resets whatever an earlier test left, so this init is a first start.
    nubo_library_cleanup();
    EXPECT_EQ(nubo_library_init(&cfg), NUBO_ERR_INTERNAL);

    std::string log = read_file(log_path);
    EXPECT_NE(log.find("[ERROR][nubo_internal.cpp:"), std::string::npos) << log;
    // The first and last "[ERROR]" found at the same offset means the log holds one such record.
    EXPECT_EQ(log.find("[ERROR]"), log.rfind("[ERROR]")) << "exactly one record";
    EXPECT_NE(log.find("nubo_init(rv: 0x0a000005): device id: "), std::string::npos) << log;

    // The library still works, without a log.
    char out[8];
    int out_len = sizeof(out);
    EXPECT_EQ(nubo_crypto_base64_encode(reinterpret_cast<const unsigned char *>("abc"), 3, out, &out_len), NUBO_OK);
    EXPECT_STREQ(out, "YWJj");
    // A decode error would be logged by a started library; the unchanged file shows logging stays
    // off after the failed start.
    EXPECT_EQ(nubo_crypto_base64_decode(nullptr, 0, nullptr, &out_len), NUBO_ERR_DECODE);
    EXPECT_EQ(read_file(log_path), log) << "nothing more is written";

    // A later start tries again.
    use_adapter("001a2b3c4d5e");
    EXPECT_EQ(nubo_library_init(&cfg), NUBO_OK);
    nubo_library_cleanup();
}

} // namespace
