// The signed-in user's own dogs (team rows whose handler is that user) and
// profile. Bodies of the commands that core/commands/src/commands/profile.cpp
// registers; any role may use them on its own rows.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "records/users.hpp"

namespace halvern::commands {

using records::K9Request;
using records::Team;
using records::UpdateProfileRequest;
using records::User;

Result<std::vector<Team>> get_my_k9s(const std::string& token, AppState& state);
Result<Team> add_my_k9(const std::string& token, const K9Request& request, AppState& state);
Result<Team> update_my_k9(const std::string& token, const std::string& team_id, const K9Request& request,
                          AppState& state);
Status delete_my_k9(const std::string& token, const std::string& team_id, AppState& state);
// Also carries the new full name into every team row of the user.
Result<User> update_profile(const std::string& token, const UpdateProfileRequest& request, AppState& state);

}  // namespace halvern::commands
