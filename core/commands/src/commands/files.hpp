// The general file store (attachments of deployments, training records and
// certifications, by category and record) and team photos. Bodies of the
// commands that core/src/commands/files.cpp registers; each takes the
// database lock for its whole run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/tasks_files.hpp"
#include "base/result.hpp"
#include "commands/shell_handle.hpp"

namespace halvern {
class Store;
}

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
// Declares to the store the sections whose rows name its copies: task
// files, fundraiser files, K9 log files, certification files, report images,
// training-site images and deployment files, each with the columns that name
// them, and the models folder.
void declare_stored_sections(Store& store);
// The store in `data_dir` with the shell's folders in `app_data` (see
// Store::Store), every section declared.
std::shared_ptr<Store> open_store(const std::filesystem::path& data_dir, const std::filesystem::path& app_data);


// The largest photo that get_team_photo_data reads.
inline constexpr std::uint64_t team_photo_size_limit = 20u << 20;

}  // namespace halvern::commands
