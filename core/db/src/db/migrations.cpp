#include "db/migrations.hpp"

#include <string>

#include "base/log.hpp"
#include "db/queries.hpp"

namespace halvern {

namespace {

constexpr const char* info_sign = "\u2139\uFE0F";
constexpr const char* check_mark = "\u2705";

// The test must yield one integer in its first column, above 0 when the column is there. SQLite
// has no IF NOT EXISTS for ADD COLUMN, which is why the check is a separate statement.
struct ColumnStep {
    const char* test;
    const char* alter;
    const char* added_line;
    const char* already_line;
};

// Adds a column unless the test finds it; a failing test counts as missing.
CoreResult<void> add_column(Database& db, const ColumnStep& step) {
    auto present = column_exists(db, step.test);
    if (present && *present) {
        log_line("  ", info_sign, "  ", step.already_line);
        return {};
    }
    // When the test failed although the column exists, SQLite rejects this as a duplicate column,
    // so the error surfaces here and ends the migration.
    if (auto done = execute_statement(db, step.alter); !done) return std::move(done).failure();
    log_line("  ", check_mark, " ", step.added_line);
    return {};
}

// Drops the value execute_statement returns on success and converts its failure, so that migration
// steps can pass one result type along.
CoreResult<void> execute(Database& db, const char* sql) {
    if (auto done = execute_statement(db, sql); !done) return std::move(done).failure();
    return {};
}

CoreResult<void> migration_1(Database& db) {
    log_line("Running migration 1: Adding image columns to training_sites...");
    const ColumnStep images{"SELECT COUNT(*) FROM pragma_table_info('training_sites') WHERE name='images'",
                            "ALTER TABLE training_sites ADD COLUMN images TEXT", "Added 'images' column",
                            "'images' column already exists"};
    const ColumnStep featured{"SELECT COUNT(*) FROM pragma_table_info('training_sites') WHERE name='featured_image'",
                              "ALTER TABLE training_sites ADD COLUMN featured_image TEXT",
                              "Added 'featured_image' column", "'featured_image' column already exists"};
    if (auto done = add_column(db, images); !done) return done;
    return add_column(db, featured);
}

CoreResult<void> migration_2(Database& db) {
    log_line("Running migration 2: Creating k9_training_logs table...");
    // Rows of this table are read with SELECT * by position: the column
    // order is part of the file format.
    if (auto done = execute(db, R"(CREATE TABLE IF NOT EXISTS k9_training_logs (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        training_date TEXT NOT NULL,
        training_site_id TEXT,
        training_types TEXT NOT NULL,
        scenario_description TEXT,
        performance_rating TEXT NOT NULL,
        skills_demonstrated TEXT,
        areas_for_improvement TEXT,
        remediation_notes TEXT,
        trainer_name TEXT,
        trainer_organization TEXT,
        duration_minutes INTEGER,
        weather_conditions TEXT,
        temperature TEXT,
        notes TEXT,
        document_files TEXT,
        photo_files TEXT,
        video_files TEXT,
        imported_from TEXT,
        created_by TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE,
        FOREIGN KEY(training_site_id) REFERENCES training_sites(id),
        FOREIGN KEY(created_by) REFERENCES users(id)
    ))");
        !done)
        return done;
    log_line("  ", check_mark, " Created k9_training_logs table");
    // create_schema does not create this table, so its indexes have to be made here, after it.
    if (auto done = execute(db, "CREATE INDEX IF NOT EXISTS idx_k9_training_team ON k9_training_logs(team_id)"); !done)
        return done;
    if (auto done = execute(db, "CREATE INDEX IF NOT EXISTS idx_k9_training_date ON k9_training_logs(training_date)");
        !done)
        return done;
    log_line("  ", check_mark, " Created indexes");
    return {};
}

CoreResult<void> migration_3(Database& db) {
    log_line("Running migration 3: Adding email column to users...");
    return add_column(db,
                      {"SELECT COUNT(*) FROM pragma_table_info('users') WHERE name='email'",
                       "ALTER TABLE users ADD COLUMN email TEXT", "Added 'email' column to users",
                       "'email' column already exists"});
}

CoreResult<void> migration_4(Database& db) {
    log_line("Running migration 4: Adding area-count columns to patrol_searches...");
    // One test stands for both columns.
    auto present =
        column_exists(db, "SELECT COUNT(*) FROM pragma_table_info('patrol_searches') WHERE name='environment_counts'");
    if (present && *present) {
        log_line("  ", info_sign, "  area-count columns already exist");
        return {};
    }
    // Both statements share the migration's transaction, which is what lets the single test above
    // speak for the pair.
    if (auto done = execute(db, "ALTER TABLE patrol_searches ADD COLUMN environment_counts TEXT"); !done) return done;
    // Existing rows need a value for a NOT NULL column, so SQLite demands the non-null default;
    // they read as 0 areas.
    if (auto done = execute(db, "ALTER TABLE patrol_searches ADD COLUMN total_areas INTEGER NOT NULL DEFAULT 0");
        !done)
        return done;
    log_line("  ", check_mark, " Added 'environment_counts' and 'total_areas' columns");
    return {};
}

CoreResult<void> migration_5(Database& db) {
    log_line("Running migration 5: Adding description column to reports...");
    return add_column(db,
                      {"SELECT COUNT(*) FROM pragma_table_info('reports') WHERE name='description'",
                       "ALTER TABLE reports ADD COLUMN description TEXT", "Added 'description' column to reports",
                       "'description' column already exists"});
}

CoreResult<void> migration_6(Database& db) {
    log_line("Running migration 6: Creating offenses table...");
    if (auto done = execute(db, R"(CREATE TABLE IF NOT EXISTS offenses (
        id TEXT PRIMARY KEY,
        jurisdiction TEXT NOT NULL,
        code TEXT NOT NULL,
        description TEXT NOT NULL,
        offense_type TEXT,
        sentencing_exposure TEXT,
        notes TEXT,
        created_by TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))");
        !done)
        return done;
    if (auto done = execute(db, "CREATE INDEX IF NOT EXISTS idx_offenses_jurisdiction ON offenses(jurisdiction)");
        !done)
        return done;
    log_line("  ", check_mark, " Created offenses table");
    return {};
}

using Migration = CoreResult<void> (*)(Database&);
// Position gives the number: entry 0 is migration 1. New entries go at the end, and
// current_schema_version must rise with them; a constant larger than the table would index past
// its end.
constexpr Migration migrations[] = {migration_1, migration_2, migration_3, migration_4, migration_5, migration_6};

}  // namespace

CoreResult<void> run_migrations(Database& db) {
    // An unreadable version counts as 0: every migration then finds its work
    // done and only records it.
    auto read = query_count(db, "PRAGMA user_version");
    const int version = read ? *read : 0;
    log_line("Current database schema version: ", version);

    // With version 4 the passes for 1 to 4 are skipped, n = 5 calls migrations[4] and n = 6 calls
    // migrations[5]. A version of 6 or more runs nothing and returns success.
    for (int n = 1; n <= current_schema_version; ++n) {
        if (version >= n) continue;
        // Each migration is one transaction, its version statement last, so
        // the version still names the last migration that ran to its end.
        auto done = in_write_transaction(db, [&]() -> CoreResult<void> {
            if (auto steps = migrations[n - 1](db); !steps) return steps;
            return execute(db, ("PRAGMA user_version = " + std::to_string(n)).c_str());
        });
        if (!done) return done;
        // Written after the transaction has returned success, unlike the steps' own lines, which
        // are logged while it is still open.
        log_line(check_mark, " Migration ", n, " complete. Schema version updated to ", n, ".");
    }
    return {};
}

}  // namespace halvern
