// The table of offense codes and its import.
#include "commands/command_areas.hpp"
#include "records/operations.hpp"

namespace halvern::commands {

void register_offenses_commands(CommandTable& t) {
    t.sync("create_offense", record_result("Offense"), not_implemented, text("token"), record<records::CreateOffenseRequest>("request"), app_state());
    t.sync("update_offense", record_result("Offense"), not_implemented, text("token"), text("offenseId"), record<records::UpdateOffenseRequest>("request"), app_state());
    t.sync("delete_offense", no_result, not_implemented, text("token"), text("offenseId"), app_state());
    t.sync("get_offenses", list_result("Offense"), not_implemented, text("token"), app_state());
    t.sync("import_offenses", count_result, not_implemented, text("token"), record_list<records::CreateOffenseRequest>("offenses"), app_state());
}

}  // namespace halvern::commands
