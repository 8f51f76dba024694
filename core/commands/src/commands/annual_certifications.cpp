// Annual certifications with specialties and files.
#include "commands/annual_certifications.hpp"

#include <set>
#include <system_error>

#include "auth/sessions.hpp"
#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "store/file_store.hpp"
#include "store/store.hpp"
#include "db/queries.hpp"

namespace halvern::commands {

namespace fs = std::filesystem;

// The argument descriptions after each function stand in the order of that function's own
// parameters. Create and update, the two commands that copy files, are the ones marked
// off_window_thread.
void register_annual_certifications_commands(CommandTable& t) {
    t.sync("create_annual_certification", record_result("AnnualCertification"), create_annual_certification, app_state(), text("token"), record<records::AnnualCertificationRequest>("request")).off_window_thread();
    t.sync("update_annual_certification", record_result("AnnualCertification"), update_annual_certification, app_state(), text("token"), text("id"), record<records::AnnualCertificationRequest>("request")).off_window_thread();
    t.sync("delete_annual_certification", no_result, delete_annual_certification, app_state(), text("token"), text("id"));
    t.sync("get_annual_certifications", list_result("AnnualCertification"), get_annual_certifications, app_state(), text("token"), optional_text("teamId"));
}

namespace {

// The four list columns as stored: compact JSON arrays, "[]" when empty.
struct ListTexts {
    std::string specialties;
    std::string certificate_files;
    std::string evaluation_files;
    std::string video_files;
};

// Encodes the lists as they are at the moment of the call. Both savers call it inside the write
// step, after the paths of the new copies have been put into the request; called earlier, it would
// store the paths the user picked instead.
ListTexts list_texts(const AnnualCertificationRequest& request) {
    return {records::specialty_list_json_text(request.specialties),
            records::cert_file_list_json_text(request.certificate_files),
            records::cert_file_list_json_text(request.evaluation_files),
            records::cert_file_list_json_text(request.video_files)};
}

// The copies one save makes: the files are checked under the database lock,
// copied outside it (stage_all) and given their names under it again in the
// transaction that writes the row (publish_and_record). Unless the row is
// written they go again, with the folder made for them when nothing else is
// in it.
class SaveCopies {
public:
    SaveCopies() = default;
    // One object stands for one save: it holds the staged files, the folder to tidy up and
    // pointers into the caller's request, none of which two objects could share.
    SaveCopies(const SaveCopies&) = delete;
    SaveCopies& operator=(const SaveCopies&) = delete;
    // Runs after a successful save as well. The folder then holds the published copies, so it is
    // not empty and stays; after a failed one it goes if this save made it.
    ~SaveCopies() {
        pending_.clear();  // partial files first, so that the folder is empty
        if (!folder_.empty()) file_store::remove_empty_folder(folder_);
    }
    // Each file of `files` whose path lies outside the store is to become a
    // copy in the certification's folder under the name the user picked
    // (made unique there), and the list names the copy from then on: the
    // files stay the record's own and open in later runs. A path the row
    // already holds, or one inside the store, stays as it is.
    Status check(Database& db, const std::string& cert_id, std::vector<records::CertFile>& files,
                 const std::set<std::string>& in_row) {
        for (records::CertFile& file : files) {
            // On an update the lists usually mix old and new paths. With one path from the row and
            // one newly picked, the first is skipped here, even if it lies outside the store, and
            // just the second is looked at further.
            if (in_row.count(file.path)) continue;
            if (auto text = file_store::check_path_text(file.path); !text) return text.failure();
            // A path that cannot be resolved is not an error at this point: it is treated like one
            // outside the store and has to pass the source check below. One inside is noted in
            // in_store_, to be looked for again in the write transaction.
            if (auto resolved = file_store::check_inside_store(file.path); resolved && resolved->inside) {
                in_store_.push_back(file.path);
                continue;
            }
            // Read at the first file that needs a copy and kept, so that stage_all copies under
            // the same limit the check used. A save without new outside files does not ask for it.
            if (limit_ == 0) limit_ = file_store::size_limit(db);
            auto source = file_store::check_source_file(file.path, limit_, "Source file does not exist");
            if (!source) return source.failure();
            auto name = file_store::picked_name_of(file.path);
            if (!name) return fail("Invalid filename");
            // The folder is made for the first file that needs a copy, and later files of the same
            // save reuse it. The id becomes a folder name, and on an update it comes from the
            // caller, so it must pass as a plain name first.
            if (target_.empty()) {
                if (auto plain = file_store::check_plain_name(cert_id, "certification id"); !plain)
                    return plain.failure();
                const fs::path folder = file_store::folder(annual_certification_files_folder, cert_id);
                std::error_code ec;
                // Has to be asked before create_folders, after which the answer would be yes in
                // either case. The overload with an error code does not throw; an error gives
                // false.
                const bool existed = fs::is_directory(folder, ec);
                if (auto made = file_store::create_folders(folder); !made)
                    return fail("Failed to create directory: " + made.error());
                // Only a folder that was not there before is remembered for removal. If a later
                // file of the same save fails its check, the destructor takes this folder away
                // again.
                if (!existed) folder_ = folder;
                target_ = folder;
            }
            // Keeps the address of the list entry, so the caller's three lists must neither grow,
            // shrink nor go away before publish_and_record is done. The staged copy stays empty
            // until stage_all.
            pending_.push_back({&file, std::move(*source), std::move(*name), std::nullopt});
        }
        return {};
    }

    // The three lists share one folder and one row of pending copies. A path picked in two lists
    // is entered twice and gives two copies, which the numbered naming keeps apart.
    Status check_all(Database& db, const std::string& cert_id, AnnualCertificationRequest& request,
                     const std::set<std::string>& in_row) {
        for (auto* files : {&request.certificate_files, &request.evaluation_files, &request.video_files})
            if (auto checked = check(db, cert_id, *files, in_row); !checked) return checked;
        return {};
    }

    // Takes no Database, so it can run while the caller holds no access. It stops at the first
    // file that fails; copies staged before it remain in pending_ and go with the object.
    Status stage_all() {
        for (Pending& pending : pending_) {
            auto staged = file_store::stage_copy(pending.source, target_, limit_);
            if (!staged) return fail("Failed to copy file: " + staged.error());
            pending.staged.emplace(std::move(*staged));
        }
        return {};
    }

    // Names the copies and runs `write` (which writes the row, its lists
    // naming them) in one write transaction, in which each copy in the store
    // that the lists name anew is looked for again: a delete_file by another
    // program since the check either went before (the save then fails) or
    // waits for this row, which then keeps the copy.
    Status publish_and_record(Database& db, const std::function<Status()>& write) {
        // Needs a stage_all that succeeded, because the staged copy is dereferenced without a
        // test. The publications point into pending_, which therefore must not change until the
        // store's call has returned.
        std::vector<Store::Publication> publications;
        for (Pending& pending : pending_)
            publications.push_back({&*pending.staged, pending.name, Store::Naming::numbered});
        auto published = Store::publish_and_record(
            db, publications,
            [&](const std::vector<fs::path>& paths) -> Status {
                for (const std::string& path : in_store_) {
                    auto resolved = file_store::check_inside_store(path);
                    if (!resolved || !resolved->inside) return fail("Source file does not exist");
                }
                // The publications were built in the order of pending_, so paths[k] is the final
                // name of pending_[k]. The request's entries are rewritten before write runs,
                // since write turns those lists into the stored text. If write then fails, the
                // request names copies that are not kept, so it must not be used again.
                for (std::size_t k = 0; k < paths.size(); ++k)
                    pending_[k].file->path = file_store::stored_text(paths[k]);
                return write();
            },
            "Database error: ");
        if (!published) return published.failure();
        // Reached only after the row and the names are in place; the destructor then finds no
        // staged copy to drop.
        pending_.clear();
        return {};
    }

private:
    struct Pending {
        // Points into the request of the caller. Both savers declare the request before the
        // SaveCopies, so it is destroyed after it.
        records::CertFile* file;
        fs::path source;
        std::string name;
        std::optional<file_store::StagedCopy> staged;
    };
    std::vector<Pending> pending_;
    std::vector<std::string> in_store_;  // copies in the store the lists name anew, as given
    fs::path folder_;  // made by this save
    // The folder the copies go to, whether or not this save made it; empty as long as no file
    // needs a copy.
    fs::path target_;
    std::uint64_t limit_ = 0;
};

}  // namespace

// Reads by position, in the order of annual_certification_columns: 0 to 3 required texts, 4 to 6
// optional ones, 7 the specialties, 8 the notes, 9 to 11 the file lists and 12 to 14 who made the
// record and when. A change to the column constant has to be followed here and in the numbered
// values of the insert.
DbResult<records::AnnualCertification> map_annual_certification_row(const Row& row) {
    records::AnnualCertification cert;
    std::string* leading[] = {&cert.id, &cert.team_id, &cert.cert_year, &cert.cert_date};
    for (int k = 0; k < 4; ++k) {
        auto value = row.text(k);
        if (!value) return std::move(value).failure();
        *leading[k] = std::move(*value);
    }
    std::optional<std::string>* optionals[] = {&cert.expiration_date, &cert.issuing_agency, &cert.evaluator_name};
    for (int k = 0; k < 3; ++k) {
        // The offset follows the four leading texts: k = 2 reads column 6, evaluator_name.
        auto value = row.optional_text(4 + k);
        if (!value) return std::move(value).failure();
        *optionals[k] = std::move(*value);
    }
    auto specialties = row.text(7);
    if (!specialties) return std::move(specialties).failure();
    cert.specialties = records::specialties_or_empty(*specialties);
    auto notes = row.optional_text(8);
    if (!notes) return std::move(notes).failure();
    cert.overall_notes = std::move(*notes);
    std::vector<records::CertFile>* lists[] = {&cert.certificate_files, &cert.evaluation_files, &cert.video_files};
    for (int k = 0; k < 3; ++k) {
        // Unlike the specialties, a NULL file list is no failure: the empty optional is handed to
        // cert_files_or_empty. Columns 9, 10 and 11 go to the certificate, evaluation and video
        // lists.
        auto stored = row.optional_text(9 + k);
        if (!stored) return std::move(stored).failure();
        *lists[k] = records::cert_files_or_empty(*stored);
    }
    std::string* trailing[] = {&cert.created_by, &cert.created_at, &cert.updated_at};
    for (int k = 0; k < 3; ++k) {
        auto value = row.text(12 + k);
        if (!value) return std::move(value).failure();
        *trailing[k] = std::move(*value);
    }
    return cert;
}

DbResult<records::AnnualCertification> query_annual_certification_row(Statement& statement,
                                                                     const std::string& certification_id) {
    return query_one_row(statement, {certification_id}, map_annual_certification_row);
}

// Being signed in is the one condition; the caller's own team is not compared with team_id.
Result<std::vector<AnnualCertification>> get_annual_certifications(AppState& state, const std::string& token,
                                                                   const std::optional<std::string>& team_id) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();

    std::string sql = std::string("SELECT ") + annual_certification_columns + " FROM annual_certifications ";
    if (team_id) sql += "WHERE team_id = ?1";
    sql += " ORDER BY cert_date DESC";
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(statement.error().text());
    // The value list must match the text built above: with a team it holds one value for ?1,
    // without one the statement has no parameter and the list stays empty.
    SqlValues values;
    if (team_id) values.emplace_back(*team_id);
    auto certifications = query_rows(*statement, values, map_annual_certification_row);
    if (!certifications) return fail(certifications.error().text());
    return std::move(*certifications);
}

// Works in three steps: check the picked files with access to the database, copy them without it,
// then take access again to name the copies and insert the row. A failure in any step returns
// early, and the SaveCopies object clears up what was copied.
Result<AnnualCertification> create_annual_certification(AppState& state, const std::string& token,
                                                        const AnnualCertificationRequest& picked) {
    AnnualCertification cert;
    // The id is needed before the row exists, because it names the folder the copies go into.
    cert.id = new_uuid_v4();
    // A working copy, since saving replaces picked paths by the paths of the stored copies, while
    // the caller's request is const.
    AnnualCertificationRequest request = picked;
    SaveCopies copies;
    {
        // This access lives only to the end of the block, so that the database is not held while
        // files, which may be large, are being copied.
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        if (auto checked = copies.check_all(access->db(), cert.id, request, {}); !checked) return checked.failure();
    }
    if (auto staged = copies.stage_all(); !staged) return staged.failure();

    // The token is checked again because the first access was given up for the copying and the
    // session may have ended since. The caller recorded as created_by is the one found here.
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    const User& caller = access->caller;
    // The copies take their names and the row its lists in one transaction.
    auto saved = copies.publish_and_record(db, [&]() -> Status {
        // Both times come from one reading of the clock, so a new record has created_at equal to
        // updated_at.
        cert.created_at = format_rfc3339(system_now());
        cert.updated_at = cert.created_at;
        cert.created_by = caller.id;
        cert.team_id = request.team_id;
        cert.cert_year = request.cert_year;
        cert.cert_date = request.cert_date;
        cert.expiration_date = request.expiration_date;
        cert.issuing_agency = request.issuing_agency;
        cert.evaluator_name = request.evaluator_name;
        cert.specialties = request.specialties;
        cert.overall_notes = request.overall_notes;
        // By now these lists name the stored copies, so the record given back to the page carries
        // the same paths as the row.
        cert.certificate_files = request.certificate_files;
        cert.evaluation_files = request.evaluation_files;
        cert.video_files = request.video_files;

        const ListTexts lists = list_texts(request);
        // The fifteen values follow the column constant, ?1 being the id and ?15 updated_at. The
        // four lists go in as JSON text from list_texts, not from the record's own vectors.
        auto inserted = execute_statement(
            db,
            std::string("INSERT INTO annual_certifications (") + annual_certification_columns +
                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
            {cert.id, cert.team_id, cert.cert_year, cert.cert_date, cert.expiration_date, cert.issuing_agency,
             cert.evaluator_name, lists.specialties, cert.overall_notes, lists.certificate_files, lists.evaluation_files,
             lists.video_files, cert.created_by, cert.created_at, cert.updated_at});
        if (!inserted) return fail("Database error: " + inserted.error().text());
        return {};
    });
    if (!saved) return saved.failure();
    // Returned as filled in above, without reading the row back.
    return cert;
}

// Follows the same check, copy and record steps as create, with a first look at the stored row to
// learn which files it already names. Files dropped from the lists are not deleted here.
Result<AnnualCertification> update_annual_certification(AppState& state, const std::string& token,
                                                        const std::string& id,
                                                        const AnnualCertificationRequest& picked) {
    const std::string select_one =
        std::string("SELECT ") + annual_certification_columns + " FROM annual_certifications WHERE id = ?1";
    AnnualCertificationRequest request = picked;
    SaveCopies copies;
    {
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        Database& db = access->db();
        auto current_statement = prepare_statement(db, select_one);
        if (!current_statement) return fail(current_statement.error().text());
        auto current = query_annual_certification_row(*current_statement, id);
        // A missing row is reported before any file is checked or copied, and apart from other
        // database errors, which keep their own text.
        if (!current) {
            if (current.error().kind == DatabaseError::Kind::NoRows) return fail("Certification not found");
            return fail(current.error().text());
        }
        current_statement->finalize();
        // The page sends the stored lists back with each edit: what the row
        // already names is not taken again.
        std::set<std::string> in_row;
        // Paths of the three lists go into one set, so a file moved from one list to another still
        // counts as the row's own and is not copied a second time.
        for (const auto* files : {&current->certificate_files, &current->evaluation_files, &current->video_files})
            for (const records::CertFile& file : *files) in_row.insert(file.path);
        if (auto checked = copies.check_all(db, id, request, in_row); !checked) return checked.failure();
    }
    if (auto staged = copies.stage_all(); !staged) return staged.failure();

    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    auto saved = copies.publish_and_record(db, [&]() -> Status {
        const std::string now = format_rfc3339(system_now());
        const ListTexts lists = list_texts(request);
        // created_by and created_at are not among the columns set, so they keep their stored
        // values; an optional field missing from the request is written as given and does not keep
        // its old value.
        auto changed = execute_statement(
            db,
            "UPDATE annual_certifications SET team_id = ?1, cert_year = ?2, cert_date = ?3, expiration_date = ?4, "
            "issuing_agency = ?5, evaluator_name = ?6, specialties_json = ?7, overall_notes = ?8, "
            "certificate_files = ?9, evaluation_files = ?10, video_files = ?11, updated_at = ?12 WHERE id = ?13",
            {request.team_id, request.cert_year, request.cert_date, request.expiration_date, request.issuing_agency,
             request.evaluator_name, lists.specialties, request.overall_notes, lists.certificate_files,
             lists.evaluation_files, lists.video_files, now, id});
        if (!changed) return fail("Database error: " + changed.error().text());
        // The row was there at the first look but can have been deleted while the files were
        // copied. An update that changes no row is no database error, so it is turned into a
        // failure here; otherwise the new copies would be kept with no row naming them.
        if (*changed == 0) return fail("Certification not found");
        return {};
    });
    if (!saved) return saved.failure();

    // Read back under the same access, because created_by and created_at are known only from the
    // row.
    auto statement = prepare_statement(db, select_one);
    if (!statement) return fail(statement.error().text());
    auto cert = query_annual_certification_row(*statement, id);
    if (!cert) return fail(cert.error().text());
    return std::move(*cert);
}

// Collects the paths the row names and deletes the row in one callback, then leaves the removal of
// the files to delete_then_remove. The lists have to be read first: once the row is gone, nothing
// tells which copies were its own.
Status delete_annual_certification(AppState& state, const std::string& token, const std::string& id) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The certification's own copies go once its row's delete has committed.
    return store_of(state).delete_then_remove(db, [&]() -> Result<std::vector<Store::OwnedCopy>> {
        std::vector<Store::OwnedCopy> owned;
        auto statement = prepare_statement(
            db, "SELECT certificate_files, evaluation_files, video_files FROM annual_certifications WHERE id = ?1");
        if (!statement) return fail("Database error: " + statement.error().text());
        // An id without a row gives an empty result here, not an error; the delete then matches
        // nothing, no copies are handed over and the command succeeds.
        auto lists = query_rows(*statement, {id}, [](const Row& row) -> DbResult<std::vector<std::string>> {
            std::vector<std::string> texts;
            for (int k = 0; k < 3; ++k) {
                // Takes the column as raw bytes, and a NULL list is passed over, so an odd value
                // in one list need not stop the row from being deleted.
                auto stored = row.stored_bytes(k);
                if (!stored) return std::move(stored).failure();
                if (*stored) texts.push_back(std::move(**stored));
            }
            return texts;
        });
        if (!lists) return fail("Database error: " + lists.error().text());
        // The select is finished with before the delete on the same table runs.
        statement->finalize();
        // An id that does not pass as a folder name can have no folder of copies, since saving
        // applies the same check before making one. Its row is still deleted, but no file is
        // handed over. Each path goes with the certification's own folder, which tells the store
        // whose copy it is meant to be.
        if (file_store::check_plain_name(id, "certification id")) {
            const fs::path folder = file_store::folder(annual_certification_files_folder, id);
            for (const auto& texts : *lists)
                for (const std::string& text : texts)
                    // A list that does not read names nothing this can be sure of.
                    if (auto listed = file_store::decode_list(text, file_store::ListForm::json))
                        for (std::string& path : *listed) owned.push_back({std::move(path), folder});
        }
        if (auto deleted = execute_with_text_param(db, "DELETE FROM annual_certifications WHERE id = ?1", id); !deleted)
            return fail("Database error: " + deleted.error().text());
        return owned;
    });
}

// Describes where certifications keep their copies and which columns name them. The folder is the
// constant that saving and deleting use, and the columns are the three file lists; a further list
// column would have to be added here too, or the copies it names would be unknown to the clean-up.
file_store::StoredSection annual_certification_stored_section() {
    file_store::StoredSection section;
    section.name = "annual certification files";
    section.kind = "an annual certification";
    section.folder = annual_certification_files_folder;
    // Each list's records name their copies by "path" (see decode_list).
    section.columns = {{"annual_certifications", "certificate_files", file_store::ListForm::json},
                       {"annual_certifications", "evaluation_files", file_store::ListForm::json},
                       {"annual_certifications", "video_files", file_store::ListForm::json}};
    return section;
}

}  // namespace halvern::commands
