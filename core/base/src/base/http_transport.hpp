// The HTTPS client's transport, kept in the module halvern-http.so with
// libcurl and opened on the first request (base/module_loader.hpp).
#pragma once

#include <functional>
#include <string_view>

#include "base/http_client.hpp"

namespace halvern {

struct HttpTransport {
    Result<HttpResponse> (*request)(const HttpRequest& request);
    Result<void> (*stream_body)(const HttpRequest& request, const std::function<bool(std::string_view chunk)>& sink);
};

inline constexpr const char* http_transport_module = "halvern-http.so";
inline constexpr const char* http_transport_entry = "halvern_http_transport";

}  // namespace halvern

// The module's one entry: its transport, valid for the rest of the run.
extern "C" const halvern::HttpTransport* halvern_http_transport();
