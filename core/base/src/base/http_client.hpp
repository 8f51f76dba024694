// A blocking HTTPS client (libcurl) with connect and total time-outs.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace halvern {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long connect_timeout_ms = 10'000;
    long total_timeout_ms = 60'000;
    // When above 0: a transfer that receives no byte of the body for this long
    // is broken off (checked about once a second).
    long stall_timeout_ms = 0;
    // Trusted certificate authorities in place of the system's (tests).
    std::string ca_file;
    // A longer response body is a failure (a streamed one too, as soon as it
    // passes the limit), or, with `truncate_long_body`, cut to this length.
    std::size_t max_body_bytes = 16u * 1024 * 1024;
    bool truncate_long_body = false;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// A response of any status, or the transport's failure text when no response
// came (name not resolved, connection or TLS refused, time-out, broken off).
// Only https addresses are followed.
Result<HttpResponse> http_request(const HttpRequest& request);

// Streams the body of a GET to `sink` as it arrives, up to `max_body_bytes`
// (`truncate_long_body` does not apply: a longer body is a failure, and no
// byte past the limit reaches `sink`); `sink` answers false to break the
// transfer off. A status of 400 or more is a failure before any of the body
// reaches `sink`. A zero `total_timeout_ms` sets no limit on the whole
// transfer; `stall_timeout_ms` still gives up on one that stops.
Result<void> http_stream_body(const HttpRequest& request, const std::function<bool(std::string_view chunk)>& sink);

}  // namespace halvern
