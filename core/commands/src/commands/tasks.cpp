// Tasks that supervisors assign, with attached PDF files.
#include "commands/tasks.hpp"

#include <array>
#include <functional>
#include <system_error>

#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/file_kinds.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "store/file_store.hpp"
#include "store/store.hpp"
#include "db/queries.hpp"


namespace halvern::commands {

// Backs the task commands: creating, changing, listing and deleting tasks, and attaching PDF
// copies to them. A command signs the token in first, and the access object it gets carries both
// the caller and the database, so role checks and queries work on one access. Listings read task
// ids first and then build each task through load_tasks, which adds attachments and display names.
// An attachment goes through prepare_task_file, copy_task_file and record_task_file in that order;
// the middle step runs with no access held, so the commands sign in again before recording.
// Deletes go through delete_task_file_rows, which takes rows out in a transaction and hands back
// the copies to remove afterwards.
void register_tasks_commands(CommandTable& t) {
    // Of the eight commands, this one and upload_task_file are the two that copy a file, and the
    // two marked off_window_thread().
    t.sync("create_task", record_result("TaskWithDetails"), create_task, shell_handle(), text("token"), record<records::CreateTaskRequest>("request"), app_state()).off_window_thread();
    t.sync("update_task", record_result("TaskWithDetails"), update_task, text("token"), text("taskId"), record<records::UpdateTaskRequest>("request"), app_state());
    t.sync("delete_task", no_result, delete_task, text("token"), text("taskId"), app_state());
    t.sync("get_all_tasks", list_result("TaskWithDetails"), get_all_tasks, text("token"), app_state());
    t.sync("get_my_tasks", list_result("TaskWithDetails"), get_my_tasks, text("token"), app_state());
    t.sync("get_assignee_options", list_result("AssigneeOption"), get_assignee_options, text("token"), app_state());
    t.sync("upload_task_file", record_result("TaskFile"), upload_task_file, shell_handle(), text("token"), text("taskId"), text("filePath"), app_state()).off_window_thread();
    t.sync("delete_task_file", no_result, delete_task_file, text("token"), text("fileId"), app_state());
}

namespace {

namespace fs = std::filesystem;
using records::User;
using records::UserRole;

// The display name and kind of a task's assignee: a user's full name and
// "user", else a team's "<handler_name> & <k9_name>" and "team", else
// "Unknown" and "unknown". A failing lookup counts as no row.
struct AssigneeName {
    std::string name;
    std::string type;
};

// The task columns of "FROM tasks t WHERE t.id = ?1"; query_task_row looks
// the assignee's and the creator's names up on `db` and takes `files` over as
// the task's files.
constexpr const char* task_columns =
    "t.id, t.assigned_to, t.assigned_by, t.title, t.description, t.due_date, t.is_completed, t.completed_at, "
    "t.created_at";

// Users are asked before teams, so an id found in both tables is shown as a user. A handler "Ana"
// with the dog "Rex" gives {"Ana & Rex", "team"}.
AssigneeName resolve_assignee_name(Database& db, const std::string& assignee_id) {
    if (auto user = query_text(db, "SELECT full_name FROM users WHERE id = ?1", assignee_id))
        return {std::move(*user), "user"};
    if (auto statement = prepare_statement(db, "SELECT handler_name, k9_name FROM teams WHERE id = ?1")) {
        auto team = query_one_row(*statement, {assignee_id}, [](const Row& row) -> DbResult<std::string> {
            // Both names must be readable: a failure on either one fails the row, and the caller
            // then gets "Unknown" rather than half a team name.
            auto handler = row.text(0);
            if (!handler) return std::move(handler).failure();
            auto k9 = row.text(1);
            if (!k9) return std::move(k9).failure();
            return *handler + " & " + *k9;
        });
        if (team) return {std::move(*team), "team"};
    }
    return {"Unknown", "unknown"};
}

// The column numbers below are positions in task_columns, so a change to that list has to be made
// here too. `files` is moved out inside the row callback, which is sound because the query is by
// id and yields a single row.
DbResult<TaskWithDetails> query_task_row(Statement& statement, const std::string& task_id, Database& db,
                                                  std::vector<TaskFile> files) {
    return query_one_row(statement, {task_id}, [&](const Row& row) -> DbResult<TaskWithDetails> {
        TaskWithDetails task;
        auto assigned_to = row.text(1);
        if (!assigned_to) return std::move(assigned_to).failure();
        task.assigned_to = std::move(*assigned_to);
        auto assigned_by = row.text(2);
        if (!assigned_by) return std::move(assigned_by).failure();
        task.assigned_by = std::move(*assigned_by);

        // Both lookups run on statements of their own while this one stands on its row.
        auto assignee = resolve_assignee_name(db, task.assigned_to);
        task.assigned_to_name = std::move(assignee.name);
        task.assigned_to_type = std::move(assignee.type);
        // A creator who can't be looked up doesn't fail the task; the name falls back to
        // "Unknown", as it does for the assignee.
        auto creator = query_text(db, "SELECT full_name FROM users WHERE id = ?1", task.assigned_by);
        task.assigned_by_name = creator ? std::move(*creator) : std::string("Unknown");

        // Pairs each target with its column: k = 0 reads column 0 into id, k = 1 reads column 3
        // into title. The two arrays must stay in step with each other and with the loop bound.
        std::string* texts[] = {&task.id, &task.title};
        const int text_at[] = {0, 3};
        for (int k = 0; k < 2; ++k) {
            auto value = row.text(text_at[k]);
            if (!value) return std::move(value).failure();
            *texts[k] = std::move(*value);
        }
        // Description and completed_at are read as optional and may be absent. The other columns
        // are required, and a failure on one fails the whole task, which load_tasks then leaves
        // out of its list.
        auto description = row.optional_text(4);
        if (!description) return std::move(description).failure();
        task.description = std::move(*description);
        auto due_date = row.text(5);
        if (!due_date) return std::move(due_date).failure();
        task.due_date = std::move(*due_date);
        auto completed = row.boolean(6);
        if (!completed) return std::move(completed).failure();
        task.is_completed = *completed;
        auto completed_at = row.optional_text(7);
        if (!completed_at) return std::move(completed_at).failure();
        task.completed_at = std::move(*completed_at);
        auto created_at = row.text(8);
        if (!created_at) return std::move(created_at).failure();
        task.created_at = std::move(*created_at);
        task.files = std::move(files);
        return task;
    });
}

// Shared by update_task and upload_task_file, which both ask may_change_task.
constexpr const char* no_permission = "You don't have permission to update this task";

// read_task_file_row reads these by position: four texts at 0 to 3, the size at 4 and the upload
// time at 5.
constexpr const char* task_file_columns = "id, task_id, file_name, file_path, file_size, uploaded_at";

// Every row that `read_row` reads, in order: a row it cannot read is
// skipped, and a step that fails after the first ends the list there. Only
// a failure to start (bind or first step) is an error.
template <class F>
auto collect_readable_rows(Statement& statement, const SqlValues& values, F read_row)
    -> DbResult<std::vector<std::decay_t<decltype(std::declval<RowValue<F>>().value())>>> {
    // The element type is whatever read_row yields on success, without reference or const, so one
    // helper serves ids, files and arrays of texts.
    std::vector<std::decay_t<decltype(std::declval<RowValue<F>>().value())>> rows;
    if (auto bound = bind_parameters(statement, values); !bound) return std::move(bound).failure();
    // `first` marks the first step, not the first row kept. If step 1 gives an unreadable row and
    // step 2 fails, the result is an empty list and no error; if step 1 itself fails, the result
    // is that error.
    for (bool first = true;; first = false) {
        auto stepped = detail::step(statement);
        if (!stepped) {
            // The error is already held in `stepped`, so the statement can be reset before the
            // error is returned.
            detail::reset(statement);
            if (first) return std::move(stepped).failure();
            break;
        }
        // A step that succeeds with false means there are no more rows; an empty table therefore
        // gives an empty list.
        if (!*stepped) break;
        if (auto value = read_row(Row(statement.handle()))) rows.push_back(std::move(value).value());
    }
    detail::reset(statement);
    return rows;
}

// Collects all ids into a vector before returning, so the id query is finished by the time the
// caller runs further queries per id.
DbResult<std::vector<std::string>> readable_ids(Database& db, std::string_view sql, const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    return collect_readable_rows(*statement, values, [](const Row& row) { return row.text(0); });
}

// Any column that can't be read fails the row as a whole. Through collect_readable_rows in
// list_task_files that means the attachment is missing from the list, while the others still
// appear.
DbResult<TaskFile> read_task_file_row(const Row& row) {
    TaskFile file;
    std::string* texts[] = {&file.id, &file.task_id, &file.file_name, &file.file_path};
    for (int k = 0; k < 4; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *texts[k] = std::move(*value);
    }
    auto size = row.i64(4);
    if (!size) return std::move(size).failure();
    file.file_size = *size;
    auto uploaded_at = row.text(5);
    if (!uploaded_at) return std::move(uploaded_at).failure();
    file.uploaded_at = std::move(*uploaded_at);
    return file;
}

// The task's attachments, newest first, or the database error's text.
Result<std::vector<TaskFile>> list_task_files(Database& db, const std::string& task_id) {
    // The order rests on the stored uploaded_at value, which record_task_file writes with
    // format_rfc3339; another format in that column would upset newest first.
    auto statement = prepare_statement(db, std::string("SELECT ") + task_file_columns +
                                               " FROM task_files WHERE task_id = ?1 ORDER BY uploaded_at DESC");
    if (!statement) return fail(statement.error().text());
    auto files = collect_readable_rows(*statement, {task_id}, read_task_file_row);
    if (!files) return fail(files.error().text());
    return std::move(*files);
}

// Takes the attachments from the caller instead of querying them, so create_task can pass the one
// it has just recorded and the other callers pass what list_task_files found. An id without a row
// ends in the same "Failed to get task" error as a database failure.
Result<TaskWithDetails> load_task_with_details(Database& db, const std::string& task_id,
                                               std::vector<TaskFile> files) {
    auto statement = prepare_statement(db, std::string("SELECT ") + task_columns + " FROM tasks t WHERE t.id = ?1");
    if (!statement) return fail("Failed to get task: " + statement.error().text());
    auto task = query_task_row(*statement, task_id, db, std::move(files));
    if (!task) return fail("Failed to get task: " + task.error().text());
    return std::move(*task);
}

// The tasks of the ids in order, each with its attachments; a task that
// cannot be read is left out, attachments that cannot be listed fail all.
Result<std::vector<TaskWithDetails>> load_tasks(Database& db, const std::vector<std::string>& ids) {
    std::vector<TaskWithDetails> tasks;
    for (const auto& id : ids) {
        // A readable task costs four or five statements here: its files, its row, the creator's
        // name, and one lookup for a user assignee or two for a team. Three tasks held by teams
        // take fifteen.
        auto files = list_task_files(db, id);
        if (!files) return files.failure();
        if (auto task = load_task_with_details(db, id, std::move(*files))) tasks.push_back(std::move(*task));
    }
    return tasks;
}

// Open tasks sort as 0 and anything else, a null flag included, as 1, so an open task due in June
// comes before a completed one due in May. The leading space is needed because the text is
// appended straight to a query.
constexpr const char* open_first_then_due =
    " ORDER BY CASE WHEN is_completed = 0 THEN 0 ELSE 1 END, due_date ASC";

// `assignee` may be a user id or a team id, since assigned_to holds either; get_my_tasks calls
// this once for each kind.
Result<std::vector<TaskWithDetails>> tasks_assigned_to(Database& db, const std::string& assignee) {
    auto ids = readable_ids(db, std::string("SELECT id FROM tasks WHERE assigned_to = ?1") + open_first_then_due,
                            {assignee});
    if (!ids) return fail(ids.error().text());
    return load_tasks(db, *ids);
}

// The team whose handler account is the caller's: decided by handler_id,
// which only supervisors set, never by the editable full name.
std::optional<std::string> team_of_handler(Database& db, const User& caller) {
    // Several teams may name the same handler. The ordering settles which one counts: the earliest
    // created, with the id breaking a tie.
    auto team = query_text(db, "SELECT id FROM teams WHERE handler_id = ?1 ORDER BY created_at, id", caller.id);
    // A failed query is treated like having no team, so get_my_tasks still returns the caller's
    // own tasks.
    if (!team) return std::nullopt;
    return std::move(*team);
}

// Whether the caller may change the task (and its attachments).
bool may_change_task(Database& db, const User& caller, const std::string& assigned_to) {
    // Supervisors and the direct assignee are settled without a query. What remains is a task
    // whose assigned_to may be a team id, and that can only let a handler through.
    if (caller.role == UserRole::Supervisor || caller.id == assigned_to) return true;
    if (caller.role != UserRole::Handler) return false;
    // Asks about the task's own team rather than the one team_of_handler picks, so a handler named
    // on two teams may change the tasks of either.
    auto statement = prepare_statement(db, "SELECT id FROM teams WHERE id = ?1 AND handler_id = ?2");
    // A database failure counts as a refusal, here and in the query below.
    if (!statement) return false;
    return bool(query_one_row(*statement, {assigned_to, caller.id}, [](const Row& row) { return row.text(0); }));
}

// An attachment checked under the database lock, to be copied outside it.
struct TaskFileCopy {
    fs::path source;  // canonical
    fs::path folder;  // <app data>/task_files
    std::string name;  // the source's own name, as text
    // Read from the database while it is locked and carried along, so that the copy made outside
    // the lock needs no database. prepare_task_file sets it before use; the zero is just the
    // starting value.
    std::uint64_t limit = 0;
};

// Checks the source and makes the folder; copy_task_file copies it into
// <app data>/task_files as task_<id>_<name> outside the lock and
// record_task_file gives it its name and row under the lock again.
Result<TaskFileCopy> prepare_task_file(Database& db, ShellHandle& shell, const std::string& source_path) {
    TaskFileCopy copy;
    // The limit is applied twice: to the source now, and again by stage_copy, because the file can
    // grow between the check and the copy.
    copy.limit = file_store::size_limit(db);
    auto source = file_store::check_source_file(source_path, copy.limit, "Source file does not exist");
    if (!source) return source.failure();
    copy.source = std::move(*source);
    // The name comes from the path as the caller gave it, not from the resolved path in
    // copy.source. A path without a usable name and a name without an extension both end in the
    // same refusal below.
    auto name = file_store::file_name_of(source_path);
    auto extension = name ? kind_extension(*name) : std::nullopt;
    if (!extension) return fail("File has no extension");
    if (*extension != "pdf") return fail("Only PDF files are supported. Got: " + *extension);
    // The name goes into a text column and into the copy's file name, so it is made valid UTF-8
    // once here and used in that form for both.
    copy.name = valid_utf8(*name);

    fs::path app_data = shell.app_data_dir();
    if (app_data.empty()) return fail("Failed to get app data directory");
    copy.folder = app_data / "task_files";
    // Has to happen before copy_task_file, which stages its copy with this folder as the target.
    if (auto created = file_store::create_folders(copy.folder); !created)
        return fail("Failed to create files directory: " + created.error());
    return copy;
}

// Takes no Database, so the callers can run it after their first access has gone out of scope.
// What it returns is a staged copy without its final name; record_task_file publishes it.
Result<file_store::StagedCopy> copy_task_file(const TaskFileCopy& copy) {
    auto staged = file_store::stage_copy(copy.source, copy.folder, copy.limit);
    if (!staged) return fail("Failed to copy file: " + staged.error());
    return staged;
}

// Publishes the copy and inserts its row in one write transaction; `still`
// checks again, inside it, what may have changed while the file was copied.
Result<TaskFile> record_task_file(Database& db, const TaskFileCopy& copy, file_store::StagedCopy& staged,
                                  const std::string& task_id, const std::function<Status()>& still = {}) {
    TaskFile file;
    // The id is made before the destination because the file name contains it.
    file.id = new_uuid_v4();
    file.task_id = task_id;
    file.file_name = copy.name;
    // The size is that of the staged copy, so the row describes the bytes kept even if the source
    // has changed since it was checked.
    file.file_size = static_cast<std::int64_t>(staged.size());
    file.uploaded_at = format_rfc3339(system_now());
    // With the id "7f" and the name "report.pdf" this gives task_7f_report.pdf.
    // delete_task_file_rows recognises a row's own copy by the "task_7f_" part, so the two
    // patterns must change together.
    const fs::path destination = copy.folder / ("task_" + file.id + "_" + copy.name);
    auto published = Store::publish_and_record(db, staged, destination, Store::Naming::exact, [&](const fs::path& path) -> Status {
        // Runs before the insert below. For create_task this is what inserts the task, so the task
        // row exists before the attachment row that refers to it; a failure here returns before
        // the attachment is recorded.
        if (still)
            if (auto checked = still(); !checked) return checked;
        // Uses the path handed to the callback rather than `destination`, so the row holds the
        // path that publishing reports.
        file.file_path = file_store::path_text(path);
        auto inserted = execute_statement(db,
                                          "INSERT INTO task_files (id, task_id, file_name, file_path, file_size, "
                                          "uploaded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                          {file.id, file.task_id, file.file_name, file.file_path, file.file_size,
                                           file.uploaded_at});
        if (!inserted) return fail("Failed to save file record: " + inserted.error().text());
        return {};
    });
    if (!published) return published.failure();
    return file;
}

// The folder whose copies are task files: the application-data folder's
// `task_files` (none in tests of single commands that give no store).
fs::path own_task_files_folder(const AppState& state) {
    // An empty path tells delete_task_file_rows that no copy can be recognised as its own: rows
    // are still deleted, files stay.
    if (!state.store || state.store->app_data().empty()) return {};
    return state.store->app_data() / "task_files";
}

// Deletes task_files rows (and what `after` deletes with them) in one write
// transaction; the copies they named go only once it has committed. A copy
// is a row's own when it lies directly in the own task files folder under
// the name made for that row (task_<id>_...); any other path a row holds
// stays, also one in another folder named `task_files`.
Status delete_task_file_rows(const AppState& state, Database& db, const std::string& condition,
                             const std::string& key, const std::string& failure_prefix,
                             const std::function<Status()>& after = {}) {
    const fs::path own_folder = own_task_files_folder(state);
    // The order inside matters: the paths are read while the rows still exist, then the rows go,
    // then `after` runs, and last the copies to remove are worked out. An error in the first three
    // steps is returned as the transaction's failure, so no list of copies is handed over.
    return store_of(state).delete_then_remove(db, [&]() -> Result<std::vector<Store::OwnedCopy>> {
        // `condition` is pasted into the SQL and must be fixed text with ?1 in it; the callers
        // pass "task_id = ?1" and "id = ?1". The value itself travels as the bound `key`.
        auto statement = prepare_statement(db, "SELECT id, file_path FROM task_files WHERE " + condition);
        if (!statement) return fail(failure_prefix + statement.error().text());
        auto rows = query_rows(*statement, {key}, [](const Row& row) -> DbResult<std::pair<std::string, std::string>> {
            // Id and path are read as stored bytes, where a missing value is possible and becomes
            // an empty string. A row with an empty path then fails the name test below and no file
            // is removed for it.
            auto id = row.stored_bytes(0);
            if (!id) return std::move(id).failure();
            auto path = row.stored_bytes(1);
            if (!path) return std::move(path).failure();
            return std::pair{id->value_or(""), path->value_or("")};
        });
        if (!rows) return fail(failure_prefix + rows.error().text());
        // Closes the reading statement before the same rows are deleted.
        statement->finalize();
        if (auto deleted = execute_with_text_param(db, "DELETE FROM task_files WHERE " + condition, key); !deleted)
            return fail(failure_prefix + deleted.error().text());
        // Comes after the attachment rows are gone, so delete_task removes the task once nothing
        // in task_files refers to it.
        if (after)
            if (auto done = after(); !done) return done.failure();
        std::vector<Store::OwnedCopy> owned;
        // From here on trouble doesn't undo the delete: a path that can't be resolved just keeps
        // its copy out of the list.
        if (own_folder.empty()) return owned;
        std::error_code ec;
        // Both this folder and each copy's parent are resolved before they are compared, so
        // different spellings of one folder, such as one through a link, still match.
        const fs::path folder = fs::weakly_canonical(own_folder, ec);
        if (ec) return owned;
        for (auto& [id, text] : *rows) {
            const fs::path path(text);
            // For the row "7f", task_7f_report.pdf passes and task_8a_report.pdf does not, so a
            // row that names another row's copy can't take that file with it.
            if (!path.filename().string().starts_with("task_" + id + "_")) continue;
            // Only the parent is resolved, not the file itself: what counts is where the entry
            // lies, not where it might point if it is a link.
            const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
            if (ec || parent != folder) continue;
            owned.push_back({text, own_folder});
        }
        return owned;
    });
}

}  // namespace

// ---- Tasks ----

Result<TaskWithDetails> create_task(ShellHandle& shell, const std::string& token, const CreateTaskRequest& request,
                                    AppState& state) {
    // The caller and the attachment are checked under the database lock, the
    // file is copied outside it, and the task, the copy's name and its row
    // land together in one write transaction. An attachment that can't be
    // taken refuses the task with its reason, and nothing is created.
    const std::string id = new_uuid_v4();
    // Lives outside the block below so that it outlasts the first access; the block's end releases
    // that access before the file is copied.
    std::optional<TaskFileCopy> attachment;
    {
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        Database& db = access->db();
        const User& caller = access->caller;
        // The rule is on assigned_to as sent: a caller who isn't a supervisor must name their own
        // user id, and a team id is refused, even that of their own team.
        if (caller.role != UserRole::Supervisor && request.assigned_to != caller.id)
            return fail("You can only create tasks assigned to yourself");
        // An empty path is treated like none at all, and the task is created without an
        // attachment.
        if (request.file_path && !request.file_path->empty()) {
            if (auto text = file_store::check_path_text(*request.file_path); !text) return text.failure();
            auto prepared = prepare_task_file(db, shell, *request.file_path);
            if (!prepared) return fail("Failed to save task file: " + prepared.error());
            attachment = std::move(*prepared);
        }
    }
    std::optional<file_store::StagedCopy> staged;
    if (attachment) {
        auto copied = copy_task_file(*attachment);
        if (!copied) return fail("Failed to save task file: " + copied.error());
        staged.emplace(std::move(*copied));
    }

    // The first access ended with its block, so the token is checked again; a session that ended
    // during the copy stops here, before anything is written. `caller` below comes from this
    // second sign-in.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // Used in two ways: called directly when there is no attachment, or handed to record_task_file
    // as `still`, so that it runs inside the same transaction as the attachment's row.
    auto insert_task = [&]() -> Status {
        const std::string created_at = format_rfc3339(system_now());
        auto shows = [&](const char* sql, const std::string& value) {
            // For the trace alone: a failed check prints "false" like a missing row and doesn't
            // stop the insert.
            auto found = exists(db, sql, value);
            return found && *found ? "true" : "false";
        };
        // One call, so the trace's lines stay together.
        log_line("DEBUG: Creating task\n", "  assigned_by (user.id): ", caller.id, "\n", "  assigned_to: ",
                 request.assigned_to, "\n",
                 "  User exists in DB: ", shows("SELECT EXISTS(SELECT 1 FROM users WHERE id = ?1)", caller.id), "\n",
                 "  Assigned_to exists in users: ",
                 shows("SELECT EXISTS(SELECT 1 FROM users WHERE id = ?1)", request.assigned_to), "\n",
                 "  Assigned_to exists in teams: ",
                 shows("SELECT EXISTS(SELECT 1 FROM teams WHERE id = ?1)", request.assigned_to));
        // A new task starts open, with the literal 0 for is_completed, and completed_at is left
        // out of the column list.
        auto inserted = execute_statement(db,
                                          "INSERT INTO tasks (id, assigned_to, assigned_by, title, description, "
                                          "due_date, is_completed, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)",
                                          {id, request.assigned_to, caller.id, request.title, request.description,
                                           request.due_date, created_at});
        if (!inserted) return fail("Failed to create task: " + inserted.error().text());
        return {};
    };
    std::vector<TaskFile> files;
    if (!staged) {
        if (auto made = insert_task(); !made) return made.failure();
    } else {
        auto attached = record_task_file(db, *attachment, *staged, id, insert_task);
        if (!attached) return attached.failure();
        // The new task can have no other attachment, so the list is built from the record in hand
        // without a query.
        files.push_back(std::move(*attached));
    }
    // Reads the row back so that the result carries the display names, which the request doesn't
    // hold.
    return load_task_with_details(db, id, std::move(files));
}

Result<TaskWithDetails> update_task(const std::string& token, const std::string& task_id,
                                    const UpdateTaskRequest& request, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The assignee is needed for the permission check, and the same query shows whether the task
    // exists; a failed query is reported as "Task not found" too.
    auto assigned_to = query_text(db, "SELECT assigned_to FROM tasks WHERE id = ?1", task_id);
    if (!assigned_to) return fail("Task not found");
    if (!may_change_task(db, caller, *assigned_to)) return fail(no_permission);

    // Follows the request's flag: set, it takes the current time; not set, it stays empty and the
    // update clears the stored value.
    std::optional<std::string> completed_at;
    if (request.is_completed) completed_at = format_rfc3339(system_now());
    // Writes all five columns from the request, so the caller must send the values to keep as well
    // as those to change. The assignee and the creator aren't touched, so an update can't move a
    // task to someone else.
    auto updated = execute_statement(db,
                                     "UPDATE tasks SET title = ?1, description = ?2, due_date = ?3, "
                                     "is_completed = ?4, completed_at = ?5 WHERE id = ?6",
                                     {request.title, request.description, request.due_date, request.is_completed,
                                      completed_at, task_id});
    if (!updated) return fail("Failed to update task: " + updated.error().text());
    auto files = list_task_files(db, task_id);
    if (!files) return files.failure();
    return load_task_with_details(db, task_id, std::move(*files));
}

Status delete_task(const std::string& token, const std::string& task_id, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    if (caller.role != UserRole::Supervisor) return fail("Only supervisors can delete tasks");
    // The rows go first, in one transaction; the copies only once it has
    // committed, so a delete that fails leaves every file its rows name.
    return delete_task_file_rows(state, db, "task_id = ?1", task_id,
                                 "Failed to delete task files: ", [&]() -> Status {
                                     // Runs as `after`, within the transaction that has just
                                     // removed the attachment rows. A failure here fails that
                                     // transaction, and the copies are not removed.
                                     auto deleted = execute_with_text_param(db, "DELETE FROM tasks WHERE id = ?1", task_id);
                                     if (!deleted) return fail("Failed to delete task: " + deleted.error().text());
                                     return {};
                                 });
}

Result<std::vector<TaskWithDetails>> get_my_tasks(const std::string& token, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The caller's own tasks come first and the team's are added behind them. Each part is sorted
    // by itself and the whole is not sorted again: own tasks [open, done] and a team task [open]
    // give open, done, open.
    auto tasks = tasks_assigned_to(db, caller.id);
    if (!tasks) return tasks.failure();
    if (caller.role != UserRole::Handler) return tasks;
    auto team = team_of_handler(db, caller);
    if (!team) return tasks;
    auto team_tasks = tasks_assigned_to(db, *team);
    // Having no team is fine, but a team whose tasks can't be listed fails the call instead of
    // returning a partial list.
    if (!team_tasks) return team_tasks.failure();
    for (auto& task : *team_tasks) tasks->push_back(std::move(task));
    return tasks;
}

Result<std::vector<TaskWithDetails>> get_all_tasks(const std::string& token, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    if (caller.role != UserRole::Supervisor) return fail("Only supervisors can view all tasks");
    // The same ordering as in tasks_assigned_to, but over one list, so here all open tasks come
    // before all completed ones.
    auto ids = readable_ids(db, std::string("SELECT id FROM tasks") + open_first_then_due, {});
    if (!ids) return fail(ids.error().text());
    return load_tasks(db, *ids);
}

Result<std::vector<AssigneeOption>> get_assignee_options(const std::string& token, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    if (caller.role != UserRole::Supervisor) return fail("Only supervisors can access assignee options");

    // Serves both queries below, which must therefore select exactly three text columns. A row
    // with one that can't be read is skipped by collect_readable_rows.
    auto read_texts = [](const Row& row) -> DbResult<std::array<std::string, 3>> {
        std::array<std::string, 3> texts;
        for (int k = 0; k < 3; ++k) {
            auto value = row.text(k);
            if (!value) return std::move(value).failure();
            texts[k] = std::move(*value);
        }
        return texts;
    };
    // Both statements are prepared before either is read, so an error in the second query's text
    // or tables shows up before any option is built.
    auto users = prepare_statement(db, "SELECT id, full_name, role FROM users WHERE is_active = 1 ORDER BY full_name");
    if (!users) return fail(users.error().text());
    auto teams = prepare_statement(db,
                                   "SELECT handler_id, handler_name, k9_name FROM teams WHERE status IN ('active', "
                                   "'training') AND handler_id IS NOT NULL ORDER BY handler_name");
    if (!teams) return fail(teams.error().text());

    std::vector<AssigneeOption> options;
    auto user_rows = collect_readable_rows(*users, {}, read_texts);
    if (!user_rows) return fail(user_rows.error().text());
    // The user's role fills the place that holds "team" for team rows.
    for (auto& [id, name, role] : *user_rows) options.push_back({id, name, role});
    // Teams follow the users. An active handler account "u1" can thus appear twice under the same
    // id, once as "Ana" with the account's role and once as "Ana & Rex" with "team", so the id
    // alone doesn't identify an entry.
    auto team_rows = collect_readable_rows(*teams, {}, read_texts);
    if (!team_rows) return fail(team_rows.error().text());
    // A team is offered under its handler's account id.
    for (auto& [handler_id, handler_name, k9_name] : *team_rows)
        options.push_back({handler_id, handler_name + " & " + k9_name, "team"});
    return options;
}

// ---- Attachments ----

Result<TaskFile> upload_task_file(ShellHandle& shell, const std::string& token, const std::string& task_id,
                                  const std::string& file_path, AppState& state) {
    // Checked under the database lock, copied outside it, recorded under it again.
    std::optional<TaskFileCopy> prepared;
    {
        // Signing in, finding the task and checking permission all come before the source file is
        // looked at, so a caller who may not change the task gets no answer about the file.
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        Database& db = access->db();
        auto assigned_to = query_text(db, "SELECT assigned_to FROM tasks WHERE id = ?1", task_id);
        if (!assigned_to) return fail("Task not found");
        if (!may_change_task(db, access->caller, *assigned_to)) return fail(no_permission);
        auto checked = prepare_task_file(db, shell, file_path);
        if (!checked) return checked.failure();
        prepared = std::move(*checked);
    }
    // The block above has closed, so its access is released while the file is copied.
    auto staged = copy_task_file(*prepared);
    if (!staged) return staged.failure();

    // A fresh access is needed to write, and it checks the session again after the copy.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The task may have gone while the file was copied.
    return record_task_file(db, *prepared, *staged, task_id, [&]() -> Status {
        // Runs inside the write transaction just before the insert, so no attachment row is made
        // for a task deleted in the meantime.
        if (!query_text(db, "SELECT assigned_to FROM tasks WHERE id = ?1", task_id)) return fail("Task not found");
        return {};
    });
}

Status delete_task_file(const std::string& token, const std::string& file_id, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    if (access->caller.role != UserRole::Supervisor) return fail("Only supervisors can delete task files");
    // delete_task_file_rows has no check of its own for a key that matches nothing, so an unknown
    // id has to be reported here.
    if (!query_text(db, "SELECT id FROM task_files WHERE id = ?1", file_id)) return fail("File not found");
    return delete_task_file_rows(state, db, "id = ?1", file_id, "Failed to delete file: ");
}

// Describes the attachment folder together with a way to list the paths that task_files rows name.
// The folder name "task_files" is also spelled out in prepare_task_file and own_task_files_folder;
// all of them, and tail_folder_name below, must agree or copies would be written in one place and
// looked for in another.
file_store::StoredSection task_stored_section(const fs::path& app_data) {
    file_store::StoredSection section;
    section.name = "task files";
    section.kind = "a task";
    section.folder = app_data / "task_files";
    section.record_folders = false;
    // Captures nothing and gets its database when called, so the list reflects the rows at that
    // moment, not when the section was built.
    section.named_paths = [](Database& db) {
        return file_store::read_named_paths(db, "SELECT file_path FROM task_files", file_store::ListForm::path);
    };
    section.tail_folder_name = "task_files";
    section.tail_root = section.folder;
    return section;
}

}  // namespace halvern::commands
