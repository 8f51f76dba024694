/*
 * Loads a whole file as valid UTF-8 text, and replaces a file's content in one step. Reading
 * checks the size first, then passes the raw bytes through to_valid_utf8. Writing fills a
 * neighbouring temporary file and renames it over the target once the data is flushed. Failures
 * come back as messages naming the path the caller gave.
 */
#include "text_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {
constexpr std::uintmax_t largest_text_file = 256ull * 1024 * 1024;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 0xE2 >> 4 is 14, so three bytes. A stray continuation
        // byte such as 0x80 matches no pattern and gets 0, which is malformed.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        std::uint32_t code = length == 1 ? c : length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next >> 6) != 2) valid = false;
            code = (code << 6) | (next & 0x3f);
        }
        if (valid) {
            // The smallest code each length may carry, indexed by length. It rejects overlong
            // forms: C0 80 decodes to 0, below 0x80. Surrogates and codes above 0x10FFFF are
            // rejected too.
            static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= smallest[length] && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
        }
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Moving on by a single byte keeps what follows a broken sequence: E2 41 becomes
            // U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

Result<std::string> read_text_file(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return fail("Could not read " + path.string() + ": " + ec.message());
    if (size > largest_text_file) return fail("Could not read " + path.string() + ": the file is too large");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("Could not read " + path.string() + ": " + std::strerror(errno));
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fail("Could not read " + path.string());
    return to_valid_utf8(bytes);
}

Status write_text_file(const fs::path& path, std::string_view text) {
    fs::path temporary = path;
    // The same folder keeps both names on one file system, which rename needs in order to replace
    // the target in one step.
    temporary += ".halvern-part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return fail("Could not write " + path.string() + ": " + std::strerror(errno));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        // Failed writes and a failed flush both leave the stream in a failed state, so one test
        // covers them before the target is touched.
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return fail("Could not write " + path.string());
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail("Could not write " + path.string() + ": " + ec.message());
    }
    return {};
}

}  // namespace halvern::platform
