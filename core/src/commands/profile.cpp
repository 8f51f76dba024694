// The signed-in user's own dogs and profile.
#include "commands/command_areas.hpp"
#include "records/users.hpp"

namespace halvern::commands {

// No row takes a user id, so the token alone says whose dogs and profile are meant. A dog is
// addressed by teamId and returned as a Team, because its name and breed are columns of the teams
// row.
void register_profile_commands(CommandTable& t) {
    t.sync("get_my_k9s", list_result("Team"), not_implemented, text("token"), app_state());
    t.sync("add_my_k9", record_result("Team"), not_implemented, text("token"), record<records::K9Request>("request"), app_state());
    t.sync("update_my_k9", record_result("Team"), not_implemented, text("token"), text("teamId"), record<records::K9Request>("request"), app_state());
    t.sync("delete_my_k9", no_result, not_implemented, text("token"), text("teamId"), app_state());
    t.sync("update_profile", record_result("User"), not_implemented, text("token"), record<records::UpdateProfileRequest>("request"), app_state());
}

}  // namespace halvern::commands
