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
    // When above 0: a transfer slower than a byte a second for this long is broken off.
    long stall_timeout_ms = 0;
    // Trusted certificate authorities in place of the system's (tests).
    std::string ca_file;
    // A longer response body is a failure, or, with `truncate_long_body`, cut to this length.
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

// Streams the body of a GET to `sink` as it arrives, with no limit on its
// length; `sink` answers false to break the transfer off. A status of 400 or
// more is a failure before any of the body reaches `sink`. A zero
// `total_timeout_ms` sets no limit on the whole transfer.
Result<void> http_stream_body(const HttpRequest& request, const std::function<bool(std::string_view chunk)>& sink);

}  // namespace halvern
