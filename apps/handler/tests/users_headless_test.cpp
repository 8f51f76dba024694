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
#include "headless_process.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

// The answer for a token that matches no open session, whether it was logged out or made up. The
// "Unauthorized: " prefix tells it apart from the bare "Query returned no rows" that the team
// commands give for an unknown id under a valid session.
const std::string no_rows = "Unauthorized: SQLite error: Query returned no rows";

// Walks one data folder through the life of a session: two sign-ins to one account, failed logins,
// logout, then account creation by a supervisor and by the account so created. The steps share
// state, so their order matters: the log check relies on the logins before it, and the last user
// list on the one account added.
TEST(UsersEndToEnd, SignInSessionsAndUserCommands) {
    TempHome home("halvern-users-e2e");
    Headless app(home.path());
    // The default accounts exist on a fresh data folder, so it is no first run.
    EXPECT_EQ(json::to_compact(app.ok("check_if_first_run")), "false");
    // The username is new, so the refusal comes from accounts being present and not from a name
    // clash.
    EXPECT_EQ(app.err("register_first_user",
                      json::Object{{"request", json::Object{{"username", "x"}, {"password", "y"}, {"full_name", "X"},
                                                            {"role", "supervisor"}}}}),
              "Users already exist. Please login or contact administrator.");

    // Two sign-ins to the same account must give two independent sessions. The first is logged out
    // further down while the second goes on to create users.
    const std::string first = app.sign_in("admin");
    const std::string second = app.sign_in("admin");
    ASSERT_EQ(first.size(), 36u);
    ASSERT_EQ(second.size(), 36u);
    EXPECT_NE(first, second);
    json::Value me = app.ok("get_current_user", token_args(first));
    EXPECT_EQ(text_of(me, "username"), "admin");
    EXPECT_EQ(text_of(me, "role"), "Supervisor");
    // find gives a null pointer for a key that is absent, so this demands that the hash is left
    // out altogether; a field present with a JSON null would fail.
    EXPECT_EQ(me.find("password_hash"), nullptr);

    // Account names are case-sensitive: "Admin" finds no row although "admin" exists and the
    // password is the one for the default accounts. The next call has a real name and a wrong
    // password, and gets a different error.
    EXPECT_EQ(app.err("login", json::Object{{"request", json::Object{{"username", "Admin"}, {"password", account_password}}}}),
              "Login failed: SQLite error: Query returned no rows");
    EXPECT_EQ(app.err("login", json::Object{{"request", json::Object{{"username", "handler"}, {"password", "wrong"}}}}),
              "Login failed: Invalid data: Invalid credentials");
    app.sign_in("handler");
    // A snapshot of the log, taken after both failed logins and the handler's sign-in so that
    // their lines are in it. The searches below compare whole lines, including the leading symbol.
    auto lines = app.log_lines();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("\U0001F511 Login attempt for user: admin"));
    EXPECT_TRUE(has("\u2705 Login successful - User: admin, Role: Supervisor"));
    EXPECT_TRUE(has("\u274C Login failed: SQLite error: Query returned no rows"));
    EXPECT_TRUE(has("\u274C Login failed: Invalid data: Invalid credentials"));
    EXPECT_TRUE(has("\u2705 Login successful - User: handler, Role: Handler"));
    // The "Admin" login above sent this password in its request, so a log line that echoed the
    // request would be caught here.
    for (const auto& line : lines) EXPECT_EQ(line.find(account_password), std::string::npos) << line;

    // Logging out ends just the session of that token: the first is refused afterwards while the
    // second, for the same account, still answers. Repeating the logout with the dead token
    // succeeds too, so the command can be sent twice without an error.
    EXPECT_TRUE(app.ok("logout", token_args(first)).is_null());
    EXPECT_EQ(app.err("get_current_user", token_args(first)), no_rows);
    EXPECT_EQ(text_of(app.ok("get_current_user", token_args(second)), "username"), "admin");
    EXPECT_TRUE(app.ok("logout", token_args(first)).is_null());

    // Supervisors create accounts; the new account signs in.
    json::Value request = json::Object{{"username", "dana"}, {"password", "dana-pass"}, {"full_name", "Dana Reyes"},
                                       {"role", "Handler"}, {"badge_number", "B-9"}};
    json::Value dana = app.ok("create_user", json::Object{{"token", second}, {"request", request}});
    EXPECT_EQ(text_of(dana, "role"), "Handler");
    // The identical request again: the duplicate username is caught by the database's own
    // constraint, and its text reaches the caller behind the command's prefix.
    EXPECT_EQ(app.err("create_user", json::Object{{"token", second}, {"request", request}}),
              "Failed to create user: SQLite error: UNIQUE constraint failed: users.username");
    const std::string dana_token = app.sign_in("dana", "dana-pass");
    // This request would also fail as a duplicate, so getting the role error shows that the
    // caller's role is checked before the insert is tried.
    EXPECT_EQ(app.err("create_user", json::Object{{"token", dana_token}, {"request", request}}),
              "Only supervisors can create users");
    // A handler's session is enough to list users; only their creation is kept to supervisors.
    json::Value users = app.ok("get_all_users", token_args(dana_token));
    ASSERT_TRUE(users.is_array());
    std::vector<std::string> names;
    for (const auto& user : users.as_array()) names.push_back(text_of(user, "full_name"));
    // The comparison includes the order. Dana was created last but stands second, so the list
    // follows the full names and not the order of creation.
    EXPECT_EQ(names, (std::vector<std::string>{"Administrator", "Dana Reyes", "Test Fundraiser", "Test Handler"}));
    // The expected text ties this line to a program built as a release.
    EXPECT_EQ(app.err("dev_login"), "dev_login is disabled in release builds");
}

// Takes protection through both ways of turning it off: first with the recovery key, then, after
// it is turned on again, with a supervisor's session. Tokens gained early are kept and reused
// across these changes, which also shows that switching protection does not end sessions.
TEST(UsersEndToEnd, PasswordProtectionWithItsRecoveryKey) {
    TempHome home("halvern-users-e2e");
    Headless app(home.path());
    EXPECT_EQ(json::to_compact(app.ok("security_status")),
              R"({"password_protection_enabled":false,"protected_username":null})");
    // While protection is off, this call needs no credentials and opens a session for admin. Its
    // token is the supervisor's session that turns protection on below.
    json::Value local = app.ok("security_local_login");
    EXPECT_EQ(text_of(*local.find("user"), "username"), "admin");
    const std::string supervisor = text_of(local, "token");
    const std::string handler = app.sign_in("handler");

    // Aimed at an existing account with a password that is not its own. If any refused call below
    // had still stored the password, the login with this same object would succeed.
    const json::Value takeover = json::Object{{"username", "handler"}, {"password", "taken-over"}};
    // Nobody without a supervisor's session turns it on, or sets a password through it.
    EXPECT_EQ(app.err("security_enable_protection", json::Object{{"request", takeover}}),
              "invalid args `token` for command `security_enable_protection`: command security_enable_protection "
              "missing required key token");
    EXPECT_EQ(app.err("security_enable_protection", json::Object{{"token", "guess"}, {"request", takeover}}), no_rows);
    EXPECT_EQ(app.err("security_enable_protection", json::Object{{"token", handler}, {"request", takeover}}),
              "Only supervisors can turn password protection on");
    // "Invalid credentials" means the account was found and the password did not match, so the
    // three refusals changed nothing.
    EXPECT_EQ(app.err("login", json::Object{{"request", takeover}}), "Login failed: Invalid data: Invalid credentials");
    EXPECT_FALSE(app.ok("security_status").find("password_protection_enabled")->as_bool());

    json::Value enabled = app.ok("security_enable_protection",
                                 json::Object{{"token", supervisor},
                                              {"request", json::Object{{"username", "  warden "}, {"password", "ward-pass"}}}});
    // The key is handed over in this answer, and the rest of the test works from it. The padded
    // name "  warden " is stored trimmed, as the status that follows shows.
    const std::string key = text_of(enabled, "recovery_key");
    // Fatal on a mismatch, since the code below indexes into the key to build a wrong one.
    ASSERT_EQ(key.size(), 29u) << key;
    EXPECT_EQ(json::to_compact(app.ok("security_status")),
              R"({"password_protection_enabled":true,"protected_username":"warden"})");
    // With protection on, the login without a password is closed, and turning protection on a
    // second time is refused even to a valid supervisor's session, so the protected account cannot
    // be swapped that way.
    EXPECT_EQ(app.err("security_local_login"), "Password protection is enabled; please sign in");
    EXPECT_EQ(app.err("security_enable_protection",
                      json::Object{{"token", supervisor}, {"request", json::Object{{"username", "x"}, {"password", "yyyy"}}}}),
              "Password protection is enabled; please sign in");
    // Sessions opened before stay valid; the protected account signs in with its password.
    EXPECT_EQ(text_of(app.ok("get_current_user", token_args(handler)), "username"), "handler");
    // This session is used again after the recovery, to turn protection on and off. Both need a
    // supervisor, so the protected account holds that role.
    const std::string warden = app.sign_in("warden", "ward-pass");
    ASSERT_FALSE(warden.empty());

    // Two separate refusals: a valid session with the wrong role, then a token with no session at
    // all.
    EXPECT_EQ(app.err("security_disable_protection", token_args(handler)),
              "Only supervisors can turn password protection off");
    EXPECT_EQ(app.err("security_disable_protection", token_args("guess")), no_rows);
    // A near miss: same length and layout, one character changed. The choice between 'A' and 'B'
    // guarantees a difference whatever the key starts with: 'A' becomes 'B', and any other
    // character becomes 'A'.
    std::string wrong = key;
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(app.err("security_disable_with_recovery", json::Object{{"request", json::Object{{"recovery_key", wrong}}}}),
              "Invalid recovery key");
    EXPECT_TRUE(app.ok("security_status").find("password_protection_enabled")->as_bool());

    // The key as a person might type it, in lower case with spaces for hyphens, so "AB-CD" would
    // become "ab cd". It must be accepted, so neither letter case nor the kind of separator
    // counts. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    std::string typed;
    for (char c : key) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(app.ok("security_disable_with_recovery",
                       json::Object{{"request", json::Object{{"recovery_key", typed}}}})
                    .is_null());
    EXPECT_EQ(json::to_compact(app.ok("security_status")),
              R"({"password_protection_enabled":false,"protected_username":null})");
    // Using the key spends it. Even the exact original is now refused, with an error that differs
    // from the one for a wrong key.
    EXPECT_EQ(app.err("security_disable_with_recovery", json::Object{{"request", json::Object{{"recovery_key", key}}}}),
              "No recovery key is set");
    app.ok("security_local_login");

    // On again, and off with a supervisor's session.
    app.ok("security_enable_protection",
           json::Object{{"token", warden}, {"request", json::Object{{"username", "warden"}, {"password", "pass-two"}}}});
    // The second way off: a supervisor's token suffices and no recovery key is given. The local
    // login after it works again without a password.
    EXPECT_TRUE(app.ok("security_disable_protection", token_args(warden)).is_null());
    app.ok("security_local_login");
}

// Keeps the log from the first team creation onwards, minus the sign-in lines. rfind with position
// 0 tests for a prefix. Once in_call is set it stays set, so unrelated lines logged later would be
// kept and upset the comparison.
std::vector<std::string> create_team_lines(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    bool in_call = false;
    for (const auto& line : log) {
        if (line.rfind("\U0001F535 CREATE TEAM called", 0) == 0) in_call = true;
        // The filters are narrow on purpose: "Hashing password..." starts with U+1F510, one code
        // point away from the sign-in's U+1F511, and "Authorization passed" shares its check mark
        // with "Login successful", so that prefix includes the word Login.
        if (in_call && line.rfind("\U0001F511", 0) != 0 && line.rfind("\u2705 Login", 0) != 0) lines.push_back(line);
    }
    return lines;
}

// Follows a team from a refused and a failed creation to its deletion. The four create_team calls
// come first, in a fixed order, because the log they leave is compared line by line; the second
// team, whose handler is hank2, then serves the file and statistics steps.
TEST(UsersEndToEnd, TeamsWithTheirLogLinesFilesAndStatistics) {
    TempHome home("halvern-users-e2e");
    Headless app(home.path());
    const std::string supervisor = app.sign_in("admin");
    const std::string handler = app.sign_in("handler");

    // The status "lost" is invalid on purpose. The database rejects it only when the team record
    // is written, after the handler's account has been made, which is what puts the undoing to the
    // test.
    json::Value request = json::Object{{"handler_name", "Hank Hill"}, {"k9_name", "Rex"}, {"username", "hank"},
                                       {"password", "hank-pass"}, {"status", "lost"}};
    EXPECT_EQ(app.err("create_team", json::Object{{"token", handler}, {"request", request}}),
              "Only supervisors can create teams");
    const std::string constraint = "CHECK constraint failed: status IN ('active', 'training', 'retired')";
    EXPECT_EQ(app.err("create_team", json::Object{{"token", supervisor}, {"request", request}}),
              "Failed to create team: " + constraint);
    // The failed call left no account behind: the retry succeeds.
    request.as_object().set("status", "active");
    // Same username as in the failed call. Had that account survived, this call would be refused
    // as a duplicate.
    app.ok("create_team", json::Object{{"token", supervisor}, {"request", request}});
    // Only the username has to be new: the handler's name and the K9's name repeat those of the
    // first team, and both teams are accepted.
    request.as_object().set("username", "hank2");
    request.as_object().set("specialties", json::Array{"patrol", "tracking"});
    json::Value team = app.ok("create_team", json::Object{{"token", supervisor}, {"request", request}});
    const std::string team_id = text_of(team, "id");
    EXPECT_EQ(json::to_compact(*team.find("specialties")), R"(["patrol","tracking"])");

    // Find the ids the lines name.
    sqlite3* db = nullptr;
    // A second, read-only connection to the database of the running program. It is used just to
    // look up ids and closed before the test goes on.
    ASSERT_EQ(sqlite3_open_v2(app.database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Gives the account's id, or an empty string when no row matches. The text from
    // sqlite3_column_text belongs to the statement, so it is copied into id before the statement
    // is finalized.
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
    // In call order: two lines for the refused handler, then nine each for the failed call, hank's
    // team and hank2's, 29 in all. The placeholder sits at index 9 (2 + 7), because the id of an
    // undone account cannot be looked up afterwards.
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
        "<the failed call's handler_id>",
        "\u274C Failed to create team: " + constraint,
        called + "hank",
        "\u2705 Authorization passed",
        "\U0001F50D Checking if username 'hank' exists...",
        "\u2705 Username is available",
        "\U0001F510 Hashing password...",
        "\U0001F464 Creating handler user account...",
        "\u2705 Handler account created",
        "\U0001F415 Creating team record with handler_id: " + hank,
        "\u2705 Team created successfully",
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
    std::vector<std::string> lines = create_team_lines(app.log_lines());
    // Fatal on a mismatch, since index 9 is read and written next.
    ASSERT_EQ(lines.size(), expected.size());
    // The account of the failed call was undone: its id names no account.
    EXPECT_EQ(lines[9].rfind("\U0001F415 Creating team record with handler_id: ", 0), 0u);
    // The retry made a new account with its own id. After this check the line is overwritten with
    // the placeholder, so that the whole lists can be compared at once.
    EXPECT_NE(lines[9], "\U0001F415 Creating team record with handler_id: " + hank);
    lines[9] = expected[9];
    EXPECT_EQ(lines, expected);

    // Reading, listing and updating.
    EXPECT_EQ(text_of(app.ok("get_team_by_id", json::Object{{"token", handler}, {"teamId", team_id}}), "k9_name"), "Rex");
    EXPECT_EQ(app.err("get_team_by_id", json::Object{{"token", handler}, {"teamId", "nope"}}), "Query returned no rows");
    // Exactly the two successful creations; the failed call left no team either.
    EXPECT_EQ(app.ok("get_teams", json::Object{{"token", handler}, {"status", "active"}}).as_array().size(), 2u);
    EXPECT_EQ(app.ok("get_teams", json::Object{{"token", handler}, {"status", "retired"}}).as_array().size(), 0u);
    const json::Value unknown_team = json::Object{{"handler_name", "H"}, {"k9_name", "K"}, {"status", "active"}};
    // The request itself is valid, so the unknown id is the one thing that can be refused.
    EXPECT_EQ(app.err("update_team", json::Object{{"token", supervisor}, {"teamId", "no-such-team"}, {"request", unknown_team}}),
              "Team not found");
    EXPECT_EQ(app.err("delete_team", json::Object{{"token", supervisor}, {"teamId", "no-such-team"}}), "Team not found");

    // Files named by path, attached by the team's own handler; the file
    // itself is untouched. Another handler may not touch them.
    const std::string own_handler = app.sign_in("hank2", "hank-pass");
    const fs::path document = home.path() / "vet record.pdf";
    // The stream is a temporary, closed at the end of this statement, so all ten bytes are on disk
    // before the upload reads the file. They are the file_size of 10 expected below.
    std::ofstream(document) << "0123456789";
    const json::Value upload = json::Object{{"team_id", team_id}, {"file_type", "medical"}, {"source_path", document.string()}};
    // This session has the handler role but belongs to another account, so the role alone does not
    // allow attaching. It may still list the team's files, and finds one there: the refused upload
    // added nothing.
    EXPECT_EQ(app.err("upload_team_file", json::Object{{"token", handler}, {"request", upload}}),
              "Only supervisors and the team's own handler can attach files to a team");
    json::Value file = app.ok("upload_team_file", json::Object{{"token", own_handler}, {"request", upload}});
    EXPECT_EQ(text_of(file, "filename"), "vet record.pdf");
    EXPECT_EQ(file.find("file_size")->as_i64(), 10);
    EXPECT_EQ(app.ok("get_team_files", json::Object{{"token", handler}, {"teamId", team_id}}).as_array().size(), 1u);
    EXPECT_EQ(app.err("delete_team_file", json::Object{{"token", handler}, {"fileId", text_of(file, "id")}}),
              "Only supervisors and the team's own handler can remove a team's files");
    EXPECT_TRUE(app.ok("delete_team_file", json::Object{{"token", own_handler}, {"fileId", text_of(file, "id")}}).is_null());
    // A repeated delete is an error here, unlike a repeated logout.
    EXPECT_EQ(app.err("delete_team_file", json::Object{{"token", own_handler}, {"fileId", text_of(file, "id")}}),
              "Query returned no rows");
    EXPECT_TRUE(fs::exists(document));

    // Statistics: zeros first, then 90 and 45 minutes of training.
    json::Value stats_args = json::Object{{"token", handler}, {"teamId", team_id}};
    EXPECT_EQ(json::to_compact(app.ok("get_team_stats", stats_args)),
              R"({"total_deployments":0,"total_training_hours":0.0,"certifications_count":0})");
    // Every detailed figure must be present and zero before there is any data; the count of 13
    // catches a field that is added or dropped.
    json::Value detailed = app.ok("get_detailed_team_stats", stats_args);
    for (const auto& [name, value] : detailed.as_object()) EXPECT_EQ(value.as_i64(), 0) << name;
    EXPECT_EQ(detailed.as_object().size(), 13u);
    // Rows are written straight into the database, bypassing the commands. They carry hank2's
    // account id and no team id, so the team's statistics are found through its handler.
    write_rows(app.database(),
               "INSERT INTO training_logs (id, handler_id, training_type, training_date, duration_minutes, description, "
               "created_at) VALUES ('t1', '" + hank2 + "', 'obedience', '2024-01-01', 90, 'd', 'x'), ('t2', '" + hank2 +
                   "', 'tracking', '2024-02-01', 45, 'd', 'x');"
                   "INSERT INTO deployments (id, handler_id, case_number, search_type, deployment_date, location, hit, "
                   "created_at) VALUES ('d1', '" + hank2 + "', 'C1', 'house', '2024-05-01', 'L', 1, 'x'), ('d2', '" +
                   hank2 + "', 'C2', 'yard', '2023-05-01', 'L', 0, 'x');");
    // 90 + 45 = 135 minutes, and 135 / 60 = 2.25 hours. With no year given, the deployments of
    // 2023 and 2024 both count.
    EXPECT_EQ(json::to_compact(app.ok("get_team_stats", stats_args)),
              R"({"total_deployments":2,"total_training_hours":2.25,"certifications_count":0})");
    json::Value year_args = json::Object{{"token", handler}, {"teamId", team_id}, {"year", 2024}};
    // The year leaves d1 alone (2024, house, a hit). d2, a yard search from 2023, drops out, hence
    // one house search, one hit and no yard search.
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
    // A sign-in with the old password proves that the account outlived its team.
    app.sign_in("hank2", "hank-pass");
}

// Checks that K9s belong to the account that added them, with a second account as the outsider,
// and that a change of profile carries over to them.
TEST(UsersEndToEnd, ProfileAndOwnK9s) {
    TempHome home("halvern-users-e2e");
    Headless app(home.path());
    const std::string fundraiser = app.sign_in("fundraiser");
    const std::string handler = app.sign_in("handler");
    EXPECT_EQ(app.ok("get_my_k9s", token_args(handler)).as_array().size(), 0u);
    // The request gives neither a status nor a handler: the status defaults to active, and the
    // handler's name comes from the caller's own account.
    json::Value k9 = app.ok("add_my_k9", json::Object{{"token", handler}, {"request", json::Object{{"k9_name", "Bolt"}, {"breed", "Malinois"}}}});
    EXPECT_EQ(text_of(k9, "status"), "active");
    EXPECT_EQ(text_of(k9, "handler_name"), "Test Handler");
    const std::string k9_id = text_of(k9, "id");
    // The K9's id travels as teamId. Both refusals must leave the record intact, since its owner
    // edits it next.
    EXPECT_EQ(app.err("update_my_k9", json::Object{{"token", fundraiser}, {"teamId", k9_id}, {"request", json::Object{{"k9_name", "Mine"}}}}),
              "You can only edit your own K9s");
    EXPECT_EQ(app.err("delete_my_k9", json::Object{{"token", fundraiser}, {"teamId", k9_id}}), "You can only delete your own K9s");
    json::Value edited = app.ok("update_my_k9", json::Object{{"token", handler}, {"teamId", k9_id},
                                                             {"request", json::Object{{"k9_name", "Bolt"}, {"status", "training"}}}});
    // The edit left out the breed, and the stored "Malinois" is gone: an update replaces the
    // optional fields instead of merging, so a caller must send each value it wants to keep.
    EXPECT_TRUE(edited.find("breed")->is_null());
    EXPECT_EQ(text_of(edited, "status"), "training");

    json::Value user = app.ok("update_profile", json::Object{{"token", handler},
                                                             {"request", json::Object{{"full_name", "Hal Jordan"}, {"email", "hal@example.org"}}}});
    EXPECT_EQ(text_of(user, "full_name"), "Hal Jordan");
    EXPECT_EQ(text_of(user, "email"), "hal@example.org");
    json::Value mine = app.ok("get_my_k9s", token_args(handler));
    ASSERT_EQ(mine.as_array().size(), 1u);
    // The K9 was added under "Test Handler" and not touched since the rename, yet it shows the new
    // name, so a profile change reaches existing K9s.
    EXPECT_EQ(text_of(mine.as_array()[0], "handler_name"), "Hal Jordan");
    EXPECT_EQ(app.ok("get_my_k9s", token_args(fundraiser)).as_array().size(), 0u);
    EXPECT_TRUE(app.ok("delete_my_k9", json::Object{{"token", handler}, {"teamId", k9_id}}).is_null());
    // The K9 is looked up before its owner is compared, so a deleted one is reported as not found
    // and not as someone else's.
    EXPECT_EQ(app.err("delete_my_k9", json::Object{{"token", handler}, {"teamId", k9_id}}),
              "K9 not found: Query returned no rows");
    EXPECT_EQ(app.err("get_my_k9s", token_args("guess")), no_rows);
}

}  // namespace
}  // namespace halvern
