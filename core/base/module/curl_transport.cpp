// The HTTPS client on libcurl: the module halvern-http.so, opened on the
// first request so that a start does not load libcurl and its libraries.
#include <curl/curl.h>

#include "base/http_transport.hpp"

#include <chrono>
#include <limits>
#include <mutex>
#include <string>

namespace halvern {

namespace {

std::string too_large_text(std::size_t limit) {
    return "the response is larger than " + std::to_string(limit) + " bytes";
}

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
// the request's time-outs, headers and trusted authorities. It watches for a
// stalled transfer itself: libcurl's own low-speed limit measures an average
// rate, not the time since the last byte.
class CurlCall {
public:
    explicit CurlCall(const HttpRequest& request) : handle_(curl_easy_init()), stall_ms_(request.stall_timeout_ms), limit_(request.max_body_bytes) {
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
        if (stall_ms_ > 0) {
            curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, watch_for_stall);
            curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
        }
        // A body announced longer than the limit is refused before it comes.
        if (!request.truncate_long_body && request.max_body_bytes > 0 &&
            request.max_body_bytes <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))
            curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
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
    std::string error(CURLcode code) const {
        if (stalled_) return "no data arrived for " + seconds_text(stall_ms_) + ", so the transfer was given up";
        if (code == CURLE_FILESIZE_EXCEEDED) return too_large_text(limit_);
        return error_text_[0] ? error_text_ : curl_easy_strerror(code);
    }

private:
    using Clock = std::chrono::steady_clock;

    // Called by libcurl about once a second, and whenever bytes arrive.
    static int watch_for_stall(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
        auto* call = static_cast<CurlCall*>(user);
        const Clock::time_point now = Clock::now();
        if (received != call->received_ || call->last_byte_ == Clock::time_point{}) {
            call->received_ = received;
            call->last_byte_ = now;
            return 0;
        }
        if (now - call->last_byte_ < std::chrono::milliseconds(call->stall_ms_)) return 0;
        call->stalled_ = true;
        return 1;  // makes curl stop with CURLE_ABORTED_BY_CALLBACK
    }

    static std::string seconds_text(long ms) {
        if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
        return std::to_string(ms) + " ms";
    }

    CURL* handle_;
    curl_slist* headers_ = nullptr;
    char error_text_[CURL_ERROR_SIZE] = {0};
    long stall_ms_;
    std::size_t limit_;
    curl_off_t received_ = 0;
    Clock::time_point last_byte_{};
    bool stalled_ = false;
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
    if (sink.overflow) return fail(too_large_text(request.max_body_bytes));
    if (code != CURLE_OK) return fail(call.error(code));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

// What a stream's write callback is given: where the body goes, and how
// much of it may still come.
struct StreamSink {
    const std::function<bool(std::string_view)>* to;
    std::size_t room;
    bool overflow = false;
};

Result<void> curl_stream_body(const HttpRequest& request, const std::function<bool(std::string_view chunk)>& sink) {
    init_curl_once();
    CurlCall call(request);
    CURL* curl = call.handle();
    if (!curl) return fail("could not start an HTTP request");
    curl_write_callback forward = [](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* stream = static_cast<StreamSink*>(user);
        std::size_t bytes = size * count;
        // A body without a length (chunked) stops at the limit: nothing past it is passed on.
        if (bytes > stream->room) {
            stream->overflow = true;
            return 0;
        }
        stream->room -= bytes;
        return (*stream->to)(std::string_view(data, bytes)) ? bytes : 0;
    };
    StreamSink stream{&sink, request.max_body_bytes};
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // a status of 400 or more delivers no body
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, forward);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream);

    CURLcode code = curl_easy_perform(curl);
    if (stream.overflow) return fail(too_large_text(request.max_body_bytes));
    if (code != CURLE_OK) return fail(call.error(code));
    return {};
}

}  // namespace

}  // namespace halvern

extern "C" __attribute__((visibility("default"))) const halvern::HttpTransport* halvern_http_transport() {
    static const halvern::HttpTransport transport{halvern::curl_request, halvern::curl_stream_body};
    return &transport;
}
