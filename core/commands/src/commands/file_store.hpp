// The file store: the folder tree `halvern_files` in the working folder that
// holds copies of the user's files, one folder per section and record
// (deployments/<id>, reports/<id>, training_sites/<id>, ...).
//
// Every command area that puts files into the store, or reads or removes
// them, goes through this module:
//   - folder(section, record) names a record's folder; check_plain_name
//     refuses a caller's value that would climb out of it;
//   - new_stored_name gives a copy its name (a fresh UUID and the source's
//     extension);
//   - copy_file_into and write_file_into put a file in place atomically,
//     so a full disk or a crash never leaves half a file under a record's
//     name (they also serve the shell's application-data folders);
//   - check_inside_store (or resolve_within for another folder) confines a
//     path from the caller to the store after resolving it.
// Failures are the operating system's description alone; callers put the
// step's prefix in front ("Failed to copy file: ").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern {
class Database;
}

namespace halvern::file_store {

namespace fs = std::filesystem;

// The store's root, "./halvern_files": relative on purpose, resolved against
// the working folder whenever it is used and never stored absolute.
fs::path root();

// root()/section/record. The caller has passed `record` through
// check_plain_name.
fs::path folder(std::string_view section, std::string_view record);

// A value from the caller that becomes one component of a path must be a
// single plain name: not empty, no '/', '\\', ':' or NUL, and neither "."
// nor "..". Refused as "Invalid <what>: not a single plain name".
Status check_plain_name(std::string_view value, std::string_view what);

// The last named component of a path ("a/b.pdf" gives "b.pdf", "a/b/" gives
// "b"); none when the path ends in ".." or names no component ("/", ".").
std::optional<std::string> file_name_of(std::string_view path);

// The text after the last dot of a file name; none when there is no dot or
// the only dot is the first character (".pdf", "README"). "x." gives "".
std::optional<std::string> extension_of(std::string_view file_name);

// The extension in lower case, as the type checks compare it (ASCII letters
// only; other characters stay as they are).
std::string lowercase_extension(std::string_view extension);

// The name of a copy in the store, and its file id (the name without the
// extension).
struct StoredName {
    std::string id;    // a fresh UUID version 4
    std::string name;  // id, then "." and the source's extension (case kept) when it has one
};
StoredName new_stored_name(std::string_view source_path);

// Creates the folder and its missing parents, each readable by its owner
// alone (0700) from the moment it exists; an existing folder is fine.
Status create_folders(const fs::path& folder);

// ---- Files the caller names ----

// How large a file the file-taking commands copy, unless the setting says
// otherwise: 512 MiB (a few minutes of a training video).
inline constexpr std::uint64_t default_size_limit = 512ull << 20;
// The application setting that holds that limit, in bytes.
inline constexpr const char* size_limit_setting_key = "file_size_limit_bytes";

// The limit in force: the setting when it is a whole number above zero, else
// the default.
std::uint64_t size_limit(Database& db);

// A path from the caller must be text that names one path: no NUL and no
// other control character. Refused as "Invalid file path: it holds a control
// character".
Status check_path_text(std::string_view path);

// A file the caller asks a command to take: a path that passes
// check_path_text, names something (else `missing_text`), resolves outside
// /proc, /sys and /dev, is a regular file (not a folder, pipe or device) and
// is at most `limit` bytes long. Answers its canonical path.
Result<fs::path> check_source_file(std::string_view path, std::uint64_t limit, std::string_view missing_text);

// The name a copy keeps: the file's own name from its path, unless that name
// could be taken for one of the store's temporary files.
std::optional<std::string> picked_name_of(std::string_view source_path);

// Copies a regular file to `destination` (a new name in an existing folder):
// the bytes are written under a temporary name in the same folder, flushed
// to disk and then renamed into place, never replacing an existing file. On
// any failure neither name is left behind. The copy is readable by its owner
// alone (0600) from its creation. A source that turns out longer than `limit`
// is refused the same way. Answers the copy's size in bytes.
Result<std::uint64_t> copy_file_into(const fs::path& source, const fs::path& destination,
                                     std::uint64_t limit = UINT64_MAX);

// The same, under the name the user picked in `folder`: "Warrant.pdf", or
// "Warrant (2).pdf", "Warrant (3).pdf", ... when that name is taken, so that
// a copy never replaces another. Answers the copy's path and size.
struct NamedCopy {
    fs::path path;
    std::uint64_t size = 0;
};
Result<NamedCopy> copy_file_named(const fs::path& source, const fs::path& folder, std::string_view name,
                                  std::uint64_t limit = UINT64_MAX);

// The folder in absolute form, so that paths of copies that records keep do
// not depend on the working folder of a later run.
fs::path absolute_folder(const fs::path& folder);

// The same for bytes held in memory (decoded images, generated files).
Status write_file_into(const fs::path& destination, std::string_view bytes);

// The whole of a regular file. A file longer than `limit` bytes is refused
// as "the file is larger than <limit> bytes" before it is read.
Result<std::string> read_whole_file(const fs::path& path, std::uint64_t limit = UINT64_MAX);

// The temporary names of the two above; listings of the store skip them.
bool is_partial_file_name(std::string_view name);

// At start: every folder of the trees under `roots` becomes 0700 and every
// file 0600 (what earlier runs left readable to others), and the temporary
// files of copies that a crash cut short are removed. Links are not followed.
void tidy_at_start(const std::vector<fs::path>& roots);

// Removes the regular files directly inside `folder` that `kept` (canonical
// paths) does not name: for the folders whose copies exist only for a row,
// so that a copy whose row never came to be (a crash between the two) goes.
void remove_unlisted_files(const fs::path& folder, const std::set<fs::path>& kept);

// The canonical form of a path that a record keeps (a relative one against
// the working folder); none when it names nothing.
std::optional<fs::path> canonical_of_stored(std::string_view stored_path);

// Removes a file; a failure (already gone, not allowed) is ignored.
void remove_quietly(const fs::path& path);

// A path from the caller resolved against a folder.
struct ContainedPath {
    fs::path path;    // canonical: absolute, links, "." and ".." resolved
    fs::path folder;  // the folder's canonical form
    bool inside = false;  // path lies below folder, whole component by component
};

// Resolves `path` (a relative one against the working folder) and then
// `folder` the same way, and tells whether the path lies inside the folder.
// Failures: "Failed to get current dir: ", "Invalid file path: " (also for a
// path that names nothing) or "Failed to canonicalize <folder name>: ", each
// followed by the system's text. The caller refuses a path that is not
// inside with its own text.
Result<ContainedPath> resolve_within(std::string_view path, const fs::path& folder);

// resolve_within with the store's root as the folder.
Result<ContainedPath> check_inside_store(std::string_view path);

// Where a resolved path lies inside the store: its section folder and, when
// it lies below one, its record folder ("reports", "<report id>").
struct StoreLocation {
    std::string section;
    std::optional<std::string> record;
};
// None for the root itself or a path outside it.
std::optional<StoreLocation> location_in_store(const ContainedPath& resolved);

// The operating system's description of an error number.
std::string system_text(int error_number);

// Path text with any invalid UTF-8 replaced by U+FFFD (paths read from a
// folder listing; everything else the store names comes from UTF-8 text).
std::string path_text(const fs::path& path);

}  // namespace halvern::file_store
