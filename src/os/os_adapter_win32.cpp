/*
 * Reads the hardware address of the first adapter the system reports. It calls GetAdaptersInfo
 * with a one-record buffer and grows that buffer once, to the size the call asks for.
 */
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "os/os_internal.h"

namespace
{
constexpr ULONG kOneAdapterRecord = sizeof(IP_ADAPTER_INFO); // one adapter record, 704 bytes on x64
}

int os_first_adapter_address(unsigned char *addr, int *addr_len)
{
    ULONG size = kOneAdapterRecord;
    void *buffer = std::calloc(1, size);
    if (buffer == nullptr)
        return -1;
    DWORD rc = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO *>(buffer), &size);
    // ERROR_BUFFER_OVERFLOW puts the needed size in size; any other failure skips the copy and
    // returns -1.
    if (rc == ERROR_BUFFER_OVERFLOW) {
        std::free(buffer);
        buffer = std::calloc(1, size);
        if (buffer == nullptr)
            return -1;
        rc = GetAdaptersInfo(static_cast<IP_ADAPTER_INFO *>(buffer), &size);
    }
    int result = -1;
    const IP_ADAPTER_INFO *first = static_cast<const IP_ADAPTER_INFO *>(buffer);
    if (rc == NO_ERROR) {
        // The copy is capped at OS_MAX_ADDRESS_LEN bytes, the room the caller gives.
        UINT len = first->AddressLength < OS_MAX_ADDRESS_LEN ? first->AddressLength : OS_MAX_ADDRESS_LEN;
        std::memcpy(addr, first->Address, len);
        *addr_len = static_cast<int>(len);
        result = 0;
    }
    std::free(buffer);
    return result;
}
