#include "startup.hpp"

#include <cstdlib>
#include <iostream>

#include "auth/default_accounts.hpp"
#include "base/log.hpp"
#include "db/data_dir.hpp"
#include "db/migrations.hpp"
#include "db/schema.hpp"

namespace halvern {

namespace {

constexpr const char* fatal_prefix = "Failed to initialize database: ";

Result<Database> prepare_database(const std::filesystem::path& path) {
    auto db = Database::open(path);
    if (!db) return db;
    if (auto done = create_schema(*db); !done) return fail(done.error().diagnostic());
    if (auto done = run_migrations(*db); !done) return fail(done.error().diagnostic());
    if (auto done = seed_default_users(*db, default_account_password()); !done)
        return fail(done.error().diagnostic());
    // The schema's and the migrations' statements run once a start: the
    // statement cache is for the commands.
    db->clear_statement_cache();
    return db;
}

}  // namespace

Result<std::unique_ptr<AppState>> start_up() {
    auto path = database_path("handler.db");
    if (!path) return fail(fatal_prefix + path.error());
    if (auto private_files = protect_data_files(*path); !private_files)
        log_line("\u26A0\uFE0F ", private_files.error());
    auto db = prepare_database(*path);
    if (!db) return fail(fatal_prefix + db.error());
    log_line("\U0001F4C1 Database location: ", path->string());
    auto data_dir = path->parent_path();
    return std::unique_ptr<AppState>(new AppState{Guarded<Database>(std::move(*db)), std::move(data_dir)});
}

std::unique_ptr<AppState> start_up_or_exit() {
    auto state = start_up();
    if (!state) {
        std::cerr << state.error() << std::endl;
        std::exit(fatal_exit_status);
    }
    return std::move(*state);
}

}  // namespace halvern
