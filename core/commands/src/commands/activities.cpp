// Field activities (tracks, detections, patrol searches, handler activities and protections), their media, the activity feed, analytics and trends.
#include "commands/activities.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/activity_rows.hpp"
#include "commands/command_areas.hpp"
#include "commands/linked_reports.hpp"
#include "db/queries.hpp"
#include "records/json_write.hpp"

namespace halvern::commands {

// Binds each command name to its handler. The argument descriptors stand in the order of the
// handler's parameters, which is why `app_state()` comes last for the log commands and first for
// the update commands. A handler whose parameters are reordered needs its line here reordered too.
void register_activities_commands(CommandTable& t) {
    t.sync("log_track", record_result("Track"), log_track, text("token"), record<records::TrackRequest>("request"), app_state());
    t.sync("update_track", record_result("Track"), update_track, app_state(), text("token"), text("id"), record<records::TrackRequest>("request"));
    t.sync("log_detection", record_result("Detection"), log_detection, text("token"), record<records::DetectionRequest>("request"), app_state());
    t.sync("update_detection", record_result("Detection"), update_detection, app_state(), text("token"), text("id"), record<records::DetectionRequest>("request"));
    t.sync("log_patrol_search", record_result("PatrolSearch"), log_patrol_search, text("token"), record<records::PatrolSearchRequest>("request"), app_state());
    t.sync("update_patrol_search", record_result("PatrolSearch"), update_patrol_search, app_state(), text("token"), text("id"), record<records::PatrolSearchRequest>("request"));
    t.sync("log_handler_activity", record_result("HandlerActivity"), log_handler_activity, text("token"), record<records::HandlerActivityRequest>("request"), app_state());
    t.sync("update_handler_activity", record_result("HandlerActivity"), update_handler_activity, app_state(), text("token"), text("id"), record<records::HandlerActivityRequest>("request"));
    t.sync("log_handler_protection", record_result("HandlerProtection"), log_handler_protection, text("token"), record<records::HandlerProtectionRequest>("request"), app_state());
    t.sync("update_handler_protection", record_result("HandlerProtection"), update_handler_protection, app_state(), text("token"), text("id"), record<records::HandlerProtectionRequest>("request"));
    t.sync("upload_activity_media", record_result("ActivityMediaResponse"), upload_activity_media, app_state(), text("token"), record<records::UploadActivityMediaRequest>("request"));
    t.sync("get_activity_media", list_result("ActivityMediaResponse"), get_activity_media, app_state(), text("token"), text("activityType"), text("activityId"));
    // Answers plain JSON rather than a named record, because the entries of the five kinds carry
    // different keys.
    t.sync("get_recent_activities", json_list_result, get_recent_activities, app_state(), text("token"), optional_i32("limit"), optional_text("teamId"), optional_text("month"));
    t.sync("get_activity_analytics", record_result("ActivityAnalytics"), get_activity_analytics, text("token"), optional_text("month"), app_state());
    t.sync("get_activity_trends", record_result("ActivityTrends"), get_activity_trends, text("token"), optional_text("month"), app_state());
    t.sync("get_team_activity_stats", record_result("ActivityAnalytics"), get_team_activity_stats, text("token"), text("teamId"), optional_text("month"), app_state());
}

namespace {

using records::User;
using records::UserRole;

// Also the answer when the owner lookup fails for another reason, since require_own_team does not
// tell the causes apart.
constexpr const char* team_not_found_text = "Team not found";
constexpr const char* not_own_team_text = "Handlers can only log activities for their own team";

// The text of failed reads, updates and media inserts. The five log commands put their own "Failed
// to log ..." in front of the cause instead.
std::string database_error(const DatabaseError& error) { return "Database error: " + error.text(); }

// Supervisors may name any team; everyone else only a team they handle.
Status require_own_team(Database& db, const User& caller, const std::string& team_id) {
    // A supervisor returns before the query, so this function does not find out whether the team
    // exists.
    if (caller.role == UserRole::Supervisor) return {};
    auto owner = query_text(db, "SELECT handler_id FROM teams WHERE id = ?1", team_id);
    if (!owner) return fail(team_not_found_text);
    if (*owner != caller.id) return fail(not_own_team_text);
    return {};
}

// The owner rule of the log commands, for a correction: the team the
// record belongs to now and the team it is to belong to must both be the
// caller's. A record that is not there answers as the read-back would.
Status require_own_record(Database& db, const User& caller, std::string_view table_select, const std::string& id,
                          const std::string& new_team_id) {
    // For a supervisor an unknown id is not noticed here. The UPDATE then touches no row, and it
    // is left to the read-back to answer.
    if (caller.role == UserRole::Supervisor) return {};
    auto stored_team = query_text(db, table_select, id);
    if (!stored_team) return fail(database_error(stored_team.error()));
    // Both checks are needed. The first stops a handler from taking over another team's record by
    // naming their own team as the new one; the second stops them from moving their own record to
    // a team they do not handle.
    if (auto own = require_own_team(db, caller, *stored_team); !own) return own;
    return require_own_team(db, caller, new_team_id);
}

// The row as stored after an update, through the kind's reader.
template <class Reader>
auto read_back(Database& db, const char* sql, const std::string& id, Reader reader)
    -> Result<std::decay_t<decltype(reader(std::declval<Statement&>(), id).value())>> {
    // The return type is worked out from the reader: one that yields a Track makes this a
    // Result<Track>. Reading the row again gives the caller the columns the UPDATE leaves alone,
    // such as handler_id and created_at, which the request does not carry.
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(database_error(statement.error()));
    auto row = reader(*statement, id);
    if (!row) return fail(database_error(row.error()));
    return std::move(*row);
}

// The initializers run for each `Stamp` declared, so every logged record gets a new id and the
// current time. The commands copy both into the record they insert and return, so the answer and
// the stored row carry the same values.
struct Stamp {
    std::string id = new_uuid_v4();
    std::string created_at = format_rfc3339(system_now());
};

}  // namespace

// ---- Patrol searches ----

Result<PatrolSearch> log_patrol_search(const std::string& token, const PatrolSearchRequest& request,
                                       AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // Ownership is settled before anything is written, so a refused request leaves no row behind.
    if (auto own = require_own_team(db, access->caller, request.team_id); !own) return own.failure();

    Stamp stamp;
    // The stored environment text, its counts and the total are derived together from the two
    // request fields. The update command makes the same call, so a corrected record follows the
    // same derivation as a new one.
    auto environment = records::summarize_patrol_environment(request.environment, request.environment_counts);
    // The initializer is positional and must follow the field order of PatrolSearch. The handler
    // is the signed-in caller, not the team's handler: when a supervisor logs for a team, the
    // supervisor's id is stored.
    PatrolSearch r{stamp.id,
                   request.team_id,
                   access->caller.id,
                   request.activity_date,
                   request.case_number,
                   environment.environment,
                   environment.environment_counts,
                   environment.total_areas,
                   request.locate,
                   request.guard_and_bark,
                   request.surrender,
                   request.apprehension,
                   request.notes,
                   stamp.created_at};
    // The values bind by position to ?1 to ?14, so the column list, the placeholders and the value
    // list change together. They are read from `r`, which is also the answer, so the two cannot
    // drift apart.
    auto inserted = execute_statement(
        db,
        "INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, case_number, environment, "
        "environment_counts, total_areas, locate, guard_and_bark, surrender, apprehension, notes, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {r.id, r.team_id, r.handler_id, r.activity_date, r.case_number, r.environment, r.environment_counts,
         r.total_areas, r.locate, r.guard_and_bark, r.surrender, r.apprehension, r.notes, r.created_at});
    if (!inserted) return fail("Failed to log patrol search: " + inserted.error().text());
    return r;
}

Result<PatrolSearch> update_patrol_search(AppState& state, const std::string& token, const std::string& id,
                                          const PatrolSearchRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The select names the table, which lets one ownership helper serve all five kinds. It must
    // yield the team id as its single column and take the record id as ?1.
    if (auto own = require_own_record(db, access->caller, "SELECT team_id FROM patrol_searches WHERE id = ?1", id,
                                      request.team_id);
        !own)
        return own.failure();

    auto environment = records::summarize_patrol_environment(request.environment, request.environment_counts);
    // The id is bound first, as ?1, and used in the WHERE at the end. environment_counts and
    // total_areas come last in both the SET list and the values, unlike in the INSERT. handler_id
    // and created_at are not set, so a correction keeps who logged the record and when.
    auto updated = execute_statement(
        db,
        "UPDATE patrol_searches SET team_id = ?2, activity_date = ?3, case_number = ?4, environment = ?5, "
        "locate = ?6, guard_and_bark = ?7, surrender = ?8, apprehension = ?9, notes = ?10, "
        "environment_counts = ?11, total_areas = ?12 WHERE id = ?1",
        {id, request.team_id, request.activity_date, request.case_number, environment.environment, request.locate,
         request.guard_and_bark, request.surrender, request.apprehension, request.notes,
         environment.environment_counts, environment.total_areas});
    if (!updated) return fail(database_error(updated.error()));
    // The answer comes from the table and not from the request, which lacks the handler and the
    // creation time.
    return read_back(db, patrol_search_row_sql, id, query_patrol_search_row);
}

// ---- Tracks ----

Result<Track> log_track(const std::string& token, const TrackRequest& request, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // A handler may only log for a team whose handler_id is their own id; this comes before the id
    // and time are made.
    if (auto own = require_own_team(db, access->caller, request.team_id); !own) return own.failure();

    Stamp stamp;
    // The flags run locate, apprehension, guard_and_bark, surrender here, while PatrolSearch has
    // apprehension last. Copying the initializer of one kind to the other would put values into
    // the wrong flags.
    Track r{stamp.id,        request.team_id,      access->caller.id,           request.activity_date,
            request.case_number, request.subject_type, request.locate,   request.apprehension,
            request.guard_and_bark, request.surrender, request.notes,    stamp.created_at};
    // The value list repeats the field order of the Track above, twelve values for twelve
    // placeholders. A column added to one list needs its place in all three.
    auto inserted = execute_statement(
        db,
        "INSERT INTO tracks (id, team_id, handler_id, activity_date, case_number, subject_type, locate, "
        "apprehension, guard_and_bark, surrender, notes, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        {r.id, r.team_id, r.handler_id, r.activity_date, r.case_number, r.subject_type, r.locate, r.apprehension,
         r.guard_and_bark, r.surrender, r.notes, r.created_at});
    if (!inserted) return fail("Failed to log track: " + inserted.error().text());
    return r;
}

Result<Track> update_track(AppState& state, const std::string& token, const std::string& id,
                           const TrackRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // With a handler's own track and a `team_id` of another handler's team, the stored team
    // passes, the new one fails, and the UPDATE is not reached.
    if (auto own = require_own_record(db, access->caller, "SELECT team_id FROM tracks WHERE id = ?1", id, request.team_id);
        !own)
        return own.failure();

    // Every editable column is overwritten with what the request holds. There is no merging with
    // the stored row, so a caller has to send the unchanged fields as well.
    auto updated = execute_statement(
        db,
        "UPDATE tracks SET team_id = ?2, activity_date = ?3, case_number = ?4, subject_type = ?5, locate = ?6, "
        "apprehension = ?7, guard_and_bark = ?8, surrender = ?9, notes = ?10 WHERE id = ?1",
        {id, request.team_id, request.activity_date, request.case_number, request.subject_type, request.locate,
         request.apprehension, request.guard_and_bark, request.surrender, request.notes});
    if (!updated) return fail(database_error(updated.error()));
    return read_back(db, track_row_sql, id, query_track_row);
}

// ---- Detections ----

Result<Detection> log_detection(const std::string& token, const DetectionRequest& request, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    if (auto own = require_own_team(db, access->caller, request.team_id); !own) return own.failure();

    Stamp stamp;
    // The environments arrive as a list and are stored as one joined text. The analytics search
    // that text for a word, so a detection with both business and vehicle counts under each of
    // them.
    Detection r{stamp.id,
                request.team_id,
                access->caller.id,
                request.activity_date,
                request.case_number,
                request.specialty,
                records::join_comma(request.environment),
                request.quantity,
                request.traffic_stop,
                request.search_warrant,
                request.alerts,
                request.alert_count,
                request.contraband_located,
                request.contraband_description,
                request.notes,
                stamp.created_at};
    // Sixteen values for sixteen placeholders. `alerts` is the flag and `alert_count` the number;
    // they are stored separately, and the alert total in count_deployments reads both.
    auto inserted = execute_statement(
        db,
        "INSERT INTO detections (id, team_id, handler_id, activity_date, case_number, specialty, environment, "
        "quantity, traffic_stop, search_warrant, alerts, alert_count, contraband_located, contraband_description, "
        "notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
        {r.id, r.team_id, r.handler_id, r.activity_date, r.case_number, r.specialty, r.environment, r.quantity,
         r.traffic_stop, r.search_warrant, r.alerts, r.alert_count, r.contraband_located, r.contraband_description,
         r.notes, r.created_at});
    if (!inserted) return fail("Failed to log detection: " + inserted.error().text());
    return r;
}

Result<Detection> update_detection(AppState& state, const std::string& token, const std::string& id,
                                   const DetectionRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    if (auto own =
            require_own_record(db, access->caller, "SELECT team_id FROM detections WHERE id = ?1", id, request.team_id);
        !own)
        return own.failure();

    // The environment list has to be joined here exactly as in log_detection, because the
    // analytics and the feed read the stored text without knowing which command wrote it.
    auto updated = execute_statement(
        db,
        "UPDATE detections SET team_id = ?2, activity_date = ?3, case_number = ?4, specialty = ?5, "
        "environment = ?6, quantity = ?7, traffic_stop = ?8, search_warrant = ?9, alerts = ?10, "
        "alert_count = ?11, contraband_located = ?12, contraband_description = ?13, notes = ?14 WHERE id = ?1",
        {id, request.team_id, request.activity_date, request.case_number, request.specialty,
         records::join_comma(request.environment), request.quantity, request.traffic_stop, request.search_warrant,
         request.alerts, request.alert_count, request.contraband_located, request.contraband_description,
         request.notes});
    if (!updated) return fail(database_error(updated.error()));
    return read_back(db, detection_row_sql, id, query_detection_row);
}

// ---- Handler activities ----

Result<HandlerActivity> log_handler_activity(const std::string& token, const HandlerActivityRequest& request,
                                             AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    if (auto own = require_own_team(db, access->caller, request.team_id); !own) return own.failure();

    Stamp stamp;
    // Four counters stand side by side, in the order arrests, cases taken, citations, vehicles
    // towed. A swap would put one figure under another's heading without any error.
    HandlerActivity r{stamp.id,          request.team_id,          access->caller.id,
                      request.activity_date, request.arrests,      request.cases_taken,
                      request.citations_issued, request.vehicles_towed, request.notes,
                      stamp.created_at};
    auto inserted = execute_statement(
        db,
        "INSERT INTO handler_activities (id, team_id, handler_id, activity_date, arrests, cases_taken, "
        "citations_issued, vehicles_towed, notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {r.id, r.team_id, r.handler_id, r.activity_date, r.arrests, r.cases_taken, r.citations_issued,
         r.vehicles_towed, r.notes, r.created_at});
    if (!inserted) return fail("Failed to log handler activity: " + inserted.error().text());
    return r;
}

Result<HandlerActivity> update_handler_activity(AppState& state, const std::string& token, const std::string& id,
                                                const HandlerActivityRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The team comes from the stored row, not from the request, so the caller cannot choose which
    // team the first ownership check looks at.
    if (auto own = require_own_record(db, access->caller, "SELECT team_id FROM handler_activities WHERE id = ?1", id,
                                      request.team_id);
        !own)
        return own.failure();

    // The counters are replaced, not added to: sending 2 arrests for a record that holds 3 leaves
    // 2.
    auto updated = execute_statement(
        db,
        "UPDATE handler_activities SET team_id = ?2, activity_date = ?3, arrests = ?4, cases_taken = ?5, "
        "citations_issued = ?6, vehicles_towed = ?7, notes = ?8 WHERE id = ?1",
        {id, request.team_id, request.activity_date, request.arrests, request.cases_taken, request.citations_issued,
         request.vehicles_towed, request.notes});
    if (!updated) return fail(database_error(updated.error()));
    return read_back(db, handler_activity_row_sql, id, query_handler_activity_row);
}

// ---- Handler protections ----

Result<HandlerProtection> log_handler_protection(const std::string& token, const HandlerProtectionRequest& request,
                                                 AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    if (auto own = require_own_team(db, access->caller, request.team_id); !own) return own.failure();

    Stamp stamp;
    // Filled by position in the order of the INSERT columns below, with the creation time from the
    // same stamp as the id.
    HandlerProtection r{stamp.id,          request.team_id,
                        access->caller.id,        request.activity_date,
                        request.case_number, request.incident_description,
                        request.notes,     stamp.created_at};
    auto inserted = execute_statement(
        db,
        "INSERT INTO handler_protections (id, team_id, handler_id, activity_date, case_number, "
        "incident_description, notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {r.id, r.team_id, r.handler_id, r.activity_date, r.case_number, r.incident_description, r.notes,
         r.created_at});
    if (!inserted) return fail("Failed to log handler protection: " + inserted.error().text());
    return r;
}

Result<HandlerProtection> update_handler_protection(AppState& state, const std::string& token,
                                                    const std::string& id, const HandlerProtectionRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    if (auto own = require_own_record(db, access->caller, "SELECT team_id FROM handler_protections WHERE id = ?1", id,
                                      request.team_id);
        !own)
        return own.failure();

    // Only five columns can be corrected. The id in ?1 selects the row and is itself never
    // changed.
    auto updated = execute_statement(
        db,
        "UPDATE handler_protections SET team_id = ?2, activity_date = ?3, case_number = ?4, "
        "incident_description = ?5, notes = ?6 WHERE id = ?1",
        {id, request.team_id, request.activity_date, request.case_number, request.incident_description,
         request.notes});
    if (!updated) return fail(database_error(updated.error()));
    return read_back(db, handler_protection_row_sql, id, query_handler_protection_row);
}

// ---- Activity media ----

namespace {

// The tags must match those in feed_kinds exactly, including case. A new kind of activity needs an
// entry in both places before media can be attached to it.
bool is_activity_kind_tag(std::string_view tag) {
    return tag == "patrol" || tag == "track" || tag == "detection" || tag == "handler" || tag == "protection";
}

// Reads columns by position, so it depends on the column order of the select in
// get_activity_media. The first column that cannot be read ends the row with that column's error.
DbResult<ActivityMediaResponse> read_activity_media_row(const Row& row) {
    ActivityMediaResponse media;
    // The place of a pointer in this array is the index of its column: `media.id` takes column 0
    // and `media.file_type` column 5. The remaining columns, 6 to 9, are read one by one because
    // they are not all text.
    std::string* leading[] = {&media.id,        &media.activity_type, &media.activity_id,
                              &media.file_path, &media.file_name,     &media.file_type};
    for (int k = 0; k < 6; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *leading[k] = std::move(*value);
    }
    auto size = row.i64(6);
    if (!size) return std::move(size).failure();
    media.file_size = *size;
    auto video = read_flag(row, 7);
    if (!video) return std::move(video).failure();
    media.is_video = *video;
    auto uploaded_by = row.text(8);
    if (!uploaded_by) return std::move(uploaded_by).failure();
    media.uploaded_by = std::move(*uploaded_by);
    auto created_at = row.text(9);
    if (!created_at) return std::move(created_at).failure();
    media.created_at = std::move(*created_at);
    return media;
}

}  // namespace

Result<ActivityMediaResponse> upload_activity_media(AppState& state, const std::string& token,
                                                    const UploadActivityMediaRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The tag is half of the key that get_activity_media searches by, so a misspelt one would
    // store media that no lookup for a real kind returns.
    if (!is_activity_kind_tag(request.activity_type)) return fail("Invalid activity type");

    Stamp stamp;
    // Path, name, type and size are recorded as the request states them; the file itself is not
    // opened here. The uploader is taken from the session and not from the request.
    ActivityMediaResponse media{stamp.id,          request.activity_type, request.activity_id, request.file_path,
                                request.file_name, request.file_type,     request.file_size,   request.is_video,
                                access->caller.id,        stamp.created_at};
    auto inserted = execute_statement(
        db,
        "INSERT INTO activity_media (id, activity_type, activity_id, file_path, file_name, file_type, file_size, "
        "is_video, uploaded_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {media.id, media.activity_type, media.activity_id, media.file_path, media.file_name, media.file_type,
         media.file_size, media.is_video, media.uploaded_by, media.created_at});
    if (!inserted) return fail(database_error(inserted.error()));
    return media;
}

Result<std::vector<ActivityMediaResponse>> get_activity_media(AppState& state, const std::string& token,
                                                              const std::string& activity_type,
                                                              const std::string& activity_id) {
    // The activity type is not checked here. An unknown one matches no row and gives an empty
    // list, not an error.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // Media recorded within one clock tick keep the order they were recorded in.
    auto statement = prepare_statement(
        db,
        "SELECT id, activity_type, activity_id, file_path, file_name, file_type, file_size, is_video, uploaded_by, "
        "created_at FROM activity_media WHERE activity_type = ?1 AND activity_id = ?2 "
        "ORDER BY created_at ASC, rowid ASC");
    if (!statement) return fail(database_error(statement.error()));
    auto rows = query_rows(*statement, {activity_type, activity_id}, read_activity_media_row);
    if (!rows) return fail(database_error(rows.error()));
    return std::move(*rows);
}

// ---- Recent-activity feed ----

namespace {

// Tells read_feed_entry how to read a column. KindTag is the one value with no column behind it,
// so feed_sql and read_feed_entry must both pass over it, or every later column would be read from
// the wrong place.
enum class FeedValue {
    Text,          // T: required text
    OptionalText,  // T?: text or null
    Flag,          // B: an integer, true when not 0
    Count,         // I: a 32-bit integer
    KindTag,       // the entry's `type`: no column
};

// One name serves twice: it is the SQL column, written into the select as it stands, and the key
// of the JSON entry. Renaming a key in the answer therefore means changing how the select names
// the column as well.
struct FeedColumn {
    const char* name;
    FeedValue value;
    bool from_team = false;  // teams.handler_name and teams.k9_name
};

// A feed kind as data: the column list drives both the select and the reading of its rows. `sql`
// is filled by feed_kinds and holds the select without a filter.
struct FeedKind {
    const char* tag;
    const char* table;
    std::vector<FeedColumn> columns;  // in the entry's key order
    std::string sql;
};

constexpr FeedValue T = FeedValue::Text;
constexpr FeedValue T_ = FeedValue::OptionalText;
constexpr FeedValue B = FeedValue::Flag;
constexpr FeedValue I = FeedValue::Count;

// The select of a kind: its columns in key order, the team's names joined,
// the rows `where` keeps (all when empty), the newest first, at most ?1 rows
// (no bound for a negative ?1).
std::string feed_sql(const FeedKind& kind, std::string_view where = {}) {
    // For the protection kind without a filter this gives "SELECT a.id, a.team_id,
    // a.activity_date, a.case_number, a.incident_description, a.notes, a.created_at,
    // t.handler_name, t.k9_name FROM handler_protections a LEFT JOIN teams t ON a.team_id = t.id
    // ORDER BY a.activity_date DESC LIMIT ?1".
    std::string sql = "SELECT ";
    bool first = true;
    for (const auto& column : kind.columns) {
        // Skipped before the comma is written, so the tag leaves no empty place in the list.
        if (column.value == FeedValue::KindTag) continue;
        if (!first) sql += ", ";
        first = false;
        // The prefix is required, because both joined tables have an `id` and a bare name would be
        // ambiguous.
        sql += column.from_team ? "t." : "a.";
        sql += column.name;
    }
    sql += " FROM ";
    sql += kind.table;
    // The LEFT JOIN keeps a record whose team row is gone. Its two team names are then NULL, which
    // is why those columns are declared as optional text.
    sql += " a LEFT JOIN teams t ON a.team_id = t.id";
    if (!where.empty()) {
        sql += " WHERE ";
        sql += where;
    }
    // The limit is always parameter 1, so conditions passed in `where` have to number theirs from
    // ?2.
    sql += " ORDER BY a.activity_date DESC LIMIT ?1";
    return sql;
}

// Built on the first call and shared, unchanged, by every later one; C++ makes that initialization
// run once even with several threads. The order of the kinds shows in the answer, because entries
// with equal dates keep it.
const std::vector<FeedKind>& feed_kinds() {
    static const std::vector<FeedKind> kinds = [] {
        const FeedColumn id{"id", T}, type{"type", FeedValue::KindTag}, team_id{"team_id", T},
            date{"activity_date", T}, case_number{"case_number", T_}, notes{"notes", T_}, created{"created_at", T},
            handler_name{"handler_name", T_, true}, k9_name{"k9_name", T_, true};
        std::vector<FeedKind> built = {
            {"patrol", "patrol_searches",
             {id, type, team_id, date, case_number, {"environment", T}, {"locate", B}, {"guard_and_bark", B},
              {"surrender", B}, {"apprehension", B}, notes, created, handler_name, k9_name,
              {"environment_counts", T_}, {"total_areas", I}},
             {}},
            {"track", "tracks",
             {id, type, team_id, date, case_number, {"subject_type", T}, {"locate", B}, {"apprehension", B},
              {"guard_and_bark", B}, {"surrender", B}, notes, created, handler_name, k9_name},
             {}},
            // A detection carries its legal context, so a correction made from
            // the feed sends it back as stored.
            {"detection", "detections",
             {id, type, team_id, date, case_number, {"specialty", T}, {"environment", T}, {"quantity", I},
              {"alerts", B}, {"alert_count", I}, {"contraband_located", B}, {"contraband_description", T_}, notes,
              created, handler_name, k9_name, {"traffic_stop", B}, {"search_warrant", B}},
             {}},
            {"handler", "handler_activities",
             {id, type, team_id, date, {"arrests", I}, {"cases_taken", I}, {"citations_issued", I},
              {"vehicles_towed", I}, notes, created, handler_name, k9_name},
             {}},
            {"protection", "handler_protections",
             {id, type, team_id, date, case_number, {"incident_description", T}, notes, created, handler_name,
              k9_name},
             {}},
        };
        // A select can be built only once the kind's columns are in place, so this runs after the
        // whole table exists.
        for (auto& kind : built) kind.sql = feed_sql(kind);
        return built;
    }();
    return kinds;
}

// The date is kept beside the JSON so that the merge can sort without looking into the entries. It
// is dropped when the answer is assembled.
struct FeedEntry {
    std::string activity_date;
    json::Value entry;
};

DbResult<FeedEntry> read_feed_entry(const FeedKind& kind, const Row& row) {
    json::Object entry;
    FeedEntry out;
    // Counts the columns of the select, not those of the kind. The two differ by one after `type`:
    // id is read at 0, type takes no index, team_id is read at 1 and activity_date at 2.
    int index = 0;
    for (const auto& column : kind.columns) {
        switch (column.value) {
            case FeedValue::KindTag:
                entry.append("type", kind.tag);
                // `continue` applies to the loop, not the switch, and so passes over the `++index`
                // at its end. A `break` here would shift every following column by one.
                continue;
            case FeedValue::Text: {
                auto v = row.text(index);
                if (!v) return std::move(v).failure();
                // The date is copied before the next line moves the text into the entry. Without
                // it the sort would see empty dates.
                if (std::string_view(column.name) == "activity_date") out.activity_date = *v;
                entry.append(column.name, std::move(*v));
                break;
            }
            case FeedValue::OptionalText: {
                auto v = row.optional_text(index);
                if (!v) return std::move(v).failure();
                entry.append(column.name, std::move(*v));
                break;
            }
            case FeedValue::Flag: {
                auto v = read_flag(row, index);
                if (!v) return std::move(v).failure();
                entry.append(column.name, *v);
                break;
            }
            case FeedValue::Count: {
                auto v = row.i32(index);
                if (!v) return std::move(v).failure();
                entry.append(column.name, *v);
                break;
            }
        }
        ++index;
    }
    out.entry = std::move(entry);
    return out;
}

// Applies when the caller gives neither a limit nor a month.
constexpr std::int32_t default_feed_limit = 50;

}  // namespace

Result<json::Array> get_recent_activities(AppState& state, const std::string& token,
                                          std::optional<std::int32_t> limit,
                                          const std::optional<std::string>& team_id,
                                          const std::optional<std::string>& month) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    // Without this check a malformed month would match no record and look like an empty month.
    if (month && !is_year_month(*month)) return fail("Invalid month: expected YYYY-MM, such as 2025-03");
    Database& db = access->db();
    // A month is answered whole unless the caller bounds it.
    const std::int32_t wanted = limit.value_or(month ? -1 : default_feed_limit);

    // The team's month by the expression the team's statistics count with,
    // so the list and those figures hold the same records; the team-month
    // indexes answer it.
    SqlValues values{wanted};
    // Placeholders are numbered from the size of `values` after each append, with the limit
    // already in place 1. Team and month together give ?2 and ?3; a month alone gives ?2. The
    // append must therefore come before the number is written.
    std::string where;
    if (team_id) {
        values.emplace_back(*team_id);
        where = "a.team_id = ?" + std::to_string(values.size());
    }
    if (month) {
        values.emplace_back(*month);
        if (!where.empty()) where += " AND ";
        where += std::string("strftime('%Y-%m', a.activity_date) = ?") + std::to_string(values.size());
    }

    // Each kind gives at most `wanted` of its newest; the merge keeps the
    // newest `wanted` of them all.
    std::vector<FeedEntry> entries;
    for (const auto& kind : feed_kinds()) {
        // The stored select is used when nothing is filtered; otherwise a new text is built for
        // this call. The same `values` are bound for every kind, which works because the filter
        // uses only columns that all five tables have.
        auto statement = prepare_statement(db, where.empty() ? kind.sql : feed_sql(kind, where));
        if (!statement) return fail(database_error(statement.error()));
        auto rows = query_rows(*statement, values, [&](const Row& row) { return read_feed_entry(kind, row); });
        // One kind that cannot be read fails the whole feed, so a partial list is not returned as
        // if it were complete.
        if (!rows) return fail(database_error(rows.error()));
        std::move(rows->begin(), rows->end(), std::back_inserter(entries));
    }
    // Byte order of the date texts, a prefix older than its extensions; ties
    // keep the kinds' order and each query's.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FeedEntry& a, const FeedEntry& b) { return a.activity_date > b.activity_date; });
    // With the default limit the five kinds can bring up to 250 entries, of which the first 50
    // stay. The sign is tested before the cast, because -1 stands for no limit and would turn into
    // a huge unsigned number.
    if (wanted >= 0 && entries.size() > static_cast<std::size_t>(wanted)) entries.resize(wanted);

    json::Array answer;
    answer.reserve(entries.size());
    for (auto& e : entries) answer.push_back(std::move(e.entry));
    return answer;
}

// ---- Analytics ----

namespace {

// One aggregate over one table: a failure of any kind counts 0.
struct Aggregate {
    // A reference, so an Aggregate must not outlive the command's Access, which holds the lock on
    // this database.
    Database& db;
    std::string table_filter;  // " WHERE ..." of every query, or empty
    SqlValues values;          // the filter's parameters

    // Only the filter's parameters are bound, so `condition` must be complete text with no
    // placeholder of its own.
    std::int64_t value(const char* select, const char* table, const char* condition = nullptr) const {
        auto n = query_count(db, sql(select, table, condition), values);
        return n ? *n : 0;
    }

    // Reads two sums in one pass over the table. `select` must name exactly two expressions, and
    // their order decides which is `first` and which `second`. A failure gives the default
    // TwoSums.
    TwoSums two(const char* select, const char* table) const {
        auto statement = prepare_statement(db, sql(select, table, nullptr));
        if (!statement) return {};
        auto sums = query_two_sums(*statement, values);
        return sums ? *sums : TwoSums{};
    }

    std::string sql(const char* select, const char* table, const char* condition) const {
        std::string text = std::string("SELECT ") + select + " FROM " + table;
        if (!table_filter.empty()) {
            text += table_filter;
            // With the filter " WHERE team_id = ?1" and the condition "locate = 1" the text ends
            // in " WHERE team_id = ?1 AND locate = 1"; with no filter it ends in " WHERE locate =
            // 1". The condition is not put in brackets, so one containing OR would need its own,
            // as AND binds tighter.
            if (condition) text += std::string(" AND ") + condition;
        } else if (condition) {
            text += std::string(" WHERE ") + condition;
        }
        return text;
    }
};

// The counts of the three deployment kinds, which both commands read.
void count_deployments(const Aggregate& q, records::ActivityCounts& c) {
    // Every figure is a separate query under the same filter. One that fails leaves its own figure
    // at 0 and does not disturb the others.
    c.patrol_searches = q.value("COUNT(*)", "patrol_searches");
    c.tracks = q.value("COUNT(*)", "tracks");
    c.detections = q.value("COUNT(*)", "detections");
    std::int64_t patrol_locates = q.value("COUNT(*)", "patrol_searches", "locate = 1");
    std::int64_t track_locates = q.value("COUNT(*)", "tracks", "locate = 1");
    c.locates = patrol_locates + track_locates;
    c.patrol_apprehensions = q.value("COUNT(*)", "patrol_searches", "apprehension = 1");
    // The patrol share is kept apart and is also part of the total: 3 on patrol and 2 on tracks
    // give `patrol_apprehensions` 3 and `apprehensions` 5.
    c.apprehensions = c.patrol_apprehensions + q.value("COUNT(*)", "tracks", "apprehension = 1");
    c.surrenders = q.value("COUNT(*)", "patrol_searches", "surrender = 1") +
                   q.value("COUNT(*)", "tracks", "surrender = 1");
    c.guard_and_bark = q.value("COUNT(*)", "patrol_searches", "guard_and_bark = 1") +
                       q.value("COUNT(*)", "tracks", "guard_and_bark = 1");
    // Adds up the individual alerts, and only for detections flagged as alerting; a count stored
    // with the flag off is left out. COALESCE is needed because SUM over no rows is NULL. The next
    // two figures count detections, not items.
    c.alerts = q.value("COALESCE(SUM(alert_count), 0)", "detections", "alerts = 1");
    c.contraband = q.value("COUNT(*)", "detections", "contraband_located = 1");
    c.contraband_alerts = q.value("COUNT(*)", "detections", "contraband_located = 1 AND alerts = 1");
    // Sums the quantities, so one detection with a quantity of 4 adds 4 searches but only 1 to
    // `detections`.
    c.searches = q.value("COALESCE(SUM(quantity), 0)", "detections");
    // LIKE finds the word anywhere in the joined environment text. A detection that names two
    // places counts in two of these figures, so the three can add up to more than `detections`.
    c.detection_business = q.value("COUNT(*)", "detections", "environment LIKE '%business%'");
    c.detection_residence = q.value("COUNT(*)", "detections", "environment LIKE '%residence%'");
    c.detection_vehicle = q.value("COUNT(*)", "detections", "environment LIKE '%vehicle%'");
}

// Ends in a bare question mark so that the caller can append the parameter number: "1" where the
// month is the only value, "2" where the team id comes first.
constexpr const char* activity_month_condition = "strftime('%Y-%m', activity_date) = ?";

}  // namespace

Result<ActivityAnalytics> get_activity_analytics(const std::string& token, const std::optional<std::string>& month,
                                                 AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    // Left empty when no month is asked for, to match filters that then have no placeholder. Both
    // aggregates below take their own copy.
    SqlValues values;
    if (month) values.emplace_back(*month);
    Aggregate activities{db, month ? std::string(" WHERE ") + activity_month_condition + "1" : std::string(),
                         values};
    // Training logs keep their date in `training_date`, so they cannot share the filter of the
    // activity tables.
    Aggregate training{db, month ? std::string(" WHERE strftime('%Y-%m', training_date) = ?1") : std::string(),
                       values};

    records::ActivityCounts c;
    count_deployments(activities, c);
    // `first` is arrests and `second` citations, following the order in the select text. The next
    // pair, cases and tows, works the same way.
    TwoSums arrests_citations = activities.two("COALESCE(SUM(arrests), 0), COALESCE(SUM(citations_issued), 0)",
                                               "handler_activities");
    c.arrests = arrests_citations.first;
    c.citations = arrests_citations.second;
    TwoSums cases_towed =
        activities.two("COALESCE(SUM(cases_taken), 0), COALESCE(SUM(vehicles_towed), 0)", "handler_activities");
    c.cases_taken = cases_towed.first;
    c.vehicles_towed = cases_towed.second;
    c.protection = activities.value("COUNT(*)", "handler_protections");
    c.training_minutes = training.value("COALESCE(SUM(duration_minutes), 0)", "k9_training_logs");

    // Totals for the same month, or for all time without one, so that the two sources cover the
    // same period when they are added.
    LinkedReportTotals linked = sum_linked_report_metrics(db, month);
    // The sources are added field by field, so a new count needs a line of its own here or its
    // linked share is lost. The analytics are computed last, from the merged counts, so that they
    // rest on both sources.
    records::ActivityCounts merged = c;
    merged.patrol_searches += linked.patrol_searches;
    merged.tracks += linked.tracks;
    merged.detections += linked.detections;
    merged.locates += linked.locates;
    merged.apprehensions += linked.apprehensions;
    merged.patrol_apprehensions += linked.patrol_apprehensions;
    merged.surrenders += linked.surrenders;
    merged.guard_and_bark += linked.guard_and_bark;
    merged.alerts += linked.alerts;
    merged.contraband += linked.contraband;
    merged.contraband_alerts += linked.contraband_alerts;
    merged.searches += linked.searches;
    merged.detection_business += linked.detection_business;
    merged.detection_residence += linked.detection_residence;
    merged.detection_vehicle += linked.detection_vehicle;
    merged.arrests += linked.arrests;
    merged.citations += linked.citations;
    merged.cases_taken += linked.cases_taken;
    merged.vehicles_towed += linked.vehicles_towed;
    merged.protection += linked.protection;
    merged.training_minutes += linked.training_minutes;
    return records::analytics_from_counts(merged);
}

Result<ActivityAnalytics> get_team_activity_stats(const std::string& token, const std::string& team_id,
                                                  const std::optional<std::string>& month, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    // The team id is ?1, so the month, when there is one, becomes ?2.
    SqlValues values{team_id};
    std::string filter = " WHERE team_id = ?1";
    if (month) {
        values.emplace_back(*month);
        // The finished filter reads " WHERE team_id = ?1 AND strftime('%Y-%m', activity_date) =
        // ?2".
        filter += std::string(" AND ") + activity_month_condition + "2";
    }
    // Handler activities, protections and training are not the team's here.
    records::ActivityCounts c;
    // Linked report totals are not added here, so these figures cover only what was logged
    // directly for the team.
    count_deployments(Aggregate{db, filter, values}, c);
    return records::analytics_from_counts(c);
}

// ---- Trends ----

namespace {

// A decimal number with an optional leading sign ('-' only when signed),
// digits only, within the type's range.
template <class Int>
std::optional<Int> parse_decimal(std::string_view text, bool allow_minus) {
    bool negative = false;
    // Removes one sign at most. When a minus is not allowed it stays in the text and fails the
    // digit check below, so "-5" is refused for an unsigned type while "+5" is read as 5.
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches an empty text as well as a lone sign.
    if (text.empty()) return std::nullopt;
    for (char ch : text)
        if (ch < '0' || ch > '9') return std::nullopt;
    // Read with the sign attached, so the most negative value fits.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    Int value{};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for the type is refused, not cut off: for 32 bits 2147483647 is accepted
    // and 2147483648 is not.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// At least `width` characters, zeros after the sign.
std::string zero_padded(std::int64_t value, int width) {
    // The width includes the sign: -5 at width 4 gives "-005". A longer number is written in full,
    // so 12345 at width 4 stays "12345".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
    return buffer;
}

// Century years need the 400 rule: 2000 is a leap year, 1900 is not, and 2024 passes by the first
// test.
bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A number outside 1 to 12 also gets 30 days, so trend_periods still returns a list of days for a
// month it was not checked for.
int days_in_month(std::int64_t month, std::int64_t year) {
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
        case 2: return is_leap_year(year) ? 29 : 28;
        default: return 30;
    }
}

// Used when the year part is not a number. Text that passed is_year_month does not reach it.
constexpr std::int32_t fallback_trend_year = 2026;

// Returns at least one piece, even for an empty text, which is why trend_periods can read piece 0
// without checking. "2025-03" gives "2025" and "03"; a leading hyphen gives an empty first piece.
std::vector<std::string> split_at_hyphens(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (;;) {
        std::size_t hyphen = text.find('-', begin);
        if (hyphen == std::string::npos) {
            pieces.push_back(text.substr(begin));
            return pieces;
        }
        pieces.push_back(text.substr(begin, hyphen - begin));
        begin = hyphen + 1;
    }
}

// The first seven characters of an RFC 3339 time are its year and month, as in "2025-03".
std::string current_utc_month() {
    std::string now = format_rfc3339(system_now());
    return now.substr(0, 7);
}

}  // namespace

bool is_year_month(std::string_view text) {
    // The length is tested first, so the fixed positions read below all exist.
    if (text.size() != 7 || text[4] != '-') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
        if (text[i] < '0' || text[i] > '9') return false;
    // Rejects "2025-00" and "2025-13", which have the right shape. The year may be any four
    // digits.
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

// Builds the keys of the trend charts: twelve months ending with the given one, oldest first, and
// each day of that month. The counts are looked up by these texts, so their form has to equal what
// strftime produces in the queries.
TrendPeriods trend_periods(const std::string& month_text) {
    auto pieces = split_at_hyphens(month_text);
    // 64-bit arithmetic throughout: a year at either end of the 32-bit range
    // still steps back and forward.
    std::int64_t year = parse_decimal<std::int32_t>(pieces[0], true).value_or(fallback_trend_year);
    // January stands in when the text has no second part or one that is not a number.
    std::int64_t month = 1;
    if (pieces.size() > 1) month = parse_decimal<std::uint32_t>(pieces[1], false).value_or(1);

    TrendPeriods periods;
    std::int64_t running_year = year;
    // The window starts eleven months back. Only December stays within its year: 12 - 11 is 1, so
    // 2025-12 starts at 2025-01. For March the result is -8, so the start becomes month 4 of the
    // year before, and the window runs from 2024-04 to 2025-03.
    std::int64_t running_month = month - 11;
    if (running_month <= 0) {
        running_month = month + 1;
        running_year = year - 1;
    }
    for (int k = 0; k < 12; ++k) {
        periods.months.push_back(zero_padded(running_year, 4) + "-" + zero_padded(running_month, 2));
        running_month += 1;
        // Carries December over into January of the next year.
        if (running_month >= 13) {
            running_month = 1;
            running_year += 1;
        }
    }
    int days = days_in_month(month, year);
    // For "2025-02" this runs from "2025-02-01" to "2025-02-28", and in a leap year to the 29th.
    for (int day = 1; day <= days; ++day) periods.days.push_back(month_text + "-" + zero_padded(day, 2));
    return periods;
}

std::map<std::string, std::int32_t> collect_trend_rows(Database& db, const std::string& sql,
                                                       const SqlValues& values) {
    std::map<std::string, std::int32_t> counts;
    auto statement = prepare_statement(db, sql);
    // A statement that cannot be prepared gives an empty map, which the caller shows as zeros and
    // not as an error.
    if (!statement) return counts;
    // A period strftime cannot make (NULL) or a count beyond 32 bits is skipped.
    (void)for_each_row(*statement, values, [&](const Row& row) {
        auto period = row.text(0);
        if (!period) return;
        auto count = row.i32(1);
        if (!count) return;
        // The first selected column must be the period and the second its count. The queries group
        // by period, so each key arrives once and the assignment overwrites nothing.
        counts[std::move(*period)] = *count;
    });
    return counts;
}

Result<ActivityTrends> get_activity_trends(const std::string& token, const std::optional<std::string>& month,
                                           AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    // Each day's key repeats the month text: only a real month is taken.
    if (month && !is_year_month(*month)) return fail("Invalid month: expected YYYY-MM, such as 2025-03");
    // Without a month the current one in UTC is used, so near midnight it can differ from the
    // caller's local month.
    const std::string month_text = month.value_or(current_utc_month());
    TrendPeriods periods = trend_periods(month_text);
    // The first day of the oldest month, such as "2024-04-01" for March 2025. The comparison is
    // between texts and works because year, month and day stand in descending weight with fixed
    // widths.
    const SqlValues window_start{periods.months.front() + "-01"};

    // No upper end: months after the chosen one are counted but match no key.
    auto monthly = [&](const char* table, const char* condition = "") {
        // `condition` follows an existing WHERE and so has to begin with " AND".
        return collect_trend_rows(db,
                                  std::string("SELECT strftime('%Y-%m', activity_date) AS ym, COUNT(*) FROM ") + table +
                                      " WHERE activity_date >= ?1" + condition + " GROUP BY ym",
                                  window_start);
    };
    auto patrol = monthly("patrol_searches");
    auto tracks = monthly("tracks");
    auto detections = monthly("detections");
    auto patrol_locates = monthly("patrol_searches", " AND locate = 1");
    auto track_locates = monthly("tracks", " AND locate = 1");
    auto patrol_apprehensions = monthly("patrol_searches", " AND apprehension = 1");
    auto track_apprehensions = monthly("tracks", " AND apprehension = 1");
    auto contraband = monthly("detections", " AND contraband_located = 1");

    // Unlike the monthly counts, these are held to the chosen month alone. They have no extra
    // condition, so locates, apprehensions and contraband appear only in the monthly points.
    auto daily = [&](const char* table) {
        return collect_trend_rows(db,
                                  std::string("SELECT strftime('%Y-%m-%d', activity_date) AS d, COUNT(*) FROM ") +
                                      table + " WHERE strftime('%Y-%m', activity_date) = ?1 GROUP BY d",
                                  {month_text});
    };
    auto patrol_days = daily("patrol_searches");
    auto track_days = daily("tracks");
    auto detection_days = daily("detections");

    // A month or day without records has no row in the query and so no key in the map; it counts
    // as 0. The result is 64 bits wide so that several counts can be added before they are
    // narrowed.
    auto at = [](const std::map<std::string, std::int32_t>& counts, const std::string& key) -> std::int64_t {
        auto found = counts.find(key);
        return found == counts.end() ? 0 : found->second;
    };
    using records::clamp_to_i32;
    ActivityTrends trends;
    // Driven by the key list and not by the rows found, so there are always twelve points in time
    // order, with zeros where nothing happened.
    for (const auto& key : periods.months) {
        records::MonthlyTrendPoint point;
        point.month = key;
        point.patrol = clamp_to_i32(at(patrol, key));
        point.tracks = clamp_to_i32(at(tracks, key));
        point.detections = clamp_to_i32(at(detections, key));
        // Added from the full counts and narrowed once at the end. Three counts of 1000000000 make
        // 3000000000, which would overflow a 32-bit sum.
        point.deployments = clamp_to_i32(at(patrol, key) + at(tracks, key) + at(detections, key));
        point.locates = clamp_to_i32(at(patrol_locates, key) + at(track_locates, key));
        point.apprehensions = clamp_to_i32(at(patrol_apprehensions, key) + at(track_apprehensions, key));
        point.contraband = clamp_to_i32(at(contraband, key));
        trends.monthly.push_back(std::move(point));
    }
    // One point for each day of the month, including days still to come when the month is the
    // current one.
    for (const auto& key : periods.days) {
        records::DailyTrendPoint point;
        point.day = key;
        point.patrol = clamp_to_i32(at(patrol_days, key));
        point.tracks = clamp_to_i32(at(track_days, key));
        point.detections = clamp_to_i32(at(detection_days, key));
        point.deployments = clamp_to_i32(at(patrol_days, key) + at(track_days, key) + at(detection_days, key));
        trends.daily.push_back(std::move(point));
    }
    return trends;
}

}  // namespace halvern::commands
