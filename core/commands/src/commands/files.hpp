// The general file store (attachments of deployments, training records and
// certifications, by category and record) and team photos. Bodies of the
// commands that core/src/commands/files.cpp registers; each takes the
// database lock for its whole run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/tasks_files.hpp"
#include "base/result.hpp"
#include "commands/shell_handle.hpp"

namespace halvern::commands {

using records::FileInfo;
using records::UploadFileRequest;

// Copies the source into <store>/<category>s/<entity id> under a new name.
Result<FileInfo> upload_file(AppState& state, const std::string& token, const UploadFileRequest& request);
// The files of one record's folder, in listing order; none when it has no folder.
Result<std::vector<FileInfo>> list_files(AppState& state, const std::string& token, const std::string& category,
                                         const std::string& entity_id);
// Removes a file that lies inside the store; a path that names nothing succeeds.
Status delete_file(AppState& state, const std::string& token, const std::string& file_path);
// The path of the stored file whose name without extension is the file id.
Result<std::string> get_file_path(AppState& state, const std::string& token, const std::string& category,
                                  const std::string& entity_id, const std::string& file_id);

// ---- Team photos ----

// Copies an image into <app data>/team_photos as team_<uuid>.<ext>; answers
// the stored path. Logs its steps.
Result<std::string> save_team_photo(ShellHandle& shell, const std::string& token, const std::string& source_path,
                                    AppState& state);
// A photo from the team photos folder as a data URL.
Result<std::string> get_team_photo_data(ShellHandle& shell, const std::string& token, const std::string& photo_path,
                                        AppState& state);

// ---- At start ----

// Makes the stored files private and clears what a crash left: every folder
// of the file store, <app data>/task_files and <app data>/team_photos becomes
// 0700 and every file 0600. When `alone` (no other program uses the data
// folder: its lock was taken exclusively), the store of an earlier run in
// `launch_folder` is moved into place, the temporary files of cut-short
// copies go, and so do the copies that exist only for a row when no row
// names them (task attachments, fundraiser files, K9 training log documents,
// certification files). The store's other files (general attachments,
// report images, site images, team photos) are indexed by their folders or
// kept by records saved later, and stay.
void tidy_stored_files(Database& db, const std::filesystem::path& app_data, const std::filesystem::path& launch_folder,
                       bool alone);

// The largest photo that get_team_photo_data reads.
inline constexpr std::uint64_t team_photo_size_limit = 20u << 20;

}  // namespace halvern::commands
