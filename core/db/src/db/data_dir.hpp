// Where the program keeps its files: the data folder (handler.db, the link's
// identity files) and the shell's application-data folder (task_files,
// team_photos).
#pragma once

#include <filesystem>
#include <string>

#include "base/data_folder.hpp"
#include "base/result.hpp"

namespace halvern {

// The bundle identifier that names the application-data folder.
inline constexpr const char* bundle_identifier = "rud.evuzaredorover.edurudo";

// The path of `file_name` in the data folder, creating the folder when
// needed. When the file is not there yet, a file of that name beside the
// executable, else in the working folder, is copied in. Failures to create or
// copy are left for the database open to report; the only error is that of
// resolve_data_dir, or a temporary-folder fallback that is not ours alone.
Result<std::filesystem::path> database_path(const std::string& file_name);

// Makes the data folder (0700), the database file (0600, created empty when
// missing) and any journal beside it readable by their owner alone: they hold
// every record and the password hashes. Tightens what an earlier run left
// open. The error names each path that could not be made private.
Status protect_data_files(const std::filesystem::path& database);

// Every running program holds this file of the data folder locked: shared
// while it runs, exclusive only for the clean-up at its start, which removes
// stored files and so must run while no other program (a second window,
// halvern-headless beside the window) copies into the same folders.
inline constexpr const char* data_folder_lock_name = "halvern.lock";

class DataFolderLock {
public:
    // Opens (creating, 0600) the lock file in `data_dir` and takes it
    // exclusively when no other program holds it, else shared (waiting while
    // another program's start-up holds it exclusively).
    static Result<DataFolderLock> take(const std::filesystem::path& data_dir);
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&&) = delete;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

    // Whether this program is the only one on the data folder.
    bool exclusive() const { return exclusive_; }
    // From exclusive to shared, once the start-up's clean-up is done.
    Status share();

private:
    DataFolderLock(int fd, bool exclusive) : fd_(fd), exclusive_(exclusive) {}
    int fd_ = -1;
    bool exclusive_ = false;
};

// The shell's application-data folder: $XDG_DATA_HOME (when set to an
// absolute path), else ~/.local/share, joined with the bundle identifier.
std::filesystem::path app_data_dir();

}  // namespace halvern
