// The outside-service windows and their stored logins.
#include "commands/command_areas.hpp"
#include "records/app_requests.hpp"

namespace halvern::commands {

void register_resources_commands(CommandTable& t) {
    t.async("open_resource_window", no_result, not_implemented, shell_handle(), text("token"), text("resourceId"), record<records::FlockBounds>("bounds"), app_state()).needs_window();
    t.sync("show_resource_window", no_result, not_implemented, shell_handle(), text("resourceId"), record<records::FlockBounds>("bounds")).needs_window();
    t.sync("hide_resource_window", no_result, not_implemented, shell_handle(), text("resourceId")).needs_window();
    t.sync("close_resource_window", no_result, not_implemented, shell_handle(), text("resourceId")).needs_window();
    t.sync("set_resource_bounds", no_result, not_implemented, shell_handle(), text("resourceId"), record<records::FlockBounds>("bounds")).needs_window();
    t.sync("save_resource_credentials", no_result, not_implemented, text("token"), text("resourceId"), text("email"), text("password"), app_state());
    t.sync("get_resource_credential_status", record_result("ResourceCredentialStatus"), not_implemented, text("token"), text("resourceId"), app_state());
    t.sync("delete_resource_credentials", no_result, not_implemented, text("token"), text("resourceId"), app_state());
}

}  // namespace halvern::commands
