// The HTTPS client on libcurl: the module halvern-http.so, opened on the
// first request so that a start does not load libcurl and its libraries.
#include <curl/curl.h>

#include "base/http_transport.hpp"

#include <algorithm>
#include <mutex>

namespace halvern {

namespace {

struct Sink {
    std::string* body;
    std::size_t limit;
    bool truncate;
    bool overflow = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t bytes = size * count;
    if (sink->body->size() + bytes > sink->limit) {
        if (sink->truncate) {
            sink->body->append(data, sink->limit - sink->body->size());
            return bytes;
        }
        sink->overflow = true;
        return 0;  // makes curl stop with a write error
    }
    sink->body->append(data, bytes);
    return bytes;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An easy handle set up as every request is: https only (redirects too),
// the request's time-outs, headers and trusted authorities.
class CurlCall {
public:
    explicit CurlCall(const HttpRequest& request) : handle_(curl_easy_init()) {
        if (!handle_) return;
        for (const auto& [name, value] : request.headers) {
            headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
        }
        curl_easy_setopt(handle_, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
        if (request.stall_timeout_ms > 0) {
            // Less than a byte a second for that long counts as a stalled transfer.
            curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, std::max(1L, request.stall_timeout_ms / 1000));
        }
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_text_);
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        if (!request.ca_file.empty()) curl_easy_setopt(handle_, CURLOPT_CAINFO, request.ca_file.c_str());
    }
    ~CurlCall() {
        curl_slist_free_all(headers_);
        if (handle_) curl_easy_cleanup(handle_);
    }
    CurlCall(const CurlCall&) = delete;
    CurlCall& operator=(const CurlCall&) = delete;

    CURL* handle() const { return handle_; }
    std::string error(CURLcode code) const { return error_text_[0] ? error_text_ : curl_easy_strerror(code); }

private:
    CURL* handle_;
    curl_slist* headers_ = nullptr;
    char error_text_[CURL_ERROR_SIZE] = {0};
};

Result<HttpResponse> curl_request(const HttpRequest& request) {
    init_curl_once();
    CurlCall call(request);
    CURL* curl = call.handle();
    if (!curl) return fail("could not start an HTTP request");

    HttpResponse response;
    Sink sink{&response.body, request.max_body_bytes, request.truncate_long_body};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode code = curl_easy_perform(curl);
    if (sink.overflow) return fail("the response is too large");
    if (code != CURLE_OK) return fail(call.error(code));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

Result<void> curl_stream_body(const HttpRequest& request, const std::function<bool(std::string_view chunk)>& sink) {
    init_curl_once();
    CurlCall call(request);
    CURL* curl = call.handle();
    if (!curl) return fail("could not start an HTTP request");
    curl_write_callback forward = [](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
        const auto& to = *static_cast<const std::function<bool(std::string_view)>*>(user);
        std::size_t bytes = size * count;
        return to(std::string_view(data, bytes)) ? bytes : 0;
    };
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // a status of 400 or more delivers no body
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, forward);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, const_cast<std::function<bool(std::string_view)>*>(&sink));

    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) return fail(call.error(code));
    return {};
}

}  // namespace

}  // namespace halvern

extern "C" __attribute__((visibility("default"))) const halvern::HttpTransport* halvern_http_transport() {
    static const halvern::HttpTransport transport{halvern::curl_request, halvern::curl_stream_body};
    return &transport;
}
