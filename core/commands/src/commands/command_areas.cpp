#include "commands/command_areas.hpp"

namespace halvern {

namespace {

CommandTable build_command_table() {
    CommandTable t;
    commands::register_diagnostics_commands(t);
    commands::register_users_commands(t);
    commands::register_teams_commands(t);
    commands::register_profile_commands(t);
    commands::register_activities_commands(t);
    commands::register_operations_commands(t);
    commands::register_offenses_commands(t);
    commands::register_navigation_commands(t);
    commands::register_training_commands(t);
    commands::register_k9_training_commands(t);
    commands::register_annual_certifications_commands(t);
    commands::register_training_sites_commands(t);
    commands::register_tasks_commands(t);
    commands::register_files_commands(t);
    commands::register_reports_commands(t);
    commands::register_supervisor_link_commands(t);
    commands::register_fundraising_commands(t);
    commands::register_dictation_commands(t);
    commands::register_resources_commands(t);
    return t;
}

}  // namespace

const CommandTable& command_table() {
    static const CommandTable table = build_command_table();
    return table;
}

}  // namespace halvern
