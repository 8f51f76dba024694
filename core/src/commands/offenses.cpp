// The table of offense codes and its import.
#include "commands/command_areas.hpp"

namespace halvern::commands {

// Creating and updating use separate request records, while import_offenses takes a list of the
// creating one. A field added to CreateOffenseRequest therefore changes the import format too, but
// not what update_offense accepts. The import answers with a count, not with the offenses.
void register_offenses_commands(CommandTable& t) {
    t.sync("create_offense", record_result("Offense"), not_implemented, text("token"), record_arg("request", "CreateOffenseRequest"), app_state());
    t.sync("update_offense", record_result("Offense"), not_implemented, text("token"), text("offenseId"), record_arg("request", "UpdateOffenseRequest"), app_state());
    t.sync("delete_offense", no_result, not_implemented, text("token"), text("offenseId"), app_state());
    t.sync("get_offenses", list_result("Offense"), not_implemented, text("token"), app_state());
    t.sync("import_offenses", count_result, not_implemented, text("token"), record_list_arg("offenses", "CreateOffenseRequest"), app_state());
}

}  // namespace halvern::commands
