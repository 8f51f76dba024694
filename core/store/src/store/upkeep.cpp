/*
 * Removes abandoned partial files from the staging folders and narrows the modes of the stored
 * trees to their owner. Both entry points go root by root and pass over what they cannot list or
 * stat without reporting it, so a caller learns at most a count. The removal rests on the partial
 * files' locks, while the mode change goes by what lstat says of each entry.
 */
#include "store/upkeep.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/partial_file.hpp"
#include "store/file_store.hpp"

namespace halvern::file_store {

namespace {

// The type is taken without following links, so a link under the staging name is not entered, and
// a missing folder counts as 0.
std::size_t tidy_staging_folder(const fs::path& staging) {
    std::size_t removed = 0;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(staging, ec))) return 0;
    for (fs::directory_iterator entries(staging, ec); !ec && entries != fs::directory_iterator();
         entries.increment(ec)) {
        if (!is_partial_file_name(entries->path().filename().native())) continue;
        if (partial_file::remove_if_abandoned(entries->path()) == partial_file::TidyOutcome::removed) ++removed;
    }
    return removed;
}

}  // namespace

std::size_t tidy_at_start(const std::vector<fs::path>& roots) {
    std::size_t removed = 0;
    for (const fs::path& top : roots) {
        removed += tidy_staging_folder(top / staging_folder_name);
        // A section's folder on another file system stages in its own.
        std::error_code ec;
        for (fs::directory_iterator entries(top, ec); !ec && entries != fs::directory_iterator();
             entries.increment(ec)) {
            // The root's own staging folder was done above; without this skip the loop would look
            // for another one nested inside it.
            if (entries->path().filename() == staging_folder_name) continue;
            std::error_code kind_error;
            if (!entries->is_directory(kind_error)) continue;
            removed += tidy_staging_folder(entries->path() / staging_folder_name);
        }
    }
    return removed;
}

void tighten_modes(const std::vector<fs::path>& roots) {
    for (const fs::path& top : roots) {
        struct stat info {};
        if (::lstat(top.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        ::chmod(top.c_str(), 0700);
        std::error_code ec;
        fs::recursive_directory_iterator entries(top, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && entries != fs::recursive_directory_iterator(); entries.increment(ec)) {
            const fs::path& path = entries->path();
            if (::lstat(path.c_str(), &info) != 0) continue;
            // A folder gets its mode before the increment steps into it. For a file, 0644 & 0077
            // is 0044, so it becomes 0600, while 0400 gives 0 and is left alone.
            if (S_ISDIR(info.st_mode)) {
                ::chmod(path.c_str(), 0700);
            } else if (S_ISREG(info.st_mode) && info.st_nlink == 1 && (info.st_mode & 0077) != 0) {
                ::chmod(path.c_str(), 0600);
            }
        }
    }
}

}  // namespace halvern::file_store
