// The file store: the folder tree `halvern_files` in the data folder that
// holds copies of the user's files, one folder per section and record
// (deployments/<id>, reports/<id>, training_sites/<id>, ...). Rows and
// answers name a copy relative to the store ("./halvern_files/..."), so no
// folder above it (its commas, its bytes, the mount it was reached through)
// is ever part of a record.
//
// The store's code is in five parts, each with its own header:
//   - file_store.hpp (this one): its paths and names: where it is, how rows
//     spell a copy, the plain-name and containment checks, listing;
//   - copies.hpp: copies in: a file staged in a locked partial file on the
//     destination's file system, then published under its name
//     (Store::publish_and_record, store/store.hpp, inside the transaction
//     that writes its row);
//   - sections.hpp: the sections the command areas declare, and the one
//     reader and writer of each form of file list a column holds;
//   - upkeep.hpp: what a start does to the store: partial files a crash
//     left, and modes earlier versions left open;
//   - takeover.hpp: taking over an earlier version's store in the launch
//     folder.
// Failures are the operating system's description alone; callers put the
// step's prefix in front ("Failed to copy file: ").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"


namespace halvern::file_store {

namespace fs = std::filesystem;

// The store's folder in the data folder.
inline constexpr const char* store_name = "halvern_files";
// The names the store's own files take: partial files begin with this, and
// the staging folder where they are written has the other name, which no
// record folder or section has.
inline constexpr std::string_view partial_name_prefix = ".halvern-partial-";
inline constexpr std::string_view staging_folder_name = ".halvern-staging";

// Where the texts that rows hold ("./halvern_files/...") resolve: the
// program's Store (store/store.hpp), which owns its root, sets it to its
// data folder when it is made, before any command runs; until then (tests
// of single commands) the store is "./halvern_files" in the working folder.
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

// The name of a copy in the store, and its file id (the name without the
// extension).
struct StoredName {
    std::string id;    // a fresh UUID version 4
    std::string name;  // id, then "." and the source's extension (case kept) when it has one
};
StoredName new_stored_name(std::string_view source_path);

// Whether `path` begins with every step of `folder` (compared as given).
bool lies_below(const fs::path& path, const fs::path& folder);

// Creates the folder and its missing parents, each readable by its owner
// alone (0700) from the moment it exists; an existing folder is fine.
Status create_folders(const fs::path& folder);

// A path from the caller must be text that names one path: no NUL and no
// other control character but the tab. Refused as "Invalid file path: it holds a control
// character".
Status check_path_text(std::string_view path);

// The form under which a name from outside (picked by the user, carried by
// an import, written by another system) is kept in the store: as text (a byte
// that starts no valid sequence as U+FFFD), and with "_" in front of a name
// that the store's own files could take (partial files, the staging folder).
std::string stored_name_of(std::string_view name);

// The name a copy keeps: the file's own name from its path, in its stored form.
std::optional<std::string> picked_name_of(std::string_view source_path);

// The names of partial files; listings of the store skip them (earlier
// versions wrote them beside their destinations).
bool is_partial_file_name(std::string_view name);

// Removes a folder of the store that a failed save made, when it is empty
// (nothing of anyone else's in it); a failure is ignored.
void remove_empty_folder(const fs::path& folder);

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

// When nothing is at the path a stored text names: the name of a file in its
// folder that is the same text written with other code points (composed and
// decomposed accents: the same name to a reader, another to the file
// system). None when there is no such file.
std::optional<std::string> differently_written_copy(std::string_view stored);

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
