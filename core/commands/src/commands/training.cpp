// Training logs and certifications.
#include "commands/training.hpp"

#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "records/stored_lists.hpp"

namespace halvern::commands {

// Runs the four commands over training logs and certifications and registers them by name. Each
// command first goes through access_signed_in, whose result supplies the database and the caller,
// and the caller's role then decides whose rows are read or written. Reads turn each row into a
// record by column position and stop at the first column that fails. Writes fill a record in
// memory, insert it and return that same record without reading it back. The two commands that
// depend on the current day pass the UTC day to an _on variant that does the work.
void register_training_commands(CommandTable& t) {
    t.sync("create_training_log", record_result("TrainingLog"), create_training_log, app_state(), text("token"), record<records::CreateTrainingLogRequest>("request"));
    t.sync("get_training_logs", list_result("TrainingLog"), get_training_logs, app_state(), text("token"), optional_text("handlerId"));
    t.sync("create_certification", record_result("Certification"), create_certification, app_state(), text("token"), optional_text("handlerId"), record<records::CreateCertificationRequest>("request"));
    t.sync("get_expiring_certifications", list_result("ExpiringCertification"), get_expiring_certifications, app_state(), text("token"), optional_i64("days"));
}

namespace {

// The order is a contract: read_training_log_row reads these columns by position 0 to 9, and
// create_training_log binds its ten values in the same order. A column added or moved here has to
// move in both.
constexpr const char* training_log_columns =
    "id, handler_id, training_type, training_date, duration_minutes, description, skills_practiced, notes, "
    "video_files, created_at";

// An absent list stays absent, while an empty one still goes through the JSON encoder, so "not
// given" and "given but empty" remain different in the column.
std::optional<std::string> list_text(const std::optional<std::vector<std::string>>& items) {
    if (!items) return std::nullopt;
    return records::string_list_json_text(*items);
}

DbResult<TrainingLog> read_training_log_row(const Row& row) {
    TrainingLog log;
    // Entry k receives column k, so this array has to follow the first four names of
    // training_log_columns.
    std::string* leading[] = {&log.id, &log.handler_id, &log.training_type, &log.training_date};
    for (int k = 0; k < 4; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *leading[k] = std::move(*value);
    }
    auto minutes = row.i32(4);
    if (!minutes) return std::move(minutes).failure();
    log.duration_minutes = *minutes;
    auto description = row.text(5);
    if (!description) return std::move(description).failure();
    log.description = std::move(*description);
    // Entry k receives column 6 + k: skills_practiced is column 6, notes 7 and video_files 8. The
    // two lists are handed on as stored text, not parsed.
    std::optional<std::string>* optionals[] = {&log.skills_practiced, &log.notes, &log.video_files};
    for (int k = 0; k < 3; ++k) {
        auto value = row.optional_text(6 + k);
        if (!value) return std::move(value).failure();
        *optionals[k] = std::move(*value);
    }
    auto created_at = row.text(9);
    if (!created_at) return std::move(created_at).failure();
    log.created_at = std::move(*created_at);
    return log;
}

// Columns 0 to 9 of a certifications row.
DbResult<Certification> read_certification_columns(const Row& row) {
    Certification cert;
    // The index is the column number, so the SELECT in get_expiring_certifications_on must keep
    // this order. Position 5, the expiration date, is also read separately by read_expiring_row.
    std::string* texts[] = {&cert.id,           &cert.handler_id,      &cert.certification_name,
                            &cert.certification_type, &cert.issue_date, &cert.expiration_date,
                            &cert.issuing_agency};
    for (int k = 0; k < 7; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *texts[k] = std::move(*value);
    }
    auto file = row.optional_text(7);
    if (!file) return std::move(file).failure();
    cert.certificate_file = std::move(*file);
    auto current = row.i32(8);
    if (!current) return std::move(current).failure();
    // The flag is stored as an integer and everything but 0 reads as true. It is the verdict of
    // the day the certification was created and is not worked out again here.
    cert.is_current = *current != 0;
    auto created_at = row.text(9);
    if (!created_at) return std::move(created_at).failure();
    cert.created_at = std::move(*created_at);
    return cert;
}

// The days before a stored expiration date; a date that does not read makes
// the row unreadable.
DbResult<ExpiringCertification> read_expiring_row(const Row& row, DayNumber today) {
    // The date is read and parsed ahead of the other columns, so a bad date decides the error even
    // when another column would fail too.
    auto stored_date = row.text(5);
    if (!stored_date) return std::move(stored_date).failure();
    auto expires = parse_calendar_date(*stored_date);
    if (!expires) return fail(DatabaseError::invalid_query());

    auto cert = read_certification_columns(row);
    if (!cert) return std::move(cert).failure();
    // The certification takes columns 0 to 9; the handler's name from the joined users row follows
    // as column 10.
    auto name = row.text(10);
    if (!name) return std::move(name).failure();
    ExpiringCertification entry;
    entry.certification = std::move(*cert);
    entry.handler_name = std::move(*name);
    // A difference of day numbers: 0 for a certification that expires today, 30 for one that
    // expires thirty days from now.
    entry.days_until_expiration = *expires - today;
    return entry;
}

}  // namespace

Result<std::vector<TrainingLog>> get_training_logs(AppState& state, const std::string& token,
                                                   const std::optional<std::string>& handler_id) {
    // Keep `access` in scope to the end: db and caller are references obtained through it.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;

    // Starting from the caller's own id means that a handler_id sent by anybody but a supervisor
    // is ignored, not refused. For a supervisor, "h1" selects the logs of h1, while an absent or
    // empty id clears the filter and lists everyone's.
    std::optional<std::string> filter = caller.id;
    if (caller.role == records::UserRole::Supervisor)
        filter = handler_id && !handler_id->empty() ? handler_id : std::nullopt;

    std::string sql = std::string("SELECT ") + training_log_columns + " FROM training_logs";
    if (filter) sql += " WHERE handler_id = ?1";
    sql += " ORDER BY training_date DESC";
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(statement.error().text());
    // A value is bound under the same condition that put ?1 into the SQL; the two tests must stay
    // alike, or placeholders and values no longer match in number.
    SqlValues values;
    if (filter) values.emplace_back(*filter);
    auto logs = query_rows(*statement, values, read_training_log_row);
    if (!logs) return fail(logs.error().text());
    return std::move(*logs);
}

Result<TrainingLog> create_training_log(AppState& state, const std::string& token,
                                        const CreateTrainingLogRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;

    TrainingLog log;
    log.id = new_uuid_v4();
    // The owner comes from the signed-in caller, for supervisors too, and not from the request.
    log.handler_id = caller.id;
    log.training_type = request.training_type;
    log.training_date = request.training_date;
    log.duration_minutes = request.duration_minutes;
    log.description = request.description;
    log.skills_practiced = list_text(request.skills_practiced);
    log.notes = request.notes;
    log.video_files = list_text(request.video_files);
    log.created_at = format_rfc3339(system_now());

    // The values follow training_log_columns one for one, from the id as ?1 to created_at as ?10.
    auto inserted = execute_statement(db,
                                      std::string("INSERT INTO training_logs (") + training_log_columns +
                                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                      {log.id, log.handler_id, log.training_type, log.training_date,
                                       log.duration_minutes, log.description, log.skills_practiced, log.notes,
                                       log.video_files, log.created_at});
    if (!inserted) return fail("Failed to create training log: " + inserted.error().text());
    return log;
}

Result<Certification> create_certification_on(AppState& state, const std::string& token,
                                              const std::optional<std::string>& handler_id,
                                              const CreateCertificationRequest& request, DayNumber today) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;

    Certification cert;
    // A handler id counts only when a supervisor gives it; for other callers it is passed over
    // without an error and the certification becomes their own.
    cert.handler_id = caller.role == records::UserRole::Supervisor && handler_id ? *handler_id : caller.id;
    cert.id = new_uuid_v4();
    cert.created_at = format_rfc3339(system_now());
    // Parsed before the insert, so a date that does not read leaves no row behind.
    auto expires = parse_calendar_date(request.expiration_date);
    if (!expires) return fail("Invalid expiration date format: " + expires.error());
    // The expiration day itself still counts: a certification that expires on `today` is current,
    // one that expired the day before is not.
    cert.is_current = *expires >= today;
    cert.certification_name = request.certification_name;
    cert.certification_type = request.certification_type;
    cert.issue_date = request.issue_date;
    cert.expiration_date = request.expiration_date;
    cert.issuing_agency = request.issuing_agency;
    cert.certificate_file = request.certificate_file;

    // is_current is bound as 1 or 0, the counterpart of the nonzero test in
    // read_certification_columns.
    auto inserted = execute_statement(
        db,
        "INSERT INTO certifications (id, handler_id, certification_name, certification_type, issue_date, "
        "expiration_date, issuing_agency, certificate_file, is_current, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {cert.id, cert.handler_id, cert.certification_name, cert.certification_type, cert.issue_date,
         cert.expiration_date, cert.issuing_agency, cert.certificate_file, cert.is_current ? 1 : 0, cert.created_at});
    if (!inserted) return fail("Failed to create certification: " + inserted.error().text());
    return cert;
}

Result<Certification> create_certification(AppState& state, const std::string& token,
                                           const std::optional<std::string>& handler_id,
                                           const CreateCertificationRequest& request) {
    return create_certification_on(state, token, handler_id, request, utc_day_of(system_now()));
}

Result<std::vector<ExpiringCertification>> get_expiring_certifications_on(AppState& state, const std::string& token,
                                                                          std::optional<std::int64_t> days,
                                                                          DayNumber today) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The role is checked before `days`, so other callers get this refusal whatever window they
    // ask for.
    if (caller.role != records::UserRole::Supervisor)
        return fail("Unauthorized: Only supervisors can view expiring certifications");

    const std::int64_t window = days.value_or(default_expiry_window_days);
    // The end of the window must be a date that can be written, because it is bound as text below.
    // A negative count within that range is accepted; the end then lies before the start and no
    // row matches.
    auto last_day = add_days(today, window);
    if (!last_day)
        return fail("Invalid days: " + std::to_string(window) + " puts the end of the window outside the years " +
                    format_calendar_date(first_writable_day) + " to " + format_calendar_date(last_writable_day));

    // Both ends are included: with today at 1 March and 30 days, the last day matched is 31 March.
    // The inner join leaves out certifications whose handler has no users row.
    auto statement = prepare_statement(
        db,
        "SELECT c.id, c.handler_id, c.certification_name, c.certification_type, c.issue_date, c.expiration_date, "
        "c.issuing_agency, c.certificate_file, c.is_current, c.created_at, u.full_name "
        "FROM certifications c JOIN users u ON c.handler_id = u.id "
        "WHERE c.expiration_date >= ?1 AND c.expiration_date <= ?2 ORDER BY c.expiration_date ASC");
    if (!statement) return fail(statement.error().text());
    // The reader captures the same `today` that sets the lower bound, so the day counts and the
    // window agree even if midnight passes meanwhile.
    auto rows = query_rows(*statement, {format_calendar_date(today), format_calendar_date(*last_day)},
                           [today](const Row& row) { return read_expiring_row(row, today); });
    if (!rows) return fail(rows.error().text());
    return std::move(*rows);
}

Result<std::vector<ExpiringCertification>> get_expiring_certifications(AppState& state, const std::string& token,
                                                                       std::optional<std::int64_t> days) {
    return get_expiring_certifications_on(state, token, days, utc_day_of(system_now()));
}

}  // namespace halvern::commands
