// Database diagnostics and bug reports.
#include "commands/command_areas.hpp"

namespace halvern::commands {

// None of the three commands takes a token, so none can tie its caller to a session or an account.
void register_diagnostics_commands(CommandTable& t) {
    t.sync("submit_bug_report", no_result, not_implemented, record_arg("request", "BugReportInput"), app_state());
    t.sync("test_database_info", text_result, not_implemented, app_state());
    t.sync("test_database_write", text_result, not_implemented, app_state());
}

}  // namespace halvern::commands
