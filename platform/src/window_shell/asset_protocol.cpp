#include "window_shell/asset_protocol.hpp"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "base/file_kinds.hpp"
#include "base/log.hpp"
#include "store/file_store.hpp"
#include "embedded_assets.hpp"

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Without a charset the engine reads text as Latin-1 (it may not sniff): the
// program's own text files and what users attach are UTF-8.
std::string with_charset(std::string type) {
    if (type.rfind("text/", 0) == 0) type += "; charset=utf-8";
    return type;
}

// Sends the response with its content type and the headers, and lets go of
// the shell's references. The headers replace whatever the response held, the
// content type set on it too, so the type is said among them: without it the
// engine compiles no WebAssembly as it arrives and reads text as Latin-1.
void finish(WebKitURISchemeRequest* request, WebKitURISchemeResponse* response, GInputStream* stream,
            const std::string& mime, const Headers& headers) {
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(soup_headers, "Content-Type", mime.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, std::string bytes, const std::string& mime,
                       const Headers& headers) {
    gsize size = bytes.size();
    GBytes* data = g_bytes_new_take(g_memdup2(bytes.data(), size), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    finish(request, response, stream, mime, headers);
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    Shell& shell = *the_shell.load();
    const char* path = webkit_uri_scheme_request_get_path(request);
    PageFile file = serve_page_path(path ? path : "/");
    if (file.key.empty()) {
        finish_with_bytes(request, 404, "not found", "text/plain", {});
        return;
    }
    Headers headers = {{"Cache-Control", "no-cache"}};
    if (file.mime_type == "text/html") headers.emplace_back("Content-Security-Policy", shell.csp);
    finish_with_bytes(request, 200, std::move(file.bytes), with_charset(file.mime_type), headers);
}

}  // namespace

std::string media_type_of(const fs::path& path) {
    gboolean uncertain = FALSE;
    // Guessed from the name alone, without the blanks a name may end in.
    const std::string name(name_for_kind(path.filename().native()));
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string result = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return result;
}

std::string content_type_of(const fs::path& path) { return with_charset(media_type_of(path)); }

Result<fs::path> asset_address_path(const Shell& shell, std::string_view uri) {
    // The path as written in the address, still percent-encoded.
    std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
    std::string_view prefix = "asset://localhost";
    if (rest.substr(0, prefix.size()) != prefix) return fail("asset address names no local path");
    return asset_path_from_url_path(rest.substr(prefix.size()), shell.options.store_parent);
}

Result<fs::path> viewable_file_of(const Shell& shell, std::string_view uri) {
    auto path = asset_address_path(shell, uri);
    if (!path) return path.failure();
    // A listing shows a stored copy whose name is not text with U+FFFD in
    // its place; the store finds the copy that listed name stands for.
    if (auto copy = file_store::find_stored_copy(path->native()); copy && *copy)
        return shell.scope.resolve_for_viewing(**copy);
    return shell.scope.resolve_for_viewing(*path);
}

namespace {


struct ByteRange {
    goffset start;
    goffset end;  // inclusive
};

// The one byte range the request asks for; none for no range, or for several.
std::optional<ByteRange> requested_range(WebKitURISchemeRequest* request, goffset size) {
    std::optional<ByteRange> range;
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    SoupRange* ranges = nullptr;
    int range_count = 0;
    if (request_headers && size > 0 && soup_message_headers_get_ranges(request_headers, size, &ranges, &range_count)) {
        if (range_count == 1) range = ByteRange{ranges[0].start, ranges[0].end};
        soup_message_headers_free_ranges(request_headers, ranges);
    }
    return range;
}

std::string content_range(goffset start, goffset end, goffset size) {
    return "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size);
}

void on_asset_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    Shell& shell = *the_shell.load();
    // A stored file shown as a page of its own (an HTML or SVG file the user
    // attached) runs no script, loads nothing from elsewhere and has an
    // origin of its own, so it can reach neither the program nor other files.
    Headers headers = {{"Access-Control-Allow-Origin", app_origin}, {"Content-Security-Policy", stored_file_policy},
                       {"X-Content-Type-Options", "nosniff"}};
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto real = viewable_file_of(shell, uri ? uri : "");
    if (!real) {
        std::fprintf(stderr, "asset: refused %s (%s)\n", escaped_for_log(uri ? uri : "").c_str(), real.error().c_str());
        // One answer for every refusal: the page learns nothing of files it may not see.
        finish_with_bytes(request, 404, "not found", "text/plain", headers);
        return;
    }
    std::error_code ec;
    auto size = static_cast<goffset>(fs::file_size(*real, ec));
    if (ec) {
        finish_with_bytes(request, 404, "not found", "text/plain", headers);
        return;
    }
    headers.emplace_back("Accept-Ranges", "bytes");
    headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
    const std::string mime = content_type_of(*real);

    // One byte range (media elements seek with them): a short one is read
    // here, an open-ended or long one streams from its start to the end.
    const std::optional<ByteRange> range = requested_range(request, size);
    constexpr goffset largest_read_range = 4 * 1024 * 1024;
    if (range && range->end < size - 1 && range->end - range->start + 1 <= largest_read_range) {
        std::ifstream in(*real, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(range->end - range->start + 1), '\0');
        in.seekg(range->start);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        goffset end = range->start + static_cast<goffset>(bytes.size()) - 1;
        headers.emplace_back("Content-Range", content_range(range->start, end, size));
        finish_with_bytes(request, 206, std::move(bytes), mime, headers);
        return;
    }
    const goffset start = range ? range->start : 0;

    GFile* file = g_file_new_for_path(real->c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (stream && start > 0 && !g_seekable_seek(G_SEEKABLE(stream), start, G_SEEK_SET, nullptr, &error)) {
        g_clear_object(&stream);
    }
    if (!stream) {
        finish_with_bytes(request, 404, error ? error->message : "not found", "text/plain", headers);
        g_clear_error(&error);
        return;
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size - start);
    if (range) {
        webkit_uri_scheme_response_set_status(response, 206, nullptr);
        headers.emplace_back("Content-Range", content_range(start, size - 1, size));
    }
    finish(request, response, G_INPUT_STREAM(stream), mime, headers);
}

}  // namespace

void register_page_schemes(WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {app_scheme, asset_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, app_scheme, on_app_scheme_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, asset_scheme, on_asset_scheme_request, nullptr, nullptr);
}

}  // namespace halvern::platform
