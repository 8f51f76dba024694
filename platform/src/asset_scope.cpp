/*
 * Turns asset addresses into local paths and decides which files may be shown, read or written.
 * Folders and picked paths are stored in resolved form, and a path is resolved before it is
 * compared with them, so different spellings of one file meet in one entry. A picked file can be
 * shown repeatedly, while a read or write grant is used up by the first take. One mutex guards the
 * folder list and the three sets.
 */
#include "asset_scope.hpp"

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares whole path components, not characters: /data/store holds /data/store/a.png but not
// /data/store2/a.png. Both paths must already be resolved, since ".." is compared as plain text
// here.
bool is_within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // trailing separator of the folder
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

Result<fs::path> asset_path_from_url_path(std::string_view url_path, const fs::path& store_parent) {
    if (!url_path.empty() && url_path.front() == '/') url_path.remove_prefix(1);
    std::string decoded;
    for (std::size_t i = 0; i < url_path.size(); ++i) {
        char c = url_path[i];
        if (c == '%') {
            int hi = i + 2 < url_path.size() ? hex_value(url_path[i + 1]) : -1;
            int lo = i + 2 < url_path.size() ? hex_value(url_path[i + 2]) : -1;
            if (hi < 0 || lo < 0) return fail("invalid percent escape in asset address");
            // For "%2F" this gives 2 * 16 + 15 = 47, the code of "/".
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so that "%00" is refused as well as a raw NUL.
        if (c == '\0') return fail("asset address holds a NUL character");
        decoded += c;
    }
    fs::path path(decoded);
    if (path.is_absolute()) return path;
    auto step = path.begin();
    if (step != path.end() && *step == ".") ++step;
    if (!store_parent.empty() && step != path.end() && *step == "halvern_files") return store_parent / path;
    return fail("asset address names no absolute path");
}

// Accepts a path whose last parts do not exist yet, as a save target needs; when the file system
// reports an error the result is only lexically normalised.
fs::path resolved_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

void AssetScope::allow_folder(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(resolved_path(folder));
}

void AssetScope::grant_picked(const fs::path& path, bool for_writing) {
    // Resolved before the lock is taken, so file system work does not hold up other callers.
    fs::path real = resolved_path(path);
    std::lock_guard lock(mutex_);
    picked_.insert(real);
    (for_writing ? write_grants_ : read_grants_).insert(real);
}

Result<fs::path> AssetScope::resolve_for_viewing(const fs::path& path) const {
    std::error_code ec;
    // Unlike resolved_path, canonical fails when the file does not exist.
    fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return fail("no such file is there any more (it may have been moved or deleted)");
    std::lock_guard lock(mutex_);
    if (picked_.count(real)) return real;
    for (const auto& folder : folders_) {
        if (is_within(real, folder)) return real;
    }
    return fail("it lies in none of the folders whose files are shown (the file store, the application data "
                "folder and the earlier file stores that must be kept)");
}

Status AssetScope::take_read_grant(const fs::path& path) {
    fs::path real = resolved_path(path);
    std::lock_guard lock(mutex_);
    // Erasing under the lock tests and takes the grant in one step, so of two simultaneous calls
    // only one succeeds.
    if (read_grants_.erase(real) == 0) return fail("Reading " + path.string() + " is not allowed: choose the file in a dialog first");
    return {};
}

Status AssetScope::take_write_grant(const fs::path& path) {
    fs::path real = resolved_path(path);
    std::lock_guard lock(mutex_);
    if (write_grants_.erase(real) == 0) return fail("Writing " + path.string() + " is not allowed: choose the file in a save dialog first");
    return {};
}

}  // namespace halvern::platform
