// End-to-end tests of halvern-headless: the real program, started as a child
// process on a fresh data folder, fed JSON lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.hpp"
#include "base/json.hpp"
#include "headless_driver.hpp"
#include "commands/command_areas.hpp"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using namespace headless;

// What one finished run left behind. Answers whose id is null are kept in `answers` alone; `by_id`
// holds the ones a test can look up.
struct HeadlessRun {
    // Stays -1 when the program ended by a signal. 127 means that execl failed, and 126 that
    // enter_home could not change the folder.
    int exit_code = -1;
    std::vector<std::string> lines;           // every line of standard output
    // The key is the id as JSON text, so a string id keeps its quotes: id "c0" is found under
    // "\"c0\"", while the number 7 is found under "7". A string and a number can therefore not
    // collide.
    std::map<std::string, json::Value> by_id;  // answers by compact id
    std::vector<json::Value> answers;          // answers and events, in order
};

// A running halvern-headless with pipes to its standard input and output.
struct HeadlessChild {
    // The struct has no destructor: whoever calls start_headless closes both descriptors and reaps
    // this pid with waitpid.
    pid_t pid = -1;
    int input = -1;   // the child's standard input
    int output = -1;  // the child's standard output
};

// Forks and execs the program, then returns at once without waiting for it to start up. The child
// inherits this process's environment, so variables meant for it must be set before the call.
// Unlike the Headless class, it sets no default account password.
HeadlessChild start_headless(const fs::path& home) {
    int to_child[2], from_child[2];
    EXPECT_EQ(pipe(to_child), 0);
    EXPECT_EQ(pipe(from_child), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        // Log lines are discarded here, so they neither mix with the answers nor fill a pipe that
        // nobody reads.
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        // The child must drop its copies of the parent's ends. If it kept the write end of its own
        // input open, it would never see that input end after the parent closed its side.
        close(to_child[1]);
        close(from_child[0]);
        enter_home(home);
        std::string program = headless_program().string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached when execl failed. _exit leaves without running the exit handlers or flushing
        // the output buffers that the fork copied from the test process.
        _exit(127);
    }
    // The parent drops the child's ends for the same reason: with from_child[1] still open here,
    // reading the output would never reach its end.
    close(to_child[0]);
    close(from_child[1]);
    // Without this, writing to a child that has already ended would kill the whole test process.
    // With it, the write fails and write_all stops. The setting is process-wide and stays in force
    // afterwards.
    signal(SIGPIPE, SIG_IGN);
    return {pid, to_child[1], from_child[0]};
}

// Feeds `input` to the program and reads standard output until it exits.
HeadlessRun run_headless(const fs::path& home, const std::string& input) {
    HeadlessChild child = start_headless(home);
    // Input is written on a second thread while this one reads. On a single thread, an input
    // larger than the pipe holds could block both sides: the program waiting for its output to be
    // read, the test waiting for its input to be taken. Closing the descriptor is what tells the
    // program that no more requests follow.
    std::thread writer([fd = child.input, input] {
        write_all(fd, input);
        close(fd);
    });
    // Returns once the write end of the pipe is closed everywhere, which normally means that the
    // program has ended. Reading has to come before the join, since the writer may be waiting for
    // a program that is itself waiting for its output to be read.
    std::string output = read_all(child.output);
    close(child.output);
    writer.join();
    int status = 0;
    waitpid(child.pid, &status, 0);

    HeadlessRun run;
    // WEXITSTATUS means something only after a normal exit, so an end by signal is mapped to -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        run.lines.push_back(line);
        // Skipped lines remain in `run.lines`, where tests check their place and text.
        if (line.empty() || line[0] != '{') continue;  // start-up progress lines
        auto message = json::parse(line);
        EXPECT_TRUE(message.ok()) << line;
        // An unreadable line has already failed the test above; skipping it lets the remaining
        // answers be collected for the other checks.
        if (!message) continue;
        run.answers.push_back(message.value());
        const json::Value* id = message->find("id");
        // Answers with a null id stay out of the map. Several may come in one run, as for lines
        // that are no requests, and they would look like one request answered twice.
        if (id && !id->is_null()) {
            std::string key = json::to_compact(*id);
            EXPECT_FALSE(run.by_id.count(key)) << "answered twice: " << line;
            run.by_id[key] = message.value();
        }
    }
    return run;
}

// Builds one request line around `args`, which is raw JSON text and is pasted in unchanged. Forms
// such as 30.0 or 9223372036854775808 thus reach the program exactly as the test spells them,
// without passing through a json::Value here.
std::string request_line(const std::string& id, const std::string& cmd, const std::string& args) {
    std::string line = json::to_compact(json::Object{{"id", id}, {"cmd", cmd}});
    // Removes the closing brace so that a member can be added: {"id":"c0","cmd":"nope"} loses its
    // last character, then ,"args":{}} and a newline follow.
    line.pop_back();
    return line + ",\"args\":" + args + "}\n";
}

// One row of the table in the test below. `args` is JSON text, not a value, and may be something
// other than an object, such as [].
struct Case {
    std::string cmd;
    std::string args;
    std::string error;  // the expected error text
};

// Sends all cases through one run and compares each error text exactly. Where the arguments are
// acceptable, the expected text comes from the command itself, which shows where the limits lie: a
// `limit` of -2147483648 gets as far as "Unauthorized", while -2147483649, one below the smallest
// i32, is refused as an argument.
TEST(Headless, AnswersArgumentErrorsWithTheirTexts) {
    const std::vector<Case> cases = {
        {"nope", "{}", "command nope not found"},
        {"Login", "{}", "command Login not found"},
        {"login ", "{}", "command login  not found"},
        {"", "{}", "command  not found"},
        {"get_teams", "{}", "invalid args `token` for command `get_teams`: command get_teams missing required key token"},
        {"get_teams", "[]", "invalid args `token` for command `get_teams`: command get_teams missing required key token"},
        {"get_teams", R"({"token":null})", "invalid args `token` for command `get_teams`: invalid type: null, expected a string"},
        {"get_teams", R"({"token":5})", "invalid args `token` for command `get_teams`: invalid type: integer `5`, expected a string"},
        {"get_teams", R"({"token":"t","status":5})", "invalid args `status` for command `get_teams`: invalid type: integer `5`, expected a string"},
        {"get_teams", R"({"token":"t","status":null})", "Unauthorized: SQLite error: Query returned no rows"},
        {"get_teams", R"({"token":"t"})", "Unauthorized: SQLite error: Query returned no rows"},
        {"get_recent_activities", R"({"token":"t","limit":2.5})", "invalid args `limit` for command `get_recent_activities`: invalid type: floating point `2.5`, expected i32"},
        {"get_recent_activities", R"({"token":"t","limit":3000000000})", "invalid args `limit` for command `get_recent_activities`: invalid value: integer `3000000000`, expected i32"},
        {"get_recent_activities", R"({"token":"t","limit":-2147483649})", "invalid args `limit` for command `get_recent_activities`: invalid value: integer `-2147483649`, expected i32"},
        {"get_recent_activities", R"({"token":"t","limit":"10"})", R"(invalid args `limit` for command `get_recent_activities`: invalid type: string "10", expected i32)"},
        {"get_recent_activities", R"({"token":"t","limit":-2147483648})", "Unauthorized: SQLite error: Query returned no rows"},
        {"get_recent_activities", R"({"token":"t","limit":null})", "Unauthorized: SQLite error: Query returned no rows"},
        {"get_team_stats", R"({"token":"t","teamId":"x","year":"2024"})", R"(invalid args `year` for command `get_team_stats`: invalid type: string "2024", expected i32)"},
        {"get_expiring_certifications", R"({"token":"t"})", "Unauthorized: SQLite error: Query returned no rows"},
        {"get_expiring_certifications", R"({"token":"t","days":null})", "Unauthorized: SQLite error: Query returned no rows"},
        {"get_expiring_certifications", R"({"token":"t","days":"30"})", R"(invalid args `days` for command `get_expiring_certifications`: invalid type: string "30", expected i64)"},
        {"get_expiring_certifications", R"({"token":"t","days":30.0})", "invalid args `days` for command `get_expiring_certifications`: invalid type: floating point `30.0`, expected i64"},
        {"get_expiring_certifications", R"({"token":"t","days":9223372036854775808})", "invalid args `days` for command `get_expiring_certifications`: invalid value: integer `9223372036854775808`, expected i64"},
        {"get_expiring_certifications", R"({"token":"t","days":-9223372036854775808})", "Unauthorized: SQLite error: Query returned no rows"},
        {"login", "{}", "invalid args `request` for command `login`: command login missing required key request"},
        {"login", R"({"request":null})", "invalid args `request` for command `login`: invalid type: null, expected struct LoginRequest"},
        {"login", R"({"request":"{\"username\":\"a\"}"})", R"(invalid args `request` for command `login`: invalid type: string "{\"username\":\"a\"}", expected struct LoginRequest)"},
        {"login", R"({"Request":{}})", "invalid args `request` for command `login`: command login missing required key request"},
        // of several faults the first in the parameter order is answered
        {"create_deployment", R"({"request":5})", "invalid args `token` for command `create_deployment`: command create_deployment missing required key token"},
        {"set_resource_bounds", "{}", "invalid args `resourceId` for command `set_resource_bounds`: command set_resource_bounds missing required key resourceId"},
        {"set_resource_bounds", R"({"resourceId":"flock","bounds":5})", "invalid args `bounds` for command `set_resource_bounds`: invalid type: integer `5`, expected struct FlockBounds"},
        {"set_resource_bounds", R"({"resourceId":"flock","bounds":2.5})", "invalid args `bounds` for command `set_resource_bounds`: invalid type: floating point `2.5`, expected struct FlockBounds"},
        {"set_resource_bounds", R"({"resourceId":"flock","bounds":true})", "invalid args `bounds` for command `set_resource_bounds`: invalid type: boolean `true`, expected struct FlockBounds"},
        {"delete_file", R"({"token":"t","filePath":"x"})", "invalid args `filepath` for command `delete_file`: command delete_file missing required key filepath"},
        {"import_training_site", R"({"token":"t","request":{}})", "invalid args `site` for command `import_training_site`: command import_training_site missing required key site"},
        {"import_offenses", R"({"token":"t","offenses":{}})", "invalid args `offenses` for command `import_offenses`: invalid type: map, expected a sequence"},
        {"import_offenses", R"({"token":"t","offenses":[]})", "SQLite error: Query returned no rows"},
        // members no parameter names are ignored
        {"get_current_user", R"({"token":"t","anything":[1,2]})", "Unauthorized: SQLite error: Query returned no rows"},
        {"get_detailed_team_stats", R"({"token":"t","teamId":"x","groupBy":"month"})", "Unauthorized: SQLite error: Query returned no rows"},
        // asynchronous commands: the same rules, answered by their task
        {"supervisor_link_push", "{}", "invalid args `dtype` for command `supervisor_link_push`: command supervisor_link_push missing required key dtype"},
        {"supervisor_link_push", R"({"dtype":"review","manifest":{}})", "invalid args `body` for command `supervisor_link_push`: command supervisor_link_push missing required key body"},
        {"supervisor_link_push", R"({"dtype":"review","manifest":null,"body":null})", "not connected"},
        {"supervisor_link_host_decide", R"({"messageId":"m","decision":"approve","note":5})", "invalid args `note` for command `supervisor_link_host_decide`: invalid type: integer `5`, expected a string"},
        {"supervisor_link_reset_pin", "{}", "invalid args `url` for command `supervisor_link_reset_pin`: command supervisor_link_reset_pin missing required key url"},
        {"supervisor_link_connect", R"({"url":5,"name":"n","badge":"b","unit":"u"})", "invalid args `url` for command `supervisor_link_connect`: invalid type: integer `5`, expected a string"},
        {"open_resource_window", R"({"token":"t","resourceId":"flock","bounds":{"x":1,"y":2,"width":3}})", "invalid args `bounds` for command `open_resource_window`: missing field `height`"},
        {"open_resource_window", R"({"token":"t","resourceId":"flock","bounds":{"x":1,"y":2,"width":3,"height":4}})", "command open_resource_window needs a window, and the headless driver has none"},
        // record arguments are read by their descriptions, in both forms
        {"add_my_k9", R"({"token":"t","request":[]})", "invalid args `request` for command `add_my_k9`: invalid length 0, expected struct K9Request with 3 elements"},
        {"security_disable_with_recovery", R"({"request":[]})", "invalid args `request` for command `security_disable_with_recovery`: invalid length 0, expected struct RecoveryRequest with 1 element"},
        {"security_disable_with_recovery", R"({"request":["a","b"]})", "invalid args `request` for command `security_disable_with_recovery`: invalid length 2, expected fewer elements in array"},
        {"import_offenses", R"({"token":"t","offenses":[["j","c","d"],["j","c"]]})", "invalid args `offenses` for command `import_offenses`: invalid length 2, expected struct CreateOffenseRequest with 6 elements"},
        {"set_resource_bounds", R"({"resourceId":"flock","bounds":[10,20,300]})", "invalid args `bounds` for command `set_resource_bounds`: invalid length 3, expected struct FlockBounds with 4 elements"},
        {"show_resource_window", R"({"resourceId":"flock","bounds":[1,2,3,4]})", "command show_resource_window needs a window, and the headless driver has none"},
    };
    std::string input;
    // The row's index becomes its id, c0, c1 and so on. Answers are matched by id and not by
    // position, because asynchronous commands may answer out of order.
    for (std::size_t i = 0; i < cases.size(); ++i) input += request_line("c" + std::to_string(i), cases[i].cmd, cases[i].args);
    TempHome home("halvern-headless");
    HeadlessRun run = run_headless(home.path(), input);
    EXPECT_EQ(run.exit_code, 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto it = run.by_id.find("\"c" + std::to_string(i) + "\"");
        // Must be an ASSERT: the next lines dereference the iterator, which is not valid when the
        // answer is absent. The same holds for the check of `err` below.
        ASSERT_NE(it, run.by_id.end()) << c.cmd << " " << c.args << " was not answered";
        const json::Value* err = it->second.find("err");
        ASSERT_NE(err, nullptr) << json::to_compact(it->second);
        EXPECT_EQ(err->as_string(), c.error) << c.cmd << " " << c.args;
    }
    // Together with the lookups above, this rules out answers under ids that no case sent.
    EXPECT_EQ(run.by_id.size(), cases.size());
}

// Calls every command in this test binary's own command table with empty arguments. Most of them
// may well fail; what counts is that the started program answers each name and does not reject it
// as unknown.
TEST(Headless, StartsUpAndKnowsEveryCommand) {
    std::string input;
    std::vector<std::string> names;
    for (const auto& [name, spec] : command_table().all()) {
        names.push_back(name);
        input += request_line(name, name, "{}");
    }
    // A fixed count, so adding or removing a command means changing this number too.
    ASSERT_EQ(names.size(), 154u);
    // The id is a number here, so its key is 7 without quotes and cannot clash with the command
    // names, which are string ids.
    input += R"({"id":7,"cmd":"test_database_info","args":{}})" "\n";
    TempHome home("halvern-headless");
    HeadlessRun run = run_headless(home.path(), input);
    EXPECT_EQ(run.exit_code, 0);
    // the start-up's own lines come first, then only JSON
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines.front().find("schema version"), std::string::npos) << run.lines.front();
    // Flips once, at the first line that begins with a brace. From then on any other line, an
    // empty one included, fails the test.
    bool seen_json = false;
    for (const auto& line : run.lines) {
        if (!line.empty() && line[0] == '{') seen_json = true;
        else EXPECT_FALSE(seen_json) << "a line that is no answer after the first answer: " << line;
    }
    EXPECT_TRUE(fs::exists(home.path() / ".halvern" / "handler.db"));
    for (const auto& name : names) {
        auto it = run.by_id.find("\"" + name + "\"");
        ASSERT_NE(it, run.by_id.end()) << name;
        // Commands that succeed pass without further checks. For the others the words "not found"
        // are refused anywhere in the text, not just in the form "command x not found".
        if (const json::Value* err = it->second.find("err")) {
            const std::string& text = err->as_string();
            EXPECT_EQ(text.find("not found"), std::string::npos) << name << ": " << text;
        }
    }
    const json::Value& info = run.by_id.at("7");
    ASSERT_NE(info.find("ok"), nullptr) << json::to_compact(info);
    // rfind with position 0 tries the start of the text alone, so this is a prefix test; the rest
    // of the text is free to vary.
    EXPECT_EQ(info.find("ok")->as_string().rfind("Database Info:", 0), 0u);
}

// The HTTPS client, the keyring, the microphone and the speech engine are
// modules that a run opens when it first needs them: a program that has
// started and answered has none of their libraries loaded.
TEST(Headless, AnswersWithoutLoadingTheHttpKeyringSoundOrSpeechLibraries) {
    TempHome home("halvern-headless-libraries");
    Headless app(home.path());
    // Waiting for this answer makes sure that start-up is over and a command has been served
    // before the loaded files are listed.
    app.ok("security_status");
    // The program is still running at this point, waiting for more input, so its entry under /proc
    // exists. It ends when `app` is destroyed.
    std::ifstream maps("/proc/" + std::to_string(app.pid()) + "/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        // Keeps the file name after the last slash, for example libcurl.so.4 from a path ending in
        // /libcurl.so.4. Mappings without a path, such as [heap], are passed over, and the set
        // merges the several mappings of one file.
        if (auto slash = line.rfind('/'); slash != std::string::npos) files.insert(line.substr(slash + 1));
    }
    // Guards against an empty pass: had the list not been readable, the loop below would check
    // nothing and succeed.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        // The names are compared as prefixes, so a library matches whatever version suffix its
        // file carries.
        for (const char* library :
             {"libcurl", "libsecret", "libpulse", "halvern-http", "halvern-keyring", "halvern-microphone",
              "halvern-speech"})
            EXPECT_NE(file.rfind(library, 0), 0u) << file << " is loaded";
    }
}

// Through one pipe, as `halvern-headless 2>&1` shows them: the start-up
// lines, then the command's own log lines, then its answer.
TEST(Headless, LogLinesComeOutBeforeTheAnswerOfTheirCommand) {
    TempHome home("halvern-headless");
    const auto lines = lines_of(run_headless_merged(home.path(), R"({"id":1,"cmd":"test_database_info"})" "\n"));
    // Gives the index of the first line with this beginning. When there is none it records a
    // failure and gives lines.size(), one past the last index, so the comparisons below still have
    // a number to work with.
    auto position = [&](const std::string& start) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0) return i;
        ADD_FAILURE() << "no line begins with " << start;
        return lines.size();
    };
    ASSERT_FALSE(lines.empty());
    // The home is new, so no earlier run has left a database and the version begins at 0.
    EXPECT_EQ(lines.front(), "Current database schema version: 0");
    const std::size_t located = position("\U0001F4C1 Database location: ");
    const std::size_t getting = position("\U0001F4CA Getting database info...");
    const std::size_t found = position("\u2705 Found ");
    const std::size_t answer = position(R"({"id":1,"ok":"Database Info:)");
    EXPECT_LT(located, getting);
    EXPECT_LT(getting, found);
    EXPECT_LT(found, answer);
    // The answer must also be the last line, so no log line may trail behind it, not even while
    // the program shuts down.
    EXPECT_EQ(answer, lines.size() - 1);
}

// Sends eight lines and expects seven answers: the empty line gets none. A missing id and an id
// that is an object are both answered with a null id, since there is nothing usable to return.
TEST(Headless, AnswersLinesThatAreNoRequestsAndGoesOn) {
    const std::string input =
        "not json\n"
        "[1,2]\n"
        R"({"cmd":"security_status"})" "\n"
        R"({"id":{"a":1},"cmd":"security_status"})" "\n"
        R"({"id":"x"})" "\n"
        "\n"
        R"({"id":-3,"cmd":"nope"})" "\n"
        R"({"id":1.5,"cmd":"nope"})" "\n";
    TempHome home("halvern-headless");
    HeadlessRun run = run_headless(home.path(), input);
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> got;
    // Taken from `answers` and not from `by_id`, which leaves out null ids. Writing each message
    // back in compact form compares content and order, not the program's spacing.
    for (const auto& a : run.answers) got.push_back(json::to_compact(a));
    // The entry for the missing "cmd" uses the raw-string delimiter x because its text contains a
    // closing parenthesis followed by a quote, which would end a plain raw literal early.
    const std::vector<std::string> expected = {
        R"({"id":null,"err":"the line is not JSON: expected ident at line 1 column 2"})",
        R"({"id":null,"err":"a request is a JSON object with \"id\", \"cmd\" and \"args\", found sequence"})",
        R"({"id":null,"err":"the request's \"id\" must be a number or a string"})",
        R"({"id":null,"err":"the request's \"id\" must be a number or a string"})",
        R"x({"id":"x","err":"the request's \"cmd\" must be a command name (a string)"})x",
        R"({"id":-3,"err":"command nope not found"})",
        R"({"id":1.5,"err":"command nope not found"})",
    };
    EXPECT_EQ(got, expected);
}

TEST(Headless, AnIdComesBackAsTheTextItCameIn) {
    const std::string input =
        R"({"id":123456789012345678901234567890,"cmd":"nope"})" "\n"
        R"({"id":-18446744073709551617,"cmd":"nope"})" "\n"
        R"({"id":"\u0041\n","cmd":"nope"})" "\n"
        R"({"id":1,"id": 2.50 ,"cmd":"nope"})" "\n";
    TempHome home("halvern-headless");
    HeadlessRun run = run_headless(home.path(), input);
    EXPECT_EQ(run.exit_code, 0);
    // Compares the raw output lines, since parsing and rewriting them could alter the very
    // spelling under test.
    std::vector<std::string> answers;
    for (const auto& line : run.lines)
        if (line.rfind("{\"id\"", 0) == 0) answers.push_back(line);
    const std::vector<std::string> expected = {
        R"({"id":123456789012345678901234567890,"err":"command nope not found"})",
        R"({"id":-18446744073709551617,"err":"command nope not found"})",
        R"({"id":"\u0041\n","err":"command nope not found"})",
        R"({"id":2.50,"err":"command nope not found"})",
    };
    EXPECT_EQ(answers, expected);
}

TEST(Headless, ARequestLineBeyondTheCapIsAnsweredWithItsErrorAndTheNextOneServed) {
    std::string input = R"({"id":1,"cmd":"nope","args":{"pad":")";
    input.append(max_request_line_bytes, 'x');
    input += "\"}}\n";
    input += R"({"id":2,"cmd":"nope"})" "\n";
    TempHome home("halvern-headless");
    HeadlessRun run = run_headless(home.path(), input);
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> got;
    for (const auto& a : run.answers) got.push_back(json::to_compact(a));
    // The overlong line is answered with a null id although it carried the id 1. The byte count is
    // written out in the text, so changing the cap means changing it here too.
    const std::vector<std::string> expected = {
        R"({"id":null,"err":"the request line is longer than 67108864 bytes"})",
        R"({"id":2,"err":"command nope not found"})",
    };
    EXPECT_EQ(got, expected);
}

// A support service on loopback that lets clients connect and never answers:
// the connections wait in its backlog until it hangs up.
class SilentServer {
public:
    // Nothing here ever calls accept. The kernel completes connections for a listening socket by
    // itself, so a client connects successfully and then waits for a reply that does not come.
    SilentServer() {
        // A copy of the listener in the child would keep the socket open after hang_up closed this
        // one, and the waiting connections would not be reset.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not inherited by the driver
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in `address` is still 0 from the initialisation, which asks the kernel for a
        // free one, so tests running side by side do not compete for a fixed port.
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 8), 0);
        socklen_t length = sizeof address;
        // Reads back the address with the port that bind chose; it arrives in network byte order,
        // hence the ntohs below.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { hang_up(); }
    int port() const { return port_; }
    // Closing the listener resets every connection still waiting in it.
    void hang_up() {
        if (listener_ >= 0) close(listener_);
        // Makes a second call harmless: the destructor calls hang_up again, and by then the old
        // number could belong to another descriptor.
        listener_ = -1;
    }

private:
    int listener_ = -1;
    int port_ = 0;
};

// Reads whole lines of the child's output, waiting at most `seconds` for each.
class LineReader {
public:
    // Borrows the descriptor; closing it stays with the caller. Use one reader for the whole life
    // of a pipe, because bytes read beyond the current line wait in `pending_`.
    explicit LineReader(int fd) : fd_(fd) {}
    // Gives the next line without its newline. A timeout, a read error and the end of the output
    // all give nullopt, and text left without a final newline is not returned.
    std::optional<std::string> next(int seconds = 60) {
        for (;;) {
            // Lines already buffered are handed out before any waiting, since one read may bring
            // several of them.
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd ready{fd_, POLLIN, 0};
            // The limit, 60 seconds or 60000 ms by default, applies to each wait for more bytes,
            // so a line that arrives in pieces starts it anew with every piece.
            if (poll(&ready, 1, seconds * 1000) <= 0) return std::nullopt;
            char buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string pending_;
};

// Shows that a slow asynchronous command does not hold up the requests after it. The report is
// sent first and hangs on the silent service, the status must be answered meanwhile, and hanging
// up then releases the report.
TEST(Headless, AnAsynchronousCallStartedFirstAnswersAfterALaterSynchronousOne) {
    SilentServer support;
    TempHome home("halvern-headless");
    // Set in the test process because the child takes its environment at the fork. They are
    // removed right after the start, so that programs started by later tests do not inherit them.
    setenv("HALVERN_SUPPORT_BASE_URL", ("https://127.0.0.1:" + std::to_string(support.port())).c_str(), 1);
    setenv("HALVERN_SUPPORT_API_KEY", "test-key", 1);
    HeadlessChild child = start_headless(home.path());
    unsetenv("HALVERN_SUPPORT_BASE_URL");
    unsetenv("HALVERN_SUPPORT_API_KEY");

    // The bug report waits on the silent service; the status must not wait for it.
    write_all(child.input, request_line("report", "submit_bug_report", R"({"request":{"title":"Stuck","description":"It hangs"}})") +
                               request_line("status", "security_status", "{}"));
    LineReader output(child.output);
    std::vector<std::string> answers;
    // Collects answers up to and including the one for "status". A timeout or the end of the
    // output also ends the loop, and the checks below then fail.
    for (auto line = output.next(); line; line = output.next()) {
        if (line->empty() || (*line)[0] != '{') continue;
        answers.push_back(*line);
        if (line->find(R"("id":"status")") != std::string::npos) break;
    }
    ASSERT_FALSE(answers.empty());
    // Exactly one answer means that the report had not been answered before the status.
    EXPECT_EQ(answers.size(), 1u) << answers.front();
    EXPECT_EQ(answers.back(), R"({"id":"status","ok":{"password_protection_enabled":false,"protected_username":null}})");

    // Once the service hangs up, the report answers, and end of input ends the driver.
    support.hang_up();
    close(child.input);
    auto report = output.next();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report,
              R"({"id":"report","err":"Could not reach the server. Check your internet connection and try again."})");
    // nullopt alone could also be a timeout; the exit status checked below confirms that the
    // program really ended, and with 0.
    EXPECT_FALSE(output.next().has_value());
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace halvern
