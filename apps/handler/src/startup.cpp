#include "startup.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "auth/default_accounts.hpp"
#include "base/log.hpp"
#include "commands/files.hpp"
#include "db/data_dir.hpp"
#include "db/migrations.hpp"
#include "db/schema.hpp"
#include "db/statistics.hpp"
#include "dictation/model_files.hpp"
#include "store/store.hpp"

namespace halvern {

namespace {

constexpr const char* fatal_prefix = "Failed to initialize database: ";

// A database file that is missing or empty is new: it will get every
// default account, so their hashes can begin before it is opened.
bool is_new_database(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? !std::filesystem::exists(std::filesystem::symlink_status(path, ec)) : size == 0;
}

Result<Database> prepare_database(const std::filesystem::path& path) {
    const std::string initial_password = default_account_password();
    std::optional<DefaultAccountHashes> ahead;
    if (is_new_database(path)) ahead.emplace(initial_password);
    auto db = Database::open(path);
    if (!db) return db;
    if (auto done = create_schema(*db); !done) return fail(done.error().diagnostic());
    if (auto done = run_migrations(*db); !done) return fail(done.error().diagnostic());
    if (auto done = seed_default_users(*db, initial_password, ahead ? &*ahead : nullptr); !done)
        return fail(done.error().diagnostic());
    // Statistics for the planner where a table has rows but none yet; a
    // failure costs speed, not records, so the start goes on.
    if (auto done = analyze_missing_statistics(*db); !done)
        log_line("\u26A0\uFE0F Could not analyse the database for its queries: ", done.error().text());
    // The schema's and the migrations' statements run once a start: the
    // statement cache is for the commands.
    db->clear_statement_cache();
    return db;
}

// Held until the process ends: shared while the program runs (see
// DataFolderLock).
std::optional<DataFolderLock>& data_folder_lock() {
    static std::optional<DataFolderLock> held;
    return held;
}

}  // namespace

Result<std::unique_ptr<AppState>> start_up() {
    auto path = database_path("handler.db");
    if (!path) return fail(fatal_prefix + path.error());
    if (auto private_files = protect_data_files(*path); !private_files)
        log_line("\u26A0\uFE0F ", private_files.error());
    std::error_code ec;
    const std::filesystem::path data_dir = std::filesystem::absolute(path->parent_path(), ec).lexically_normal();
    const std::filesystem::path launch_folder = std::filesystem::current_path(ec);
    // The file store lives in the data folder, whatever folder the program
    // was started from.
    auto store = commands::open_store(data_dir, app_data_dir());
    data_folder_lock().reset();
    auto lock = DataFolderLock::take(data_dir);
    if (!lock) log_line("\u26A0\uFE0F ", lock.error());
    auto db = prepare_database(*path);
    if (!db) return fail(fatal_prefix + db.error());
    log_line("\U0001F4C1 Database location: ", path->string());
    // No step removes a complete copy, so none waits for other programs on
    // the data folder to end. Modes are tightened before the takeover links
    // an earlier store's files in, so that those keep theirs.
    store->tighten_modes_once(*db);
    if (!launch_folder.empty()) store->take_over_earlier(*db, launch_folder / "halvern_files");
    store->tidy_at_start();
    // Another program's download in progress holds its file's lock and stays.
    dictation::remove_abandoned_downloads();
    if (lock) {
        if (auto shared = lock->share(); !shared) log_line("\u26A0\uFE0F ", shared.error());
        data_folder_lock().emplace(std::move(*lock));
    }
    return std::unique_ptr<AppState>(new AppState{Guarded<Database>(std::move(*db)), data_dir, std::move(store)});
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
