/*
 * Splits an address into scheme, host and port, and accepts it only as https, or as http to a
 * loopback host. The scheme and host are lowered before they are compared or stored.
 */
#include "base/web_origin.hpp"

#include <cctype>

namespace halvern {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

std::string WebOrigin::text() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }

std::optional<WebOrigin> parse_web_origin(std::string_view text) {
    auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    WebOrigin origin;
    origin.scheme = lower(text.substr(0, scheme_end));
    std::string_view authority = text.substr(scheme_end + 3);
    while (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
    std::string_view host = authority;
    // The last colon starts a port only if no bracket closes after it: in "[::1]" it belongs to
    // the address, in "[::1]:8080" it doesn't.
    if (auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view port = authority.substr(colon + 1);
        // Five digits at most keep the sum below 100000, so it can't overflow before the range
        // check.
        if (port.empty() || port.size() > 5) return std::nullopt;
        unsigned number = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number > 65535) return std::nullopt;
        origin.port = std::string(port);
    }
    origin.host = lower(host);
    if (origin.host.empty()) return std::nullopt;
    // A slash, "@" or "?" is not in this set, so an address with a path, user part or query is
    // refused.
    for (char c : origin.host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '[' && c != ']' && c != ':')
            return std::nullopt;
    if (origin.scheme != "https" && !(origin.scheme == "http" && is_loopback_host(origin.host))) return std::nullopt;
    return origin;
}

}  // namespace halvern
