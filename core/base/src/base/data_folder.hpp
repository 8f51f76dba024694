// Where the program's data folder is: worked out from the environment alone,
// so that every layer (the database, the file store, the speech model's
// folder) finds the same folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace halvern {

// An environment variable that counts: set to valid UTF-8 (the empty text
// included).
std::optional<std::string> data_folder_environment(const char* name);

// The data folder, chosen afresh from the environment: LOCALAPPDATA/Halvern,
// else HOME/.halvern, else USERPROFILE/.halvern, else <temp>/halvern.
// Creates nothing. Fails only when the temporary folder must be used and
// cannot be named or already exists in a form we must not use (another
// user's folder, a link).
Result<std::filesystem::path> resolve_data_dir();

// A folder in the temporary folder, shared by every user of the machine,
// must be a real folder that we own; a missing one is fine (created later).
Result<void> check_private_folder(const std::filesystem::path& folder);

}  // namespace halvern
