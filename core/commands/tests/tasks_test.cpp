// Tasks and their PDF attachments against a real handler.db, with the
// attachments copied into a temporary application-data folder.
#include "commands/tasks.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "testing/command_fixture.hpp"
#include "testing/log_capture.hpp"
#include "store/store.hpp"
#include "testing/test_shell.hpp"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using namespace halvern::testing;
using namespace halvern::commands;
using records::User;
using records::UserRole;

// Each test starts with one account per role, a session for each, and an active team whose handler
// is hank. Commands take the shell, which gives the folder for attachments, and the state, which
// holds the database, so both have to point at the same temporary data.
class TasksTest : public CommandTest {
protected:
    // The base class goes first, because the store is put into its state and the accounts and the
    // team are written to its database.
    void SetUp() override {
        CommandTest::SetUp();
        // As the program has: the store, with the shell's task_files its own.
        state->store = open_store(fs::path(), shell.app_data_dir());
        boss = add_user("boss", UserRole::Supervisor, "Sam Boss");
        hank = add_user("hank", UserRole::Handler, "Hank Hill");
        fay = add_user("fay", UserRole::Fundraiser, "Fay Funds");
        boss_token = session_of(boss);
        hank_token = session_of(hank);
        fay_token = session_of(fay);
        // The team holds its handler twice, as an account id and as a plain name.
        // WhoMayChangeATask adds namesakes to tell which of the two grants rights.
        run("INSERT INTO teams (id, handler_id, handler_name, k9_name, status, created_at, updated_at) "
            "VALUES ('team-1', ?1, 'Hank Hill', 'Rex', 'active', '2026-01-01', '2026-01-01')",
            {hank.id});
    }

    // Direct children are counted, files and folders alike. The staging folder therefore counts as
    // one entry of task_files, and what lies inside it needs a count of its own.
    static long entries_in(const fs::path& folder) {
        return static_cast<long>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // The default text is 13 bytes long, the size the upload test expects. Files such as notes.txt
    // get the same PDF-like bytes, so their refusal comes from the name and not from the content.
    // The stream is a temporary and closes at the end of its statement, so the file is complete
    // before the path is returned.
    fs::path source(const std::string& name, const std::string& bytes = "%PDF-1.4 test") {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The due date is repeated in the title so that a list of titles also shows the order by date.
    static CreateTaskRequest task_for(const std::string& assignee, const std::string& due = "2026-03-01",
                                      std::optional<std::string> file = std::nullopt) {
        CreateTaskRequest request;
        request.assigned_to = assignee;
        request.title = "Task due " + due;
        request.due_date = due;
        request.file_path = std::move(file);
        return request;
    }

    // create_task writes debug lines, which the capture takes while the call runs. If the call
    // fails, the test is marked as failed and goes on with an empty task.
    TaskWithDetails create(const std::string& token, const CreateTaskRequest& request) {
        halvern::testing::LogCapture log;
        auto task = create_task(shell, token, request, *state);
        EXPECT_TRUE(task) << task.error();
        return task ? *task : TaskWithDetails{};
    }

    void complete(const std::string& task_id, bool done = true) {
        // An update replaces the title, description, due date and completion together. The due
        // date is read back and sent again so that the task keeps its place in the order, while
        // its title becomes "t", which the ordering test looks for.
        UpdateTaskRequest request{"t", std::nullopt, column("SELECT due_date FROM tasks WHERE id = ?1", {task_id}).at(0),
                                  done};
        ASSERT_TRUE(update_task(boss_token, task_id, request, *state));
    }

    // A failed answer gives an empty list, just as an answer without tasks does.
    std::vector<std::string> titles(const Result<std::vector<TaskWithDetails>>& tasks) {
        std::vector<std::string> out;
        if (tasks)
            for (const auto& task : *tasks) out.push_back(task.title);
        return out;
    }

    User boss, hank, fay;
    std::string boss_token, hank_token, fay_token;
    // This initialiser runs when the fixture is constructed, before SetUp, so dir must already
    // have its value from the base class by then.
    TestShell shell{dir / "appdata"};
};

TEST_F(TasksTest, OnlySupervisorsAssignToOthers) {
    struct Case {
        std::string who;
        std::string assignee;
        std::string answer;
    };
    // Handlers and fundraisers may name themselves and no one else. A supervisor may name anyone,
    // even an id that matches neither a user nor a team.
    const Case cases[] = {
        {"hank", "hank", "ok"},
        {"fay", "fay", "ok"},
        {"hank", "fay", "You can only create tasks assigned to yourself"},
        {"fay", "team-1", "You can only create tasks assigned to yourself"},
        {"boss", "nobody-at-all", "ok"},
        {"nobody", "hank", "Unauthorized: SQLite error: Query returned no rows"},
    };
    for (const auto& c : cases) {
        const std::map<std::string, std::pair<std::string, std::string>> people{
            {"hank", {hank_token, hank.id}}, {"fay", {fay_token, fay.id}}, {"boss", {boss_token, boss.id}},
            {"nobody", {"no-such-token", "x"}}};
        // Names of people become their account ids. "team-1" and "nobody-at-all" are not in the
        // map and are passed on as they stand.
        std::string assignee = people.count(c.assignee) ? people.at(c.assignee).second : c.assignee;
        halvern::testing::LogCapture log;
        // The count is taken anew for each case, because the accepted cases before it have added
        // tasks. A refusal must leave it unchanged.
        auto before = column("SELECT CAST(COUNT(*) AS TEXT) FROM tasks").at(0);
        auto task = create_task(shell, people.at(c.who).first, task_for(assignee), *state);
        EXPECT_EQ(outcome(task), c.answer) << c.who << " for " << c.assignee;
        if (!task) {
            EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM tasks").at(0), before);
        }
    }
}

TEST_F(TasksTest, NamesResolveToAUserATeamOrUnknown) {
    auto to_user = create(boss_token, task_for(hank.id));
    EXPECT_EQ(to_user.assigned_to_name, "Hank Hill");
    EXPECT_EQ(to_user.assigned_to_type, "user");
    EXPECT_EQ(to_user.assigned_by_name, "Sam Boss");
    // A team is shown as its handler's name and its dog's name joined by an ampersand, here "Hank
    // Hill & Rex".
    auto to_team = create(boss_token, task_for("team-1"));
    EXPECT_EQ(to_team.assigned_to_name, "Hank Hill & Rex");
    EXPECT_EQ(to_team.assigned_to_type, "team");
    // An assignee that matches nothing is no error when the task is read back: it gets a
    // placeholder name and a type of its own.
    auto to_nobody = create(boss_token, task_for("ghost"));
    EXPECT_EQ(to_nobody.assigned_to_name, "Unknown");
    EXPECT_EQ(to_nobody.assigned_to_type, "unknown");
    EXPECT_FALSE(to_nobody.is_completed);
    EXPECT_FALSE(to_nobody.completed_at);

    halvern::testing::LogCapture log;
    // The command is called directly because create() holds a capture of its own. The log is then
    // compared as a whole, so an extra line or another order fails the test.
    ASSERT_TRUE(create_task(shell, hank_token, task_for(hank.id), *state));
    EXPECT_EQ(lines_of(log.str()),
              (std::vector<std::string>{"DEBUG: Creating task", "  assigned_by (user.id): " + hank.id,
                                        "  assigned_to: " + hank.id, "  User exists in DB: true",
                                        "  Assigned_to exists in users: true",
                                        "  Assigned_to exists in teams: false"}));
}

TEST_F(TasksTest, AttachmentChecksAndStoredNames) {
    source("Report.PDF");
    source("README");
    source(".pdf");
    source("notes.txt");
    source("scan.pdf.bak");
    source("odd.");
    struct Case {
        std::string file;
        std::string answer;
    };
    // The extension is compared without regard to case, and just the last one counts, so
    // "scan.pdf.bak" is a bak file. A name that merely starts with a dot has no extension, whereas
    // "odd." has an empty one and the message ends after "Got: ". "missing.txt" shows that
    // existence is checked before the extension.
    const Case cases[] = {
        {"Report.PDF", "ok"},
        {"README", "File has no extension"},
        {".pdf", "File has no extension"},
        {"notes.txt", "Only PDF files are supported. Got: txt"},
        {"scan.pdf.bak", "Only PDF files are supported. Got: bak"},
        {"odd.", "Only PDF files are supported. Got: "},
        {"missing", "Source file does not exist"},
        {"missing.txt", "Source file does not exist"},
    };
    auto task = create(hank_token, task_for(hank.id));
    for (const auto& c : cases) {
        auto file = upload_task_file(shell, hank_token, task.id, (dir / c.file).string(), *state);
        EXPECT_EQ(outcome(file), c.answer) << c.file;
        // One case gets past this line, Report.PDF, which is why the checks after it can use fixed
        // values.
        if (!file) continue;
        EXPECT_EQ(file->file_name, "Report.PDF");
        // The row's id is part of the stored name, so two uploads of files with the same name do
        // not overwrite each other. The original name keeps its case.
        EXPECT_EQ(fs::path(file->file_path), dir / "appdata" / "task_files" / ("task_" + file->id + "_Report.PDF"));
        EXPECT_EQ(file->file_size, 13);
    }
    EXPECT_EQ(outcome(upload_task_file(shell, hank_token, "no-task", (dir / "Report.PDF").string(), *state)),
              "Task not found");
    // A shell with an empty path has no application-data folder to offer. The file and the task
    // are both good here, so the folder is the one thing that can fail.
    TestShell no_folder{fs::path()};
    EXPECT_EQ(outcome(upload_task_file(no_folder, hank_token, task.id, (dir / "Report.PDF").string(), *state)),
              "Failed to get app data directory");
    // Only the one good copy is in the folder, and no temporary.
    EXPECT_EQ(entries_in(dir / "appdata" / "task_files"), 2);  // the copy and the staging folder
    EXPECT_EQ(entries_in(dir / "appdata" / "task_files" / ".halvern-staging"), 0);
}

TEST_F(TasksTest, ACopyWhoseRowCannotBeSavedIsRemoved) {
    source("warrant.pdf");
    auto task = create(hank_token, task_for(hank.id));
    // A trigger refuses the row, as a full disk or a constraint would.
    run("CREATE TRIGGER refuse_file BEFORE INSERT ON task_files BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
    // The file, the task and the caller would all be accepted, so the insert that the trigger
    // refuses is what fails.
    auto file = upload_task_file(shell, hank_token, task.id, (dir / "warrant.pdf").string(), *state);
    EXPECT_EQ(outcome(file), "Failed to save file record: refused by trigger");
    EXPECT_EQ(entries_in(dir / "appdata" / "task_files"), 1);  // the staging folder alone
    EXPECT_EQ(entries_in(dir / "appdata" / "task_files" / ".halvern-staging"), 0);
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM task_files").at(0), "0");
}

TEST_F(TasksTest, AnAttachmentThatCannotBeTakenRefusesTheTaskAndCreatesNothing) {
    source("warrant.pdf");
    source("notes.txt");
    // The reasons are the ones a separate upload gives, behind a prefix that names the step.
    const std::pair<std::string, std::string> refused[] = {
        {(dir / "notes.txt").string(), "Failed to save task file: Only PDF files are supported. Got: txt"},
        {(dir / "missing.pdf").string(), "Failed to save task file: Source file does not exist"},
    };
    for (const auto& [path, text] : refused) {
        auto plain = create_task(shell, hank_token, task_for(hank.id, "2026-03-01", path), *state);
        EXPECT_EQ(outcome(plain), text);
    }
    // The tasks themselves were valid, so a count of zero shows that a refused attachment leaves
    // no task without its file.
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM tasks").at(0), "0");

    auto with_pdf = create(hank_token, task_for(hank.id, "2026-03-02", (dir / "warrant.pdf").string()));
    ASSERT_EQ(with_pdf.files.size(), 1u);
    EXPECT_EQ(with_pdf.files[0].task_id, with_pdf.id);
    // The same PDF twice: two rows, two copies, newest first.
    auto again = upload_task_file(shell, hank_token, with_pdf.id, (dir / "warrant.pdf").string(), *state);
    ASSERT_TRUE(again);
    auto listed = get_my_tasks(hank_token, *state);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    ASSERT_EQ((*listed)[0].files.size(), 2u);
    EXPECT_EQ((*listed)[0].files[0].id, again->id);
    // Both rows come from one source file, so the paths differ through the ids in the stored
    // names.
    EXPECT_NE((*listed)[0].files[0].file_path, (*listed)[0].files[1].file_path);
}

TEST_F(TasksTest, UpdateRewritesTheTaskAndItsCompletionTime) {
    auto request = task_for(hank.id);
    request.description = "first";
    auto task = create(hank_token, request);
    // The empty description is meant to clear "first": an update replaces the stored fields and
    // does not merge them.
    UpdateTaskRequest change{"New title", std::nullopt, "2026-04-01", true};
    auto done = update_task(hank_token, task.id, change, *state);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->title, "New title");
    EXPECT_FALSE(done->description);
    ASSERT_TRUE(done->completed_at);
    auto again = update_task(hank_token, task.id, change, *state);
    ASSERT_TRUE(again);
    // Greater or equal, because two updates in quick succession may carry the same time.
    EXPECT_GE(*again->completed_at, *done->completed_at);
    change.is_completed = false;
    auto reopened = update_task(hank_token, task.id, change, *state);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->completed_at);
    // The supervisor asks here, so the answer is about the missing task and not about permission.
    EXPECT_EQ(outcome(update_task(boss_token, "no-such-task", change, *state)), "Task not found");
}

TEST_F(TasksTest, WhoMayChangeATask) {
    // A second handler whose full name is the team's handler_name but who is
    // not its handler account: the name decides nothing.
    auto namesake = add_user("hank2", UserRole::Handler, "Hank Hill");
    auto namesake_fundraiser = add_user("hank3", UserRole::Fundraiser, "Hank Hill");
    source("a.pdf");
    auto team_task = create(boss_token, task_for("team-1"));
    auto fay_task = create(boss_token, task_for(fay.id));
    struct Case {
        std::string token;
        std::string task_id;
        std::string answer;
    };
    const std::string refused = "You don't have permission to update this task";
    // The team's task is open to hank because his id is the team's handler_id. Both namesakes are
    // refused for it, whatever their role. The last row shows that being a handler gives no right
    // to another person's task.
    const Case cases[] = {
        {boss_token, team_task.id, "ok"},
        {hank_token, team_task.id, "ok"},
        {session_of(namesake), team_task.id, refused},
        {session_of(namesake_fundraiser), team_task.id, refused},
        {fay_token, fay_task.id, "ok"},
        {fay_token, team_task.id, refused},
        {hank_token, fay_task.id, refused},
    };
    for (const auto& c : cases) {
        UpdateTaskRequest change{"changed", std::nullopt, "2026-05-01", false};
        EXPECT_EQ(outcome(update_task(c.token, c.task_id, change, *state)), c.answer);
        // Attachments are added by the same rule; only a supervisor removes one.
        auto file = upload_task_file(shell, c.token, c.task_id, (dir / "a.pdf").string(), *state);
        EXPECT_EQ(outcome(file), c.answer);
        if (!file) continue;
        const bool supervisor = c.token == boss_token;
        // Being allowed to add a file does not include removing it: hank and fay are refused even
        // for the file they have just uploaded.
        EXPECT_EQ(outcome(delete_task_file(c.token, file->id, *state)),
                  supervisor ? "ok" : "Only supervisors can delete task files");
        // The copy on disk has to follow the answer, gone after the supervisor's delete and still
        // there after a refusal.
        EXPECT_EQ(fs::exists(file->file_path), !supervisor);
    }
    EXPECT_EQ(outcome(delete_task_file(boss_token, "no-such-file", *state)), "File not found");
}

TEST_F(TasksTest, DeletingATaskRemovesItsCopiesAndRows) {
    source("a.pdf");
    auto task = create(boss_token, task_for(hank.id, "2026-03-01", (dir / "a.pdf").string()));
    ASSERT_EQ(task.files.size(), 1u);
    auto second = upload_task_file(shell, boss_token, task.id, (dir / "a.pdf").string(), *state);
    ASSERT_TRUE(second);
    // A copy removed by hand does not stop the delete.
    fs::remove(second->file_path);
    // Hank is the task's assignee and may update it, but not delete it. The refused call comes
    // first so that the next line can show the copy was left alone.
    EXPECT_EQ(outcome(delete_task(hank_token, task.id, *state)), "Only supervisors can delete tasks");
    EXPECT_TRUE(fs::exists(task.files[0].file_path));
    EXPECT_EQ(outcome(delete_task(boss_token, task.id, *state)), "ok");
    EXPECT_FALSE(fs::exists(task.files[0].file_path));
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM tasks").at(0), "0");
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM task_files").at(0), "0");
    // Deleting an unknown task succeeds, unlike updating one, which answers "Task not found".
    EXPECT_EQ(outcome(delete_task(boss_token, "no-such-task", *state)), "ok");
}

TEST_F(TasksTest, MyTasksAreOwnThenTeamEachOpenFirstByDueDate) {
    // The tasks are created out of date order, so a list in order of creation would fail.
    auto own_late = create(hank_token, task_for(hank.id, "2026-05-01"));
    auto own_done = create(hank_token, task_for(hank.id, "2026-01-01"));
    create(hank_token, task_for(hank.id, "2026-02-01"));
    auto team_done = create(boss_token, task_for("team-1", "2026-01-15"));
    create(boss_token, task_for("team-1", "2026-06-01"));
    create(boss_token, task_for(fay.id, "2026-01-01"));
    // The completed tasks have the earliest due dates of their groups, 2026-01-01 and 2026-01-15.
    // Sorted by date alone they would lead, but being done puts each at the end of its group.
    complete(own_done.id);
    complete(team_done.id);
    (void)own_late;
    // The first three are hank's own, the last two his team's. The groups are not merged: the open
    // team task due in June comes after hank's completed one from January.
    EXPECT_EQ(titles(get_my_tasks(hank_token, *state)),
              (std::vector<std::string>{"Task due 2026-02-01", "Task due 2026-05-01", "t", "Task due 2026-06-01",
                                        "t"}));
    EXPECT_EQ(titles(get_my_tasks(fay_token, *state)), std::vector<std::string>{"Task due 2026-01-01"});
    EXPECT_EQ(titles(get_my_tasks(boss_token, *state)), std::vector<std::string>{});
    // Three tasks of hank's, two of the team's and one of fay's make six. The boss created three
    // of them but is assigned none, so the list above is empty.
    EXPECT_EQ(get_all_tasks(boss_token, *state)->size(), 6u);
    EXPECT_EQ(outcome(get_all_tasks(hank_token, *state)), "Only supervisors can view all tasks");
}

TEST_F(TasksTest, AssigneeOptionsListActiveUsersThenTeams) {
    run("UPDATE users SET is_active = 0 WHERE id = ?1", {fay.id});
    // Team-2 is in training and stays in the options. Team-3 is retired and team-4 has no handler,
    // so both are left out.
    run("INSERT INTO teams (id, handler_id, handler_name, k9_name, status, created_at, updated_at) "
        "VALUES ('team-2', ?1, 'Aaron Able', 'Ace', 'training', 'x', 'x'), "
        "('team-3', ?1, 'Old Timer', 'Max', 'retired', 'x', 'x'), "
        "('team-4', NULL, 'No Handler', 'Bo', 'active', 'x', 'x')",
        {boss.id});
    auto options = get_assignee_options(boss_token, *state);
    ASSERT_TRUE(options) << options.error();
    std::vector<std::string> shown;
    for (const auto& option : *options) shown.push_back(option.name + "|" + option.assignee_type + "|" + option.id);
    // A team's option carries the account id of its handler, not the id of the team: team-2 shows
    // boss.id. Users and teams are each sorted by name, which is why Aaron Able's team still
    // follows Sam Boss.
    EXPECT_EQ(shown, (std::vector<std::string>{"Hank Hill|handler|" + hank.id, "Sam Boss|supervisor|" + boss.id,
                                               "Aaron Able & Ace|team|" + boss.id,
                                               "Hank Hill & Rex|team|" + hank.id}));
    EXPECT_EQ(outcome(get_assignee_options(hank_token, *state)), "Only supervisors can access assignee options");
}

TEST_F(TasksTest, ATaskThatCannotBeReadIsLeftOutOfLists) {
    create(hank_token, task_for(hank.id, "2026-01-01"));
    auto broken = create(hank_token, task_for(hank.id, "2026-02-01"));
    // SQLite lets text stand in an integer column of an ordinary table, so the update succeeds and
    // the row fails later, when it is read.
    run("UPDATE tasks SET is_completed = 'yes' WHERE id = ?1", {broken.id});
    EXPECT_EQ(titles(get_my_tasks(hank_token, *state)), std::vector<std::string>{"Task due 2026-01-01"});
    // After a write, the read-back failure is the answer; the write stays.
    UpdateTaskRequest change{"x", std::nullopt, "2026-01-01", false};
    // The update would itself store a proper value in is_completed and so repair the row. The
    // trigger spoils it again straight afterwards, which makes the read-back fail.
    run("CREATE TRIGGER spoil AFTER UPDATE ON tasks BEGIN UPDATE tasks SET is_completed = 'yes' "
        "WHERE id = NEW.id; END");
    auto answer = update_task(hank_token, broken.id, change, *state);
    EXPECT_TRUE(outcome(answer).starts_with("Failed to get task: ")) << outcome(answer);
    EXPECT_EQ(column("SELECT title FROM tasks WHERE id = ?1", {broken.id}).at(0), "x");
}

}  // namespace
}  // namespace halvern
