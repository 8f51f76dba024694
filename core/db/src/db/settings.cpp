/*
 * Reads, upserts and deletes single rows of app_settings, each function running one statement with
 * bound values and passing a write's failure on as a CoreResult.
 */
#include "db/settings.hpp"

#include "db/queries.hpp"

namespace halvern {

std::optional<std::string> get_app_setting(Database& db, const std::string& key) {
    auto value = query_text(db, "SELECT value FROM app_settings WHERE key = ?1", key);
    if (!value) return std::nullopt;
    return std::move(*value);
}

CoreResult<void> set_app_setting(Database& db, const std::string& key, const std::string& value) {
    // ON CONFLICT(key) needs a primary key or unique index on key; without one SQLite refuses the
    // whole statement. A second write replaces the first value.
    auto done = execute_statement(db,
                                  "INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                                  {key, value});
    if (!done) return std::move(done).failure();
    return {};
}

CoreResult<void> delete_app_setting(Database& db, const std::string& key) {
    auto done = execute_statement(db, "DELETE FROM app_settings WHERE key = ?1", {key});
    if (!done) return std::move(done).failure();
    return {};
}

}  // namespace halvern
