/*
 * Windows side of the os helpers: errors come from WSAGetLastError, folders from _mkdir, and the
 * socket layer is started at version 2.2.
 */
#include <winsock2.h>
#include <direct.h>
#include <windows.h>

#include "os/os.h"
#include "os/os_internal.h"

int os_last_error(void)
{
    return WSAGetLastError();
}

int os_create_folder(const char *path)
{
    if (_mkdir(path) == 0 || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return -1;
}

int os_socket_startup(void)
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : -1;
}

int os_socket_cleanup(void)
{
    return WSACleanup();
}
