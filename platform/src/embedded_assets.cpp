/*
 * Finds the page's compiled-in files, unpacks them for each request and builds the policy the page
 * runs under. A request path is made into a key, looked up with two fallbacks, and the file found
 * is decompressed into the answer. The embedded table is only read, so nothing is cached between
 * requests.
 */
#include "embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>

#include "base/log.hpp"

namespace halvern::platform {

// A binary search, which relies on the table being sorted by key in plain byte order; null when
// the key is absent.
const EmbeddedFile* find_embedded_file(std::string_view key) {
    const EmbeddedFile* end = embedded_files + embedded_file_count;
    const EmbeddedFile* it = std::lower_bound(embedded_files, end, key,
                                              [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
    return (it != end && it->key == key) ? it : nullptr;
}

std::string decompress(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    std::size_t decoded = file.size;
    if (file.size == 0) return out;
    BrotliDecoderResult result =
        BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    // On entry decoded is the room in the buffer, afterwards the bytes written. Any mismatch gives
    // an empty string, which looks the same as an empty file.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return {};
    return out;
}

// With no such files embedded, "settings" is tried as "/settings", then "/settings.html", and ends
// at "/index.html". The returned key names the file served, not the one asked for.
PageFile serve_page_path(std::string_view path) {
    std::string key = path.empty() || path == "/" ? std::string("/index.html") : std::string(path);
    if (key.front() != '/') key.insert(key.begin(), '/');
    const EmbeddedFile* file = find_embedded_file(key);
    if (!file) {
        const std::string shown = escaped_for_log(key);
        std::fprintf(stderr, "Asset `%s` not found; fallback to %s.html\n", shown.c_str(), shown.c_str());
        file = find_embedded_file(key + ".html");
    }
    if (!file) file = find_embedded_file("/index.html");
    if (!file) return {};
    return {decompress(*file), file->mime_type, file->key};
}

std::string page_content_security_policy(const MapServices& services) {
    // The public street style draws its tiles, sprites and fonts from the
    // provider's other hosts.
    std::string map_hosts = " " + services.street_map;
    // The wildcard is added only while the default street map is in use; a configured host gets no
    // extra hosts.
    if (services.street_map == MapServices{}.street_map) map_hosts += " https://*.cartocdn.com";
    map_hosts += " " + services.satellite_map;
    // Used in connect-src alone, whereas the map hosts are also allowed for images and fonts.
    const std::string route_hosts = " " + services.geocoder + " " + services.router;
    // The page's documents shape their text with HarfBuzz compiled to
    // WebAssembly, one of the page's own files: compiling it needs
    // 'wasm-unsafe-eval', which allows no eval of script text.
    return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'" + std::string(embedded_inline_script_hashes) +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:" + map_hosts +
           "; media-src 'self' asset: blob:; connect-src 'self' asset:" + map_hosts + route_hosts +
           "; font-src 'self' data:" + map_hosts +
           "; worker-src 'self' blob:; child-src 'self' blob:; frame-src 'self' asset: blob:; object-src 'self' asset: blob:"
           "; base-uri 'self'; form-action 'self'";
}

}  // namespace halvern::platform
