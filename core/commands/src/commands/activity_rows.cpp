/*
 * Reads one stored field-activity row by id into its record. Each query function gives
 * query_one_row the id and a lambda; the lambda lists the record's members in the order of its
 * select's columns, and read_fields walks that list, picking the column reader from each member's
 * type. Select and member list are tied by position alone, so a column added, dropped or moved in
 * one needs the same change at the same place in the other. A failed read travels back as the
 * error, and the half-filled record is dropped.
 */
#include "commands/activity_rows.hpp"

#include <optional>
#include <variant>

namespace halvern {

// Fourteen columns, index 0 for id to 13 for total_areas; a column put in the middle would shift
// the index of each one after it.
const char* const patrol_search_row_sql =
    "SELECT id, team_id, handler_id, activity_date, case_number, environment, locate, guard_and_bark, surrender, "
    "apprehension, notes, created_at, environment_counts, total_areas FROM patrol_searches WHERE id = ?1";
// The outcome columns stand in another order than in patrol_search_row_sql: apprehension is index
// 7 here and 9 there, so a member list cannot be carried over from one reader to the other.
const char* const track_row_sql =
    "SELECT id, team_id, handler_id, activity_date, case_number, subject_type, locate, apprehension, "
    "guard_and_bark, surrender, notes, created_at FROM tracks WHERE id = ?1";
const char* const detection_row_sql =
    "SELECT id, team_id, handler_id, activity_date, case_number, specialty, environment, quantity, traffic_stop, "
    "search_warrant, alerts, alert_count, contraband_located, contraband_description, notes, created_at "
    "FROM detections WHERE id = ?1";
const char* const handler_activity_row_sql =
    "SELECT id, team_id, handler_id, activity_date, arrests, cases_taken, citations_issued, vehicles_towed, notes, "
    "created_at FROM handler_activities WHERE id = ?1";
const char* const handler_protection_row_sql =
    "SELECT id, team_id, handler_id, activity_date, case_number, incident_description, notes, created_at "
    "FROM handler_protections WHERE id = ?1";

// Goes through the integer reader, so a failed integer read is passed on unchanged, and a stored 2
// or -1 counts as true just as 1 does.
DbResult<bool> read_flag(const Row& row, int index) {
    auto value = row.i32(index);
    if (!value) return std::move(value).failure();
    return *value != 0;
}

namespace {

// A record's fields in the order its select lists the columns.
using Field = std::variant<std::string*, std::optional<std::string>*, std::int32_t*, bool*>;

// Fills the targets from column 0 upwards, one column per field. Those before a failing column
// have already been written, so a caller must not use the record after a failure.
DbResult<void> read_fields(const Row& row, std::initializer_list<Field> fields) {
    int index = 0;
    for (const Field& field : fields) {
        DbResult<void> read = std::visit(
            [&](auto* target) -> DbResult<void> {
                using T = std::remove_pointer_t<decltype(target)>;
                // The branch is chosen at compile time for each alternative of Field. The last one
                // takes whatever has no branch of its own, so a type added to Field needs its
                // branch here or it will be read as a flag.
                if constexpr (std::is_same_v<T, std::string>) {
                    auto v = row.text(index);
                    if (!v) return std::move(v).failure();
                    *target = std::move(*v);
                } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                    auto v = row.optional_text(index);
                    if (!v) return std::move(v).failure();
                    *target = std::move(*v);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    auto v = row.i32(index);
                    if (!v) return std::move(v).failure();
                    *target = *v;
                } else {
                    auto v = read_flag(row, index);
                    if (!v) return std::move(v).failure();
                    *target = *v;
                }
                return {};
            },
            field);
        if (!read) return read;
        ++index;
    }
    return {};
}

}  // namespace

DbResult<records::PatrolSearch> query_patrol_search_row(Statement& statement, const std::string& id) {
    return query_one_row(statement, {id}, [](const Row& row) -> DbResult<records::PatrolSearch> {
        records::PatrolSearch r;
        // The two area-count columns came later and are selected last.
        auto read = read_fields(row, {&r.id, &r.team_id, &r.handler_id, &r.activity_date, &r.case_number,
                                      &r.environment, &r.locate, &r.guard_and_bark, &r.surrender, &r.apprehension,
                                      &r.notes, &r.created_at, &r.environment_counts, &r.total_areas});
        // read_fields returns DbResult<void>, so its error is moved out and wrapped again in the
        // result type of the record.
        if (!read) return std::move(read).failure();
        return r;
    });
}

DbResult<records::Track> query_track_row(Statement& statement, const std::string& id) {
    return query_one_row(statement, {id}, [](const Row& row) -> DbResult<records::Track> {
        records::Track r;
        auto read = read_fields(row, {&r.id, &r.team_id, &r.handler_id, &r.activity_date, &r.case_number,
                                      &r.subject_type, &r.locate, &r.apprehension, &r.guard_and_bark, &r.surrender,
                                      &r.notes, &r.created_at});
        if (!read) return std::move(read).failure();
        return r;
    });
}

DbResult<records::Detection> query_detection_row(Statement& statement, const std::string& id) {
    return query_one_row(statement, {id}, [](const Row& row) -> DbResult<records::Detection> {
        records::Detection r;
        // Sixteen columns, with alert_count at index 11 between the alerts and contraband_located
        // columns; the member list has to keep these neighbours in the select's order.
        auto read = read_fields(row, {&r.id, &r.team_id, &r.handler_id, &r.activity_date, &r.case_number,
                                      &r.specialty, &r.environment, &r.quantity, &r.traffic_stop, &r.search_warrant,
                                      &r.alerts, &r.alert_count, &r.contraband_located, &r.contraband_description,
                                      &r.notes, &r.created_at});
        if (!read) return std::move(read).failure();
        return r;
    });
}

DbResult<records::HandlerActivity> query_handler_activity_row(Statement& statement, const std::string& id) {
    return query_one_row(statement, {id}, [](const Row& row) -> DbResult<records::HandlerActivity> {
        records::HandlerActivity r;
        // This table's select has no case number, so the counts start at index 4 with arrests,
        // where the other four readers take case_number.
        auto read = read_fields(row, {&r.id, &r.team_id, &r.handler_id, &r.activity_date, &r.arrests,
                                      &r.cases_taken, &r.citations_issued, &r.vehicles_towed, &r.notes,
                                      &r.created_at});
        if (!read) return std::move(read).failure();
        return r;
    });
}

DbResult<records::HandlerProtection> query_handler_protection_row(Statement& statement, const std::string& id) {
    return query_one_row(statement, {id}, [](const Row& row) -> DbResult<records::HandlerProtection> {
        records::HandlerProtection r;
        // incident_description may be NULL in the table but is read as required text.
        auto read = read_fields(row, {&r.id, &r.team_id, &r.handler_id, &r.activity_date, &r.case_number,
                                      &r.incident_description, &r.notes, &r.created_at});
        if (!read) return std::move(read).failure();
        return r;
    });
}

}  // namespace halvern
