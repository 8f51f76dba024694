// The table of offense codes and its import.
#include "commands/offenses.hpp"

#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "db/queries.hpp"
#include "db/statistics.hpp"
#include "records/operations.hpp"

namespace halvern::commands {

// Lets signed-in callers list, add, change, delete and import offense codes in one table. Each
// command first gets an Access from signed_in, which carries both the database and the caller, and
// keeps it until it returns, so its steps run under a single hold of the lock. Rows are read
// through map_offense_row and inserted through store_offense, and both depend on the column order
// in offense_columns. A database failure becomes the command's failure through fail_step, while a
// failed session check is passed on as it is.
void register_offenses_commands(CommandTable& t) {
    // The argument binders stand in the order of the command's own parameters, so app_state()
    // comes last here; a changed signature needs the same change in its line.
    t.sync("create_offense", record_result("Offense"), create_offense, text("token"), record<records::CreateOffenseRequest>("request"), app_state());
    t.sync("update_offense", record_result("Offense"), update_offense, text("token"), text("offenseId"), record<records::UpdateOffenseRequest>("request"), app_state());
    t.sync("delete_offense", no_result, delete_offense, text("token"), text("offenseId"), app_state());
    t.sync("get_offenses", list_result("Offense"), get_offenses, text("token"), app_state());
    t.sync("import_offenses", count_result, import_offenses, text("token"), record_list<records::CreateOffenseRequest>("offenses"), app_state());
}

namespace {

// The ten columns of an Offense, shared by the list and the one-row read.
constexpr const char* offense_columns =
    "id, jurisdiction, code, description, offense_type, sentencing_exposure, notes, created_by, created_at, "
    "updated_at";

// The lock, then the session; a failed session check answers its own text,
// with no "Unauthorized: " in front of it.
Result<Access> signed_in(AppState& state, const std::string& token) { return access_session_unprefixed(state, token); }

// Positions 0 to 3 as text, 4 to 7 as optional text, 8 and 9 as text; the
// first column that fails decides the error.
DbResult<Offense> map_offense_row(const Row& row) {
    // The positions are those of offense_columns, so a column added or moved there must be added
    // or moved here too.
    Offense offense;
    std::string* texts[] = {&offense.id, &offense.jurisdiction, &offense.code, &offense.description};
    for (int k = 0; k < 4; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *texts[k] = std::move(*value);
    }
    std::optional<std::string>* optional_texts[] = {&offense.offense_type, &offense.sentencing_exposure,
                                                    &offense.notes, &offense.created_by};
    // Here k counts from 0 again and the column is 4 + k: k = 0 reads offense_type from column 4,
    // and k = 3 reads created_by from column 7.
    for (int k = 0; k < 4; ++k) {
        auto value = row.optional_text(4 + k);
        if (!value) return std::move(value).failure();
        *optional_texts[k] = std::move(*value);
    }
    auto created_at = row.text(8);
    if (!created_at) return std::move(created_at).failure();
    offense.created_at = std::move(*created_at);
    auto updated_at = row.text(9);
    if (!updated_at) return std::move(updated_at).failure();
    offense.updated_at = std::move(*updated_at);
    return offense;
}

// The id is bound to ?1, so the statement must have that one parameter and select offense_columns,
// as map_offense_row expects.
DbResult<Offense> query_offense_row(Statement& statement, const std::string& offense_id) {
    return query_one_row(statement, {offense_id}, map_offense_row);
}

// Builds the whole record in memory, inserts it and answers that same record without reading it
// back. The caller must already hold the lock; create_offense and import_offenses both come here
// with the id of their signed-in caller.
Result<Offense> store_offense(Database& db, const CreateOffenseRequest& request, const std::string& created_by) {
    Offense offense;
    offense.id = new_uuid_v4();
    offense.jurisdiction = request.jurisdiction;
    offense.code = request.code;
    offense.description = request.description;
    offense.offense_type = request.offense_type;
    offense.sentencing_exposure = request.sentencing_exposure;
    offense.notes = request.notes;
    offense.created_by = created_by;
    offense.created_at = format_rfc3339(system_now());
    // Copied rather than read from the clock again, so the two times are equal until the first
    // update.
    offense.updated_at = offense.created_at;
    // The column list comes from offense_columns, so the ten values must be bound in exactly that
    // order.
    auto inserted = execute_statement(
        db, std::string("INSERT INTO offenses (") + offense_columns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {offense.id, offense.jurisdiction, offense.code, offense.description, offense.offense_type,
         offense.sentencing_exposure, offense.notes, offense.created_by, offense.created_at, offense.updated_at});
    if (!inserted) return fail_step(inserted);
    return offense;
}

// Empty text counts as blank too, since nothing is left of it after trimming.
bool is_blank(const std::string& text) { return trim_unicode_space(text).empty(); }

// T is std::string for the required columns and an optional for the others. Empty text is a given
// value and replaces the stored one; only an absent value leaves it alone.
template <class T>
void merge(T& stored, const std::optional<std::string>& given) {
    if (given) stored = *given;
}

}  // namespace

Result<Offense> create_offense(const std::string& token, const CreateOffenseRequest& request, AppState& state) {
    auto access = signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    return store_offense(db, request, access->caller.id);
}

Result<Offense> update_offense(const std::string& token, const std::string& offense_id,
                               const UpdateOffenseRequest& request, AppState& state) {
    auto access = signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    // The stored row is read first because the UPDATE below writes all six editable columns,
    // changed or not. The lock held by access covers both the read and the write.
    auto statement = prepare_statement(db, std::string("SELECT ") + offense_columns + " FROM offenses WHERE id = ?1");
    if (!statement) return fail_step(statement);
    auto stored = query_offense_row(*statement, offense_id);
    if (!stored) return fail_step(stored);
    // Ends the read before the write on the same connection; otherwise the statement would stay
    // open until the function returns.
    statement->finalize();

    // Absent or null keeps the stored value, so a column never goes back to NULL.
    Offense offense = std::move(*stored);
    merge(offense.jurisdiction, request.jurisdiction);
    merge(offense.code, request.code);
    merge(offense.description, request.description);
    merge(offense.offense_type, request.offense_type);
    merge(offense.sentencing_exposure, request.sentencing_exposure);
    merge(offense.notes, request.notes);
    offense.updated_at = format_rfc3339(system_now());
    // The id is bound first as ?1 although it appears last in the SQL, because the parameters are
    // numbered. created_by and created_at are not in the SET list, so an update keeps who added
    // the offense and when.
    auto updated = execute_statement(db,
                                     "UPDATE offenses SET jurisdiction = ?2, code = ?3, description = ?4, "
                                     "offense_type = ?5, sentencing_exposure = ?6, notes = ?7, updated_at = ?8 "
                                     "WHERE id = ?1",
                                     {offense_id, offense.jurisdiction, offense.code, offense.description,
                                      offense.offense_type, offense.sentencing_exposure, offense.notes,
                                      offense.updated_at});
    if (!updated) return fail_step(updated);
    return offense;
}

Status delete_offense(const std::string& token, const std::string& offense_id, AppState& state) {
    auto access = signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    if (auto deleted = execute_with_text_param(db, "DELETE FROM offenses WHERE id = ?1", offense_id); !deleted)
        return fail_step(deleted);
    return {};
}

Result<std::vector<Offense>> get_offenses(const std::string& token, AppState& state) {
    auto access = signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // Codes compare as text, not as numbers, so within a jurisdiction "10" comes before "9", while
    // "a1" and "A1" rank as equal.
    auto statement = prepare_statement(db, std::string("SELECT ") + offense_columns +
                                                 " FROM offenses ORDER BY jurisdiction ASC, code COLLATE NOCASE ASC");
    if (!statement) return fail_step(statement);
    auto offenses = query_rows(*statement, {}, map_offense_row);
    if (!offenses) return fail_step(offenses);
    return std::move(*offenses);
}

Result<std::uint64_t> import_offenses(const std::string& token, const std::vector<CreateOffenseRequest>& offenses,
                                      AppState& state) {
    auto access = signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // No enclosing transaction: each offense is committed as it is stored,
    // and a failure keeps the ones before it.
    std::uint64_t stored = 0;
    for (const auto& offense : offenses) {
        // Both must be blank for a skip: an element with a code and no description is still
        // stored. Skipped elements are not counted, so three elements of which one is wholly blank
        // answer 2.
        if (is_blank(offense.code) && is_blank(offense.description)) continue;
        auto inserted = store_offense(db, offense, access->caller.id);
        if (!inserted) {
            // The rows stored before the failure stay, so a large partial import needs the refresh
            // as much as a complete one. It runs before the failure is returned.
            if (stored >= large_import_rows) refresh_statistics_after_import(db);
            return inserted.failure();
        }
        ++stored;
    }
    // The threshold is held against the rows stored, not the elements given, so a long list of
    // mostly blank elements may not reach it.
    if (stored >= large_import_rows) refresh_statistics_after_import(db);
    return stored;
}

}  // namespace halvern::commands
