// The machine's IPv4 interface addresses, as LAN discovery needs them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace halvern::link {

// Address and netmask in host byte order (192.0.2.1 is 0xC0000201).
struct InterfaceAddress {
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    bool operator==(const InterfaceAddress&) const = default;
};

// Every IPv4 address of an interface that is up, other than link-local ones
// (169.254.0.0/16), with its netmask, in the system's order. Fails with the
// system's description when the list cannot be read.
Result<std::vector<InterfaceAddress>> list_interface_addresses();

// Dotted decimal, no leading zeros.
std::string ipv4_text(std::uint32_t address);

}  // namespace halvern::link
