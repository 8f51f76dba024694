// Deployments and their statistics.
#include "commands/command_areas.hpp"
#include "records/operations.hpp"

namespace halvern::commands {

void register_operations_commands(CommandTable& t) {
    t.sync("create_deployment", record_result("Deployment"), not_implemented, app_state(), text("token"), record<records::CreateDeploymentRequest>("request"));
    t.sync("get_deployments", list_result("Deployment"), not_implemented, app_state(), text("token"), optional_text("handlerId"));
    t.sync("get_deployment_stats", record_result("DeploymentStats"), not_implemented, app_state(), text("token"), optional_text("handlerId"), optional_i32("year"));
}

}  // namespace halvern::commands
