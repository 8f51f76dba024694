// The file store: the folder tree `halvern_files` in the data folder that
// holds copies of the user's files, one folder per section and record
// (deployments/<id>, reports/<id>, training_sites/<id>, ...). Rows and
// answers name a copy relative to the store ("./halvern_files/..."), so no
// folder above it (its commas, its bytes, the mount it was reached through)
// is ever part of a record.
//
// Every command area that puts files into the store, or reads or removes
// them, goes through this module:
//   - folder(section, record) names a record's folder; check_plain_name
//     refuses a caller's value that would climb out of it;
//   - new_stored_name gives a copy its name (a fresh UUID and the source's
//     extension);
//   - stage_copy copies a file into a partial file beside its destination
//     (locked by its writer for its whole life), outside the database lock;
//     Store::publish_and_record (store/store.hpp) gives it its name inside
//     the transaction that writes its row, so rows and copies stay consistent;
//   - copy_file_into and write_file_into put a file in place atomically,
//     so a full disk or a crash never leaves half a file under a record's
//     name (they also serve the shell's application-data folders);
//   - check_inside_store (or resolve_within for another folder) confines a
//     path from the caller to the store after resolving it.
// Failures are the operating system's description alone; callers put the
// step's prefix in front ("Failed to copy file: ").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/partial_file.hpp"
#include "base/result.hpp"
#include "db/database.hpp"


namespace halvern::file_store {

namespace fs = std::filesystem;

// Where the store lives: `halvern_files` in `parent` (the data folder),
// whatever folder the program was started from. Set once at start, before
// any command runs; until then (tests of single commands) the store is
// "./halvern_files" in the working folder.
void set_store_parent(const fs::path& parent);

// The store's root: <parent>/halvern_files, or "./halvern_files" while no
// parent is set.
fs::path root();

// How rows and answers name a path: "./halvern_files/<below>" for a path
// below the root (compared component by component, as given), else the
// path's text; valid UTF-8 either way.
std::string stored_text(const fs::path& path);

// The path a stored text names: one that begins with "./halvern_files" or
// "halvern_files" lies below the root; any other text is the path it spells
// (absolute rows of earlier versions keep opening).
fs::path resolve_stored(std::string_view text);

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
// other control character but the tab. Refused as "Invalid file path: it holds a control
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

// A copy made into a partial file in its destination's folder (flushed to
// disk, 0600), not yet under any name a record or listing sees. Publishing
// gives it its name without replacing anything; a copy that is never
// published is removed when it goes.
class StagedCopy {
public:
    StagedCopy(fs::path folder, partial_file::LockedPartial partial, std::uint64_t size)
        : folder_(std::move(folder)), partial_(std::move(partial)), size_(size) {}
    StagedCopy(StagedCopy&&) noexcept = default;
    StagedCopy& operator=(StagedCopy&&) = delete;

    std::uint64_t size() const { return size_; }
    // Under `destination` (a name in the staging folder).
    Result<fs::path> publish(const fs::path& destination);
    // Under `name` in the staging folder, or "name (2).ext", "name (3).ext",
    // ... when that is taken.
    Result<fs::path> publish_named(std::string_view name);

private:
    fs::path folder_;
    // Locked until this copy goes, also once published, so that a start
    // beside this program never takes it for a crash's leftover.
    partial_file::LockedPartial partial_;
    std::uint64_t size_ = 0;
};

// Copies a regular file (at most `limit` bytes, also should it grow while
// read) into a partial file in `folder`, which exists.
Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& folder, std::uint64_t limit = UINT64_MAX);

// The same, under the name the user picked in `folder`: "Warrant.pdf", or
// "Warrant (2).pdf", "Warrant (3).pdf", ... when that name is taken, so that
// a copy never replaces another. Answers the copy's path and size.
struct NamedCopy {
    fs::path path;
    std::uint64_t size = 0;
};
Result<NamedCopy> copy_file_named(const fs::path& source, const fs::path& folder, std::string_view name,
                                  std::uint64_t limit = UINT64_MAX);

// The same for bytes held in memory (decoded images, generated files).
Status write_file_into(const fs::path& destination, std::string_view bytes);

// stage_copy for bytes held in memory (decoded images of an import).
Result<StagedCopy> stage_bytes(std::string_view bytes, const fs::path& folder);

// The whole of a regular file. A file longer than `limit` bytes is refused
// as "the file is larger than <limit> bytes" before it is read.
Result<std::string> read_whole_file(const fs::path& path, std::uint64_t limit = UINT64_MAX);

// The temporary names of the two above; listings of the store skip them.
bool is_partial_file_name(std::string_view name);

// ---- At start ----

// At start: every folder of the trees under `roots` becomes 0700 and every
// file 0600 (what earlier runs left readable to others), and each partial
// file whose writer is gone (no one holds its lock: a crash cut it short)
// is removed, whichever program made it. A partial file that a writer holds
// and every complete copy stay. Links are not followed. Answers how many
// partial files were removed.
std::size_t tidy_at_start(const std::vector<fs::path>& roots);

// A file's identity: the same file under any path (a link, a bind mount, an
// automounted alias) has the same one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// The identity of what the path names, links followed; none when it names nothing.
std::optional<FileIdentity> identity_of(const fs::path& path);

// A column whose texts name stored copies.
struct StoredColumn {
    const char* table;
    const char* column;
};

// A section whose copies exist for the rows that name them, declared by the
// area that writes both. At start its copies that no row names are counted
// (never removed: a copy goes only with its record).
struct StoredSection {
    std::string name;  // for log lines ("fundraiser files")
    // Where its copies are: one folder per record below it, or the copies
    // themselves directly inside it.
    fs::path folder;
    bool record_folders = true;
    // Every path text the rows name; a failure (of the query or of any one
    // row) leaves the section as it is.
    std::function<Result<std::vector<std::string>>(Database&)> named_paths;
    // When the section's folder holds record folders of others too: the
    // record folders that are this section's; the others are not looked at.
    std::function<Result<std::set<std::string>>(Database&)> own_records;
    // The folder's name in a path text that a row may hold ("halvern_files",
    // "task_files"): what follows it also names the copy in `tail_root`, so a
    // row whose path names a folder that is gone still keeps its copy.
    std::string tail_folder_name;
    fs::path tail_root;
    // The columns that hold the texts, for moving the store.
    std::vector<StoredColumn> columns;
};

// Every text of column 0 of a statement's rows, as stored (never trimmed,
// valid UTF-8 or not; NULL as none); with `comma_lists` each text is a list
// split at commas.
Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, bool comma_lists,
                                                  const SqlValues& values = {});

// How many regular files of a section no row names, comparing file
// identities (never path text); none when its rows cannot all be read.
std::optional<std::size_t> count_unnamed_copies(Database& db, const StoredSection& section);

// Takes over the store of an earlier version, in the folder it was started
// from: each file that a row of `columns` names there (by its absolute path,
// as written or canonical, or relative to the store) is copied (hard-linked
// on the same file system) into the same place below the store, unless a
// file is there already, and flushed to disk; then, in one transaction, the
// rows naming it by absolute path are rewritten to name it relative to the
// store. The earlier store is left as it was, and a line says it may be
// removed by hand. A store not owned by this user, or writable by others,
// is not taken over, and a line says why. A kill at any point leaves every
// row opening: until the commit the rows name the earlier store.
void take_over_earlier_store(Database& db, const fs::path& earlier, const std::vector<StoredColumn>& columns);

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

// resolve_within with the store's root as the folder, the path found as
// find_stored_copy finds it (so a listed name that is not text resolves to
// its copy).
Result<ContainedPath> check_inside_store(std::string_view path);

// ---- A record's folder as the page sees it ----

// The copy a stored text names: what it resolves to when something is
// there; else, when its last name holds U+FFFD (as a listing shows a name
// that is not text), the one file of that folder whose name reads so, its
// bytes as they are. None when nothing is there. Refused as "more than one
// stored file is listed under this name" when several names read so.
Result<std::optional<fs::path>> find_stored_copy(std::string_view stored);

// A copy in a record's folder.
struct ListedCopy {
    fs::path path;
    std::string name;  // its own name, bytes as they are
    std::uint64_t size = 0;
    // Its birth time where the file system keeps one, else its last
    // modification; the current time for one before 1970.
    TimePoint created;
};
// The regular files of a record's folder (with `folders_too`, every entry
// but links: a folder is found by its name as a file is), partial files left
// out; none when the folder is not there. Failures: "Failed to read directory: ",
// "Failed to read entry: " or "Failed to read metadata: ", then the system's text.
Result<std::optional<std::vector<ListedCopy>>> list_copies(const fs::path& folder, bool folders_too = false);

// Removes a copy the caller resolved inside the store (a file, never a
// folder); a failure is the system's text.
Status remove_copy(const fs::path& path);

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

// The path as valid UTF-8 (a byte that starts no valid sequence as U+FFFD),
// for paths from the file system, shown or stored.
std::string path_text(const fs::path& path);

}  // namespace halvern::file_store
