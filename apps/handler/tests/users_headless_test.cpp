// End-to-end tests of sign-in, users, the password protection, profiles,
// own K9s, teams, team files and team statistics through the real
// halvern-headless, started as a child process on a fresh data folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace halvern {
namespace {

namespace fs = std::filesystem;

constexpr const char* account_password = "unit-test-password";
const std::string no_rows = "Unauthorized: SQLite error: Query returned no rows";

fs::path headless_program() { return fs::read_symlink("/proc/self/exe").parent_path() / "halvern-headless"; }

class TempHome {
public:
    TempHome() {
        char pattern[] = "/tmp/halvern-users-e2e-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The program on a fresh HOME, called one request at a time. Its standard
// error (where the back end's log lines go) is collected as it comes.
class Headless {
public:
    explicit Headless(const fs::path& home) : home_(home) {
        int to_child[2], from_child[2], errors[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0 || pipe(errors) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            close(errors[0]);
            unsetenv("LOCALAPPDATA");
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
            setenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD", account_password, 1);
            if (chdir(home.c_str()) != 0) _exit(126);
            std::string program = headless_program().string();
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        close(errors[1]);
        signal(SIGPIPE, SIG_IGN);
        in_ = to_child[1];
        out_ = from_child[0];
        error_reader_ = std::thread([this, fd = errors[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> lock(errors_mutex_);
                errors_.append(buffer, static_cast<std::size_t>(n));
            }
            close(fd);
        });
    }

    ~Headless() {
        if (in_ >= 0) close(in_);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
        error_reader_.join();
    }

    // The answer object ({"id":..,"ok":..} or {"id":..,"err":..}) of one call.
    json::Value call(const std::string& cmd, const json::Value& args) {
        const std::string id = std::to_string(++next_id_);
        std::string line = json::to_compact(json::Object{{"id", id}, {"cmd", cmd}, {"args", args}}) + "\n";
        std::size_t written = 0;
        while (written < line.size()) {
            ssize_t n = write(in_, line.data() + written, line.size() - written);
            if (n <= 0) return json::Object{{"err", "the program closed its input"}};
            written += static_cast<std::size_t>(n);
        }
        for (;;) {
            std::string answer = read_line();
            if (answer.empty() && eof_) return json::Object{{"err", "the program ended"}};
            if (answer.empty() || answer[0] != '{') continue;  // start-up progress lines
            auto message = json::parse(answer);
            if (!message) continue;
            const json::Value* got = message->find("id");
            if (got && got->is_string() && got->as_string() == id) return *message;
        }
    }

    // The success value of a call; a failure of the test otherwise.
    json::Value ok(const std::string& cmd, const json::Value& args = json::Object{}) {
        json::Value answer = call(cmd, args);
        const json::Value* value = answer.find("ok");
        EXPECT_NE(value, nullptr) << cmd << " " << json::to_compact(args) << " -> " << json::to_compact(answer);
        return value ? *value : json::Value();
    }

    // The error text of a call; a failure of the test when it succeeded.
    std::string err(const std::string& cmd, const json::Value& args = json::Object{}) {
        json::Value answer = call(cmd, args);
        const json::Value* text = answer.find("err");
        EXPECT_NE(text, nullptr) << cmd << " " << json::to_compact(args) << " -> " << json::to_compact(answer);
        return text && text->is_string() ? text->as_string() : std::string();
    }

    std::string sign_in(const std::string& username, const std::string& password = account_password) {
        json::Value answer = ok("login", json::Object{{"request", json::Object{{"username", username}, {"password", password}}}});
        const json::Value* token = answer.find("token");
        return token && token->is_string() ? token->as_string() : std::string();
    }

    // Log lines written so far; waits a moment for the ones of the last call.
    std::vector<std::string> log_lines() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lock(errors_mutex_);
        std::vector<std::string> lines;
        std::istringstream text(errors_);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    fs::path database() const { return home_ / ".halvern" / "handler.db"; }

private:
    std::string read_line() {
        for (;;) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                eof_ = true;
                return {};
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    fs::path home_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool eof_ = false;
    int next_id_ = 0;
    std::string buffer_;
    std::thread error_reader_;
    std::mutex errors_mutex_;
    std::string errors_;
};

// Writes beside the running program, as another tool would; the program's
// own commands for these records belong to other areas.
void write_rows(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

std::string text_of(const json::Value& value, const char* key) {
    const json::Value* member = value.find(key);
    return member && member->is_string() ? member->as_string() : std::string("<missing ") + key + ">";
}

json::Value token_args(const std::string& token) { return json::Object{{"token", token}}; }

TEST(UsersEndToEnd, SignInSessionsAndUserCommands) {
    TempHome home;
    Headless app(home.path());
    // The default accounts exist on a fresh data folder, so it is no first run.
    EXPECT_EQ(json::to_compact(app.ok("check_if_first_run")), "false");
    EXPECT_EQ(app.err("register_first_user",
                      json::Object{{"request", json::Object{{"username", "x"}, {"password", "y"}, {"full_name", "X"},
                                                            {"role", "supervisor"}}}}),
              "Users already exist. Please login or contact administrator.");

    const std::string first = app.sign_in("admin");
    const std::string second = app.sign_in("admin");
    ASSERT_EQ(first.size(), 36u);
    ASSERT_EQ(second.size(), 36u);
    EXPECT_NE(first, second);
    json::Value me = app.ok("get_current_user", token_args(first));
    EXPECT_EQ(text_of(me, "username"), "admin");
    EXPECT_EQ(text_of(me, "role"), "Supervisor");
    EXPECT_EQ(me.find("password_hash"), nullptr);

    EXPECT_EQ(app.err("login", json::Object{{"request", json::Object{{"username", "Admin"}, {"password", account_password}}}}),
              "Login failed: SQLite error: Query returned no rows");
    EXPECT_EQ(app.err("login", json::Object{{"request", json::Object{{"username", "handler"}, {"password", "wrong"}}}}),
              "Login failed: Invalid data: Invalid credentials");
    app.sign_in("handler");
    auto lines = app.log_lines();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("\U0001F511 Login attempt for user: admin"));
    EXPECT_TRUE(has("\u2705 Login successful - User: admin, Role: Supervisor"));
    EXPECT_TRUE(has("\u274C Login failed: SQLite error: Query returned no rows"));
    EXPECT_TRUE(has("\u274C Login failed: Invalid data: Invalid credentials"));
    EXPECT_TRUE(has("\u2705 Login successful - User: handler, Role: Handler"));
    for (const auto& line : lines) EXPECT_EQ(line.find(account_password), std::string::npos) << line;

    EXPECT_TRUE(app.ok("logout", token_args(first)).is_null());
    EXPECT_EQ(app.err("get_current_user", token_args(first)), no_rows);
    EXPECT_EQ(text_of(app.ok("get_current_user", token_args(second)), "username"), "admin");
    EXPECT_TRUE(app.ok("logout", token_args(first)).is_null());

    // Supervisors create accounts; the new account signs in.
    json::Value request = json::Object{{"username", "dana"}, {"password", "dana-pass"}, {"full_name", "Dana Reyes"},
                                       {"role", "Handler"}, {"badge_number", "B-9"}};
    json::Value dana = app.ok("create_user", json::Object{{"token", second}, {"request", request}});
    EXPECT_EQ(text_of(dana, "role"), "Handler");
    EXPECT_EQ(app.err("create_user", json::Object{{"token", second}, {"request", request}}),
              "Failed to create user: SQLite error: UNIQUE constraint failed: users.username");
    const std::string dana_token = app.sign_in("dana", "dana-pass");
    EXPECT_EQ(app.err("create_user", json::Object{{"token", dana_token}, {"request", request}}),
              "Only supervisors can create users");
    json::Value users = app.ok("get_all_users", token_args(dana_token));
    ASSERT_TRUE(users.is_array());
    std::vector<std::string> names;
    for (const auto& user : users.as_array()) names.push_back(text_of(user, "full_name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Administrator", "Dana Reyes", "Test Fundraiser", "Test Handler"}));
    EXPECT_EQ(app.err("dev_login"), "dev_login is disabled in release builds");
}

TEST(UsersEndToEnd, PasswordProtectionWithItsRecoveryKey) {
    TempHome home;
    Headless app(home.path());
    EXPECT_EQ(json::to_compact(app.ok("security_status")),
              R"({"password_protection_enabled":false,"protected_username":null})");
    json::Value local = app.ok("security_local_login");
    EXPECT_EQ(text_of(*local.find("user"), "username"), "admin");
    const std::string supervisor = text_of(local, "token");
    const std::string handler = app.sign_in("handler");

    const json::Value takeover = json::Object{{"username", "handler"}, {"password", "taken-over"}};
    // Nobody without a supervisor's session turns it on, or sets a password through it.
    EXPECT_EQ(app.err("security_enable_protection", json::Object{{"request", takeover}}),
              "invalid args `token` for command `security_enable_protection`: command security_enable_protection "
              "missing required key token");
    EXPECT_EQ(app.err("security_enable_protection", json::Object{{"token", "guess"}, {"request", takeover}}), no_rows);
    EXPECT_EQ(app.err("security_enable_protection", json::Object{{"token", handler}, {"request", takeover}}),
              "Only supervisors can turn password protection on");
    EXPECT_EQ(app.err("login", json::Object{{"request", takeover}}), "Login failed: Invalid data: Invalid credentials");
    EXPECT_FALSE(app.ok("security_status").find("password_protection_enabled")->as_bool());

    json::Value enabled = app.ok("security_enable_protection",
                                 json::Object{{"token", supervisor},
                                              {"request", json::Object{{"username", "  warden "}, {"password", "ward-pass"}}}});
    const std::string key = text_of(enabled, "recovery_key");
    ASSERT_EQ(key.size(), 29u) << key;
    EXPECT_EQ(json::to_compact(app.ok("security_status")),
              R"({"password_protection_enabled":true,"protected_username":"warden"})");
    EXPECT_EQ(app.err("security_local_login"), "Password protection is enabled; please sign in");
    EXPECT_EQ(app.err("security_enable_protection",
                      json::Object{{"token", supervisor}, {"request", json::Object{{"username", "x"}, {"password", "yyyy"}}}}),
              "Password protection is enabled; please sign in");
    // Sessions opened before stay valid; the protected account signs in with its password.
    EXPECT_EQ(text_of(app.ok("get_current_user", token_args(handler)), "username"), "handler");
    const std::string warden = app.sign_in("warden", "ward-pass");
    ASSERT_FALSE(warden.empty());

    EXPECT_EQ(app.err("security_disable_protection", token_args(handler)),
              "Only supervisors can turn password protection off");
    EXPECT_EQ(app.err("security_disable_protection", token_args("guess")), no_rows);
    std::string wrong = key;
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(app.err("security_disable_with_recovery", json::Object{{"request", json::Object{{"recovery_key", wrong}}}}),
              "Invalid recovery key");
    EXPECT_TRUE(app.ok("security_status").find("password_protection_enabled")->as_bool());

    std::string typed;
    for (char c : key) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(app.ok("security_disable_with_recovery",
                       json::Object{{"request", json::Object{{"recovery_key", typed}}}})
                    .is_null());
    EXPECT_EQ(json::to_compact(app.ok("security_status")),
              R"({"password_protection_enabled":false,"protected_username":null})");
    EXPECT_EQ(app.err("security_disable_with_recovery", json::Object{{"request", json::Object{{"recovery_key", key}}}}),
              "No recovery key is set");
    app.ok("security_local_login");

    // On again, and off with a supervisor's session.
    app.ok("security_enable_protection",
           json::Object{{"token", warden}, {"request", json::Object{{"username", "warden"}, {"password", "pass-two"}}}});
    EXPECT_TRUE(app.ok("security_disable_protection", token_args(warden)).is_null());
    app.ok("security_local_login");
}

std::vector<std::string> create_team_lines(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    bool in_call = false;
    for (const auto& line : log) {
        if (line.rfind("\U0001F535 CREATE TEAM called", 0) == 0) in_call = true;
        if (in_call && line.rfind("\U0001F511", 0) != 0 && line.rfind("\u2705 Login", 0) != 0) lines.push_back(line);
    }
    return lines;
}

TEST(UsersEndToEnd, TeamsWithTheirLogLinesFilesAndStatistics) {
    TempHome home;
    Headless app(home.path());
    const std::string supervisor = app.sign_in("admin");
    const std::string handler = app.sign_in("handler");

    json::Value request = json::Object{{"handler_name", "Hank Hill"}, {"k9_name", "Rex"}, {"username", "hank"},
                                       {"password", "hank-pass"}, {"status", "lost"}};
    EXPECT_EQ(app.err("create_team", json::Object{{"token", handler}, {"request", request}}),
              "Only supervisors can create teams");
    const std::string constraint = "CHECK constraint failed: status IN ('active', 'training', 'retired')";
    EXPECT_EQ(app.err("create_team", json::Object{{"token", supervisor}, {"request", request}}),
              "Failed to create team: " + constraint);
    request.as_object().set("status", "active");
    EXPECT_EQ(app.err("create_team", json::Object{{"token", supervisor}, {"request", request}}),
              "Username 'hank' is already taken");
    request.as_object().set("username", "hank2");
    request.as_object().set("specialties", json::Array{"patrol", "tracking"});
    json::Value team = app.ok("create_team", json::Object{{"token", supervisor}, {"request", request}});
    const std::string team_id = text_of(team, "id");
    EXPECT_EQ(json::to_compact(*team.find("specialties")), R"(["patrol","tracking"])");

    // The account made by the failed call stays; find the ids the lines name.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(app.database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto id_of = [&](const char* username) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM users WHERE username = ?1", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, username, -1, SQLITE_TRANSIENT);
        std::string id;
        if (sqlite3_step(statement) == SQLITE_ROW) id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return id;
    };
    const std::string hank = id_of("hank");
    const std::string hank2 = id_of("hank2");
    sqlite3_close(db);
    ASSERT_FALSE(hank.empty());

    const std::string called = "\U0001F535 CREATE TEAM called - Handler: Hank Hill, K9: Rex, Username: ";
    const std::vector<std::string> expected = {
        called + "hank",
        "\u274C Only supervisors can create teams",
        called + "hank",
        "\u2705 Authorization passed",
        "\U0001F50D Checking if username 'hank' exists...",
        "\u2705 Username is available",
        "\U0001F510 Hashing password...",
        "\U0001F464 Creating handler user account...",
        "\u2705 Handler account created",
        "\U0001F415 Creating team record with handler_id: " + hank,
        "\u274C Failed to create team: " + constraint,
        called + "hank",
        "\u2705 Authorization passed",
        "\U0001F50D Checking if username 'hank' exists...",
        "\u274C Username 'hank' is already taken",
        called + "hank2",
        "\u2705 Authorization passed",
        "\U0001F50D Checking if username 'hank2' exists...",
        "\u2705 Username is available",
        "\U0001F510 Hashing password...",
        "\U0001F464 Creating handler user account...",
        "\u2705 Handler account created",
        "\U0001F415 Creating team record with handler_id: " + hank2,
        "\u2705 Team created successfully",
    };
    EXPECT_EQ(create_team_lines(app.log_lines()), expected);

    // Reading, listing and updating.
    EXPECT_EQ(text_of(app.ok("get_team_by_id", json::Object{{"token", handler}, {"teamId", team_id}}), "k9_name"), "Rex");
    EXPECT_EQ(app.err("get_team_by_id", json::Object{{"token", handler}, {"teamId", "nope"}}), "Query returned no rows");
    EXPECT_EQ(app.ok("get_teams", json::Object{{"token", handler}, {"status", "active"}}).as_array().size(), 1u);
    EXPECT_EQ(app.ok("get_teams", json::Object{{"token", handler}, {"status", "retired"}}).as_array().size(), 0u);
    json::Value updated = app.ok("update_team", json::Object{{"token", supervisor}, {"teamId", "no-such-team"},
                                                             {"request", json::Object{{"handler_name", "H"}, {"k9_name", "K"}, {"status", "active"}}}});
    EXPECT_EQ(text_of(updated, "created_at"), "");

    // Files named by path; the file itself is untouched.
    const fs::path document = home.path() / "vet record.pdf";
    std::ofstream(document) << "0123456789";
    json::Value file = app.ok("upload_team_file",
                              json::Object{{"token", handler},
                                           {"request", json::Object{{"team_id", team_id}, {"file_type", "medical"},
                                                                    {"source_path", document.string()}}}});
    EXPECT_EQ(text_of(file, "filename"), "vet record.pdf");
    EXPECT_EQ(file.find("file_size")->as_i64(), 10);
    EXPECT_EQ(app.ok("get_team_files", json::Object{{"token", handler}, {"teamId", team_id}}).as_array().size(), 1u);
    EXPECT_TRUE(app.ok("delete_team_file", json::Object{{"token", handler}, {"fileId", text_of(file, "id")}}).is_null());
    EXPECT_EQ(app.err("delete_team_file", json::Object{{"token", handler}, {"fileId", text_of(file, "id")}}),
              "Query returned no rows");
    EXPECT_TRUE(fs::exists(document));

    // Statistics: zeros first, then 90 and 45 minutes of training.
    json::Value stats_args = json::Object{{"token", handler}, {"teamId", team_id}};
    EXPECT_EQ(json::to_compact(app.ok("get_team_stats", stats_args)),
              R"({"total_deployments":0,"total_training_hours":0.0,"certifications_count":0})");
    json::Value detailed = app.ok("get_detailed_team_stats", stats_args);
    for (const auto& [name, value] : detailed.as_object()) EXPECT_EQ(value.as_i64(), 0) << name;
    EXPECT_EQ(detailed.as_object().size(), 13u);
    write_rows(app.database(),
               "INSERT INTO training_logs (id, handler_id, training_type, training_date, duration_minutes, description, "
               "created_at) VALUES ('t1', '" + hank2 + "', 'obedience', '2024-01-01', 90, 'd', 'x'), ('t2', '" + hank2 +
                   "', 'tracking', '2024-02-01', 45, 'd', 'x');"
                   "INSERT INTO deployments (id, handler_id, case_number, search_type, deployment_date, location, hit, "
                   "created_at) VALUES ('d1', '" + hank2 + "', 'C1', 'house', '2024-05-01', 'L', 1, 'x'), ('d2', '" +
                   hank2 + "', 'C2', 'yard', '2023-05-01', 'L', 0, 'x');");
    EXPECT_EQ(json::to_compact(app.ok("get_team_stats", stats_args)),
              R"({"total_deployments":2,"total_training_hours":2.25,"certifications_count":0})");
    json::Value year_args = json::Object{{"token", handler}, {"teamId", team_id}, {"year", 2024}};
    EXPECT_EQ(app.ok("get_team_stats", year_args).find("total_deployments")->as_i64(), 1);
    json::Value of_2024 = app.ok("get_detailed_team_stats", year_args);
    EXPECT_EQ(of_2024.find("house_searches")->as_i64(), 1);
    EXPECT_EQ(of_2024.find("hits")->as_i64(), 1);
    EXPECT_EQ(of_2024.find("yard_searches")->as_i64(), 0);

    // Deleting the team keeps the handler's account.
    EXPECT_EQ(app.err("delete_team", json::Object{{"token", handler}, {"teamId", team_id}}),
              "Only supervisors can delete teams");
    EXPECT_TRUE(app.ok("delete_team", json::Object{{"token", supervisor}, {"teamId", team_id}}).is_null());
    EXPECT_EQ(app.err("get_team_stats", stats_args), "Query returned no rows");
    app.sign_in("hank2", "hank-pass");
}

TEST(UsersEndToEnd, ProfileAndOwnK9s) {
    TempHome home;
    Headless app(home.path());
    const std::string fundraiser = app.sign_in("fundraiser");
    const std::string handler = app.sign_in("handler");
    EXPECT_EQ(app.ok("get_my_k9s", token_args(handler)).as_array().size(), 0u);
    json::Value k9 = app.ok("add_my_k9", json::Object{{"token", handler}, {"request", json::Object{{"k9_name", "Bolt"}, {"breed", "Malinois"}}}});
    EXPECT_EQ(text_of(k9, "status"), "active");
    EXPECT_EQ(text_of(k9, "handler_name"), "Test Handler");
    const std::string k9_id = text_of(k9, "id");
    EXPECT_EQ(app.err("update_my_k9", json::Object{{"token", fundraiser}, {"teamId", k9_id}, {"request", json::Object{{"k9_name", "Mine"}}}}),
              "You can only edit your own K9s");
    EXPECT_EQ(app.err("delete_my_k9", json::Object{{"token", fundraiser}, {"teamId", k9_id}}), "You can only delete your own K9s");
    json::Value edited = app.ok("update_my_k9", json::Object{{"token", handler}, {"teamId", k9_id},
                                                             {"request", json::Object{{"k9_name", "Bolt"}, {"status", "training"}}}});
    EXPECT_TRUE(edited.find("breed")->is_null());
    EXPECT_EQ(text_of(edited, "status"), "training");

    json::Value user = app.ok("update_profile", json::Object{{"token", handler},
                                                             {"request", json::Object{{"full_name", "Hal Jordan"}, {"email", "hal@example.org"}}}});
    EXPECT_EQ(text_of(user, "full_name"), "Hal Jordan");
    EXPECT_EQ(text_of(user, "email"), "hal@example.org");
    json::Value mine = app.ok("get_my_k9s", token_args(handler));
    ASSERT_EQ(mine.as_array().size(), 1u);
    EXPECT_EQ(text_of(mine.as_array()[0], "handler_name"), "Hal Jordan");
    EXPECT_EQ(app.ok("get_my_k9s", token_args(fundraiser)).as_array().size(), 0u);
    EXPECT_TRUE(app.ok("delete_my_k9", json::Object{{"token", handler}, {"teamId", k9_id}}).is_null());
    EXPECT_EQ(app.err("delete_my_k9", json::Object{{"token", handler}, {"teamId", k9_id}}),
              "K9 not found: Query returned no rows");
    EXPECT_EQ(app.err("get_my_k9s", token_args("guess")), no_rows);
}

}  // namespace
}  // namespace halvern
