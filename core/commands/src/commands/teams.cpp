// Handler-and-dog teams, their files and their statistics.
#include "commands/teams.hpp"

#include <filesystem>
#include <system_error>

#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "db/queries.hpp"
#include "records/json_write.hpp"
#include "records/stored_lists.hpp"

namespace halvern::commands {

// Registers the team commands and holds their bodies, along with the SQL and the row readers
// behind them. A command first obtains access from the session token, which yields the database
// and the caller, then prepares or executes its SQL and turns a failed step into an error result.
// Creating, changing and deleting teams needs a supervisor; a team's files may also be changed by
// its own handler. The handler_id stored in the team row links a team to its handler's account,
// and both the file rights and the statistics are worked out through it.
void register_teams_commands(CommandTable& t) {
    t.sync("create_team", record_result("Team"), create_team, text("token"), record<records::CreateTeamRequest>("request"), app_state());
    t.sync("update_team", record_result("Team"), update_team, text("token"), text("teamId"), record<records::UpdateTeamRequest>("request"), app_state());
    t.sync("delete_team", no_result, delete_team, text("token"), text("teamId"), app_state());
    t.sync("get_team_by_id", record_result("Team"), get_team_by_id, text("token"), text("teamId"), app_state());
    t.sync("get_teams", list_result("Team"), get_teams, text("token"), optional_text("status"), app_state());
    // The one command here that examines a file on disk, and the one registered to run off the
    // window thread.
    t.sync("upload_team_file", record_result("TeamFile"), upload_team_file, text("token"), record<records::UploadTeamFileRequest>("request"), app_state()).off_window_thread();
    t.sync("get_team_files", list_result("TeamFile"), get_team_files, text("token"), text("teamId"), app_state());
    t.sync("delete_team_file", no_result, delete_team_file, text("token"), text("fileId"), app_state());
    // The argument descriptors stand in the order of the function's parameters, so the optional
    // year comes after the state here and in the next entry.
    t.sync("get_team_stats", record_result("TeamStats"), get_team_stats, text("token"), text("teamId"), app_state(), optional_i32("year"));
    t.sync("get_detailed_team_stats", record_result("DetailedTeamStats"), get_detailed_team_stats, text("token"), text("teamId"), app_state(), optional_i32("year"));
}

// ---- Team rows ----

DbResult<Team> map_my_k9_row(const Row& row) {
    // Reads by position, so the SELECT must deliver id, handler_name, k9_name, photo_path, breed,
    // k9_birthdate, k9_purchase_date, supplier_info, status, specialties, created_at, updated_at
    // as columns 0 to 11. A change to the order of team_columns has to be repeated in the index
    // tables below.
    Team team;
    // Read ahead of the other columns, so when several columns cannot be read it is this failure
    // that is reported.
    auto specialties = row.optional_text(9);
    if (!specialties) return std::move(specialties).failure();
    // The column holds a list as text; the team record carries it as a vector.
    team.specialties = records::string_list_or_empty(*specialties);

    // Pointers to the fields, in column order from 0, let one loop read and check them all. A NULL
    // in one of these columns is not an accepted value, unlike in the optional group below.
    std::string* required[] = {&team.id, &team.handler_name, &team.k9_name};
    for (int k = 0; k < 3; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *required[k] = std::move(*value);
    }
    std::optional<std::string>* optionals[] = {&team.photo_path, &team.breed, &team.k9_birthdate,
                                               &team.k9_purchase_date, &team.supplier_info};
    // Columns 3 to 7: k = 0 fills photo_path from column 3 and k = 4 fills supplier_info from
    // column 7. A NULL leaves the field without a value.
    for (int k = 0; k < 5; ++k) {
        auto value = row.optional_text(3 + k);
        if (!value) return std::move(value).failure();
        *optionals[k] = std::move(*value);
    }
    std::string* rest[] = {&team.status, &team.created_at, &team.updated_at};
    // The remaining required columns are not adjacent, because specialties sits at 9 between
    // status and the two times. Each index here pairs with the field at the same place in rest.
    const int rest_at[] = {8, 10, 11};
    for (int k = 0; k < 3; ++k) {
        auto value = row.text(rest_at[k]);
        if (!value) return std::move(value).failure();
        *rest[k] = std::move(*value);
    }
    return team;
}

// The statement must select team_columns and take the team id as ?1; a prepared statement is
// passed in, so the caller handles a failure to prepare separately.
DbResult<Team> query_team_row(Statement& statement, const std::string& team_id) {
    return query_one_row(statement, {team_id}, read_team_row);
}

// Same contract as query_team_row, but the row goes through map_my_k9_row.
DbResult<Team> query_my_k9_row(Statement& statement, const std::string& team_id) {
    return query_one_row(statement, {team_id}, map_my_k9_row);
}

// Has three outcomes that callers tell apart: a failure of kind NoRows when no team has the id, a
// success without a value when the team's handler_id is NULL, and otherwise the handler's account
// id.
DbResult<std::optional<std::string>> query_team_owner(Statement& statement, const std::string& team_id) {
    return query_one_row(statement, {team_id}, [](const Row& row) { return row.optional_text(0); });
}

// Changes four columns and leaves the rest of the row as it was. The result is the number of rows
// changed, so 0 means that no team has the id. A breed without a value is written as NULL, which
// clears the stored one. No rights are checked here; that is up to the caller.
DbResult<std::int64_t> execute_k9_update(Database& db, const std::string& k9_name,
                                         const std::optional<std::string>& breed, const std::string& status,
                                         const std::string& updated_at, const std::string& team_id) {
    return execute_statement(db,
                             "UPDATE teams SET k9_name = ?1, breed = ?2, status = ?3, updated_at = ?4 WHERE id = ?5",
                             {k9_name, breed, status, updated_at, team_id});
}

// Prepares and runs in one step for callers that hold only a database. Both kinds of failure come
// back as the same error type.
DbResult<Team> query_my_k9(Database& db, const std::string& team_id) {
    auto statement = prepare_statement(db, std::string("SELECT ") + team_columns + " FROM teams WHERE id = ?1");
    if (!statement) return std::move(statement).failure();
    return query_my_k9_row(*statement, team_id);
}


namespace {

// Used by create_team when the request names no status; update_team has no such fallback and
// writes the status it is given.
constexpr const char* default_team_status = "training";
constexpr const char* team_not_found = "Team not found";

// read_team_file_row reads these by position: five texts, the size at 5, the upload time at 6.
// Reordering them here means changing the indexes there.
constexpr const char* team_file_columns = "id, team_id, file_type, filename, filepath, file_size, uploaded_at";

// Keeps "not given" apart from "given but empty" in the database: an absent list becomes NULL, an
// empty list becomes the JSON text of an empty list.
std::optional<std::string> specialties_text(const std::optional<std::vector<std::string>>& specialties) {
    if (!specialties) return std::nullopt;
    return records::string_list_json_text(*specialties);
}

// Takes the finished hash as its own argument, since the request still carries the plain password,
// which must not reach the table. The role is fixed to handler and the account starts active (the
// 1 bound to ?10). The dog's name and breed are stored here as well as in the team row.
DbResult<std::int64_t> insert_team_handler_account(Database& db, const std::string& id,
                                                   const CreateTeamRequest& request, const std::string& password_hash,
                                                   const std::string& created_at) {
    return execute_statement(db,
                             "INSERT INTO users (id, username, password_hash, full_name, role, badge_number, k9_name, "
                             "k9_breed, created_at, is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                             {id, request.username, password_hash, request.handler_name, "handler",
                              request.badge_number, request.k9_name, request.breed, created_at, 1});
}

// The handler's account id and the specialties text travel beside the team: the id is what ties
// the row to the account, and the text can be NULL where the record's vector can only be empty.
// The thirteen values must keep the order of the column list.
DbResult<std::int64_t> insert_team_row(Database& db, const Team& team, const std::string& handler_id,
                                       const std::optional<std::string>& specialties) {
    return execute_statement(db,
                             "INSERT INTO teams (id, handler_id, handler_name, k9_name, photo_path, breed, "
                             "k9_birthdate, k9_purchase_date, supplier_info, status, specialties, created_at, "
                             "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                             {team.id, handler_id, team.handler_name, team.k9_name, team.photo_path, team.breed,
                              team.k9_birthdate, team.k9_purchase_date, team.supplier_info, team.status, specialties,
                              team.created_at, team.updated_at});
}

DbResult<TeamFile> read_team_file_row(const Row& row) {
    TeamFile file;
    // Columns 0 to 4 in the order of team_file_columns; the size follows separately because it is
    // read as an integer.
    std::string* texts[] = {&file.id, &file.team_id, &file.file_type, &file.filename, &file.filepath};
    for (int k = 0; k < 5; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *texts[k] = std::move(*value);
    }
    auto size = row.i64(5);
    if (!size) return std::move(size).failure();
    file.file_size = *size;
    auto uploaded_at = row.text(6);
    if (!uploaded_at) return std::move(uploaded_at).failure();
    file.uploaded_at = std::move(*uploaded_at);
    return file;
}

// The size that the file system reports; 0 when the file cannot be examined.
std::int64_t file_size_or_zero(const std::string& path) {
    // With an error_code the call reports a missing or unreadable file through ec instead of
    // throwing, so such a file can still be recorded.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // The size is unsigned and the column signed 64-bit; a value above INT64_MAX would not survive
    // the cast.
    if (ec || size > static_cast<std::uintmax_t>(INT64_MAX)) return 0;
    return static_cast<std::int64_t>(size);
}

// The account whose records count for a team; none for a team without a
// handler, whose figures are then all zero.
Result<std::optional<std::string>> team_handler(Database& db, const std::string& team_id) {
    // A team id that matches no row ends as an error, while a team whose handler_id is NULL gives
    // a success holding no value. Callers therefore check twice: first the result, then the
    // optional inside it.
    auto statement = prepare_statement(db, "SELECT handler_id FROM teams WHERE id = ?1");
    if (!statement) return fail_step(statement);
    auto owner = query_team_owner(*statement, team_id);
    if (!owner) return fail_step(owner);
    return std::move(*owner);
}

// The handler (?1) and, with a year, the LIKE pattern of its dates (?2).
SqlValues stats_parameters(const std::string& handler_id, std::optional<std::int32_t> year) {
    // Must be given the same year as with_year_condition, so that ?2 is bound exactly when the SQL
    // mentions it. For the year 2024 the values are the handler id and "2024%", which matches
    // dates stored as text that begin with 2024.
    SqlValues values{handler_id};
    if (year) values.emplace_back(std::to_string(*year) + "%");
    return values;
}

// Appends with AND, so the SQL passed in must already end in a WHERE condition and have no ORDER
// BY or GROUP BY after it.
std::string with_year_condition(std::string sql, std::optional<std::int32_t> year) {
    if (year) sql += " AND deployment_date LIKE ?2";
    return sql;
}

// The field table follows the column order of detailed_stats_sql exactly. A new figure has to go
// in at the same place in both, and the loop bound of 13 must grow with them; otherwise figures
// would land in the wrong fields without an error.
DbResult<DetailedTeamStats> read_detailed_stats_row(const Row& row) {
    DetailedTeamStats stats;
    std::int32_t* fields[] = {&stats.total_deployments, &stats.suspect_located,  &stats.give_ups,
                              &stats.apprehensions,     &stats.hits,             &stats.assist_by_presence,
                              &stats.physical_deployments, &stats.house_searches, &stats.vehicle_searches,
                              &stats.yard_searches,     &stats.tracking,         &stats.article_searches,
                              &stats.detection_searches};
    for (int k = 0; k < 13; ++k) {
        auto value = row.i32(k);
        if (!value) return std::move(value).failure();
        *fields[k] = *value;
    }
    return stats;
}

// Gathers all thirteen figures in a single pass. A deployment can count under several outcomes at
// once, but under at most one search type, since search_type holds a single value. It ends in its
// WHERE condition so that with_year_condition can extend it.
constexpr const char* detailed_stats_sql =
    "SELECT COUNT(*) as total, "
    "SUM(CASE WHEN suspect_located = 1 THEN 1 ELSE 0 END) as suspect_located, "
    "SUM(CASE WHEN give_up = 1 THEN 1 ELSE 0 END) as give_ups, "
    "SUM(CASE WHEN apprehension = 1 THEN 1 ELSE 0 END) as apprehensions, "
    "SUM(CASE WHEN hit = 1 THEN 1 ELSE 0 END) as hits, "
    "SUM(CASE WHEN assist_by_presence = 1 THEN 1 ELSE 0 END) as assist_by_presence, "
    "SUM(CASE WHEN physical_deployment = 1 THEN 1 ELSE 0 END) as physical_deployments, "
    "SUM(CASE WHEN search_type = 'house' THEN 1 ELSE 0 END) as house_searches, "
    "SUM(CASE WHEN search_type = 'vehicle' THEN 1 ELSE 0 END) as vehicle_searches, "
    "SUM(CASE WHEN search_type = 'yard' THEN 1 ELSE 0 END) as yard_searches, "
    "SUM(CASE WHEN search_type = 'tracking' THEN 1 ELSE 0 END) as tracking, "
    "SUM(CASE WHEN search_type = 'article' THEN 1 ELSE 0 END) as article_searches, "
    "SUM(CASE WHEN search_type = 'detection' THEN 1 ELSE 0 END) as detection_searches "
    "FROM deployments WHERE handler_id = ?1";

}  // namespace

// ---- Teams ----

Result<Team> create_team(const std::string& token, const CreateTeamRequest& request, AppState& state) {
    // The log lines trace the request by handler, dog and username; the password is left out of
    // them. Every refusal goes through refuse, so what the caller is told is also what the log
    // shows.
    log_line("\U0001F535 CREATE TEAM called - Handler: ", request.handler_name, ", K9: ", request.k9_name, ", Username: ", request.username);
    auto refuse = [](std::string text) -> Result<Team> {
        log_line("\u274C ", text);
        return fail(std::move(text));
    };

    // The last argument gives this command its own wording for a lock failure, which the other
    // commands here do not pass.
    auto access = access_with_role(state, token, UserRole::Supervisor, "Only supervisors can create teams",
                                   "Database lock failed: ");
    if (!access) return refuse(std::move(access).error());
    Database& db = access->db();

    log_line("\u2705 Authorization passed");
    // Checks the proposed username and password before any query is made; a returned text is the
    // reason for refusing.
    if (auto refusal = new_account_refusal(request.username, request.password)) return refuse(std::move(*refusal));
    log_line("\U0001F50D Checking if username '", request.username, "' exists...");
    // Asked beforehand so that a taken name gets a message of its own rather than a general insert
    // error.
    auto taken = exists(db, "SELECT EXISTS(SELECT 1 FROM users WHERE username = ?1)", request.username);
    if (!taken) return refuse("Failed to check username: " + error_text(taken.error()));
    if (*taken) return refuse("Username '" + request.username + "' is already taken");

    log_line("\u2705 Username is available");
    log_line("\U0001F510 Hashing password...");
    // Made before either insert because both rows need it: as the id of the account and as the
    // handler_id of the team.
    std::string handler_id = new_uuid_v4();
    // Hashing comes before the transaction begins, so a failed hash leaves nothing to undo.
    auto hash = hash_password(request.password);
    if (!hash) return refuse("Failed to hash password: " + error_text(hash.error()));
    // One reading of the clock serves the account's creation time and both times of the team, so
    // they are identical on a new team.
    std::string now = format_rfc3339(system_now());

    // The account and the team land together: a failure leaves neither, so
    // the same request can simply be sent again.
    auto writes = Transaction::begin(db);
    // From here each early return leaves without reaching commit, and that is what drops the rows
    // written so far. A new write that belongs to the creation should go between this point and
    // the commit.
    if (!writes) return refuse("Failed to create handler account: " + error_text(writes.error()));
    log_line("\U0001F464 Creating handler user account...");
    if (auto inserted = insert_team_handler_account(db, handler_id, request, *hash, now); !inserted)
        return refuse("Failed to create handler account: " + error_text(inserted.error()));

    log_line("\u2705 Handler account created");
    Team team;
    team.id = new_uuid_v4();
    team.handler_name = request.handler_name;
    team.k9_name = request.k9_name;
    team.photo_path = request.photo_path;
    team.breed = request.breed;
    team.k9_birthdate = request.k9_birthdate;
    team.k9_purchase_date = request.k9_purchase_date;
    team.supplier_info = request.supplier_info;
    team.status = request.status.value_or(default_team_status);
    // The returned record shows an empty list when none was given, while the row stores NULL for
    // it through specialties_text.
    team.specialties = request.specialties.value_or(std::vector<std::string>{});
    team.created_at = now;
    team.updated_at = now;

    log_line("\U0001F415 Creating team record with handler_id: ", handler_id);
    // If this fails, the account inserted just before is dropped too, so the username stays free
    // for the next attempt.
    if (auto inserted = insert_team_row(db, team, handler_id, specialties_text(request.specialties)); !inserted)
        return refuse("Failed to create team: " + error_text(inserted.error()));
    // Success is reported only after the commit has succeeded; until then neither row is
    // permanent.
    if (auto committed = writes->commit(); !committed)
        return refuse("Failed to create team: " + error_text(committed.error()));

    log_line("\u2705 Team created successfully");
    return team;
}

Result<Team> update_team(const std::string& token, const std::string& team_id, const UpdateTeamRequest& request,
                         AppState& state) {
    auto access = access_with_role(state, token, UserRole::Supervisor, "Only supervisors can update teams");
    if (!access) return access.failure();
    Database& db = access->db();
    std::string now = format_rfc3339(system_now());
    // Replaces every editable column, so the request must carry the whole record: an optional
    // field left out is written as NULL, not kept. The handler_id and the creation time are not
    // touched, and a changed handler_name alters the team row only, not the account's full name.
    auto updated = execute_statement(db,
                                     "UPDATE teams SET handler_name = ?1, k9_name = ?2, photo_path = ?3, breed = ?4, "
                                     "k9_birthdate = ?5, k9_purchase_date = ?6, supplier_info = ?7, status = ?8, "
                                     "specialties = ?9, updated_at = ?10 WHERE id = ?11",
                                     {request.handler_name, request.k9_name, request.photo_path, request.breed,
                                      request.k9_birthdate, request.k9_purchase_date, request.supplier_info,
                                      request.status, specialties_text(request.specialties), now, team_id});
    if (!updated) return fail_step(updated);
    // The update itself succeeds when nothing matches, so the count of changed rows is what
    // reveals an unknown id.
    if (*updated == 0) return fail(team_not_found);

    // Made from the request: the stored creation time is not read.
    Team team;
    // The fields mirror the values just bound; a column added to the UPDATE has to be added here
    // too, or the caller would receive a record that differs from the row.
    team.id = team_id;
    team.handler_name = request.handler_name;
    team.k9_name = request.k9_name;
    team.photo_path = request.photo_path;
    team.breed = request.breed;
    team.k9_birthdate = request.k9_birthdate;
    team.k9_purchase_date = request.k9_purchase_date;
    team.supplier_info = request.supplier_info;
    team.status = request.status;
    team.specialties = request.specialties.value_or(std::vector<std::string>{});
    team.updated_at = now;
    return team;
}

Status delete_team(const std::string& token, const std::string& team_id, AppState& state) {
    auto access = access_with_role(state, token, UserRole::Supervisor, "Only supervisors can delete teams");
    if (!access) return access.failure();
    Database& db = access->db();
    // The rows that refer to the team go with it (ON DELETE CASCADE); the
    // handler's account and the files on disk stay.
    auto deleted = execute_with_text_param(db, "DELETE FROM teams WHERE id = ?1", team_id);
    if (!deleted) return fail_step(deleted);
    // Deleting an unknown id is not an SQL error, so the count of deleted rows decides between
    // success and not found. A second delete of the same team is therefore refused.
    if (*deleted == 0) return fail(team_not_found);
    return {};
}

// Open to any signed-in user, whatever the role. An unknown id comes back as the failed query's
// error, not as the team_not_found text that the writing commands use.
Result<Team> get_team_by_id(const std::string& token, const std::string& team_id, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    auto statement = prepare_statement(db, std::string("SELECT ") + team_columns + " FROM teams WHERE id = ?1");
    if (!statement) return fail_step(statement);
    auto team = query_team_row(*statement, team_id);
    if (!team) return fail_step(team);
    return std::move(*team);
}

Result<std::vector<Team>> get_teams(const std::string& token, const std::optional<std::string>& status,
                                    AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The statement is built in pieces whose order matters: the optional WHERE has to come before
    // the ORDER BY.
    std::string sql = std::string("SELECT ") + team_columns + " FROM teams";
    SqlValues values;
    if (status) {
        sql += " WHERE status = ?1";
        // The value is added in the same branch as its placeholder, so the number of values
        // matches the SQL with and without a filter. Without a status, teams of every status are
        // listed.
        values.emplace_back(*status);
    }
    sql += " ORDER BY handler_name ASC";
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail_step(statement);
    auto teams = query_rows(*statement, values, read_team_row);
    if (!teams) return fail_step(teams);
    return std::move(*teams);
}

// ---- Team files ----

std::string last_path_name(std::string_view path) {
    // Walks the steps between slashes and keeps the latest that is neither empty nor ".". So
    // "/docs/a.pdf" gives "a.pdf", and "/docs/" and "docs/." both give "docs".
    std::string_view last;
    bool found = false;
    std::size_t at = 0;
    // The bound includes path.size() so that the empty step after a final slash is visited too;
    // the last step sets at to size + 1, which ends the loop.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view step = path.substr(at, end - at);
        if (!step.empty() && step != ".") {
            last = step;
            found = true;
        }
        at = end + 1;
    }
    // A path without a usable step, such as "" or "/", or one ending in "..", names no file, so a
    // fixed word stands in: "docs/.." gives "unknown", not "docs".
    if (!found || last == "..") return "unknown";
    return std::string(last);
}

namespace {

constexpr const char* attach_refusal = "Only supervisors and the team's own handler can attach files to a team";
constexpr const char* remove_refusal = "Only supervisors and the team's own handler can remove a team's files";

// A team's files are a supervisor's or the team's own handler's to change. A
// team that does not exist is refused like another handler's.
Status check_team_file_rights(Database& db, const User& caller, const std::string& team_id, const char* refusal) {
    // A supervisor passes before the team is looked up, so success here does not show that the
    // team exists.
    if (caller.role == UserRole::Supervisor) return {};
    auto statement = prepare_statement(db, "SELECT handler_id FROM teams WHERE id = ?1");
    if (!statement) return fail_step(statement);
    auto owner = query_team_owner(*statement, team_id);
    // Must come before the general failure check below, which would otherwise report the missing
    // row and so tell the caller which team ids exist.
    if (!owner && owner.error().kind == DatabaseError::Kind::NoRows) return fail(refusal);
    if (!owner) return fail_step(owner);
    // Compares an optional with a plain id: a team without a handler holds no value, which is
    // unequal to every id, so only a supervisor can change its files.
    if (*owner != caller.id) return fail(refusal);
    return {};
}

}  // namespace

Result<TeamFile> upload_team_file(const std::string& token, const UploadTeamFileRequest& request, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The file system would stop at the NUL and examine another file than
    // the one recorded.
    if (request.source_path.find('\0') != std::string::npos) return fail("The file path must not contain a NUL character");
    // Comes before the size is read, so a caller without rights learns nothing about the file on
    // disk.
    if (auto allowed = check_team_file_rights(db, access->caller, request.team_id, attach_refusal); !allowed)
        return allowed.failure();
    TeamFile file;
    file.id = new_uuid_v4();
    file.uploaded_at = format_rfc3339(system_now());
    file.team_id = request.team_id;
    file.file_type = request.file_type;
    file.filename = last_path_name(request.source_path);
    // Records where the file lies rather than copying it, so the entry depends on the file staying
    // at that path. The name and the size are taken from the same path at this moment and are not
    // refreshed by the code here.
    file.filepath = request.source_path;
    file.file_size = file_size_or_zero(request.source_path);
    auto inserted = execute_statement(db,
                                      "INSERT INTO team_files (id, team_id, file_type, filename, filepath, file_size, "
                                      "uploaded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                      {file.id, file.team_id, file.file_type, file.filename, file.filepath,
                                       file.file_size, file.uploaded_at});
    if (!inserted) return fail_step(inserted);
    return file;
}

// Any signed-in user may list the files, newest upload first. A team without files, or an id that
// matches none, gives an empty list.
Result<std::vector<TeamFile>> get_team_files(const std::string& token, const std::string& team_id, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    auto statement = prepare_statement(db, std::string("SELECT ") + team_file_columns +
                                                 " FROM team_files WHERE team_id = ?1 ORDER BY uploaded_at DESC");
    if (!statement) return fail_step(statement);
    auto files = query_rows(*statement, {team_id}, read_team_file_row);
    if (!files) return fail_step(files);
    return std::move(*files);
}

Status delete_team_file(const std::string& token, const std::string& file_id, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The team comes from the stored file row, not from the caller, so the rights check applies to
    // the team that really owns the entry.
    auto team_id = query_text(db, "SELECT team_id FROM team_files WHERE id = ?1", file_id);
    if (!team_id) return fail_step(team_id);
    if (auto allowed = check_team_file_rights(db, access->caller, *team_id, remove_refusal); !allowed)
        return allowed.failure();
    // Only the entry goes; the file it points to stays on disk.
    if (auto deleted = execute_with_text_param(db, "DELETE FROM team_files WHERE id = ?1", file_id); !deleted)
        return fail_step(deleted);
    return {};
}

// ---- Team statistics ----

Result<TeamStats> get_team_stats(const std::string& token, const std::string& team_id, AppState& state,
                                 std::optional<std::int32_t> year) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    auto handler = team_handler(db, team_id);
    if (!handler) return handler.failure();
    TeamStats stats;
    // No handler means there is no account to count for, so the untouched record is returned as a
    // success.
    if (!*handler) return stats;
    const std::string& handler_id = **handler;

    // A statement that cannot be prepared is an error; one whose query fails
    // counts as zero.
    auto deployments = prepare_statement(
        db, with_year_condition("SELECT COUNT(*) FROM deployments WHERE handler_id = ?1", year));
    // The year narrows the deployments alone; the training and certification figures below cover
    // all years.
    if (!deployments) return fail_step(deployments);
    if (auto count = query_row_count(*deployments, stats_parameters(handler_id, year)))
        stats.total_deployments = records::clamp_to_i32(*count);
    deployments->finalize();

    auto training = prepare_statement(
        db, "SELECT COALESCE(SUM(duration_minutes), 0) FROM training_logs WHERE handler_id = ?1");
    if (!training) return fail_step(training);
    // The sum is in minutes, and dividing by 60.0 keeps the fraction: 90 minutes give 1.5 hours.
    // COALESCE turns the NULL sum of a handler without logs into 0.
    if (auto minutes = query_one_number_by_text(*training, handler_id)) stats.total_training_hours = *minutes / 60.0;
    training->finalize();

    auto certifications = prepare_statement(db, "SELECT COUNT(*) FROM certifications WHERE handler_id = ?1");
    if (!certifications) return fail_step(certifications);
    // The count is 64-bit and the field narrower, so it is clamped rather than cut off.
    if (auto count = query_row_count(*certifications, {handler_id}))
        stats.certifications_count = records::clamp_to_i32(*count);
    return stats;
}

Result<DetailedTeamStats> get_detailed_team_stats(const std::string& token, const std::string& team_id,
                                                  AppState& state, std::optional<std::int32_t> year) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    auto handler = team_handler(db, team_id);
    if (!handler) return handler.failure();
    DetailedTeamStats stats;
    if (!*handler) return stats;

    // The SQL and its parameters are both built from the same year, which keeps ?2 and its value
    // together.
    auto statement = prepare_statement(db, with_year_condition(detailed_stats_sql, year));
    if (!statement) return fail_step(statement);
    // With no matching deployment the sums are NULL: the whole record is zeros.
    auto counts = query_one_row(*statement, stats_parameters(**handler, year), read_detailed_stats_row);
    // A failure to read the row gives the zero record rather than an error; only a statement that
    // cannot be prepared is reported.
    if (!counts) return stats;
    return std::move(*counts);
}

}  // namespace halvern::commands
