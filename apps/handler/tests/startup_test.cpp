// Runs the real programs as child processes with a throw-away HOME and
// checks what start-up prints and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "headless_process.hpp"
#include "db/database.hpp"
#include "db/queries.hpp"

namespace {

namespace fs = std::filesystem;
using halvern::headless::lines_of;

// Starts the headless and the windowed program as child processes with a hand-built environment,
// then checks the exit status, the printed lines and the files left behind. Each test has a
// temporary root with a `home` and a `work` folder. A run goes through `spawn`, which sends the
// child's output to files under the root, and `finish`, which waits and reads them back into this
// struct. Many tests start the program once for a complete database, alter files, and start it
// again. They open the database directly only after the children have ended.
struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing output file shows up as a
// failed comparison and not as an exception.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "halvern-startup-XXXXXX").string();
        // mkdtemp writes the final name into the string it is given, so the pattern holds the real
        // folder only after this call. A failed ASSERT in SetUp also keeps the test body from
        // running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root / "home";
        work = root / "work";
        fs::create_directories(home);
        fs::create_directories(work);
    }
    void TearDown() override {
        // The error code overload does not throw on a file that cannot be removed, so clean-up
        // does not turn into a test failure.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Runs the program in `work` with exactly this environment (plus PATH and
    // the sanitizer options) and standard input closed.
    ChildRun run(const char* program, std::map<std::string, std::string> env) {
        // Every single run uses the same tag and so overwrites the output files of the run before.
        // That is fine because `finish` has already copied them into its result.
        return finish(spawn(program, std::move(env), "0"));
    }

    // Must be handed to `finish` once, which collects the child. Children running at the same time
    // need different tags, or they would write to the same files.
    struct Spawned {
        pid_t pid;
        std::string tag;  // names its output files
    };

    // Starts the program as `run` does, without waiting for it.
    Spawned spawn(const char* program, std::map<std::string, std::string> env, const std::string& tag) {
        // These entries are set after the caller's map is taken over, so they win over the same
        // names in it.
        env["PATH"] = "/usr/bin:/bin";
        env["HALVERN_DEFAULT_ACCOUNT_PASSWORD"] = "start-up-test";
        // execve passes on nothing but the given list, so the sanitizer settings of the test run
        // have to be copied by hand.
        if (const char* asan = getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = asan;
        std::vector<std::string> entries;
        for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        // The pointers lead into the strings of `entries`, so they are taken only once that vector
        // is complete; a later push_back could move the strings and leave them dangling. The null
        // after the loop ends the list for execve.
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        // Paths and environment are built before the fork, which leaves the child little more than
        // system calls to make.
        const fs::path out_file = root / ("stdout" + tag), err_file = root / ("stderr" + tag);
        pid_t pid = fork();
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Status 127 means the program never ran, and it differs from the 0 and 101 that the
            // tests expect. _exit is used because exit would run the test program's own exit
            // handlers and flush its copied buffers a second time.
            if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            char* argv[] = {const_cast<char*>(program), nullptr};
            // Returns only when it fails, so the line after it is reached only if the program
            // could not be started.
            execve(program, argv, envp.data());
            _exit(127);
        }
        return {pid, tag};
    }

    ChildRun finish(const Spawned& child) {
        ChildRun result;
        int status = 0;
        // Blocks until this one child has ended, so its output files are complete when they are
        // read.
        EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
        // A child killed by a signal has no exit code and is reported as -1, which matches no
        // expected status.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(root / ("stdout" + child.tag));
        result.err = read_file(root / ("stderr" + child.tag));
        return result;
    }

    // HOME is the only variable passed here, so no DISPLAY from the desktop running the tests gets
    // through to the windowed program.
    ChildRun start(const char* program = HALVERN_HEADLESS_BIN) { return run(program, {{"HOME", home.string()}}); }

    fs::path root, home, work;
};

// Migrations 1, 3, 4 and 5 find their columns already there on a new database and only raise the
// version, while 2 and 6 report what they create. A new migration needs its lines here and a
// higher version in the tests that expect 6. The location line is not in the list because it
// depends on the test's folder.
const std::vector<std::string> first_start_lines = {
    "Current database schema version: 0",
    "Running migration 1: Adding image columns to training_sites...",
    "  \u2139\uFE0F  'images' column already exists",
    "  \u2139\uFE0F  'featured_image' column already exists",
    "\u2705 Migration 1 complete. Schema version updated to 1.",
    "Running migration 2: Creating k9_training_logs table...",
    "  \u2705 Created k9_training_logs table",
    "  \u2705 Created indexes",
    "\u2705 Migration 2 complete. Schema version updated to 2.",
    "Running migration 3: Adding email column to users...",
    "  \u2139\uFE0F  'email' column already exists",
    "\u2705 Migration 3 complete. Schema version updated to 3.",
    "Running migration 4: Adding area-count columns to patrol_searches...",
    "  \u2139\uFE0F  area-count columns already exist",
    "\u2705 Migration 4 complete. Schema version updated to 4.",
    "Running migration 5: Adding description column to reports...",
    "  \u2139\uFE0F  'description' column already exists",
    "\u2705 Migration 5 complete. Schema version updated to 5.",
    "Running migration 6: Creating offenses table...",
    "  \u2705 Created offenses table",
    "\u2705 Migration 6 complete. Schema version updated to 6.",
    "Creating default supervisor user...",
    "\u2705 Default supervisor user created (username: admin)",
    "Creating default handler user...",
    "\u2705 Default handler user created (username: handler)",
    "Creating default fundraiser user...",
    "\u2705 Default fundraiser user created (username: fundraiser)",
};

TEST_F(StartupTest, AFirstStartCreatesTheDatabaseAndASecondOnlyReportsIt) {
    const fs::path database = home / ".halvern" / "handler.db";
    const std::string location = "\U0001F4C1 Database location: " + database.string();

    ChildRun first = start();
    EXPECT_EQ(first.status, 0) << first.err;
    auto expected = first_start_lines;
    expected.push_back(location);
    EXPECT_EQ(lines_of(first.out), expected);
    // The password that `spawn` sets for the default accounts must not appear among the printed
    // lines.
    EXPECT_EQ(first.out.find("start-up-test"), std::string::npos);

    {
        // The block closes this connection before the second start, so the program does not meet a
        // database held open by the test.
        auto db = halvern::Database::open(database);
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(*halvern::query_count(*db, "PRAGMA user_version"), 6);
        EXPECT_EQ(*halvern::row_count(*db, "SELECT COUNT(*) FROM users"), 3);
    }

    ChildRun second = start();
    EXPECT_EQ(second.status, 0) << second.err;
    // Neither migration lines nor account lines appear again: version 6 leaves nothing to migrate,
    // and the accounts exist.
    EXPECT_EQ(lines_of(second.out), (std::vector<std::string>{"Current database schema version: 6", location}));
}

TEST_F(StartupTest, AFileWithoutStatisticsGetsThemAtStartAndLosesTheFlagIndexes) {
    const fs::path database = home / ".halvern" / "handler.db";
    ASSERT_EQ(start().status, 0);
    std::int64_t users = 0;
    {
        // As an earlier build left a file: the flag indexes, rows, no statistics.
        auto db = halvern::Database::open(database);
        ASSERT_TRUE(db) << db.error();
        // The order matters: the searches are selected from `teams`, so the team row has to exist
        // first. One team crossed with the values 1 to 3 gives the rows p1, p2 and p3. The indexes
        // are created without IF NOT EXISTS, so this step fails if a first start ever leaves them
        // behind.
        for (const char* sql :
             {"DROP TABLE IF EXISTS sqlite_stat1",
              "CREATE INDEX idx_patrol_searches_flags ON patrol_searches(locate, apprehension, surrender, guard_and_bark)",
              "CREATE INDEX idx_detections_flags ON detections(alerts, contraband_located, alert_count, quantity)",
              "INSERT INTO teams (id, handler_id, handler_name, k9_name, created_at, updated_at) "
              "SELECT 't1', id, 'H', 'Rex', 'then', 'then' FROM users WHERE username = 'handler'",
              "INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, environment_counts, "
              "total_areas, locate, created_at) SELECT 'p' || value, 't1', handler_id, '2025-06-01', 'open', '{}', 1, 0, "
              "'then' "
              "FROM teams, (SELECT 1 AS value UNION ALL SELECT 2 UNION ALL SELECT 3)"})
            ASSERT_TRUE(halvern::execute_statement(*db, sql)) << sql;
        // Taken before the second start, as the figure that start must leave unchanged.
        users = *halvern::row_count(*db, "SELECT COUNT(*) FROM users");
    }
    ChildRun second = start();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(lines_of(second.out).size(), 2u) << second.out;  // the same two lines as any later start

    auto db = halvern::Database::open(database);
    ASSERT_TRUE(db) << db.error();
    // SQLite keeps one row here for each index of an analysed table, so the 4 counts indexes and
    // not the 3 searches. Adding or dropping an index on this table changes the number.
    EXPECT_EQ(*halvern::row_count(*db, "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'patrol_searches'"), 4);
    EXPECT_GT(*halvern::row_count(*db, "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'users'"), 0);
    // The pattern covers both indexes created above.
    EXPECT_EQ(*halvern::row_count(*db, "SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'idx_%_flags'"), 0);
    EXPECT_EQ(*halvern::row_count(*db, "SELECT COUNT(*) FROM patrol_searches"), 3);
    EXPECT_EQ(*halvern::row_count(*db, "SELECT COUNT(*) FROM users"), users);
    // The statistics and the dropped indexes are not a migration, so the version stays at 6.
    EXPECT_EQ(*halvern::query_count(*db, "PRAGMA user_version"), 6);
}

// The mask keeps the set-id and sticky bits along with the permissions, so a comparison with 0700
// also rules those out. If stat fails, the zeroed struct gives 0, which matches no expected mode.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(StartupTest, TheDataFolderAndTheDatabaseAreTheOwnersAlone) {
    ASSERT_EQ(start().status, 0);
    const fs::path folder = home / ".halvern", database = folder / "handler.db";
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(database), 0600u);

    // A folder and file that an earlier version left readable are tightened.
    chmod(folder.c_str(), 0755);
    // The second start finds both already there, so the modes must be set on existing paths as
    // well, not just on creation.
    chmod(database.c_str(), 0644);
    ChildRun again = start();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(database), 0600u);
}

// Two starts on a new data folder at the same moment: both come up, and the
// default accounts exist once.
TEST_F(StartupTest, TwoFirstStartsAtOnceBothComeUp) {
    // A clash depends on timing and may not show in a single try, hence several rounds. Emptying
    // the home folder makes each one a first start again.
    for (int round = 0; round < 5; ++round) {
        fs::remove_all(home);
        fs::create_directories(home);
        const std::map<std::string, std::string> env = {{"HOME", home.string()}};
        Spawned a = spawn(HALVERN_HEADLESS_BIN, env, "a");
        Spawned b = spawn(HALVERN_HEADLESS_BIN, env, "b");
        // Both children are already running before either is waited for; waiting for the first
        // before spawning the second would remove the overlap.
        ChildRun first = finish(a), second = finish(b);
        EXPECT_EQ(first.status, 0) << "round " << round << ": " << first.err;
        EXPECT_EQ(second.status, 0) << "round " << round << ": " << second.err;
        auto db = halvern::Database::open(home / ".halvern" / "handler.db");
        ASSERT_TRUE(db) << db.error();
        // Three is one of each default account; a start that repeated the other's work would leave
        // more.
        EXPECT_EQ(*halvern::row_count(*db, "SELECT COUNT(*) FROM users"), 3) << "round " << round;
    }
}

TEST_F(StartupTest, ADatabaseBesideTheWorkingFolderIsAdoptedOnce) {
    ASSERT_EQ(start().status, 0);
    // The child runs with `work` as its current folder, so this puts the file where the program
    // looks beside itself and leaves none in the data folder.
    fs::rename(home / ".halvern" / "handler.db", work / "handler.db");
    ChildRun adopted = start();
    EXPECT_EQ(adopted.status, 0) << adopted.err;
    // Version 6 in the first line shows that the moved file was taken over; a newly created
    // database would report 0.
    EXPECT_EQ(lines_of(adopted.out).front(), "Current database schema version: 6");
    EXPECT_TRUE(fs::exists(home / ".halvern" / "handler.db"));
}

TEST_F(StartupTest, FailuresEndWithStatus101BeforeAnyWindow) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& home)> prepare;
    };
    const Case cases[] = {
        {"a corrupt handler.db",
         [](const fs::path& h) {
             fs::create_directories(h / ".halvern");
             std::ofstream(h / ".halvern" / "handler.db") << std::string(4096, 'x');
         }},
        {"a data folder that cannot be created",
         [](const fs::path& h) {
             fs::remove_all(h);
             std::ofstream(h) << "a file where the home folder should be";
         }},
        {"handler.db is a folder", [](const fs::path& h) { fs::create_directories(h / ".halvern" / "handler.db"); }},
    };
    // The windowed program also ends with 101 when it has no display, so the status alone proves
    // little for it. The error text shows that it stopped at the database.
    for (const char* program : {HALVERN_HEADLESS_BIN, HALVERN_PROGRAM_BIN}) {
        for (const auto& c : cases) {
            // One case leaves a plain file at the path of the home folder, so the path is cleared
            // and made again before each case.
            fs::remove_all(home);
            fs::create_directories(home);
            c.prepare(home);
            ChildRun failed = start(program);
            EXPECT_EQ(failed.status, 101) << c.what << " " << program;
            EXPECT_NE(failed.err.find("Failed to initialize database"), std::string::npos) << c.what << failed.err;
            EXPECT_EQ(failed.out.find("Database location"), std::string::npos) << c.what;
        }
    }
}

TEST_F(StartupTest, WithoutAHomeTheTemporaryFolderIsUsedPrivately) {
    // TMPDIR points into the test's own root, which keeps the program out of the real temporary
    // folder and lets TearDown remove what it made.
    ChildRun result = run(HALVERN_HEADLESS_BIN, {{"TMPDIR", root.string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).back(),
              "\U0001F4C1 Database location: " + (root / "halvern" / "handler.db").string());
    struct stat info {};
    ASSERT_EQ(stat((root / "halvern").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Giving a folder to another user takes root rights, so for an ordinary user the test ends
    // here with the first half checked.
    if (geteuid() != 0) return;
    // Another user's folder there is refused.
    fs::remove_all(root / "halvern");
    fs::create_directory(root / "halvern");
    // The folder is otherwise ordinary; its owner is the one thing that should make the start
    // fail.
    ASSERT_EQ(chown((root / "halvern").c_str(), 65534, 65534), 0);
    ChildRun refused = run(HALVERN_HEADLESS_BIN, {{"TMPDIR", root.string()}});
    EXPECT_EQ(refused.status, 101);
    EXPECT_NE(refused.err.find("Failed to initialize database: the data folder"), std::string::npos) << refused.err;
}

}  // namespace

namespace {

// The windowed program prepares the database first, then stops with status
// 101 when its window cannot be made (here: no display).
TEST_F(StartupTest, WithoutADisplayTheWindowedProgramStopsAfterTheDatabase) {
    ChildRun result = start(HALVERN_PROGRAM_BIN);
    EXPECT_EQ(result.status, 101) << result.err;
    EXPECT_NE(result.err.find("error while running the window shell: cannot open the display"), std::string::npos)
        << result.err;
    // Ends the test if nothing was printed, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines_of(result.out).empty());
    EXPECT_EQ(lines_of(result.out).back(),
              "\U0001F4C1 Database location: " + (home / ".halvern" / "handler.db").string());
}

}  // namespace
