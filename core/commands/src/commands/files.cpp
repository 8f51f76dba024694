// The general file store and team photos.
#include "commands/files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>

#include "auth/sessions.hpp"
#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/file_kinds.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/annual_certifications.hpp"
#include "commands/command_areas.hpp"
#include "commands/dictation.hpp"
#include "store/file_store.hpp"
#include "store/store.hpp"
#include "commands/fundraising.hpp"
#include "commands/k9_training.hpp"
#include "commands/operations.hpp"
#include "commands/reports.hpp"
#include "commands/tasks.hpp"
#include "commands/training_sites.hpp"
#include "db/database.hpp"

namespace halvern::commands {

// Takes files into per-record folders of the store and team photos into the shell's application
// data, lists, finds and deletes them, and declares at start which sections the store knows. An
// upload writes no row: its folder is the register, listing reads it back, and a file id is the
// stored name without its extension. Both copying commands check under access, stage the copy once
// that access has ended, then take access again to publish. Values that become folder names are
// checked before category_folder joins them.
void register_files_commands(CommandTable& t) {
    t.sync("upload_file", record_result("FileInfo"), upload_file, app_state(), text("token"), record<records::UploadFileRequest>("request")).off_window_thread();
    t.sync("list_files", list_result("FileInfo"), list_files, app_state(), text("token"), text("category"), text("entityId"));
    t.sync("delete_file", no_result, delete_file, app_state(), text("token"), text("filepath"));
    t.sync("get_file_path", text_result, get_file_path, app_state(), text("token"), text("category"), text("entityId"), text("fileId"));
    t.sync("save_team_photo", text_result, save_team_photo, shell_handle(), text("token"), text("sourcePath"), app_state()).off_window_thread();
    t.sync("get_team_photo_data", text_result, get_team_photo_data, shell_handle(), text("token"), text("photoPath"), app_state());
}

namespace {

namespace fs = std::filesystem;
using records::User;

// Shared by check_record_folder and delete_file, so that listing and deleting refuse another's
// report in the same words.
constexpr const char* not_your_report_images = "Access denied: not an image of your reports";

// The folder of one record's files: "deployment" files live in deployments/.
fs::path category_folder(const std::string& category, const std::string& entity_id) {
    // The "s" is added without a look at the word: "report" gives reports/<id>. Both values must
    // have passed their checks before, since they go into the path as they are.
    return file_store::folder(category + "s", entity_id);
}

// Checks every caller's value that becomes part of a path, then, for the
// images of incident reports, that the caller may see that report's.
Status check_record_folder(Database& db, const User& caller, const std::string& category,
                           const std::string& entity_id) {
    // Both names are checked before the report rule, so may_use_report_images and the path built
    // later get single plain names.
    if (auto plain = file_store::check_plain_name(category, "category"); !plain) return plain;
    if (auto plain = file_store::check_plain_name(entity_id, "entity id"); !plain) return plain;
    // The singular is compared because category_folder adds the "s"; "report" is the value that
    // leads to reports/.
    if (category == "report" && !may_use_report_images(db, caller, entity_id)) return fail(not_your_report_images);
    return {};
}

// utf8_error answers something only for bad bytes, hence the negation.
bool is_valid_text(const std::string& bytes) { return !utf8_error(bytes); }

// A name without its last extension ("a.b.c" gives "a.b"; ".pdf" and
// "README" stay whole).
std::string stem_of(const std::string& name) {
    // Without this test ".pdf" would be cut at position 0 and leave an empty id.
    if (!file_extension(name)) return name;
    return name.substr(0, name.rfind('.'));
}

// A path given as "./halvern_files/..." (as FileInfo.filepath writes it).
bool written_inside_store(const std::string& file_path) {
    // Looks at the first two components alone: "./halvern_files/reports/r1/a.png" passes,
    // "halvern_files/a.png" without the dot does not. What the rest of the path resolves to is for
    // check_inside_store.
    fs::path given(file_path);
    auto step = given.begin();
    if (step == given.end() || *step != ".") return false;
    ++step;
    return step != given.end() && *step == "halvern_files";
}

// The photo's media type by the name at the end of its path (png without one).
std::string mime_type_of(const std::string& photo_path) {
    return std::string(image_media_type(file_store::file_name_of(photo_path).value_or("")));
}

// Compares exactly, so the caller must lower the case first: "PNG" would be refused.
bool is_accepted_photo_extension(const std::string& lowered) {
    for (const char* accepted : {"png", "jpg", "jpeg", "gif", "webp", "bmp"})
        if (lowered == accepted) return true;
    return false;
}

}  // namespace

// ---- The file store ----

Result<FileInfo> upload_file(AppState& state, const std::string& token, const UploadFileRequest& request) {
    // Checked under the database lock, copied outside it, and published
    // under it again.
    std::optional<std::string> source_name;
    // Filled inside the block and used after it, when the first access is gone and the copy runs
    // without the database.
    fs::path source;
    fs::path folder;
    std::uint64_t limit = 0;
    {
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        if (auto plain = file_store::check_plain_name(request.entity_id, "entity id"); !plain) return plain.failure();

        // All three sections are made on each upload, whichever category was asked for; folders
        // that exist already are accepted.
        for (const char* section : {"deployments", "trainings", "certifications"}) {
            fs::path made = file_store::root() / section;
            if (auto created = file_store::create_folders(made); !created)
                return fail("Failed to create directory " + file_store::stored_text(made) + ": " + created.error());
        }
        // The category needs no plain-name check here: only these three words reach
        // category_folder, and with the "s" they give the section names made above.
        if (request.category != "training" && request.category != "certification" &&
            request.category != "deployment")
            return fail("Invalid category");
        // The error_code form reports trouble instead of throwing; a missing file ends here,
        // before its name and size are looked at.
        std::error_code ec;
        if (!fs::exists(fs::status(request.source_path, ec))) return fail("Source file does not exist");
        source_name = file_store::file_name_of(request.source_path);
        if (!source_name) return fail("Invalid filename");
        // Read while the database is at hand. The same number bounds the check now and the copy
        // later, as the file may grow in between.
        limit = file_store::size_limit(access->db());
        auto checked = file_store::check_source_file(request.source_path, limit, "Source file does not exist");
        if (!checked) return checked.failure();
        // The copy reads the canonical path that was checked; request.source_path still supplies
        // the shown name and the extension.
        source = std::move(*checked);
        folder = category_folder(request.category, request.entity_id);
        if (auto created = file_store::create_folders(folder); !created)
            return fail("Failed to create directory: " + created.error());
    }
    auto staged = file_store::stage_copy(source, folder, limit);
    if (!staged) return fail("Failed to copy file: " + staged.error());

    // The session is looked up again because it may have ended while the copy ran; then nothing is
    // published.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    // "scan.PDF" becomes "<uuid>.PDF": the id is the UUID, the name adds the source's extension as
    // written.
    auto stored = file_store::new_stored_name(request.source_path);
    // The record's folder lists its files: no row names them.
    auto destination =
        Store::publish_and_record(access->db(), *staged, folder / stored.name, Store::Naming::exact, {});
    if (!destination) return destination.failure();
    // The source's own name goes back in this answer alone. No row keeps it, so list_files later
    // shows "<uuid>.<ext>" as the filename.
    return FileInfo{stored.id, valid_utf8(*source_name), file_store::stored_text(*destination),
                    staged->size(), format_rfc3339(system_now())};
}

Result<std::vector<FileInfo>> list_files(AppState& state, const std::string& token, const std::string& category,
                                         const std::string& entity_id) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    if (auto checked = check_record_folder(db, caller, category, entity_id); !checked) return checked.failure();

    // The answer has two layers: a failure to read the folder, and an empty value when the record
    // has no folder. The second is an empty list here but an error in get_file_path.
    auto copies = file_store::list_copies(category_folder(category, entity_id));
    if (!copies) return copies.failure();
    std::vector<FileInfo> files;
    if (!*copies) return files;
    for (const file_store::ListedCopy& copy : **copies) {
        FileInfo file;
        // A name that is not UTF-8 shows "unknown" as both filename and id; its filepath still
        // carries the listed name, by which delete_file can find it.
        file.filename = is_valid_text(copy.name) ? copy.name : "unknown";
        file.id = is_valid_text(copy.name) ? stem_of(copy.name) : file.filename;
        file.filepath = file_store::stored_text(copy.path);
        file.size = copy.size;
        // With no row to hold an upload time, the copy's own creation time stands for it.
        file.uploaded_at = format_rfc3339(copy.created);
        files.push_back(std::move(file));
    }
    return files;
}

Status delete_file(AppState& state, const std::string& token, const std::string& file_path) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    constexpr const char* outside = "Cannot delete file outside storage directory";
    // A test of the text alone, done before the disk is touched; the resolved path is judged
    // further down with the same refusal.
    if (!written_inside_store(file_path)) return fail(outside);
    // A copy's path never ends in "/": one asked for so would be answered
    // as deleted while it stays.
    if (file_path.ends_with('/')) return fail("Invalid file path: " + file_store::system_text(ENOTDIR));
    // A copy whose name is not text is listed with U+FFFD in its name: it
    // is found again by that listed name, or the answer says why not.
    auto found = file_store::find_stored_copy(file_path);
    if (!found) return fail("Failed to delete file: " + found.error());
    if (!*found) {
        if (auto other = file_store::differently_written_copy(file_path))
            return fail("Invalid file path: no stored file is named so; \"" + *other +
                        "\" reads the same but is written with other characters");
        return {};
    }
    // The text test saw only the start of the path, so one that leads out again through ".." or a
    // link is refused here, after resolving.
    auto resolved = file_store::check_inside_store(file_path);
    if (!resolved) return resolved.failure();
    if (!resolved->inside) return fail(outside);
    // "./halvern_files/reports/r1/a.png" gives section "reports" and record "r1". A path directly
    // in reports/ has no record, so there is no report to ask about and it is refused.
    auto location = file_store::location_in_store(*resolved);
    if (location && location->section == "reports" &&
        (!location->record || !may_use_report_images(db, caller, *location->record)))
        return fail(not_your_report_images);
    // A copy that a record's row names goes with that record.
    return store_of(state).remove_unnamed_copy(db, resolved->path);
}

Result<std::string> get_file_path(AppState& state, const std::string& token, const std::string& category,
                                  const std::string& entity_id, const std::string& file_id) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    if (auto plain = file_store::check_plain_name(category, "category"); !plain) return plain.failure();
    if (auto plain = file_store::check_plain_name(entity_id, "entity id"); !plain) return plain.failure();
    if (auto plain = file_store::check_plain_name(file_id, "file id"); !plain) return plain.failure();

    auto copies = file_store::list_copies(category_folder(category, entity_id), true);
    if (!copies) return copies.failure();
    if (!*copies) return fail("Failed to read directory: " + file_store::system_text(ENOENT));
    // The first match in listing order wins. The last extension alone is dropped, so the id "a.b"
    // finds "a.b.pdf"; names that are not UTF-8 are passed over.
    for (const file_store::ListedCopy& copy : **copies)
        if (is_valid_text(copy.name) && stem_of(copy.name) == file_id) return file_store::stored_text(copy.path);
    return fail("File not found");
}

// ---- Team photos ----

Result<std::string> save_team_photo(ShellHandle& shell, const std::string& token, const std::string& source_path,
                                    AppState& state) {
    log_line("\U0001F5BC\uFE0F save_team_photo called with source: ", source_path);
    // Checked under the database lock, copied outside it, and published
    // under it again.
    fs::path source;
    fs::path folder;
    std::string lowered;
    std::uint64_t limit = 0;
    {
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        // The smaller limit holds: a setting of 512 MiB still gives 20 MiB, one of 5 MiB gives 5.
        // get_team_photo_data reads no more than team_photo_size_limit, so a larger photo could be
        // saved but not shown.
        limit = std::min(file_store::size_limit(access->db()), team_photo_size_limit);
        auto checked = file_store::check_source_file(source_path, limit, "Source file does not exist: " + source_path);
        if (!checked) return checked.failure();
        source = std::move(*checked);
        auto name = file_store::file_name_of(source_path);
        // A path without a file name and a name without an extension end in the same refusal.
        auto extension = name ? kind_extension(*name) : std::nullopt;
        if (!extension) return fail("File has no extension");
        lowered = std::move(*extension);
        if (!is_accepted_photo_extension(lowered)) return fail("Invalid image format: " + valid_utf8(lowered));

        fs::path app_data = shell.app_data_dir();
        if (app_data.empty()) return fail("Failed to get app data directory");
        folder = app_data / "team_photos";
        if (auto created = file_store::create_folders(folder); !created)
            return fail("Failed to create photos directory: " + created.error());
    }
    // The fresh UUID keeps names apart, which is why the copy can be published under this exact
    // name.
    fs::path destination = folder / ("team_" + new_uuid_v4() + "." + lowered);
    log_line("\U0001F4C1 Copying photo to: ", destination.string());
    auto staged = file_store::stage_copy(source, folder, limit);
    if (!staged) return fail("Failed to copy file: " + staged.error());

    // Asked for again after the copy, as in upload_file; a session that ended meanwhile leaves the
    // photo unpublished.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    // No row is written here: the page saves the record that names it.
    if (auto published = Store::publish_and_record(access->db(), *staged, destination, Store::Naming::exact, {});
        !published)
        return published.failure();
    std::string stored = file_store::path_text(destination);
    log_line("\u2705 Photo saved successfully: ", stored);
    return stored;
}

Result<std::string> get_team_photo_data(ShellHandle& shell, const std::string& token, const std::string& photo_path,
                                        AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    std::error_code ec;
    if (!fs::exists(fs::status(photo_path, ec))) return fail("Photo file does not exist: " + photo_path);
    // Only saved team photos are read: any other path would let a caller
    // read any file of this user (handler.db, the link's key) as Base64.
    fs::path app_data = shell.app_data_dir();
    if (app_data.empty()) return fail("Failed to get app data directory");
    auto resolved = file_store::resolve_within(photo_path, app_data / "team_photos");
    if (!resolved) return resolved.failure();
    if (!resolved->inside) return fail("Access denied: photo outside the team photos folder");
    // The resolved path is read, not the caller's text, so the file opened is the one found inside
    // the folder.
    auto bytes = file_store::read_whole_file(resolved->path, team_photo_size_limit);
    if (!bytes) return fail("Failed to read photo: " + bytes.error());
    // The media type follows the name in the caller's path; the bytes are not examined.
    return "data:" + mime_type_of(photo_path) + ";base64," + encode_base64(BASE64_STANDARD, *bytes);
}

// ---- At start ----

void declare_stored_sections(Store& store) {
    // Task files lie under the shell's folder, so without one there is no section to declare. The
    // others take no folder from here.
    if (!store.app_data().empty()) store.declare(task_stored_section(store.app_data()));
    store.declare(fundraiser_stored_section());
    store.declare(k9_training_stored_section());
    store.declare(annual_certification_stored_section());
    store.declare(report_image_stored_section());
    store.declare(training_site_stored_section());
    store.declare(deployment_stored_section());
    store.declare(model_stored_section());
}

// The sections are declared before the pointer is handed out, so no caller gets a store that lacks
// them.
std::shared_ptr<Store> open_store(const fs::path& data_dir, const fs::path& app_data) {
    auto store = std::make_shared<Store>(data_dir, app_data);
    declare_stored_sections(*store);
    return store;
}

}  // namespace halvern::commands
