// K9 training logs: one training session of a team each, with the documents,
// photos and videos attached to it. Bodies of the commands that
// core/commands/src/commands/k9_training.cpp registers; any signed-in user may use
// them, for every team.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/training.hpp"
#include "base/result.hpp"
#include "store/sections.hpp"

namespace halvern::commands {

using records::K9TrainingLog;
using records::K9TrainingLogRequest;

// Whole logs are read with "SELECT *": the table's 23 columns in their
// declared order, which the mapping relies on.
inline constexpr const char* select_k9_training_logs = "SELECT * FROM k9_training_logs";
// Position order 0 to 22; no column is parsed.
DbResult<K9TrainingLog> map_k9_training_log_row(const Row& row);
DbResult<K9TrainingLog> query_k9_training_log_row(Statement& statement, const std::string& log_id);

// The file-store folder (below its root) of the files attached to logs.
inline constexpr const char* k9_training_files_folder = "trainings";

// All logs, or one team's, newest training date first.
Result<std::vector<K9TrainingLog>> get_k9_training_logs(AppState& state, const std::string& token,
                                                        const std::optional<std::string>& team_id);
Result<K9TrainingLog> create_k9_training_log(AppState& state, const std::string& token,
                                             const K9TrainingLogRequest& request);
// Rewrites the fifteen descriptive columns (absent optional fields become
// NULL); the file lists, creator and creation time stay.
Result<K9TrainingLog> update_k9_training_log(AppState& state, const std::string& token, const std::string& id,
                                             const K9TrainingLogRequest& request);
// An id that names no log is no error.
Status delete_k9_training_log(AppState& state, const std::string& token, const std::string& id);
// Copies the file into the store and appends the copy's path to the list that
// `file_type` names ("document", "photo" or "video").
Result<K9TrainingLog> attach_k9_training_document(AppState& state, const std::string& token,
                                                  const std::string& training_id, const std::string& file_path,
                                                  const std::string& file_type);

// The copies the logs' lists name, for the clean-up at start.
file_store::StoredSection k9_training_stored_section();

}  // namespace halvern::commands
