/*
 * Supplies the POSIX side of the os helpers. Errors are read from errno and translated to Windows
 * Sockets codes, so os_socket_error_text gives the same texts here as on Windows. Folders are made
 * with mkdir, and socket start-up and cleanup do nothing and report success.
 */
#include <cerrno>

#include <sys/stat.h>

#include "os/os.h"
#include "os/os_internal.h"

namespace
{

struct errno_code {
    int err;
    int wsa;
};

// The C library's error numbers beside their Windows Sockets equivalents, so
// that a failure reads the same on every platform.
constexpr errno_code kErrnoToWsa[] = {
    {0, 0},
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

} // namespace

int os_last_error(void)
{
    // An errno missing from the table, ENOSYS for one, gives -1, which has no text of its own.
    int err = errno;
    for (const errno_code &e : kErrnoToWsa)
        if (e.err == err)
            return e.wsa;
    return -1;
}

int os_create_folder(const char *path)
{
    // Mode 0777 is narrowed by the process umask; a path that already exists counts as success,
    // even when it is a file.
    if (mkdir(path, 0777) == 0 || errno == EEXIST)
        return 0;
    return -1;
}

// No socket layer needs starting here.
int os_socket_startup(void)
{
    return 0;
}

int os_socket_cleanup(void)
{
    return 0;
}
