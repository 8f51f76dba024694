// K9 training logs and their documents.
#include "commands/k9_training.hpp"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <type_traits>
#include <variant>
#include <system_error>

#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/file_lists.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "store/file_store.hpp"
#include "store/store.hpp"
#include "db/queries.hpp"

namespace halvern::commands {

// Each body takes its arguments in the order listed here: the state, the token, then the request's
// own values. Only teamId is read as optional; without it the logs of every team are listed.
void register_k9_training_commands(CommandTable& t) {
    t.sync("create_k9_training_log", record_result("K9TrainingLog"), create_k9_training_log, app_state(), text("token"), record<records::K9TrainingLogRequest>("request"));
    t.sync("update_k9_training_log", record_result("K9TrainingLog"), update_k9_training_log, app_state(), text("token"), text("id"), record<records::K9TrainingLogRequest>("request"));
    t.sync("delete_k9_training_log", no_result, delete_k9_training_log, app_state(), text("token"), text("id"));
    t.sync("get_k9_training_logs", list_result("K9TrainingLog"), get_k9_training_logs, app_state(), text("token"), optional_text("teamId"));
    // Copying takes longer the larger the file is, so this command alone is marked to run off the
    // window thread.
    t.sync("attach_k9_training_document", record_result("K9TrainingLog"), attach_k9_training_document, app_state(), text("token"), text("trainingId"), text("filePath"), text("fileType")).off_window_thread();
}

namespace {

namespace fs = std::filesystem;

// Reads `row` column by column into the members named, in order: each
// pointer's type picks the column's kind.
using ColumnTarget = std::variant<std::string*, std::optional<std::string>*, std::optional<std::int32_t>*>;

// The k-th target receives column first + k, so the list must follow the query's column order
// without gaps: with first 0 and three targets, columns 0, 1 and 2 are read. The first failing
// column ends the walk with the earlier targets already filled, so a caller has to drop the record
// on failure.
DbResult<void> read_columns(const Row& row, int first, std::initializer_list<ColumnTarget> targets) {
    int index = first;
    for (const ColumnTarget& target : targets) {
        DbResult<void> read = std::visit(
            [&](auto* member) -> DbResult<void> {
                using Member = std::remove_pointer_t<decltype(member)>;
                // Only the branch that fits Member is compiled, which lets the lambda return a
                // different type for each kind. The last else stands for the one remaining
                // alternative, the optional 32-bit integer, so a new alternative in ColumnTarget
                // needs a branch of its own before it.
                DbResult<Member> value = [&] {
                    if constexpr (std::is_same_v<Member, std::string>) return row.text(index);
                    else if constexpr (std::is_same_v<Member, std::optional<std::string>>) return row.optional_text(index);
                    else return row.optional_i32(index);
                }();
                if (!value) return std::move(value).failure();
                *member = std::move(*value);
                return {};
            },
            target);
        if (!read) return read;
        ++index;
    }
    return {};
}


// The training types: items joined by ",", unquoted, as the page splits them.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The comma goes in front of every item but the first: "a" and "b" give "a,b", one item
        // gives itself, and an empty list gives the empty text.
        if (k > 0) text += ',';
        text += items[k];
    }
    return text;
}

// For typed database errors only. Helpers whose error is already text, such as read_named_paths,
// get the same prefix written out where they are called.
std::string database_error(const DatabaseError& error) { return "Database error: " + error.text(); }

// A file to attach, checked under the lock and copied outside it.
struct Attachment {
    fs::path source;  // canonical
    std::string name;  // the name the copy takes in `folder`
    fs::path folder;
    // Read from the database while the lock is held, then carried along because the copy runs
    // without the database.
    std::uint64_t limit = 0;
};

// Checks an attached file and makes the log's folder of the store; the copy
// keeps the name the user picked (made unique in the folder). A path naming
// no regular file is refused before any folder is made.
Result<Attachment> prepare_attachment(Database& db, const std::string& source_path, const std::string& log_id) {
    // The id becomes a folder name further down, so it is checked before any path is built from
    // it.
    if (auto plain = file_store::check_plain_name(log_id, "training id"); !plain) return plain.failure();
    Attachment attachment;
    attachment.limit = file_store::size_limit(db);
    // The result is the canonical path, which is what gets copied later. The same limit goes to
    // stage_copy as well, since the file can still change between this check and the copy.
    auto source = file_store::check_source_file(source_path, attachment.limit, "Source file does not exist");
    if (!source) return source.failure();
    attachment.source = std::move(*source);
    // Taken from the path as the user gave it, not from the canonical source, whose last part can
    // differ when the path leads through a link.
    auto name = file_store::picked_name_of(source_path);
    if (!name) return fail("Invalid filename");
    // The log keeps its files as one text split at commas, each item read
    // without the white space around it (base/file_lists.hpp).
    for (char& c : *name)
        if (c == ',') c = '_';
    // Trimming follows the comma replacement: " a,b.pdf " becomes "a_b.pdf". A name of nothing but
    // white space ends up empty and is refused on the next line.
    attachment.name = std::string(file_lists::trimmed_as_page_trims(*name));
    if (attachment.name.empty()) return fail("Invalid filename");
    // The folder comes last, so a request refused for its id, source or name leaves no empty
    // folder behind.
    attachment.folder = file_store::folder(k9_training_files_folder, log_id);
    if (auto made = file_store::create_folders(attachment.folder); !made)
        return fail("Failed to create directory: " + made.error());
    return attachment;
}

// The three list columns as stored, each still one comma-separated text that has not been split.
struct K9TrainingFileLists {
    std::string document_files;
    std::string photo_files;
    std::string video_files;
};

// One row is expected, so an id that names no log comes back as a failure.
// attach_k9_training_document relies on that to refuse an unknown log before it copies anything.
DbResult<K9TrainingFileLists> read_file_lists(Database& db, const std::string& log_id) {
    auto statement =
        prepare_statement(db, "SELECT document_files, photo_files, video_files FROM k9_training_logs WHERE id = ?1");
    if (!statement) return std::move(statement).failure();
    // A NULL list counts as the empty text.
    return query_one_row(*statement, {log_id}, [](const Row& row) -> DbResult<K9TrainingFileLists> {
        K9TrainingFileLists read;
        // The order of these pointers must match the column order of the SELECT above, because
        // column k is written through pointer k.
        std::string* columns[] = {&read.document_files, &read.photo_files, &read.video_files};
        for (int k = 0; k < 3; ++k) {
            auto value = row.text_or_empty(k);
            if (!value) return std::move(value).failure();
            *columns[k] = std::move(*value);
        }
        return read;
    });
}

// Gives the caller the row as the database now holds it, including columns the request did not
// carry, such as the file lists and the creator. An id without a row is a failure here.
Result<K9TrainingLog> read_back(Database& db, const std::string& id) {
    auto statement = prepare_statement(db, std::string(select_k9_training_logs) + " WHERE id = ?1");
    if (!statement) return fail(database_error(statement.error()));
    auto log = query_k9_training_log_row(*statement, id);
    if (!log) return fail(database_error(log.error()));
    return std::move(*log);
}

// The column of each attachable kind; compared exactly.
const char* file_list_column(const std::string& file_type) {
    // Column names cannot be bound as SQL parameters, so the attach command splices this result
    // into its UPDATE. Returning one of three fixed literals keeps the request's own text out of
    // the statement; anything else, "Photo" included, gives a null pointer that the caller must
    // check.
    if (file_type == "document") return "document_files";
    if (file_type == "photo") return "photo_files";
    if (file_type == "video") return "video_files";
    return nullptr;
}

}  // namespace

DbResult<records::K9TrainingLog> map_k9_training_log_row(const Row& row) {
    records::K9TrainingLog log;
    // Members are matched to columns by position alone. Swapping two members of the same type
    // still compiles but puts each value in the wrong field, so a change to the table's columns
    // has to be repeated here at the same place.
    auto read = read_columns(
        row, 0,
        {&log.id, &log.team_id, &log.training_date, &log.training_site_id, &log.training_types,
         &log.scenario_description, &log.performance_rating, &log.skills_demonstrated, &log.areas_for_improvement,
         &log.remediation_notes, &log.trainer_name, &log.trainer_organization, &log.duration_minutes,
         &log.weather_conditions, &log.temperature, &log.notes, &log.document_files, &log.photo_files,
         &log.video_files, &log.imported_from, &log.created_by, &log.created_at, &log.updated_at});
    if (!read) return std::move(read).failure();
    return log;
}

// The statement must select whole rows and take the log's id as its single parameter, the way
// read_back prepares it.
DbResult<records::K9TrainingLog> query_k9_training_log_row(Statement& statement, const std::string& log_id) {
    return query_one_row(statement, {log_id}, map_k9_training_log_row);
}

Result<std::vector<K9TrainingLog>> get_k9_training_logs(AppState& state, const std::string& token,
                                                        const std::optional<std::string>& team_id) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    std::string sql = select_k9_training_logs;
    // The condition is added under the same test as the bound value below, so the number of
    // parameters and of values stays equal: one with a team, none without.
    if (team_id) sql += " WHERE team_id = ?1";
    // There is no second sort key, so logs that share a training date come in no guaranteed order.
    sql += " ORDER BY training_date DESC";
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(database_error(statement.error()));
    SqlValues values;
    if (team_id) values.emplace_back(*team_id);
    auto logs = query_rows(*statement, values, map_k9_training_log_row);
    if (!logs) return fail(database_error(logs.error()));
    return std::move(*logs);
}

Result<K9TrainingLog> create_k9_training_log(AppState& state, const std::string& token,
                                             const K9TrainingLogRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;

    // The answer is this object and not a row read back, so the INSERT binds the object's own
    // members to keep the two in step.
    K9TrainingLog log;
    log.id = new_uuid_v4();
    log.created_at = format_rfc3339(system_now());
    // Copied rather than read from the clock again, so a log that was never changed has two equal
    // times.
    log.updated_at = log.created_at;
    // The creator comes from the session; the request has no say in it.
    log.created_by = caller.id;
    log.team_id = request.team_id;
    log.training_date = request.training_date;
    log.training_site_id = request.training_site_id;
    log.training_types = joined(request.training_types);
    log.scenario_description = request.scenario_description;
    log.performance_rating = request.performance_rating;
    log.skills_demonstrated = request.skills_demonstrated;
    log.areas_for_improvement = request.areas_for_improvement;
    log.remediation_notes = request.remediation_notes;
    log.trainer_name = request.trainer_name;
    log.trainer_organization = request.trainer_organization;
    log.duration_minutes = request.duration_minutes;
    log.weather_conditions = request.weather_conditions;
    log.temperature = request.temperature;
    log.notes = request.notes;

    // The nineteen values are bound by position and must keep the order of the column list. The
    // three file lists and imported_from are left out: files arrive later through
    // attach_k9_training_document.
    auto inserted = execute_statement(
        db,
        "INSERT INTO k9_training_logs (id, team_id, training_date, training_site_id, training_types, "
        "scenario_description, performance_rating, skills_demonstrated, areas_for_improvement, remediation_notes, "
        "trainer_name, trainer_organization, duration_minutes, weather_conditions, temperature, notes, created_by, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
        "?17, ?18, ?19)",
        {log.id, log.team_id, log.training_date, log.training_site_id, log.training_types, log.scenario_description,
         log.performance_rating, log.skills_demonstrated, log.areas_for_improvement, log.remediation_notes,
         log.trainer_name, log.trainer_organization, log.duration_minutes, log.weather_conditions, log.temperature,
         log.notes, log.created_by, log.created_at, log.updated_at});
    if (!inserted) return fail(database_error(inserted.error()));
    return log;
}

Result<K9TrainingLog> update_k9_training_log(AppState& state, const std::string& token, const std::string& id,
                                             const K9TrainingLogRequest& request) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    const std::string now = format_rfc3339(system_now());
    // The id is ?1 and the new values start at ?2. An id that matches no row still lets the UPDATE
    // succeed without changing anything; read_back then finds no row, and its failure is what the
    // caller receives.
    auto updated = execute_statement(
        db,
        "UPDATE k9_training_logs SET team_id = ?2, training_date = ?3, training_site_id = ?4, training_types = ?5, "
        "scenario_description = ?6, performance_rating = ?7, skills_demonstrated = ?8, areas_for_improvement = ?9, "
        "remediation_notes = ?10, trainer_name = ?11, trainer_organization = ?12, duration_minutes = ?13, "
        "weather_conditions = ?14, temperature = ?15, notes = ?16, updated_at = ?17 WHERE id = ?1",
        {id, request.team_id, request.training_date, request.training_site_id, joined(request.training_types),
         request.scenario_description, request.performance_rating, request.skills_demonstrated,
         request.areas_for_improvement, request.remediation_notes, request.trainer_name,
         request.trainer_organization, request.duration_minutes, request.weather_conditions, request.temperature,
         request.notes, now});
    if (!updated) return fail(database_error(updated.error()));
    return read_back(db, id);
}

Status delete_k9_training_log(AppState& state, const std::string& token, const std::string& id) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The log's own copies go once its row's delete has committed.
    return store_of(state).delete_then_remove(db, [&]() -> Result<std::vector<Store::OwnedCopy>> {
        // The paths have to be collected before the DELETE, because the row that lists them is
        // gone afterwards.
        std::vector<Store::OwnedCopy> owned;
        // An id that is not a plain name cannot name a folder of the store, so no copies are
        // gathered for it, but its row is still deleted below.
        if (file_store::check_plain_name(id, "log id")) {
            const fs::path folder = file_store::folder(k9_training_files_folder, id);
            for (const char* column : {"document_files", "photo_files", "video_files"}) {
                auto listed = file_store::read_named_paths(
                    db, std::string("SELECT ") + column + " FROM k9_training_logs WHERE id = ?1", file_store::ListForm::comma_list, {id});
                if (!listed) return fail("Database error: " + listed.error());
                // Each path is handed over together with this log's own folder.
                for (std::string& path : *listed) owned.push_back({std::move(path), folder});
            }
        }
        // Deleting an id without a row matches nothing and is a success, with an empty list of
        // copies.
        if (auto deleted = execute_with_text_param(db, "DELETE FROM k9_training_logs WHERE id = ?1", id); !deleted)
            return fail(database_error(deleted.error()));
        return owned;
    });
}

Result<K9TrainingLog> attach_k9_training_document(AppState& state, const std::string& token,
                                                  const std::string& training_id, const std::string& file_path,
                                                  const std::string& file_type) {
    // Checked under the database lock, copied outside it, and the copy takes
    // its name and the row its path under the lock again.
    std::optional<Attachment> attachment;
    // Looked up early but tested only after the session and the log, so a bad file type is
    // reported last of the three.
    const char* column = file_list_column(file_type);
    {
        // This access lives only to the end of the block, which releases the lock before the copy
        // starts.
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        // The lists themselves are dropped; the read only proves that the log exists.
        if (auto lists = read_file_lists(access->db(), training_id); !lists) return fail(database_error(lists.error()));
        if (!column) return fail("Invalid file type");
        // The log keeps its own copy, so it does not depend on where the user
        // keeps the original.
        auto prepared = prepare_attachment(access->db(), file_path, training_id);
        if (!prepared) return prepared.failure();
        // Moved to the optional outside the block, since the copy needs it after the access has
        // ended.
        attachment = std::move(*prepared);
    }
    // Runs without the lock, so a large file does not hold up other commands that need the
    // database.
    auto staged = file_store::stage_copy(attachment->source, attachment->folder, attachment->limit);
    if (!staged) return fail("Failed to copy file: " + staged.error());

    // The session is checked anew, because it may have ended while the file was being copied.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The list is read and written back inside one write transaction, so
    // another program's attachment made in between is never lost; the log is
    // answered as that transaction left it, with this attachment last.
    std::optional<K9TrainingLog> attached;
    // The callback gets the path the copy really took. It can differ from attachment->name when
    // the folder already holds that name, so the row must be written from path.
    auto copy = Store::publish_and_record(db, *staged, attachment->name, Store::Naming::numbered, [&](const fs::path& path) -> Status {
        // Read again because the lists seen in the first block may have changed during the copy.
        auto lists = read_file_lists(db, training_id);
        if (!lists) return fail(database_error(lists.error()));
        // The last arm can only mean "video", as other types were refused before the copy. A new
        // kind has to be added both here and in file_list_column, or its paths would be appended
        // to the wrong list.
        const std::string& list = file_type == "document" ? lists->document_files
                                  : file_type == "photo"  ? lists->photo_files
                                                          : lists->video_files;
        auto appended = file_store::append_item(list, file_store::stored_text(path), file_store::ListForm::comma_list);
        if (!appended) return fail("Database error: " + appended.error());
        auto updated = execute_statement(
            db, std::string("UPDATE k9_training_logs SET ") + column + " = ?1, updated_at = ?2 WHERE id = ?3",
            {*appended, format_rfc3339(system_now()), training_id});
        if (!updated) return fail(database_error(updated.error()));
        auto log = read_back(db, training_id);
        if (!log) return log.failure();
        attached = std::move(*log);
        return {};
    });
    if (!copy) return copy.failure();
    // The callback fills this as its last step before reporting success, so it holds a log
    // whenever publishing succeeded.
    return std::move(*attached);
}

file_store::StoredSection k9_training_stored_section() {
    file_store::StoredSection section;
    section.name = "K9 training log files";
    section.kind = "a K9 training log";
    section.folder = k9_training_files_folder;
    // These are the same three columns that attaching writes and deleting reads. A new list column
    // must be added here too, or the clean-up would not know of the copies it names.
    section.columns = {{"k9_training_logs", "document_files", file_store::ListForm::comma_list},
                       {"k9_training_logs", "photo_files", file_store::ListForm::comma_list},
                       {"k9_training_logs", "video_files", file_store::ListForm::comma_list}};
    return section;
}

}  // namespace halvern::commands
