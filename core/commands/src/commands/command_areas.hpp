// The command areas, each registering its commands into the one table from
// its own file (core/commands/src/commands/<area>.cpp).
#pragma once

#include "commands/command_table.hpp"

namespace halvern::commands {

void register_diagnostics_commands(CommandTable& t);
void register_users_commands(CommandTable& t);
void register_teams_commands(CommandTable& t);
void register_profile_commands(CommandTable& t);
void register_activities_commands(CommandTable& t);
void register_operations_commands(CommandTable& t);
void register_offenses_commands(CommandTable& t);
void register_navigation_commands(CommandTable& t);
void register_training_commands(CommandTable& t);
void register_k9_training_commands(CommandTable& t);
void register_annual_certifications_commands(CommandTable& t);
void register_training_sites_commands(CommandTable& t);
void register_tasks_commands(CommandTable& t);
void register_files_commands(CommandTable& t);
void register_reports_commands(CommandTable& t);
void register_supervisor_link_commands(CommandTable& t);
void register_fundraising_commands(CommandTable& t);
void register_dictation_commands(CommandTable& t);
void register_resources_commands(CommandTable& t);

}  // namespace halvern::commands

namespace halvern {

// Every command of the program, registered once (all 154).
const CommandTable& command_table();

}  // namespace halvern
