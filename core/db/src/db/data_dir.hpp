// Where the program keeps its files: the data folder (handler.db, the link's
// identity files) and the shell's application-data folder (task_files,
// team_photos).
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace halvern {

// The bundle identifier that names the application-data folder.
inline constexpr const char* bundle_identifier = "rud.evuzaredorover.edurudo";

// The data folder, chosen afresh from the environment: LOCALAPPDATA/Halvern,
// else HOME/.halvern, else USERPROFILE/.halvern, else <temp>/halvern. A
// variable counts when it is set to valid UTF-8 (the empty text included).
// Creates nothing. Fails only when the temporary folder must be used and
// cannot be named or already exists in a form we must not use (another
// user's folder, a link).
Result<std::filesystem::path> resolve_data_dir();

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

// The shell's application-data folder: $XDG_DATA_HOME (when set to an
// absolute path), else ~/.local/share, joined with the bundle identifier.
std::filesystem::path app_data_dir();

}  // namespace halvern
