/*
 * Builds the program's command table by walking a fixed list of areas and letting each area's
 * function register its commands. The first call to command_table does this work, and later calls
 * return the same table.
 */
#include "commands/command_areas.hpp"

namespace halvern {

namespace {

struct CommandArea {
    const char* name;
    void (*register_commands)(CommandTable&);
};

// In this order the table lists them.
constexpr CommandArea command_areas[] = {
    {"diagnostics", commands::register_diagnostics_commands},
    {"users", commands::register_users_commands},
    {"teams", commands::register_teams_commands},
    {"profile", commands::register_profile_commands},
    {"activities", commands::register_activities_commands},
    {"operations", commands::register_operations_commands},
    {"offenses", commands::register_offenses_commands},
    {"navigation", commands::register_navigation_commands},
    {"training", commands::register_training_commands},
    {"k9_training", commands::register_k9_training_commands},
    {"annual_certifications", commands::register_annual_certifications_commands},
    {"training_sites", commands::register_training_sites_commands},
    {"tasks", commands::register_tasks_commands},
    {"files", commands::register_files_commands},
    {"reports", commands::register_reports_commands},
    {"supervisor_link", commands::register_supervisor_link_commands},
    {"fundraising", commands::register_fundraising_commands},
    {"dictation", commands::register_dictation_commands},
    {"resources", commands::register_resources_commands},
};

CommandTable build_command_table() {
    CommandTable t;
    for (const auto& area : command_areas) {
        // The area has to be set before its commands are registered, because the table stamps the
        // current area onto each command as it is inserted.
        t.begin_area(area.name);
        area.register_commands(t);
    }
    return t;
}

}  // namespace

const CommandTable& command_table() {
    // A function-local static is initialized once even when several threads make the first call
    // together, and the reference stays valid until static destruction at exit.
    static const CommandTable table = build_command_table();
    return table;
}

}  // namespace halvern
