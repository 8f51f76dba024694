// Handler-and-dog teams, their files and their statistics.
#include "commands/command_areas.hpp"
#include "records/users.hpp"

namespace halvern::commands {

// Request records given as record<T> are C++ types from records/users.hpp, so renaming one breaks
// the build here. Result names such as "Team" are plain strings that the compiler cannot check.
void register_teams_commands(CommandTable& t) {
    t.sync("create_team", record_result("Team"), not_implemented, text("token"), record<records::CreateTeamRequest>("request"), app_state());
    t.sync("update_team", record_result("Team"), not_implemented, text("token"), text("teamId"), record<records::UpdateTeamRequest>("request"), app_state());
    t.sync("delete_team", no_result, not_implemented, text("token"), text("teamId"), app_state());
    t.sync("get_team_by_id", record_result("Team"), not_implemented, text("token"), text("teamId"), app_state());
    t.sync("get_teams", list_result("Team"), not_implemented, text("token"), optional_text("status"), app_state());
    t.sync("upload_team_file", record_result("TeamFile"), not_implemented, text("token"), record<records::UploadTeamFileRequest>("request"), app_state());
    t.sync("get_team_files", list_result("TeamFile"), not_implemented, text("token"), text("teamId"), app_state());
    // Takes the file's own id and no teamId, so the team has to be found from the file if it
    // matters.
    t.sync("delete_team_file", no_result, not_implemented, text("token"), text("fileId"), app_state());
    // Here the optional year follows app_state(), while get_teams puts its optional status before
    // it. The detailed variant below keeps this order but answers with a record of its own.
    t.sync("get_team_stats", record_result("TeamStats"), not_implemented, text("token"), text("teamId"), app_state(), optional_i32("year"));
    t.sync("get_detailed_team_stats", record_result("DetailedTeamStats"), not_implemented, text("token"), text("teamId"), app_state(), optional_i32("year"));
}

}  // namespace halvern::commands
