// Handler-and-dog teams, the files recorded against them and their
// statistics. Bodies of the commands that core/commands/src/commands/teams.cpp
// registers; each takes the database lock for its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/users.hpp"

namespace halvern::commands {

using records::CreateTeamRequest;
using records::DetailedTeamStats;
using records::Team;
using records::TeamFile;
using records::TeamStats;
using records::UpdateTeamRequest;
using records::UploadTeamFileRequest;

// ---- Team rows (the profile area reads the signed-in handler's team too) ----

// The twelve columns of a Team, in the order the team reader takes them apart.
inline constexpr const char* team_columns =
    "id, handler_name, k9_name, photo_path, breed, k9_birthdate, k9_purchase_date, supplier_info, status, "
    "specialties, created_at, updated_at";

// Row mappings: the specialties first, then the other columns in position
// order; the first failing column decides the error.
DbResult<Team> map_my_k9_row(const Row& row);
inline DbResult<Team> read_team_row(const Row& row) { return map_my_k9_row(row); }
// One-row readers binding the team id as ?1; no row is "Query returned no rows".
DbResult<Team> query_team_row(Statement& statement, const std::string& team_id);
DbResult<Team> query_my_k9_row(Statement& statement, const std::string& team_id);
// teams.handler_id as optional text: an existing team without a handler
// gives an absent owner.
DbResult<std::optional<std::string>> query_team_owner(Statement& statement, const std::string& team_id);
// Reads a team back by id with the K9 row mapping.
DbResult<Team> query_my_k9(Database& db, const std::string& team_id);
DbResult<std::int64_t> execute_k9_update(Database& db, const std::string& k9_name,
                                         const std::optional<std::string>& breed, const std::string& status,
                                         const std::string& updated_at, const std::string& team_id);

// ---- Teams ----

// Opens the handler's account, then the team row, narrating each step on the log.
Result<Team> create_team(const std::string& token, const CreateTeamRequest& request, AppState& state);
// Answers the team made from the request, also for an id that names no team.
Result<Team> update_team(const std::string& token, const std::string& team_id, const UpdateTeamRequest& request,
                         AppState& state);
Status delete_team(const std::string& token, const std::string& team_id, AppState& state);
Result<Team> get_team_by_id(const std::string& token, const std::string& team_id, AppState& state);
// All teams, or those of one status, by handler name.
Result<std::vector<Team>> get_teams(const std::string& token, const std::optional<std::string>& status,
                                    AppState& state);

// ---- Team files ----

// Records a file on the user's disk by its path; the file is not copied.
Result<TeamFile> upload_team_file(const std::string& token, const UploadTeamFileRequest& request, AppState& state);
// Latest first.
Result<std::vector<TeamFile>> get_team_files(const std::string& token, const std::string& team_id, AppState& state);
// Removes the record only; the file stays where it is.
Status delete_team_file(const std::string& token, const std::string& file_id, AppState& state);

// The last name of a path, trailing separators and "." steps ignored;
// "unknown" for an empty path, a bare root or a path ending in "..".
std::string last_path_name(std::string_view path);

// ---- Team statistics ----

// Deployments (of the year, when given), training hours and certifications
// of the team's handler.
Result<TeamStats> get_team_stats(const std::string& token, const std::string& team_id, AppState& state,
                                 std::optional<std::int32_t> year);
Result<DetailedTeamStats> get_detailed_team_stats(const std::string& token, const std::string& team_id,
                                                  AppState& state, std::optional<std::int32_t> year);

}  // namespace halvern::commands
