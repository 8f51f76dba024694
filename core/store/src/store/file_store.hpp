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
//   - new_stored_name gives a copy a fresh name (a UUID and the source's
//     extension), and stored_name_of gives every other name that enters the
//     store (picked, imported, from another system) the form it is kept under;
//   - stage_copy copies a file into a partial file in the staging folder
//     (locked by its writer for its whole life), outside the database lock;
//     Store::publish_and_record (store/store.hpp) gives it its name, by a
//     rename into the record's folder, inside the transaction that writes its
//     row, so rows and copies stay consistent and a full disk or a crash
//     never leaves half a file under a record's name;
//   - check_inside_store (or resolve_within for another folder) confines a
//     path from the caller to the store after resolving it.
// Failures are the operating system's description alone; callers put the
// step's prefix in front ("Failed to copy file: ").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// The form under which a name from outside (picked by the user, carried by
// an import, written by another system) is kept in the store: as text (a byte
// that starts no valid sequence as U+FFFD), and with "_" in front of a name
// that the store's own files could take (partial files, the staging folder).
std::string stored_name_of(std::string_view name);

// The name a copy keeps: the file's own name from its path, in its stored form.
std::optional<std::string> picked_name_of(std::string_view source_path);

// A copy made into a partial file in the staging folder beside its
// destination's folder (flushed to disk, 0600), not yet under any name a
// record or listing sees. Publishing renames it into that folder without
// replacing anything; a copy that is never published is removed when it goes.
class StagedCopy {
public:
    StagedCopy(fs::path folder, partial_file::LockedPartial partial, std::uint64_t size)
        : folder_(std::move(folder)), partial_(std::move(partial)), size_(size) {}
    StagedCopy(StagedCopy&&) noexcept = default;
    StagedCopy& operator=(StagedCopy&&) = delete;

    std::uint64_t size() const { return size_; }
    // Under `destination` (a name in the destination's folder).
    Result<fs::path> publish(const fs::path& destination);
    // Under `name` in the destination's folder, or "name (2).ext", "name (3).ext",
    // ... when that is taken.
    Result<fs::path> publish_named(std::string_view name);

private:
    fs::path folder_;
    // Locked until this copy goes, so that a start beside this program never
    // takes it for a crash's leftover.
    partial_file::LockedPartial partial_;
    std::uint64_t size_ = 0;
};

// The folder where the partial files of copies into `folder` are written:
// one in each of the store, `task_files` and `team_photos` (the store's own
// for any folder below the store, else the folder's own), where no stored
// name can be.
fs::path staging_folder_for(const fs::path& folder);

// Copies a regular file (at most `limit` bytes, also should it grow while
// read) into a partial file in the staging folder of `folder`, which exists.
Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& folder, std::uint64_t limit = UINT64_MAX);

// stage_copy for bytes held in memory (decoded images of an import).
Result<StagedCopy> stage_bytes(std::string_view bytes, const fs::path& folder);

// The whole of a regular file. A file longer than `limit` bytes is refused
// as "the file is larger than <limit> bytes" before it is read.
Result<std::string> read_whole_file(const fs::path& path, std::uint64_t limit = UINT64_MAX);

// The names of partial files; listings of the store skip them (earlier
// versions wrote them beside their destinations).
bool is_partial_file_name(std::string_view name);

// ---- At start ----

// At start: each partial file in the staging folders of `roots` whose writer
// is gone (no one holds its lock: a crash cut it short) is removed, whichever
// program made it. Nothing else is read: a partial file that a writer holds
// stays, and so does every file outside the staging folders. Answers how
// many partial files were removed.
std::size_t tidy_at_start(const std::vector<fs::path>& roots);

// Once for a data folder (what earlier versions left readable to others):
// every folder of the trees under `roots` becomes 0700 and every file 0600,
// but for a file that has another name too (a hard link, perhaps in an
// earlier version's store), whose mode is its other name's as well. Links
// are not followed.
void tighten_modes(const std::vector<fs::path>& roots);


// How a column's text names its copies.
enum class ListForm {
    path,        // the whole text is one path
    comma_list,  // paths joined with ","
    json,        // a JSON array: each string in it may be a path
};

// A column whose texts name stored copies.
struct StoredColumn {
    const char* table;
    const char* column;
    ListForm form = ListForm::path;
};

// A section whose copies exist for the rows that name them, declared by the
// area that writes both: what takes over an earlier store rewrites its
// columns, and delete_file leaves the copies its rows name to their records.
struct StoredSection {
    std::string name;  // for log lines ("fundraiser files")
    std::string kind;  // the record its rows are, for reasons ("a fundraiser")
    // Where its copies are: one folder per record below it, or the copies
    // themselves directly inside it.
    fs::path folder;
    bool record_folders = true;
    // Every path text the rows name; a failure (of the query or of any one
    // row) answers that the section's copies can't be told apart. When not
    // given, the texts of `columns`, each read in its form.
    std::function<Result<std::vector<std::string>>(Database&)> named_paths;
    // The folder's name in a path text that a row may hold ("halvern_files",
    // "task_files"): what follows it also names the copy in `tail_root` (the
    // store's root when empty), so a row whose path names a folder that is
    // gone still keeps its copy.
    std::string tail_folder_name = "halvern_files";
    fs::path tail_root;
    // The columns that hold the texts, for moving the store (and, unless
    // `named_paths` says otherwise, for telling which copies rows name).
    std::vector<StoredColumn> columns;
};

// Every path that column 0 of a statement's rows names, as stored (never
// trimmed, valid UTF-8 or not; NULL as none), each text read in `form` (a
// JSON array's strings; a text that is no JSON array fails).
Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, ListForm form,
                                                  const SqlValues& values = {});

// Whether a row of the section names the file at `copy`, comparing file
// identities (never path text); a failure when its rows cannot all be read.
Result<bool> section_names(Database& db, const StoredSection& section, const fs::path& copy);

// Takes over the store of an earlier version, in the folder it was started
// from, whole: every complete regular file of this user's in its record
// folders (<section>/<record>/<file>) is put in the same place below the
// store, whether or not a row names it, unless a file is there already:
// hard-linked when it is readable by its owner alone as the store's copies
// are (so the earlier store keeps its modes), else copied; and flushed to
// disk. Then, in one write transaction that reads them, each list item of a
// row of `columns` that begins with the earlier store's absolute path names
// its file relative to the store from then on; a path that merely contains
// that path stays as it is. The work is one pass over the earlier files and
// one over the rows that name the earlier store, matched through a table of
// paths. Once every such item is taken over, the same transaction records
// it, and later starts only say that the earlier store may be removed by
// hand. A store not owned by this user, or writable by others or by a group
// other than the user's own private group, is not taken over, and a line says
// why. A kill at any point leaves every row opening: until the commit the
// rows name the earlier store, which is left as it was.
void take_over_earlier_store(Database& db, const fs::path& earlier, const std::vector<StoredColumn>& columns);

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
