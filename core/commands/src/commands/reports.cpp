// Incident reports and their images.
#include "commands/reports.hpp"

#include <algorithm>
#include <system_error>

#include "auth/sessions.hpp"
#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/file_kinds.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "store/file_store.hpp"
#include "store/store.hpp"
#include "db/queries.hpp"
#include "records/stored_lists.hpp"


namespace halvern::commands {

// Keeps a handler's incident reports as database rows and their images as files in the store,
// joined by the paths in each row's images list. The row commands match on the report's id and the
// caller's id together, so another user's report looks like no row at all. Images take a separate
// path: upload_report_image copies a file into the report's folder and returns its name without
// writing a row, and create_report or update_report later saves that name in the list.
// read_report_image goes the other way, from a path to the report whose folder holds it, and there
// a supervisor may see every handler's images.
void register_reports_commands(CommandTable& t) {
    t.sync("create_report", record_result("Report"), create_report, text("token"), record<records::CreateReportRequest>("request"), app_state());
    t.sync("update_report", record_result("Report"), update_report, text("token"), text("reportId"), record<records::UpdateReportRequest>("request"), app_state());
    t.sync("delete_report", no_result, delete_report, text("token"), text("reportId"), app_state());
    t.sync("get_report_by_id", record_result("Report"), get_report_by_id, text("token"), text("reportId"), app_state());
    t.sync("get_reports", list_result("Report"), get_reports, text("token"), app_state());
    // The one command here marked off the window's thread: it may copy a file of up to 32 MiB.
    t.sync("upload_report_image", record_result("UploadedReportImageInfo"), upload_report_image, text("token"), record<records::UploadReportImageRequest>("request"), app_state()).off_window_thread();
    t.sync("read_report_image", text_result, read_report_image, text("token"), text("filePath"), app_state());
}

namespace {

namespace fs = std::filesystem;
using records::User;

// Keeps "no list" apart from "an empty list": an absent value is bound as none, while an empty
// vector still becomes list text.
std::optional<std::string> images_text(const std::optional<std::vector<std::string>>& images) {
    if (!images) return std::nullopt;
    return records::string_list_json_text(*images);
}

// The owner test is part of the lookup, so get_report_by_id and update_report need no check of
// their own and cannot tell a foreign report from a missing one.
DbResult<Report> stored_report(Database& db, const std::string& report_id, const std::string& handler_id) {
    auto statement = prepare_statement(
        db, std::string("SELECT ") + report_columns + " FROM reports WHERE id = ?1 AND handler_id = ?2");
    if (!statement) return std::move(statement).failure();
    return query_report_row(*statement, report_id, handler_id);
}

}  // namespace

// ---- Report rows ----

DbResult<Report> read_report_row(const Row& row) {
    Report report;
    // Columns are read by their position in report_columns, counted from 0, so report_types is 2
    // and images is 5. A change to that list has to be followed by every index in this function.
    auto types = row.text(2);
    if (!types) return std::move(types).failure();
    report.report_types = records::string_list_or_empty(*types);
    auto images = row.optional_text(5);
    if (!images) return std::move(images).failure();
    report.images = records::image_paths_or_none(*images);

    // The array index is also the column position: 0 fills id and 1 fills case_number. A value
    // read with text must be present, while one read with optional_text may be NULL.
    std::string* required[] = {&report.id, &report.case_number};
    for (int k = 0; k < 2; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *required[k] = std::move(*value);
    }
    // Offset by 3: k = 0 reads column 3, description, and k = 1 reads column 4, content.
    std::optional<std::string>* bodies[] = {&report.description, &report.content};
    for (int k = 0; k < 2; ++k) {
        auto value = row.optional_text(3 + k);
        if (!value) return std::move(value).failure();
        *bodies[k] = std::move(*value);
    }
    auto handler_id = row.text(6);
    if (!handler_id) return std::move(handler_id).failure();
    report.handler_id = std::move(*handler_id);
    auto handler_name = row.optional_text(7);
    if (!handler_name) return std::move(handler_name).failure();
    report.handler_name = std::move(*handler_name);
    // Offset by 8: k = 0 reads created_at and k = 1 reads updated_at, the last of the ten columns.
    std::string* times[] = {&report.created_at, &report.updated_at};
    for (int k = 0; k < 2; ++k) {
        auto value = row.text(8 + k);
        if (!value) return std::move(value).failure();
        *times[k] = std::move(*value);
    }
    return report;
}

DbResult<Report> query_report_row(Statement& statement, const std::string& report_id,
                                           const std::string& handler_id) {
    // The values fill ?1 and ?2 in this order. Both are strings, so swapping them would still
    // compile.
    return query_one_row(statement, {report_id, handler_id}, read_report_row);
}

// ---- Commands ----

bool may_use_report_images(Database& db, const User& caller, const std::string& report_id) {
    // A supervisor is let through before the lookup, so the report needs no row for them.
    if (caller.role == records::UserRole::Supervisor) return true;
    auto author = query_text(db, "SELECT handler_id FROM reports WHERE id = ?1", report_id);
    // A failed query, such as one for an id with no row, counts as a refusal. An author can
    // therefore read a report's images only once its row exists.
    return author && *author == caller.id;
}

Result<std::vector<Report>> get_reports(const std::string& token, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // Supervisors too get only their own reports here. The times are stored as RFC 3339 text with
    // the year first, so sorting the text backwards gives newest first as long as format_rfc3339
    // keeps to one offset and precision.
    auto statement = prepare_statement(db, std::string("SELECT ") + report_columns +
                                                 " FROM reports WHERE handler_id = ?1 ORDER BY created_at DESC");
    if (!statement) return fail(statement.error().text());
    auto reports = query_rows(*statement, {caller.id}, read_report_row);
    if (!reports) return fail(reports.error().text());
    return std::move(*reports);
}

Result<Report> get_report_by_id(const std::string& token, const std::string& report_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    auto report = stored_report(db, report_id, caller.id);
    // The database's own text goes out without a prefix; this is how the "Query returned no rows"
    // answer reaches the page.
    if (!report) return fail(report.error().text());
    return std::move(*report);
}

Result<Report> create_report(const std::string& token, const CreateReportRequest& request, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // This struct is both the source of the bound values and the answer; unlike add_my_k9, nothing
    // is read back. A value changed only in the INSERT would make the answer differ from the row.
    Report report;
    report.id = new_uuid_v4();
    report.case_number = request.case_number;
    report.report_types = request.report_types;
    report.description = request.description;
    report.content = request.content;
    report.images = request.images;
    report.handler_id = caller.id;
    report.handler_name = caller.full_name;
    report.created_at = format_rfc3339(system_now());
    // Copied, not read from the clock a second time, so a report that was never edited has two
    // equal times.
    report.updated_at = report.created_at;
    // The ten values are bound in the order of the column list; a new column needs its name, its
    // placeholder and its value at the same place.
    auto inserted = execute_statement(db,
                                      "INSERT INTO reports (id, case_number, report_types, description, content, "
                                      "images, handler_id, handler_name, created_at, updated_at) VALUES (?1, ?2, "
                                      "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                      {report.id, report.case_number,
                                       records::string_list_json_text(report.report_types), report.description,
                                       report.content, images_text(report.images), report.handler_id,
                                       report.handler_name, report.created_at, report.updated_at});
    if (!inserted) return fail(inserted.error().text());
    return report;
}

Result<Report> update_report(const std::string& token, const std::string& report_id,
                             const UpdateReportRequest& request, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    const std::string now = format_rfc3339(system_now());
    // The whole row is loaded, changed in memory and written back, which is how a field absent
    // from the request keeps its stored value.
    auto stored = stored_report(db, report_id, caller.id);
    if (!stored) return fail(stored.error().text());

    Report report = std::move(*stored);
    // An absent field means "keep", so a request cannot set description or content back to NULL;
    // it can only send an empty string. An empty images list does replace the stored one.
    if (request.case_number) report.case_number = *request.case_number;
    if (request.report_types) report.report_types = *request.report_types;
    if (request.description) report.description = request.description;
    if (request.content) report.content = request.content;
    if (request.images) report.images = request.images;
    report.id = report_id;
    report.handler_id = caller.id;
    report.updated_at = now;
    // handler_name and created_at are not in the SET list, so they stay as they were at creation,
    // and the answer carries the loaded values.
    auto updated = execute_statement(db,
                                     "UPDATE reports SET case_number = ?1, report_types = ?2, description = ?3, "
                                     "content = ?4, images = ?5, updated_at = ?6 WHERE id = ?7 AND handler_id = ?8",
                                     {report.case_number, records::string_list_json_text(report.report_types),
                                      report.description, report.content, images_text(report.images), now,
                                      report_id, caller.id});
    if (!updated) return fail(updated.error().text());
    return report;
}

Status delete_report(const std::string& token, const std::string& report_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The caller's id in the WHERE clause is the only ownership check here, so it must stay. A
    // supervisor cannot delete another handler's report this way.
    auto deleted = execute_statement(db, "DELETE FROM reports WHERE id = ?1 AND handler_id = ?2",
                                     {report_id, caller.id});
    if (!deleted) return fail(deleted.error().text());
    return {};
}

Result<UploadedReportImageInfo> upload_report_image(const std::string& token,
                                                    const UploadReportImageRequest& request, AppState& state) {
    // Checked under the database lock, copied outside it, and published
    // under it again.
    fs::path source;
    fs::path folder;
    std::uint64_t limit = 0;
    {
        // This access lives only to the end of the block, which is what frees the database during
        // the copy. What the copy needs is kept in the three variables declared outside.
        auto access = access_session_unprefixed(state, token);
        if (!access) return access.failure();
        // The report id becomes a folder name below, so it has to pass as a plain name before any
        // path is built from it.
        if (auto plain = file_store::check_plain_name(request.report_id, "report id"); !plain) return plain.failure();
        // The smaller limit wins: a store limit of 10 MiB gives 10 MiB, one of 100 MiB gives 32
        // MiB. read_report_image stops at the same 32 MiB, so a larger upload could not be shown
        // again.
        limit = std::min(file_store::size_limit(access->db()), report_image_size_limit);
        auto checked = file_store::check_source_file(request.source_path, limit, "Source file does not exist");
        if (!checked) return checked.failure();
        source = std::move(*checked);
        folder = file_store::folder("reports", request.report_id);
        // The folder has to exist before stage_copy is given it as the place for the copy.
        if (auto created = file_store::create_folders(folder); !created)
            return fail("Failed to create directory: " + created.error());
    }
    // The limit is passed again because the source may have changed since it was checked, now that
    // the lock is released.
    auto staged = file_store::stage_copy(source, folder, limit);
    if (!staged) return fail("Failed to copy file: " + staged.error());

    // The token is checked a second time: if the session ended during the copy, the upload stops
    // here and the file is not published.
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    auto stored = file_store::new_stored_name(request.source_path);
    // No row is written here: the page saves the record that names it.
    auto destination =
        Store::publish_and_record(access->db(), *staged, folder / stored.name, Store::Naming::exact, {});
    if (!destination) return destination.failure();
    // Named as the store names its files ("./halvern_files/reports/..."):
    // read_report_image and delete_file resolve it against the store's folder.
    return UploadedReportImageInfo{file_store::stored_text(*destination), stored.name};
}

std::string image_data_address(std::string_view path, std::string_view bytes) {
    // A path without a file name passes an empty name on, and image_media_type chooses the type
    // for it.
    std::string address = "data:" + std::string(image_media_type(file_store::file_name_of(path).value_or(""))) +
                          ";base64,";
    // The Base64 text is appended to the same string, so a large image needs no second text
    // buffer. The cast only views the characters as unsigned bytes and copies nothing.
    append_base64(address, BASE64_STANDARD,
                  std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return address;
}

Result<std::string> read_report_image(const std::string& token, const std::string& file_path, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The checks run from cheap to specific: the path must resolve, lie inside the store, belong
    // to a report's folder, and that report must be open to the caller. The file is read only
    // after all four.
    auto resolved = file_store::check_inside_store(file_path);
    if (!resolved) return resolved.failure();
    if (!resolved->inside) return fail("Access denied: file outside halvern_files directory");
    // Only the images of a report the caller may see, not any file of the store.
    auto location = file_store::location_in_store(*resolved);
    // An image uploaded for report R1 lies in reports/R1, so its section is "reports" and its
    // record R1. The record is tested before it is dereferenced, and every refusal here has the
    // same text.
    if (!location || location->section != "reports" || !location->record ||
        !may_use_report_images(db, caller, *location->record))
        return fail("Access denied: not an image of your reports");

    // Reads the resolved path, the one that was checked, and not the text the page sent; that text
    // serves only to find the media type.
    auto bytes = file_store::read_whole_file(resolved->path, report_image_size_limit);
    if (!bytes) return fail("Failed to read file: " + bytes.error());
    // A data address, written straight from the bytes: a list of numbers
    // would cost some thirty times the image in memory and time.
    return image_data_address(file_path, *bytes);
}

file_store::StoredSection report_image_stored_section() {
    file_store::StoredSection section;
    section.name = "report images";
    section.kind = "an incident report";
    // Must be the same folder name that upload_report_image writes to and read_report_image
    // accepts. The columns entry names the table, the column and the JSON form that images_text
    // writes.
    section.folder = "reports";
    section.columns = {{"reports", "images", file_store::ListForm::json}};
    return section;
}

}  // namespace halvern::commands
