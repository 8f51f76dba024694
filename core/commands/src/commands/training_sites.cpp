// Training sites, their images, and their export and import.
#include "commands/training_sites.hpp"

#include <cstddef>
#include <map>
#include <system_error>
#include <utility>

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/file_kinds.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "store/file_store.hpp"
#include "store/store.hpp"
#include "db/queries.hpp"
#include "records/stored_lists.hpp"

namespace halvern::commands {

// Keeps training sites as database rows and their photographs as files in one folder per site, and
// moves whole sites out and in as JSON. Each command starts with a session check, and the row
// helpers share one column order for reading and writing. Upload and import first stage image
// files in the site's folder and then have Store::publish_and_record give them their final names;
// import writes its rows inside that same call. Reading an image and exporting a site both send
// the stored path through resolve_site_image before a file is opened. Export carries names and
// Base64 bytes but no ids, so an import always creates a site with a new id and a new folder.
void register_training_sites_commands(CommandTable& t) {
    t.sync("create_training_site", record_result("TrainingSite"), create_training_site, text("token"), record<records::CreateTrainingSiteRequest>("request"), app_state());
    t.sync("update_training_site", record_result("TrainingSite"), update_training_site, text("token"), text("siteId"), record<records::UpdateTrainingSiteRequest>("request"), app_state());
    t.sync("delete_training_site", no_result, delete_training_site, text("token"), text("siteId"), app_state());
    t.sync("get_training_site_by_id", record_result("TrainingSite"), get_training_site_by_id, text("token"), text("siteId"), app_state());
    t.sync("get_training_sites", list_result("TrainingSite"), get_training_sites, text("token"), app_state());
    t.sync("export_training_sites", text_result, export_training_sites, text("token"), app_state());
    t.sync("import_training_site", record_result("TrainingSite"), import_training_site, text("token"), record<records::ExportSite>("site"), optional_text("replaceId"), app_state()).off_window_thread();
    t.sync("upload_training_site_image", record_result("UploadedImageInfo"), upload_training_site_image, text("token"), record<records::UploadTrainingSiteImageRequest>("request"), app_state()).off_window_thread();
    t.sync("read_training_site_image", bytes_result, read_training_site_image, text("token"), text("filePath"), app_state());
}

namespace {

namespace fs = std::filesystem;

using records::ExportImage;

// An absent list stays absent, while an empty list is still encoded as JSON text, so the two are
// not confused in the images column.
std::optional<std::string> images_text(const std::optional<std::vector<std::string>>& images) {
    if (!images) return std::nullopt;
    return records::string_list_json_text(*images);
}

// A path the caller names, resolved and confined to the sites' folder of the
// store: links, "." and ".." are resolved first, so a link that points out,
// a path that climbs out, or a neighbour folder whose name only begins the
// same way ("training_sites_old") does not pass. Incident-report images and
// the other sections of the store stay out of reach.
Result<fs::path> resolve_site_image(std::string_view path) {
    auto resolved = file_store::check_inside_store(path);
    if (!resolved) return resolved.failure();
    // Being in the right section is not enough: a location without a record part is refused too,
    // so the path has to lead into the folder of some site.
    auto location = file_store::location_in_store(*resolved);
    if (!location || location->section != training_sites_folder || !location->record) {
        return fail("Access denied: file outside halvern_files/training_sites directory. Path: " +
                    file_store::path_text(resolved->path) +
                    ", Allowed: " + file_store::path_text(resolved->folder / training_sites_folder));
    }
    // The resolved path is returned, so callers open exactly the file that was checked and not the
    // text they were given.
    return std::move(resolved->path);
}

// The name under which an imported image is stored: the last component of
// the name the file gives, with folders (either separator, as a file written
// on another system may use) and a drive letter dropped. A name with no last
// component gets a fresh UUID. What is left must be one plain name.
Result<std::string> imported_image_name(std::string_view given) {
    // Walks the steps and remembers the last that counts. "C:\photos\yard.jpg" splits into "C:",
    // "photos" and "yard.jpg"; the first is emptied by the drive rule and the result is
    // "yard.jpg". Empty and "." steps are passed over, so "photos/yard.jpg/." gives the same name.
    std::optional<std::string_view> last;
    std::size_t at = 0;
    // The comparison includes the end, so empty input or a trailing separator yields one last
    // empty step, which is ignored. After that `at` is past the size and the loop stops.
    while (at <= given.size()) {
        std::size_t end = given.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = given.size();
        std::string_view step = given.substr(at, end - at);
        // A drive letter is dropped only as long as no name has been found: "C:yard.jpg" becomes
        // "yard.jpg", but in "photos/C:yard.jpg" the last step stays whole and is left to
        // check_plain_name.
        if (!last && step.size() >= 2 && step[1] == ':' &&
            ((step[0] >= 'A' && step[0] <= 'Z') || (step[0] >= 'a' && step[0] <= 'z')))
            step.remove_prefix(2);
        if (!step.empty() && step != ".") last = step;
        at = end + 1;
    }
    // A closing ".." points at a folder and not at a file, so it is treated like a missing name.
    if (!last || *last == "..") return new_uuid_v4();
    std::string name(*last);
    if (auto plain = file_store::check_plain_name(name, "image file name"); !plain) return plain.failure();
    // The stored name may differ from the one given, so names are comparable only after both have
    // passed through this function. import_training_site relies on that to find the featured
    // image.
    return file_store::stored_name_of(name);
}

}  // namespace

// Only composes the path. Callers create the folder themselves, and an id that comes from outside
// goes through check_plain_name first, since it becomes a folder name.
fs::path training_site_image_folder(std::string_view site_id) {
    return file_store::folder(training_sites_folder, site_id);
}

// Columns 6 and 8, the two lists, are read before the rest, so a failure there is reported ahead
// of one in column 0.
DbResult<TrainingSite> map_training_site_row(const Row& row) {
    TrainingSite site;
    auto types = row.text(6);
    if (!types) return std::move(types).failure();
    site.training_types = records::string_list_or_empty(*types);
    auto images = row.optional_text(8);
    if (!images) return std::move(images).failure();
    site.images = records::image_paths_or_none(*images);

    // Pairs a column position with the member it fills. The remaining columns are read in
    // ascending order, 0 to 5, then 7, 9, 10 and 11, and the first that fails becomes the error.
    struct Text {
        int index;
        std::string* member;
    };
    for (const Text& column : {Text{0, &site.id}, Text{1, &site.site_name}, Text{2, &site.address}}) {
        auto value = row.text(column.index);
        if (!value) return std::move(value).failure();
        *column.member = std::move(*value);
    }
    struct OptionalText {
        int index;
        std::optional<std::string>* member;
    };
    // These five columns may be NULL, which leaves the member absent; a NULL in one of the others
    // is not represented in the record.
    for (const OptionalText& column : {OptionalText{3, &site.contact_name}, OptionalText{4, &site.contact_phone},
                                       OptionalText{5, &site.contact_email}, OptionalText{7, &site.notes},
                                       OptionalText{9, &site.featured_image}}) {
        auto value = row.optional_text(column.index);
        if (!value) return std::move(value).failure();
        *column.member = std::move(*value);
    }
    for (const Text& column : {Text{10, &site.created_at}, Text{11, &site.updated_at}}) {
        auto value = row.text(column.index);
        if (!value) return std::move(value).failure();
        *column.member = std::move(*value);
    }
    return site;
}

// The statement must select the columns in the order map_training_site_row expects and take the
// site id as its one parameter.
DbResult<TrainingSite> query_training_site_row(Statement& statement, const std::string& site_id) {
    return query_one_row(statement, {site_id}, map_training_site_row);
}

// The twelve values stand at the positions from which map_training_site_row reads them back:
// training types at 6, images at 8, timestamps at 10 and 11. A change of column order has to reach
// both functions.
DbResult<std::int64_t> insert_training_site_row(Database& db, const TrainingSite& site) {
    return execute_statement(db,
                             std::string("INSERT INTO training_sites (") + training_site_columns +
                                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                             {site.id, site.site_name, site.address, site.contact_name, site.contact_phone,
                              site.contact_email, records::string_list_json_text(site.training_types), site.notes,
                              images_text(site.images), site.featured_image, site.created_at, site.updated_at});
}

// An id that matches no row is no database error. Callers test only for failure, so deleting a
// site that is already gone succeeds.
DbResult<std::int64_t> delete_training_site_row(Database& db, const std::string& site_id) {
    return execute_with_text_param(db, "DELETE FROM training_sites WHERE id = ?1", site_id);
}

Result<std::vector<TrainingSite>> get_training_sites(const std::string& token, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    auto statement = prepare_statement(
        access->db(), std::string("SELECT ") + training_site_columns + " FROM training_sites ORDER BY site_name ASC");
    if (!statement) return fail_step(statement);
    auto sites = query_rows(*statement, {}, map_training_site_row);
    if (!sites) return fail_step(sites);
    return std::move(*sites);
}

namespace {

DbResult<TrainingSite> read_site(Database& db, const std::string& site_id) {
    auto statement =
        prepare_statement(db, std::string("SELECT ") + training_site_columns + " FROM training_sites WHERE id = ?1");
    if (!statement) return std::move(statement).failure();
    return query_training_site_row(*statement, site_id);
}

}  // namespace

Result<TrainingSite> get_training_site_by_id(const std::string& token, const std::string& site_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    auto site = read_site(access->db(), site_id);
    if (!site) return fail_step(site);
    return std::move(*site);
}

Result<TrainingSite> create_training_site(const std::string& token, const CreateTrainingSiteRequest& request,
                                          AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    const std::string now = format_rfc3339(system_now());
    // Filled by position, so the values must follow the member order of TrainingSite. One reading
    // of the clock serves both timestamps, which makes created_at and updated_at equal on a new
    // site.
    TrainingSite site{new_uuid_v4(),           request.site_name,      request.address,
                      request.contact_name,    request.contact_phone,  request.contact_email,
                      request.training_types,  request.notes,          request.images,
                      request.featured_image,  now,                    now};
    auto inserted = insert_training_site_row(access->db(), site);
    if (!inserted) return fail_step(inserted);
    return site;
}

Result<TrainingSite> update_training_site(const std::string& token, const std::string& site_id,
                                          const UpdateTrainingSiteRequest& request, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const std::string now = format_rfc3339(system_now());
    auto stored = read_site(db, site_id);
    // An id without a row ends the update here, before anything is written.
    if (!stored) return fail_step(stored);

    TrainingSite site = std::move(*stored);
    // A field absent from the request keeps its stored value, while a present one replaces it,
    // even with an empty text or list. A request holding only notes thus changes notes and
    // updated_at and nothing else.
    auto merge = [](auto& member, const auto& change) {
        if (change) member = *change;
    };
    merge(site.site_name, request.site_name);
    merge(site.address, request.address);
    merge(site.contact_name, request.contact_name);
    merge(site.contact_phone, request.contact_phone);
    merge(site.contact_email, request.contact_email);
    merge(site.training_types, request.training_types);
    merge(site.notes, request.notes);
    merge(site.images, request.images);
    merge(site.featured_image, request.featured_image);
    site.id = site_id;
    site.updated_at = now;

    // All editable columns are written back, changed or not, which is why the stored row has to be
    // read first. created_at is not among them and keeps its value; the id is bound last, as ?11.
    auto updated = execute_statement(
        db,
        "UPDATE training_sites SET site_name = ?1, address = ?2, contact_name = ?3, contact_phone = ?4, "
        "contact_email = ?5, training_types = ?6, notes = ?7, images = ?8, featured_image = ?9, updated_at = ?10 "
        "WHERE id = ?11",
        {site.site_name, site.address, site.contact_name, site.contact_phone, site.contact_email,
         records::string_list_json_text(site.training_types), site.notes, images_text(site.images),
         site.featured_image, now, site_id});
    if (!updated) return fail_step(updated);
    // The merged record is returned as it was bound, without reading the row again.
    return site;
}

Status delete_training_site(const std::string& token, const std::string& site_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Only the row is deleted; this command does not touch the image files.
    auto deleted = delete_training_site_row(access->db(), site_id);
    if (!deleted) return fail_step(deleted);
    return {};
}

Result<UploadedImageInfo> upload_training_site_image(const std::string& token,
                                                     const UploadTrainingSiteImageRequest& request,
                                                     AppState& state) {
    // Checked under the database lock, copied outside it, and published
    // under it again.
    fs::path source;
    // These variables are declared outside the block because they carry the outcome of the checks
    // past the end of the first access, to the copy and the publishing.
    fs::path folder;
    std::string name;
    std::uint64_t limit = 0;
    {
        auto access = access_session_unprefixed(state, token);
        if (!access) return access.failure();
        // The id becomes a folder name: refused before anything is looked at.
        if (auto plain = file_store::check_plain_name(request.site_id, "site id"); !plain) return plain.failure();

        std::error_code ec;
        if (auto text = file_store::check_path_text(request.source_path); !text) return text.failure();
        // With an error_code a failed lookup does not throw. Asking for existence first also means
        // that a missing file is reported as such before its name is judged.
        if (!fs::exists(fs::status(request.source_path, ec))) return fail("Source file does not exist");
        auto source_name = file_store::file_name_of(request.source_path);
        if (!source_name) return fail("Invalid filename");
        // Read while the database is at hand and passed on to stage_copy later, so that the check
        // and the copy go by the same limit.
        limit = file_store::size_limit(access->db());
        auto checked = file_store::check_source_file(request.source_path, limit, "Source file does not exist");
        if (!checked) return checked.failure();
        source = std::move(*checked);

        // A fresh name keeps the source's extension, case and all; "name." and
        // ".profile" have none worth keeping.
        name = new_uuid_v4();
        auto extension = file_extension(*source_name);
        // "Yard.JPG" becomes the UUID followed by ".JPG". An extension that is not valid UTF-8 is
        // dropped, because the name is returned to the page as text.
        if (extension && !extension->empty() && is_valid_utf8(*extension)) name += "." + std::string(*extension);

        folder = training_site_image_folder(request.site_id);
        // The folder has to exist before staging, since the copy is staged in the same folder
        // where it will get its final name.
        if (auto made = file_store::create_folders(folder); !made)
            return fail("Failed to create directory: " + made.error());
    }
    // The first access ended with the block above, so a large file can be copied without keeping
    // other commands from the database.
    auto staged = file_store::stage_copy(source, folder, limit);
    if (!staged) return fail("Failed to copy file: " + staged.error());

    // The session is checked afresh because it may have ended during the copy. A refusal here
    // comes before the copy has taken its final name.
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // No row is written here: the page saves the record that names it.
    auto copy = Store::publish_and_record(access->db(), *staged, folder / name, Store::Naming::exact, {});
    if (!copy) return copy.failure();
    // The path comes from what publish_and_record returned, converted to the form in which paths
    // are stored; the bare name goes along with it.
    return UploadedImageInfo{file_store::stored_text(*copy), name};
}

Result<std::vector<std::uint8_t>> read_training_site_image(const std::string& token, const std::string& file_path,
                                                           AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // The bytes are read from the resolved path and not from file_path, so the check covers the
    // very file that is opened.
    auto path = resolve_site_image(file_path);
    if (!path) return path.failure();
    auto bytes = file_store::read_whole_file(*path);
    if (!bytes) return fail("Failed to read file: " + bytes.error());
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

namespace {

// One listed site as the export writes it. Photographs are read here, after
// the listing let go of the database.
ExportSite export_site(const TrainingSite& site) {
    // Works on a copy of the list, so that the featured image can join it without changing the
    // site. With images "a.jpg" and featured "b.jpg" both are exported; with featured "a.jpg"
    // nothing is added and the file is carried once.
    std::vector<std::string> candidates = site.images.value_or(std::vector<std::string>{});
    if (site.featured_image) {
        bool listed = false;
        for (const auto& path : candidates) listed = listed || path == *site.featured_image;
        if (!listed) candidates.push_back(*site.featured_image);
    }

    // Neither the id nor the timestamps are copied; import_training_site assigns new ones.
    ExportSite entry;
    entry.site_name = site.site_name;
    entry.address = site.address;
    entry.contact_name = site.contact_name;
    entry.contact_phone = site.contact_phone;
    entry.contact_email = site.contact_email;
    entry.training_types = site.training_types;
    entry.notes = site.notes;
    // A photograph that is missing, unreadable or kept elsewhere is left out
    // and the export goes on.
    for (const auto& candidate : candidates) {
        auto path = resolve_site_image(candidate);
        if (!path) continue;
        auto bytes = file_store::read_whole_file(*path);
        if (!bytes) continue;
        // The name is taken from the resolved path, so for a link it is the name of the file the
        // link leads to.
        std::string filename = file_store::path_text(path->filename());
        if (filename.empty()) filename = new_uuid_v4();
        entry.images.push_back(ExportImage{std::move(filename), encode_base64(BASE64_STANDARD, *bytes)});
    }
    // Set even when the photograph itself was skipped above. An import then finds no image of that
    // name and leaves the featured image absent.
    if (site.featured_image) entry.featured_image_filename = file_store::file_name_of(*site.featured_image);
    return entry;
}

}  // namespace

Result<std::string> export_training_sites(const std::string& token, AppState& state) {
    // The listing doubles as the session check, and its access has ended by the time it returns;
    // the photographs are read afterwards without one.
    auto sites = get_training_sites(token, state);
    if (!sites) return sites.failure();
    json::Array entries;
    entries.reserve(sites->size());
    for (const auto& site : *sites) entries.push_back(records::to_json(export_site(site)));

    json::Object file;
    file.append("format", "halvern-training-sites");
    file.append("version", 1);
    file.append("exported_at", format_rfc3339(system_now()));
    file.append("sites", std::move(entries));
    return json::to_pretty(file);
}

Result<TrainingSite> import_training_site(const std::string& token, const ExportSite& site,
                                          const std::optional<std::string>& replace_id, AppState& state) {
    // Unlike in the upload, this access lasts to the end of the function, so decoding and staging
    // also happen while it is held.
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    // Every image is checked and decoded before anything is written, so a
    // refused site leaves no trace.
    std::uint64_t image_text = 0;
    // The limit applies to the Base64 text of all images together and is tested before any
    // decoding. Four characters carry three bytes, so 4,000 characters of text stand for about
    // 3,000 bytes of image. A total exactly at the limit passes.
    for (const auto& image : site.images) image_text += image.data_base64.size();
    if (image_text > largest_import_image_text)
        return fail("Import refused: the site's images hold more than " + std::to_string(largest_import_image_text) +
                    " bytes of Base64 text");
    struct Image {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Image> images;
    images.reserve(site.images.size());
    for (const auto& image : site.images) {
        auto bytes = decode_base64(BASE64_STANDARD, image.data_base64);
        if (!bytes) return fail("Invalid image data: " + bytes.error().text);
        auto name = imported_image_name(image.filename);
        if (!name) return name.failure();
        images.push_back(Image{std::move(*name), std::move(*bytes)});
    }

    const std::string now = format_rfc3339(system_now());
    // The id is new even when a site is being replaced, so old and new never share a row or a
    // folder. The two image members start absent and stay so for a site without images.
    TrainingSite stored{new_uuid_v4(), site.site_name,     site.address,        site.contact_name,
                        site.contact_phone, site.contact_email, site.training_types, site.notes,
                        std::nullopt,  std::nullopt,       now,                 now};
    const fs::path folder = training_site_image_folder(stored.id);

    // `staged` owns the copies while `publications` only points at them, so `staged` must outlive
    // the call that publishes. Both grow in step, and index k means the same image in each.
    std::vector<file_store::StagedCopy> staged;
    std::vector<Store::Publication> publications;
    if (!images.empty()) {
        if (auto made = file_store::create_folders(folder); !made)
            return fail("Failed to create directory: " + made.error());
        // Images of the same name share one file, holding the last one's bytes.
        std::map<std::string, std::size_t> last_of_name;
        // Later indexes overwrite earlier ones. For the names a, b, a the map ends with a at 2 and
        // b at 1, so the loop below skips index 0 and stages 1 and 2.
        for (std::size_t k = 0; k < images.size(); ++k) last_of_name[images[k].name] = k;
        for (std::size_t k = 0; k < images.size(); ++k) {
            if (last_of_name[images[k].name] != k) continue;
            const auto& bytes = images[k].bytes;
            auto copy = file_store::stage_bytes(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), folder);
            if (!copy) {
                // The staged copies lie in the folder, so they have to go first; otherwise the
                // folder is not empty and stays behind.
                staged.clear();
                file_store::remove_empty_folder(folder);
                return fail("Failed to write image: " + copy.error());
            }
            staged.push_back(std::move(*copy));
            // The pointer is left null for now, because a later push_back may move the elements of
            // `staged` and leave an earlier pointer dangling.
            publications.push_back({nullptr, folder / images[k].name, Store::Naming::exact});
        }
        // `staged` no longer grows from here on, so the addresses of its elements stay valid.
        for (std::size_t k = 0; k < staged.size(); ++k) publications[k].copy = &staged[k];
        // The featured image is named as it was exported: it is found by the
        // name its image is kept under, which may differ ("_" in front).
        std::optional<std::string> featured;
        // A featured name that cannot be used is no reason to refuse the import; the site is then
        // stored without a featured image.
        if (site.featured_image_filename)
            if (auto name = imported_image_name(*site.featured_image_filename)) featured = std::move(*name);
        std::vector<std::string> paths;
        // Runs over all images and not only the staged ones, so the list keeps its length and
        // order: the names a, b, a give three paths, the first and the last alike.
        for (const auto& image : images) {
            std::string path = file_store::stored_text(folder / image.name);
            if (featured && *featured == image.name) stored.featured_image = path;
            paths.push_back(std::move(path));
        }
        stored.images = std::move(paths);
    }

    // The images take their names, the new site is written and the replaced
    // one deleted together or not at all (a K9 training log that still names
    // the old site refuses it); the old site's images go only once that has
    // committed.
    std::vector<Store::OwnedCopy> replaced_images;
    // Called even when there are no images, because the callback is also what writes the rows. It
    // can ignore the published paths: stored.images was filled beforehand from the same folder and
    // names, which holds because the naming is exact.
    auto saved = Store::publish_and_record(db, publications, [&](const std::vector<fs::path>&) -> Status {
        if (auto inserted = insert_training_site_row(db, stored); !inserted) return fail_step(inserted);
        if (replace_id) {
            // The images the replaced site's row names, read with its delete.
            if (auto old = read_site(db, *replace_id); old && file_store::check_plain_name(*replace_id, "site id")) {
                const fs::path old_folder = training_site_image_folder(*replace_id);
                // Each path is paired with the replaced site's own folder, which tells
                // remove_owned where a file must belong. They are only collected here, since the
                // rows have not been committed yet.
                for (const std::string& image : old->images.value_or(std::vector<std::string>{}))
                    replaced_images.push_back({image, old_folder});
                if (old->featured_image) replaced_images.push_back({*old->featured_image, old_folder});
            }
            // A replace_id that names no site deletes nothing and does not fail, so the import
            // then simply adds a site.
            if (auto deleted = delete_training_site_row(db, *replace_id); !deleted) return fail_step(deleted);
        }
        return {};
    });
    if (!saved) {
        // Unless a failed commit reached the file, the folder is this import's alone.
        staged.clear();
        // Comes after the staged copies are cleared and removes the folder only if nothing is left
        // in it.
        file_store::remove_empty_folder(folder);
        return saved.failure();
    }
    // Only what the replaced site's row named goes, and its folder once empty.
    store_of(state).remove_owned(db, replaced_images);
    // The id came from the caller and is about to become a folder name, so it is checked again
    // here. A folder that still holds other files is kept.
    if (replace_id && file_store::check_plain_name(*replace_id, "site id"))
        file_store::remove_empty_folder(training_site_image_folder(*replace_id));
    return stored;
}

// Describes to the file store which columns name files of this section: `images` holds a JSON list
// of paths, `featured_image` a single path. A further column with image paths would need its entry
// here as well.
file_store::StoredSection training_site_stored_section() {
    file_store::StoredSection section;
    section.name = "training-site images";
    section.kind = "a training site";
    section.folder = "training_sites";
    section.columns = {{"training_sites", "images", file_store::ListForm::json},
                       {"training_sites", "featured_image", file_store::ListForm::path}};
    return section;
}

}  // namespace halvern::commands
