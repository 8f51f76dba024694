// The signed-in user's own dogs and profile.
#include "commands/profile.hpp"

#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "commands/teams.hpp"
#include "db/queries.hpp"

namespace halvern::commands {

// Lets a signed-in user list, add, change and delete the team rows that carry their id as handler,
// and change their own name and email. Each command first turns the token into an access object,
// whose database and caller serve the rest of the call; the commands that name an existing row go
// through access_own_k9, which also compares the row's handler with the caller. A record returned
// after a write is read back from the database, so the answer shows what was stored. Team rows
// hold a copy of the handler's name, so a profile change touches two tables.
void register_profile_commands(CommandTable& t) {
    t.sync("get_my_k9s", list_result("Team"), get_my_k9s, text("token"), app_state());
    t.sync("add_my_k9", record_result("Team"), add_my_k9, text("token"), record<records::K9Request>("request"), app_state());
    t.sync("update_my_k9", record_result("Team"), update_my_k9, text("token"), text("teamId"), record<records::K9Request>("request"), app_state());
    t.sync("delete_my_k9", no_result, delete_my_k9, text("token"), text("teamId"), app_state());
    t.sync("update_profile", record_result("User"), update_profile, text("token"), record<records::UpdateProfileRequest>("request"), app_state());
}

namespace {

// The status of a K9 written without one.
constexpr const char* default_k9_status = "active";

// The owner of a team row; none when the row has no handler.
Result<std::optional<std::string>> k9_owner(Database& db, const std::string& team_id) {
    auto statement = prepare_statement(db, "SELECT handler_id FROM teams WHERE id = ?1");
    if (!statement) return fail_step("K9 not found: ", statement);
    auto owner = query_team_owner(*statement, team_id);
    // A failed lookup gets the same prefix as a statement that does not prepare, so the caller
    // sees one kind of answer for both.
    if (!owner) return fail_step("K9 not found: ", owner);
    return std::move(*owner);
}

// The signed-in caller's access to a K9 of their own; `refusal` when the team
// is someone else's or has no handler.
Result<Access> access_own_k9(AppState& state, const std::string& token, const std::string& team_id,
                             const char* refusal) {
    auto access = access_signed_in(state, token);
    if (!access) return access;
    auto owner = k9_owner(access->db(), team_id);
    if (!owner) return owner.failure();
    // Here *owner is the optional and **owner the id inside it, so emptiness is tested first. The
    // role is not looked at: a supervisor is refused another handler's dog too.
    if (!*owner || **owner != access->caller.id) return fail(refusal);
    return access;
}

Result<Team> read_back(Database& db, const std::string& team_id) {
    auto team = query_my_k9(db, team_id);
    if (!team) return fail_step(team);
    return std::move(*team);
}

}  // namespace

Result<std::vector<Team>> get_my_k9s(const std::string& token, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The rows go to map_my_k9_row, so team_columns and that mapper have to change together. A row
    // whose handler_id is NULL never equals ?1 and stays out of every user's list.
    auto statement = prepare_statement(
        db, std::string("SELECT ") + team_columns + " FROM teams WHERE handler_id = ?1 ORDER BY k9_name ASC");
    if (!statement) return fail_step(statement);
    auto teams = query_rows(*statement, {caller.id}, map_my_k9_row);
    if (!teams) return fail_step(teams);
    return std::move(*teams);
}

Result<Team> add_my_k9(const std::string& token, const K9Request& request, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The id is made here and not by the database, so read_back can find the new row by it.
    std::string id = new_uuid_v4();
    std::string now = format_rfc3339(system_now());
    // Only an absent status becomes "active"; an empty string in the request is stored as it came.
    std::string status = request.status.value_or(default_k9_status);
    auto inserted = execute_statement(db,
                                      "INSERT INTO teams (id, handler_id, handler_name, k9_name, breed, status, "
                                      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                      {id, caller.id, caller.full_name, request.k9_name, request.breed, status, now,
                                       now});
    if (!inserted) return fail_step("Failed to add K9: ", inserted);
    return read_back(db, id);
}

Result<Team> update_my_k9(const std::string& token, const std::string& team_id, const K9Request& request,
                          AppState& state) {
    // The ownership check has to come before the write, because the update below is given the team
    // id but no user id.
    auto access = access_own_k9(state, token, team_id, "You can only edit your own K9s");
    if (!access) return access.failure();
    Database& db = access->db();
    std::string now = format_rfc3339(system_now());
    // This is no partial update: a request without a status passes "active", so a dog stored with
    // another status does not keep it.
    auto updated = execute_k9_update(db, request.k9_name, request.breed, request.status.value_or(default_k9_status),
                                     now, team_id);
    if (!updated) return fail_step("Failed to update K9: ", updated);
    return read_back(db, team_id);
}

Status delete_my_k9(const std::string& token, const std::string& team_id, AppState& state) {
    auto access = access_own_k9(state, token, team_id, "You can only delete your own K9s");
    if (!access) return access.failure();
    Database& db = access->db();
    // The team's files, logs, activities and certifications go with it
    // (ON DELETE CASCADE); files on disk stay.
    if (auto deleted = execute_with_text_param(db, "DELETE FROM teams WHERE id = ?1", team_id); !deleted)
        return fail_step("Failed to delete K9: ", deleted);
    return {};
}

Result<User> update_profile(const std::string& token, const UpdateProfileRequest& request, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The row is chosen by the caller's id from the session, so a request cannot point at another
    // user.
    auto updated = execute_statement(db, "UPDATE users SET full_name = ?1, email = ?2 WHERE id = ?3",
                                     {request.full_name, request.email, caller.id});
    if (!updated) return fail_step("Failed to update profile: ", updated);
    std::string now = format_rfc3339(system_now());
    // The name is taken from the request because caller was loaded before the update and still
    // holds the old one.
    auto synced = execute_statement(db, "UPDATE teams SET handler_name = ?1, updated_at = ?2 WHERE handler_id = ?3",
                                    {request.full_name, now, caller.id});
    if (!synced) return fail_step("Failed to sync K9 records: ", synced);
    // Read again for the same reason: caller no longer matches the row.
    auto user = get_user_by_id(db, caller.id);
    if (!user) return fail_step(user);
    return std::move(*user);
}

}  // namespace halvern::commands
