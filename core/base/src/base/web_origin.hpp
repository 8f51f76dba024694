// An address's origin as the program accepts it from a setting: https, or
// plain http on this machine only (for local stand-ins), and nothing after
// the host and port but slashes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvern {

struct WebOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case; "[::1]" with its brackets
    std::string port;    // digits, or empty

    // "https://host" or "http://127.0.0.1:8080".
    std::string text() const;
};

std::optional<WebOrigin> parse_web_origin(std::string_view text);

bool is_loopback_host(std::string_view host);

}  // namespace halvern
