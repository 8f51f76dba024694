// The page's files, compiled into the program at build time (Brotli-compressed)
// and served on the program's own origin.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "map_services.hpp"

namespace halvern::platform {

struct EmbeddedFile {
    const char* key;  // path below the page build folder, with a leading "/"
    const char* mime_type;
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t size;  // uncompressed
};

// Generated at build time, sorted by key.
extern const EmbeddedFile embedded_files[];
extern const std::size_t embedded_file_count;
// "'sha256-…'" sources of the inline scripts of /index.html, each led by a space.
extern const char* const embedded_inline_script_hashes;

const EmbeddedFile* find_embedded_file(std::string_view key);

struct PageFile {
    std::string bytes;
    std::string mime_type;
    std::string key;  // the key actually served
};

// Answers a request path of the page: the file itself; else the path with
// ".html" appended (logged on standard error); else /index.html, so every
// route of the page's router loads the page.
PageFile serve_page_path(std::string_view path);

// Decompresses one embedded file.
std::string decompress(const EmbeddedFile& file);

// The content-security policy of the page: its own origin, the asset protocol,
// and the map, geocoding and routing hosts of the navigation view.
std::string page_content_security_policy(const MapServices& services);

}  // namespace halvern::platform
