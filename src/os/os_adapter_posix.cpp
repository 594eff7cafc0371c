/*
 * Finds a hardware address on POSIX systems through getifaddrs, where link-layer entries carry the
 * AF_PACKET family and a sockaddr_ll holding the address. The list is walked in the order the
 * system gives it. It is released before returning, whether or not an address was found.
 */
#include <cstring>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include "os/os_internal.h"

namespace
{
constexpr int kEthernetAddressLen = 6;
}

// The first interface, in the system's order, that is not a loopback and has
// a 6-byte hardware address.
int os_first_adapter_address(unsigned char *addr, int *addr_len)
{
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int result = -1;
    for (struct ifaddrs *ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_PACKET || (ifa->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const struct sockaddr_ll *link = reinterpret_cast<const struct sockaddr_ll *>(ifa->ifa_addr);
        if (link->sll_halen != kEthernetAddressLen)
            continue;
        std::memcpy(addr, link->sll_addr, kEthernetAddressLen);
        *addr_len = kEthernetAddressLen;
        result = 0;
        break;
    }
    freeifaddrs(list);
    return result;
}
