/*
 * Creates the tables and indexes of the database and removes a few indexes no longer wanted. The
 * SQL sits in constant arrays, and create_schema feeds them to execute_all in a fixed order inside
 * one write transaction: tables, a column check for linked_reports, the remaining table, indexes,
 * then the drops. The statements test for existence by name, so a run over a complete file leaves
 * it as it is, but a changed definition does not reach a table that already exists.
 * k9_training_logs and offenses are not among these tables; the migrations create them.
 */
#include "db/schema.hpp"

#include "db/queries.hpp"

namespace halvern {

namespace {

// In the order of creation; linked_reports' column step runs right after its
// table, before annual_certifications.
constexpr const char* tables_before_linked_reports[] = {
    R"(CREATE TABLE IF NOT EXISTS users (
        id TEXT PRIMARY KEY,
        username TEXT UNIQUE NOT NULL,
        password_hash TEXT NOT NULL,
        full_name TEXT NOT NULL,
        role TEXT NOT NULL CHECK(role IN ('supervisor', 'handler', 'fundraiser')),
        badge_number TEXT,
        k9_name TEXT,
        k9_breed TEXT,
        k9_certification TEXT,
        email TEXT,
        created_at TEXT NOT NULL,
        is_active INTEGER NOT NULL DEFAULT 1
    ))",
    R"(CREATE TABLE IF NOT EXISTS sessions (
        id TEXT PRIMARY KEY,
        user_id TEXT NOT NULL,
        token TEXT UNIQUE NOT NULL,
        expires_at TEXT NOT NULL,
        created_at TEXT NOT NULL,
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS deployments (
        id TEXT PRIMARY KEY,
        handler_id TEXT NOT NULL,
        case_number TEXT NOT NULL,
        search_type TEXT NOT NULL,
        detection_type TEXT,
        deployment_date TEXT NOT NULL,
        location TEXT NOT NULL,
        suspect_located INTEGER NOT NULL DEFAULT 0,
        give_up INTEGER NOT NULL DEFAULT 0,
        apprehension INTEGER NOT NULL DEFAULT 0,
        hit INTEGER NOT NULL DEFAULT 0,
        assist_by_presence INTEGER NOT NULL DEFAULT 0,
        physical_deployment INTEGER NOT NULL DEFAULT 0,
        surrender INTEGER NOT NULL DEFAULT 0,
        detection_find INTEGER NOT NULL DEFAULT 0,
        article_find INTEGER NOT NULL DEFAULT 0,
        tracking_find INTEGER NOT NULL DEFAULT 0,
        arrest INTEGER NOT NULL DEFAULT 0,
        citation INTEGER NOT NULL DEFAULT 0,
        notes TEXT,
        files TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS training_logs (
        id TEXT PRIMARY KEY,
        handler_id TEXT NOT NULL,
        training_type TEXT NOT NULL,
        training_date TEXT NOT NULL,
        duration_minutes INTEGER NOT NULL,
        description TEXT NOT NULL,
        skills_practiced TEXT,
        notes TEXT,
        video_files TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS certifications (
        id TEXT PRIMARY KEY,
        handler_id TEXT NOT NULL,
        certification_name TEXT NOT NULL,
        certification_type TEXT NOT NULL,
        issue_date TEXT NOT NULL,
        expiration_date TEXT NOT NULL,
        issuing_agency TEXT NOT NULL,
        certificate_file TEXT,
        is_current INTEGER NOT NULL DEFAULT 1,
        created_at TEXT NOT NULL,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS contacts (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        email TEXT,
        phone TEXT,
        company TEXT,
        status TEXT NOT NULL,
        pledge_amount REAL,
        paid_amount REAL,
        notes TEXT,
        created_at TEXT NOT NULL,
        last_contacted TEXT
    ))",
    R"(CREATE TABLE IF NOT EXISTS teams (
        id TEXT PRIMARY KEY,
        handler_id TEXT,
        handler_name TEXT NOT NULL,
        k9_name TEXT NOT NULL,
        photo_path TEXT,
        breed TEXT,
        k9_birthdate TEXT,
        k9_purchase_date TEXT,
        supplier_info TEXT,
        status TEXT NOT NULL DEFAULT 'training' CHECK(status IN ('active', 'training', 'retired')),
        specialties TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE SET NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS team_files (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        file_type TEXT NOT NULL,
        filename TEXT NOT NULL,
        filepath TEXT NOT NULL,
        file_size INTEGER NOT NULL,
        uploaded_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS fundraising_events (
        id TEXT PRIMARY KEY,
        event_name TEXT NOT NULL,
        event_date TEXT NOT NULL,
        venue TEXT NOT NULL,
        overhead_cost REAL NOT NULL DEFAULT 0.0,
        revenue REAL NOT NULL DEFAULT 0.0,
        attendees_count INTEGER NOT NULL DEFAULT 0,
        sponsors TEXT,
        notes TEXT,
        created_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS tasks (
        id TEXT PRIMARY KEY,
        assigned_to TEXT NOT NULL,
        assigned_by TEXT NOT NULL,
        title TEXT NOT NULL,
        description TEXT,
        due_date TEXT NOT NULL,
        is_completed INTEGER NOT NULL DEFAULT 0,
        completed_at TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(assigned_by) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS task_files (
        id TEXT PRIMARY KEY,
        task_id TEXT NOT NULL,
        file_name TEXT NOT NULL,
        file_path TEXT NOT NULL,
        file_size INTEGER NOT NULL,
        uploaded_at TEXT NOT NULL,
        FOREIGN KEY(task_id) REFERENCES tasks(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS patrol_searches (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        handler_id TEXT NOT NULL,
        activity_date TEXT NOT NULL,
        case_number TEXT,
        environment TEXT NOT NULL,
        environment_counts TEXT,
        total_areas INTEGER NOT NULL DEFAULT 0,
        locate INTEGER NOT NULL,
        guard_and_bark INTEGER NOT NULL DEFAULT 0,
        surrender INTEGER NOT NULL DEFAULT 0,
        apprehension INTEGER NOT NULL DEFAULT 0,
        notes TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS tracks (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        handler_id TEXT NOT NULL,
        activity_date TEXT NOT NULL,
        case_number TEXT,
        subject_type TEXT NOT NULL CHECK(subject_type IN ('suspect', 'missing_person')),
        locate INTEGER NOT NULL,
        apprehension INTEGER NOT NULL DEFAULT 0,
        guard_and_bark INTEGER NOT NULL DEFAULT 0,
        surrender INTEGER NOT NULL DEFAULT 0,
        notes TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS detections (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        handler_id TEXT NOT NULL,
        activity_date TEXT NOT NULL,
        case_number TEXT,
        specialty TEXT NOT NULL,
        environment TEXT NOT NULL,
        quantity INTEGER NOT NULL DEFAULT 1,
        traffic_stop INTEGER NOT NULL DEFAULT 0,
        search_warrant INTEGER NOT NULL DEFAULT 0,
        alerts INTEGER NOT NULL,
        alert_count INTEGER NOT NULL DEFAULT 0,
        contraband_located INTEGER NOT NULL DEFAULT 0,
        contraband_description TEXT,
        notes TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS handler_activities (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        handler_id TEXT NOT NULL,
        activity_date TEXT NOT NULL,
        arrests INTEGER NOT NULL DEFAULT 0,
        cases_taken INTEGER NOT NULL DEFAULT 0,
        citations_issued INTEGER NOT NULL DEFAULT 0,
        vehicles_towed INTEGER NOT NULL DEFAULT 0,
        notes TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS handler_protections (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        handler_id TEXT NOT NULL,
        activity_date TEXT NOT NULL,
        case_number TEXT,
        incident_description TEXT,
        notes TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE,
        FOREIGN KEY(handler_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS activity_media (
        id TEXT PRIMARY KEY,
        activity_type TEXT NOT NULL CHECK(activity_type IN ('patrol', 'track', 'detection', 'handler', 'protection')),
        activity_id TEXT NOT NULL,
        file_path TEXT NOT NULL,
        file_name TEXT NOT NULL,
        file_type TEXT NOT NULL,
        file_size INTEGER NOT NULL,
        is_video INTEGER NOT NULL DEFAULT 0,
        uploaded_by TEXT NOT NULL,
        created_at TEXT NOT NULL,
        FOREIGN KEY(uploaded_by) REFERENCES users(id)
    ))",
    R"(CREATE TABLE IF NOT EXISTS training_sites (
        id TEXT PRIMARY KEY,
        site_name TEXT NOT NULL,
        address TEXT NOT NULL,
        contact_name TEXT,
        contact_phone TEXT,
        contact_email TEXT,
        training_types TEXT NOT NULL,
        notes TEXT,
        images TEXT,
        featured_image TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS fundraisers (
        id TEXT PRIMARY KEY,
        fundraiser_name TEXT NOT NULL,
        fundraiser_type TEXT NOT NULL,
        fundraiser_date TEXT NOT NULL,
        location TEXT NOT NULL,
        location_contact_name TEXT,
        location_contact_phone TEXT,
        location_contact_email TEXT,
        image_path TEXT,
        status TEXT NOT NULL DEFAULT 'planning',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS donors (
        id TEXT PRIMARY KEY,
        business_name TEXT NOT NULL,
        contact_name TEXT,
        address TEXT,
        phone_number TEXT,
        email TEXT,
        notes TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS fundraiser_tasks (
        id TEXT PRIMARY KEY,
        fundraiser_id TEXT NOT NULL,
        title TEXT NOT NULL,
        description TEXT,
        assigned_to TEXT NOT NULL,
        status TEXT NOT NULL DEFAULT 'pending',
        due_date TEXT,
        created_by TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY(fundraiser_id) REFERENCES fundraisers(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS fundraiser_costs (
        id TEXT PRIMARY KEY,
        fundraiser_id TEXT NOT NULL,
        cost_type TEXT NOT NULL,
        description TEXT NOT NULL,
        amount REAL NOT NULL,
        date TEXT NOT NULL,
        entered_by TEXT NOT NULL,
        created_at TEXT NOT NULL,
        FOREIGN KEY(fundraiser_id) REFERENCES fundraisers(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS fundraiser_donations (
        id TEXT PRIMARY KEY,
        fundraiser_id TEXT NOT NULL,
        date TEXT NOT NULL,
        amount REAL NOT NULL,
        received INTEGER NOT NULL DEFAULT 0,
        business_name TEXT NOT NULL,
        contact_name TEXT,
        address TEXT,
        contact_phone TEXT,
        contact_email TEXT,
        entered_by TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY(fundraiser_id) REFERENCES fundraisers(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS fundraiser_files (
        id TEXT PRIMARY KEY,
        fundraiser_id TEXT NOT NULL,
        title TEXT NOT NULL,
        file_name TEXT NOT NULL,
        file_path TEXT NOT NULL,
        file_size INTEGER NOT NULL,
        file_type TEXT NOT NULL,
        uploaded_by TEXT NOT NULL,
        uploaded_at TEXT NOT NULL,
        FOREIGN KEY(fundraiser_id) REFERENCES fundraisers(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS reports (
        id TEXT PRIMARY KEY,
        case_number TEXT NOT NULL,
        report_types TEXT NOT NULL,
        description TEXT,
        content TEXT,
        images TEXT,
        handler_id TEXT NOT NULL,
        handler_name TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS app_settings (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS linked_reports (
        id TEXT PRIMARY KEY,
        source_device_id TEXT NOT NULL,
        handler_name TEXT NOT NULL,
        k9_name TEXT,
        badge TEXT,
        month TEXT NOT NULL,
        metrics_json TEXT NOT NULL,
        pdf_base64 TEXT,
        approved_at TEXT NOT NULL,
        training_logs_json TEXT,
        UNIQUE(source_device_id, month)
    ))",
};

// The only table made after the column step. Its team_id points at teams, which the first array
// has created by then. It is an array of one because execute_all takes arrays; a further table can
// simply be added to it. Text columns whose names end in _json or _files carry no check in the
// schema, so their form is up to the code that writes them.
constexpr const char* tables_after_linked_reports[] = {
    R"(CREATE TABLE IF NOT EXISTS annual_certifications (
        id TEXT PRIMARY KEY,
        team_id TEXT NOT NULL,
        cert_year TEXT NOT NULL,
        cert_date TEXT NOT NULL,
        expiration_date TEXT,
        issuing_agency TEXT,
        evaluator_name TEXT,
        specialties_json TEXT NOT NULL,
        overall_notes TEXT,
        certificate_files TEXT,
        evaluation_files TEXT,
        video_files TEXT,
        created_by TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY(team_id) REFERENCES teams(id) ON DELETE CASCADE
    ))",
};

// Creation goes by index name alone: changing the columns of an entry has no effect on a file that
// already has an index of that name. A new shape therefore needs a new name, with the old one
// added to retired_indexes. Entries can name only columns that exist when this array runs:
// total_areas, for instance, is missing from a patrol_searches table that has not been through
// migration 4 and was made without it, and an index on it would fail there and stop create_schema.
constexpr const char* indexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_reports_handler ON reports(handler_id)",
    "CREATE INDEX IF NOT EXISTS idx_deployments_handler ON deployments(handler_id)",
    "CREATE INDEX IF NOT EXISTS idx_deployments_date ON deployments(deployment_date)",
    "CREATE INDEX IF NOT EXISTS idx_training_handler ON training_logs(handler_id)",
    "CREATE INDEX IF NOT EXISTS idx_certifications_handler ON certifications(handler_id)",
    "CREATE INDEX IF NOT EXISTS idx_certifications_expiration ON certifications(expiration_date)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_assigned ON tasks(assigned_to)",
    "CREATE INDEX IF NOT EXISTS idx_fundraiser_tasks_fundraiser ON fundraiser_tasks(fundraiser_id)",
    "CREATE INDEX IF NOT EXISTS idx_fundraiser_costs_fundraiser ON fundraiser_costs(fundraiser_id)",
    "CREATE INDEX IF NOT EXISTS idx_fundraiser_donations_fundraiser ON fundraiser_donations(fundraiser_id)",
    "CREATE INDEX IF NOT EXISTS idx_fundraiser_files_fundraiser ON fundraiser_files(fundraiser_id)",
    // The activity views. The feed walks each table's dates newest first.
    // The analytics and the daily trends pick a month by the same
    // expression the statements use, and one team's statistics pick the team
    // and then the month (as does the feed of one team's month); each of
    // the statistics' indexes carries the columns that the
    // counts and sums read, so they are answered from the index alone; the
    // counts over all months read a whole month index, which is narrower
    // than the table.
    "CREATE INDEX IF NOT EXISTS idx_patrol_searches_date ON patrol_searches(activity_date)",
    "CREATE INDEX IF NOT EXISTS idx_patrol_searches_month ON patrol_searches(strftime('%Y-%m', activity_date), "
    "activity_date, locate, apprehension, surrender, guard_and_bark)",
    "CREATE INDEX IF NOT EXISTS idx_patrol_searches_team_month ON patrol_searches(team_id, "
    "strftime('%Y-%m', activity_date), locate, apprehension, surrender, guard_and_bark)",
    "CREATE INDEX IF NOT EXISTS idx_tracks_date ON tracks(activity_date)",
    "CREATE INDEX IF NOT EXISTS idx_tracks_month ON tracks(strftime('%Y-%m', activity_date), activity_date, locate, "
    "apprehension, surrender, guard_and_bark)",
    "CREATE INDEX IF NOT EXISTS idx_tracks_team_month ON tracks(team_id, strftime('%Y-%m', activity_date), locate, "
    "apprehension, surrender, guard_and_bark)",
    "CREATE INDEX IF NOT EXISTS idx_detections_date ON detections(activity_date)",
    "CREATE INDEX IF NOT EXISTS idx_detections_month ON detections(strftime('%Y-%m', activity_date), activity_date, "
    "alerts, alert_count, contraband_located, quantity, environment)",
    "CREATE INDEX IF NOT EXISTS idx_detections_team_month ON detections(team_id, strftime('%Y-%m', activity_date), "
    "alerts, alert_count, contraband_located, quantity, environment)",
    "CREATE INDEX IF NOT EXISTS idx_handler_activities_date ON handler_activities(activity_date)",
    "CREATE INDEX IF NOT EXISTS idx_handler_activities_month ON handler_activities(strftime('%Y-%m', activity_date), "
    "arrests, citations_issued, cases_taken, vehicles_towed)",
    "CREATE INDEX IF NOT EXISTS idx_handler_activities_team_month ON handler_activities(team_id, "
    "strftime('%Y-%m', activity_date))",
    "CREATE INDEX IF NOT EXISTS idx_handler_protections_date ON handler_protections(activity_date)",
    "CREATE INDEX IF NOT EXISTS idx_handler_protections_month ON handler_protections(strftime('%Y-%m', activity_date))",
    "CREATE INDEX IF NOT EXISTS idx_handler_protections_team_month ON handler_protections(team_id, "
    "strftime('%Y-%m', activity_date))",
    "CREATE INDEX IF NOT EXISTS idx_activity_media_activity ON activity_media(activity_type, activity_id)",
};

// Indexes of earlier builds that are gone: indexes on the 0/1 flags. Before
// the planner has statistics, an equality on a flag looks selective, so it
// took them over the date and month indexes and read most of a table for
// one month; the month indexes already carry the flags.
constexpr const char* retired_indexes[] = {
    "DROP INDEX IF EXISTS idx_patrol_searches_flags",
    "DROP INDEX IF EXISTS idx_tracks_flags",
    "DROP INDEX IF EXISTS idx_detections_flags",
};

// Taking the array by reference keeps its length in the type, so N is deduced at the call: 1 for
// tables_after_linked_reports, 3 for retired_indexes. No count or end marker has to be kept in
// step when an entry is added. Passing a plain pointer would not compile, since the length would
// be lost.
template <std::size_t N>
CoreResult<void> execute_all(Database& db, const char* const (&statements)[N]) {
    // Array order is execution order, which create_schema relies on for tables that later steps
    // need. Each statement runs on its own; the loop opens no transaction, so keeping the entries
    // together is left to create_schema.
    for (const char* sql : statements) {
        // The first failure ends the loop and later entries are not tried. An object that already
        // exists is not a failure here, because of the IF NOT EXISTS clauses, nor is a missing
        // index in a drop. The success value is dropped, and the failure is converted to the
        // CoreResult type the callers return.
        if (auto done = execute_statement(db, sql); !done) return std::move(done).failure();
    }
    return {};
}

}  // namespace

// Covers files whose linked_reports table was made without training_logs_json, where CREATE TABLE
// IF NOT EXISTS changes nothing. It checks the table itself and neither reads nor writes
// user_version, so it does not depend on the schema version and can be called repeatedly. The
// column stands last in the CREATE TABLE text, and SQLite appends an added column at the end, so
// both ways lead to the same column order. A later column should keep to that by going last too.
CoreResult<void> ensure_linked_reports_columns(Database& db) {
    auto exists =
        column_exists(db, "SELECT COUNT(*) FROM pragma_table_info('linked_reports') WHERE name='training_logs_json'");
    // Leaves early only when the test succeeded and found the column. A failed test is treated
    // like a missing column and its error is dropped; if the column is there after all, the ALTER
    // reports a duplicate column and the caller gets that error instead.
    if (exists && *exists) return {};
    // The column is nullable and has no default, so rows stored earlier read as NULL, and code
    // reading linked_reports has to allow for that. NOT NULL would need a non-null default, as
    // SQLite refuses to add such a column without one.
    if (auto added = execute_statement(db, "ALTER TABLE linked_reports ADD COLUMN training_logs_json TEXT"); !added)
        return std::move(added).failure();
    return {};
}

// Has to run before run_migrations on a new file: migration 1 alters training_sites and migration
// 3 users, and neither is created there. user_version is left alone, so a new file still reads 0
// and goes through all six migrations. Migrations 1, 3, 4 and 5 then find their columns in place,
// because the CREATE TABLE text already has them, while 2 and 6 create their tables. A column
// added to a table here thus needs a step for existing files as well, or they never receive it.
CoreResult<void> create_schema(Database& db) {
    // One transaction for the whole schema: a new file gets it in one commit.
    return in_write_transaction(db, [&]() -> CoreResult<void> {
        // The array ends with linked_reports, the table the next step inspects. Foreign keys put
        // no demand on this order, since SQLite does not look for the parent table when it creates
        // the child; with enforcement on, a missing parent would show up only when rows are
        // written.
        if (auto done = execute_all(db, tables_before_linked_reports); !done) return done;
        // Must follow the creation of linked_reports, or the ALTER has no table to work on. On a
        // new file the column comes from the CREATE TABLE text and this step only looks.
        if (auto done = ensure_linked_reports_columns(db); !done) return done;
        // As with the other steps, a failure leaves the lambda at once, so no later statement runs
        // in a transaction that has already gone wrong.
        if (auto done = execute_all(db, tables_after_linked_reports); !done) return done;
        // Runs after both table arrays, because CREATE INDEX fails when its table is missing. The
        // month expression turns an activity_date of '2024-03-15' into '2024-03'; SQLite matches
        // such an index only to a query that writes the same expression, so a different format
        // string would lose it. A date that strftime cannot read gives NULL, so the row matches no
        // month. In the team indexes team_id comes first, so one team's rows lie together, ordered
        // by month.
        if (auto done = execute_all(db, indexes); !done) return done;
        // The drops come last and share the transaction. A file that never held these indexes
        // passes through unchanged thanks to IF EXISTS. An entry must stay as long as files with
        // the old index may still be opened, and its name must not return in the indexes array:
        // the index would be built and dropped again on each call. The result of this step is the
        // result of the whole transaction body.
        return execute_all(db, retired_indexes);
    });
}

}  // namespace halvern
