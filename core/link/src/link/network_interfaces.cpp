/*
 * Lists the IPv4 addresses of interfaces that are up by walking the system's interface list once,
 * and writes such addresses as text.
 */
#include "link/network_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace halvern::link {

Result<std::vector<InterfaceAddress>> list_interface_addresses() {
    ifaddrs* first = nullptr;
    if (::getifaddrs(&first) != 0) return fail(std::generic_category().message(errno));
    // Frees the whole list on every way out; the entries point into it, so values are copied
    // before it goes.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(first, &::freeifaddrs);
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        // Entries can come without an address, and the family must be known before the cast to
        // sockaddr_in.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
        if (!(entry->ifa_flags & IFF_UP)) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        InterfaceAddress item{ntohl(address->sin_addr.s_addr), ntohl(netmask->sin_addr.s_addr)};
        if ((item.address >> 16) == 0xA9FEu) continue;  // 169.254.0.0/16
        addresses.push_back(item);
    }
    return addresses;
}

std::string ipv4_text(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFu) + "." +
           std::to_string((address >> 8) & 0xFFu) + "." + std::to_string(address & 0xFFu);
}

}  // namespace halvern::link
