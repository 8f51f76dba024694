/*
 * Forwards HTTPS requests to a transport found by name in a separately loaded module. Both calls
 * look it up first, and a failed lookup comes back as the request's own failure, so callers handle
 * one kind of error.
 */
#include "base/http_client.hpp"

#include "base/http_transport.hpp"
#include "base/module_loader.hpp"

namespace halvern {

namespace {

Result<const HttpTransport*> transport() {
    auto entry = module_entry<decltype(halvern_http_transport)>(http_transport_module, http_transport_entry);
    if (!entry) return std::move(entry).failure();
    return (*entry)();
}

}  // namespace

Result<HttpResponse> http_request(const HttpRequest& request) {
    auto http = transport();
    if (!http) return std::move(http).failure();
    return (*http)->request(request);
}

Result<void> http_stream_body(const HttpRequest& request, const std::function<bool(std::string_view chunk)>& sink) {
    auto http = transport();
    if (!http) return std::move(http).failure();
    return (*http)->stream_body(request, sink);
}

}  // namespace halvern
