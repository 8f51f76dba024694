// Deployments and their statistics.
#include "commands/operations.hpp"

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "db/queries.hpp"
#include "records/operations.hpp"
#include "records/stored_lists.hpp"

namespace halvern::commands {

// Records deployments for the signed-in caller, lists them and computes counts and a hit rate over
// them. Each command takes an Access first and uses its caller and database until it returns. The
// caller's role decides which rows are visible: a supervisor may see every handler's or pick one,
// anyone else sees only their own. Writing and listing share the column order of
// deployment_columns, while the statistics put one StatsFilter into all their queries so that the
// numbers describe the same set of rows.
void register_operations_commands(CommandTable& t) {
    // The binders follow the parameter order of the command functions, which take the state first
    // and the token second.
    t.sync("create_deployment", record_result("Deployment"), create_deployment, app_state(), text("token"), record<records::CreateDeploymentRequest>("request"));
    t.sync("get_deployments", list_result("Deployment"), get_deployments, app_state(), text("token"), optional_text("handlerId"));
    t.sync("get_deployment_stats", record_result("DeploymentStats"), get_deployment_stats, app_state(), text("token"), optional_text("handlerId"), optional_i32("year"));
}

namespace {

// The sixteen columns of a Deployment; the table's other six flags are
// neither written nor read here.
constexpr const char* deployment_columns =
    "id, handler_id, case_number, search_type, detection_type, deployment_date, location, suspect_located, "
    "give_up, apprehension, hit, assist_by_presence, physical_deployment, notes, files, created_at";

bool is_supervisor(const records::User& user) { return user.role == records::UserRole::Supervisor; }

// The overloads of read_column let read_deployment_row pick the right reader from the field's type
// alone. On failure the field is left untouched and the error is handed back.
DbResult<void> read_column(const Row& row, int index, std::string& field) {
    auto value = row.text(index);
    if (!value) return std::move(value).failure();
    field = std::move(*value);
    return {};
}

// Chosen for fields that may have no value, which are read with optional_text instead of text.
DbResult<void> read_column(const Row& row, int index, std::optional<std::string>& field) {
    auto value = row.optional_text(index);
    if (!value) return std::move(value).failure();
    field = std::move(*value);
    return {};
}

// A flag is an INTEGER column, true for any stored value but 0.
DbResult<void> read_column(const Row& row, int index, bool& flag) {
    auto value = row.i32(index);
    if (!value) return std::move(value).failure();
    flag = *value != 0;
    return {};
}

// The columns in position order; the first that fails decides the error.
DbResult<Deployment> read_deployment_row(const Row& row) {
    // The fields must be read in the order of deployment_columns, because the index only counts up
    // and no column is looked up by name.
    Deployment d;
    DbResult<void> read;
    int index = 0;
    // Once a read has failed, later calls do nothing, so the first error survives to the check at
    // the end and the sixteen calls need no check of their own.
    auto next = [&](auto& field) {
        if (read) read = read_column(row, index++, field);
    };
    next(d.id);
    next(d.handler_id);
    next(d.case_number);
    next(d.search_type);
    next(d.detection_type);
    next(d.deployment_date);
    next(d.location);
    next(d.suspect_located);
    next(d.give_up);
    next(d.apprehension);
    next(d.hit);
    next(d.assist_by_presence);
    next(d.physical_deployment);
    next(d.notes);
    next(d.files);
    next(d.created_at);
    if (!read) return std::move(read).failure();
    return d;
}

// Expects the grouped query of get_deployment_stats: the search type in column 0 and its count in
// column 1.
DbResult<std::pair<std::string, std::int32_t>> read_search_type_count(const Row& row) {
    auto type = row.text(0);
    if (!type) return std::move(type).failure();
    auto count = row.i32(1);
    if (!count) return std::move(count).failure();
    return std::pair{std::move(*type), *count};
}

// The rows the statistics count: the target's (?1) when there is one, and
// with a year those whose date begins with it (a bound LIKE pattern).
struct StatsFilter {
    // Either empty or a whole condition with a leading space, so it can be appended directly after
    // the table name.
    std::string where;
    SqlValues values;

    // The year's placeholder number is the count of values after its own was added. With a target
    // and 2024 the text is " WHERE handler_id = ?1 AND deployment_date LIKE ?2"; with 2024 alone
    // it is " WHERE deployment_date LIKE ?1". Placeholders and values therefore stay in step.
    StatsFilter(const std::optional<std::string>& target, std::optional<std::int32_t> year) {
        if (target) {
            values.emplace_back(*target);
            where = " WHERE handler_id = ?1";
        }
        if (year) {
            // 2024 becomes the pattern "2024%", which matches a date stored as 2024-03-15.
            values.emplace_back(std::to_string(*year) + "%");
            where += (target ? " AND" : " WHERE");
            where += " deployment_date LIKE ?" + std::to_string(values.size());
        }
    }

    // The condition with one more test joined to it.
    std::string and_also(const char* test) const {
        // The test goes into the SQL as it stands and binds nothing, so it must be a fixed text
        // and the filter's values still fit the longer condition.
        return where.empty() ? std::string(" WHERE ") + test : where + " AND " + test;
    }
};

}  // namespace

Result<Deployment> create_deployment(AppState& state, const std::string& token, const CreateDeploymentRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    const records::User& caller = access->caller;
    Database& db = access->db();

    // The id, the creation time and the handler are set here and not taken from the request; the
    // deployment belongs to whoever is signed in.
    Deployment d;
    d.id = new_uuid_v4();
    d.created_at = format_rfc3339(system_now());
    d.handler_id = caller.id;
    d.case_number = request.case_number;
    d.search_type = request.search_type;
    d.detection_type = request.detection_type;
    d.deployment_date = request.deployment_date;
    d.location = request.location;
    d.suspect_located = request.suspect_located;
    d.give_up = request.give_up;
    d.apprehension = request.apprehension;
    d.hit = request.hit;
    d.assist_by_presence = request.assist_by_presence;
    d.physical_deployment = request.physical_deployment;
    d.notes = request.notes;
    // Without a list in the request the field stays unset, whereas an empty list is still encoded
    // and stored. The JSON form must agree with the one deployment_stored_section declares for
    // this column.
    if (request.files) d.files = records::string_list_json_text(*request.files);

    // The sixteen values are bound in the order of deployment_columns, which read_deployment_row
    // relies on as well.
    auto inserted = execute_statement(
        db,
        std::string("INSERT INTO deployments (") + deployment_columns +
            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
        {d.id, d.handler_id, d.case_number, d.search_type, d.detection_type, d.deployment_date, d.location,
         d.suspect_located, d.give_up, d.apprehension, d.hit, d.assist_by_presence, d.physical_deployment, d.notes,
         d.files, d.created_at});
    if (!inserted) return fail_step("Failed to create deployment: ", inserted);
    return d;
}

Result<std::vector<Deployment>> get_deployments(AppState& state, const std::string& token,
                                                const std::optional<std::string>& handler_id) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    const records::User& caller = access->caller;
    Database& db = access->db();

    std::optional<std::string> target;
    // A handler id sent by anyone but a supervisor is ignored without an error. For a supervisor,
    // an absent or empty id leaves the target unset, and the list then covers all handlers.
    if (!is_supervisor(caller))
        target = caller.id;
    else if (handler_id && !handler_id->empty())
        target = *handler_id;

    std::string sql = std::string("SELECT ") + deployment_columns + " FROM deployments";
    SqlValues values;
    if (target) {
        sql += " WHERE handler_id = ?1";
        values.emplace_back(*target);
    }
    // Newest date first; deployments with the same date come in no fixed order.
    sql += " ORDER BY deployment_date DESC";
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail_step(statement);
    auto rows = query_rows(*statement, values, read_deployment_row);
    if (!rows) return fail_step(rows);
    return std::move(*rows);
}

Result<DeploymentStats> get_deployment_stats(AppState& state, const std::string& token,
                                             const std::optional<std::string>& handler_id,
                                             std::optional<std::int32_t> year) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    const records::User& caller = access->caller;
    Database& db = access->db();

    // Anyone but a supervisor counts only their own deployments, as
    // get_deployments lists them; a supervisor's handlerId counts even when
    // it is the empty text.
    std::optional<std::string> target;
    if (!is_supervisor(caller))
        target = caller.id;
    else if (handler_id)
        target = *handler_id;
    // Built once and used by every query below, each of which must bind filter.values together
    // with the condition.
    const StatsFilter filter(target, year);

    DeploymentStats stats;
    auto total = query_count(db, "SELECT COUNT(*) FROM deployments" + filter.where, filter.values);
    if (!total) return fail_step(total);
    stats.total_deployments = *total;

    // Gives one row for each search type found among the filtered deployments. A type without any
    // is missing from the list rather than present with 0, and the rows have no promised order.
    auto grouped = prepare_statement(
        db, "SELECT search_type, COUNT(*) FROM deployments" + filter.where + " GROUP BY search_type");
    if (!grouped) return fail_step(grouped);
    auto by_type = query_rows(*grouped, filter.values, read_search_type_count);
    if (!by_type) return fail_step(by_type);
    stats.by_search_type = std::move(*by_type);

    // The extra test adds no parameter, so the same values are bound as for the total.
    auto located = query_count(db, "SELECT COUNT(*) FROM deployments" + filter.and_also("suspect_located = 1"),
                               filter.values);
    if (!located) return fail_step(located);
    stats.suspect_located_count = *located;

    auto apprehended = query_count(db, "SELECT COUNT(*) FROM deployments" + filter.and_also("apprehension = 1"),
                                   filter.values);
    if (!apprehended) return fail_step(apprehended);
    stats.apprehension_count = *apprehended;

    // With no deployments there is nothing to divide by: the hits are not queried and hit_rate
    // keeps its initial value.
    if (stats.total_deployments > 0) {
        auto hits = query_count(db, "SELECT COUNT(*) FROM deployments" + filter.and_also("hit = 1"), filter.values);
        if (!hits) return fail_step(hits);
        // The division first: 1 of 3 is 33.33333333333333.
        stats.hit_rate = static_cast<double>(*hits) / static_cast<double>(stats.total_deployments) * 100.0;
    }
    return stats;
}

// Describes where deployments keep their file lists: the files column of the deployments table, as
// JSON text, which is how create_deployment writes it. A change to that column's name or encoding
// must be made here too.
file_store::StoredSection deployment_stored_section() {
    file_store::StoredSection section;
    section.name = "deployment files";
    section.kind = "a deployment";
    section.folder = "deployments";
    section.columns = {{"deployments", "files", file_store::ListForm::json}};
    return section;
}

}  // namespace halvern::commands
