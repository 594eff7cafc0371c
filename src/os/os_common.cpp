/*
 * Holds the platform-neutral parts of the os helpers: device-id formatting, folder walking,
 * environment expansion and socket error texts. Each platform source supplies
 * os_first_adapter_address, os_create_folder and os_last_error, and this code turns their raw
 * results into the public results. Allocation failures inside the string work are caught and
 * reported as -1 or null.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "os/os.h"
#include "os/os_internal.h"

namespace
{

// Written into the caller's buffer when no adapter is found; it needs 15 bytes with its NUL, so a
// smaller buffer is left untouched.
constexpr char kNoDeviceId[] = "0000-0000-0000";

struct error_text {
    int code;
    const char *text;
};

// Searched by a linear scan; a code missing from the table gets a fixed fallback text.
constexpr error_text kSocketErrors[] = {
    {0, "Success"},
    {10004, "Call interrupted"},
    {10009, "Bad file"},
    {10013, "Bad access"},
    {10014, "Bad argument"},
    {10022, "Invalid arguments"},
    {10024, "Out of file descriptors"},
    {10035, "Call would block"},
    {10036, "Blocking call in progress"},
    {10037, "Blocking call in progress"},
    {10038, "Descriptor is not a socket"},
    {10039, "Need destination address"},
    {10040, "Bad message size"},
    {10041, "Bad protocol"},
    {10042, "Protocol option is unsupported"},
    {10043, "Protocol is unsupported"},
    {10044, "Socket is unsupported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network down"},
    {10051, "Network unreachable"},
    {10052, "Network has been reset"},
    {10053, "Connection was aborted"},
    {10054, "Connection was reset"},
    {10055, "No buffer space"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Socket has been shut down"},
    {10059, "Too many references"},
    {10060, "Timed out"},
    {10061, "Connection refused"},
    {10062, "Loop??"},
    {10063, "Name too long"},
    {10064, "Host down"},
    {10065, "Host unreachable"},
    {10066, "Not empty"},
    {10067, "Process limit reached"},
    {10068, "Too many users"},
    {10069, "Bad quota"},
    {10070, "Something is stale"},
    {10071, "Remote error"},
    {10091, "Winsock library is not ready"},
    {10092, "Winsock version not supported"},
    {10093, "Winsock library not initialised"},
    {10101, "Disconnected"},
    {11001, "Host not found"},
    {11002, "Host not found, try again"},
    {11003, "Unrecoverable error in call to nameserver"},
    {11004, "No data record of requested type"},
};

char *heap_copy(const std::string &s)
{
    // The returned block belongs to the caller and is freed with free; it is null when malloc
    // fails.
    char *copy = static_cast<char *>(std::malloc(s.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

// The text with its first %NAME% reference replaced; unchanged when it has
// none, the name is empty or the variable is unset. Only the first reference
// is replaced: a '%' in the rest or in the value stays.
char *expand_first_reference(const std::string &copy)
{
    size_t open = copy.find('%');
    if (open == std::string::npos)
        return heap_copy(copy);
    size_t close = copy.find('%', open + 1);
    // Without a closing '%' the name runs to the end of the text, so "a%B" with B set to 1 yields
    // "a1", while "%HOME%/x" with HOME=/home/u yields "/home/u/x".
    std::string name = copy.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    const char *value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr)
        return heap_copy(copy);
    std::string rest = close == std::string::npos ? std::string() : copy.substr(close + 1);
    return heap_copy(copy.substr(0, open) + value + rest);
}

} // namespace

const char *os_socket_error_text(int code)
{
    for (const error_text &e : kSocketErrors)
        if (e.code == code)
            return e.text;
    return "undefined system error message";
}

const char *os_socket_strerror(void)
{
    // On POSIX an unmapped errno becomes -1 and reads as the fallback text.
    return os_socket_error_text(os_last_error());
}

int os_get_device_id(char *id, int size)
{
    unsigned char addr[OS_MAX_ADDRESS_LEN] = {};
    int addr_len = 0;
    // On failure the id gets the all-zero form only when size holds its 15 bytes; the result is -1
    // either way.
    if (os_first_adapter_address(addr, &addr_len) != 0) {
        if (id != nullptr && size >= static_cast<int>(sizeof(kNoDeviceId))) {
            std::memset(id, 0, static_cast<size_t>(size));
            std::memcpy(id, kNoDeviceId, sizeof(kNoDeviceId));
        }
        return -1;
    }

    // Groups of two bytes: 00-1A-2B-3C-4D-5E becomes 001A-2B3C-4D5E.
    char text[OS_MAX_ADDRESS_LEN * 3 + 1] = {};
    int n = 0;
    // Six bytes give 12 hex digits and 2 dashes, so n is 14 and size must be at least 15.
    for (int i = 0; i < addr_len; ++i) {
        if (i % 2 == 0 && i != 0)
            text[n++] = '-';
        n += std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n), "%02X", addr[i]);
    }
    // A null id, or a buffer too small for the text and its NUL, gives -1 and writes nothing.
    if (id == nullptr || n >= size)
        return -1;
    std::memset(id, 0, static_cast<size_t>(size));
    std::memcpy(id, text, static_cast<size_t>(n) + 1);
    return 0;
}

int os_make_dirs(const char *path)
{
    // A null or empty path counts as nothing to create.
    if (path == nullptr || *path == '\0')
        return 0;
    try {
        std::string prefix;
        for (const char *p = path; *p != '\0'; ++p) {
            // Each backslash ends a folder to create; a drive such as "C:" is skipped.
            bool is_drive = p > path && p[-1] == ':';
            // With "C:\a\b\f.txt", "C:" is skipped, then "C:\a" and "C:\a\b" are created in that
            // order; the first folder that fails stops the walk.
            if (*p == '\\' && !is_drive && os_create_folder(prefix.c_str()) != 0)
                return -1;
            prefix += *p;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

char *os_expand_env(const char *text)
{
    if (text == nullptr)
        return nullptr;
    try {
        // Building the std::string from text can also throw bad_alloc, so the conversion sits
        // inside the try.
        return expand_first_reference(text);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
