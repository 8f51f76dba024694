/*
 * Puts stored files in place and takes them away in step with the database rows that name them.
 * Sections registered through declare are the shared state: takeover rewrites their columns, and
 * both ways of deleting ask them, through section_naming, whether a row still names a file. They
 * must therefore be declared before takeover or any delete runs. Publishing opens the transaction,
 * places the files, writes the rows and then commits, while deleting a record commits first and
 * touches files afterwards.
 */
#include "store/store.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <system_error>

#include "base/log.hpp"
#include "db/settings.hpp"
#include "store/takeover.hpp"
#include "store/upkeep.hpp"

namespace halvern {

Store::Store(fs::path data_dir, fs::path app_data)
    : root_(data_dir.empty() ? fs::path(".") / file_store::store_name : data_dir / file_store::store_name),
      app_data_(std::move(app_data)) {
    // With an empty data_dir no parent is set, so stored texts resolve in the working folder, the
    // same place root_ then points to.
    if (!data_dir.empty()) file_store::set_store_parent(data_dir);
}

std::vector<fs::path> Store::folders() const {
    std::vector<fs::path> all{root()};
    // Joined to an empty app_data_, the names below would become relative paths in the working
    // folder, and the start steps would work on folders there.
    if (!app_data_.empty()) {
        all.push_back(app_data_ / "task_files");
        all.push_back(app_data_ / "team_photos");
    }
    return all;
}

void Store::declare(file_store::StoredSection section) {
    // Joining with an absolute right-hand path yields that path unchanged, which is how a section
    // outside the root keeps its own folder.
    section.folder = root_ / section.folder;
    if (section.tail_root.empty()) section.tail_root = root_;
    sections_.push_back(std::move(section));
}

void Store::take_over_earlier(Database& db, const fs::path& earlier) const {
    file_store::take_over_earlier_store(db, earlier, root_, sections_);
}

void Store::tighten_modes_once(Database& db) const {
    constexpr const char* done_key = "file_modes_tightened";
    if (get_app_setting(db, done_key)) return;
    file_store::tighten_modes(folders());
    // Recorded only after the work is done, so a start that ends in between repeats it.
    if (auto recorded = set_app_setting(db, done_key, "1"); !recorded)
        log_line("\u26A0\uFE0F The stored files' modes will be tightened again at the next start: ",
                 recorded.error().text());
}

void Store::tidy_at_start() const {
    if (std::size_t removed = file_store::tidy_at_start(folders()); removed > 0)
        log_line("\U0001F9F9 Removed ", removed, " partial copies that a program ended before finishing");
}

Result<std::vector<fs::path>> Store::publish_and_record(Database& db, const std::vector<Publication>& copies,
                                                        const RecordWrite& write, std::string_view database_error) {
    auto database_failure = [&](const DatabaseError& error) { return fail(std::string(database_error) + error.text()); };
    // Declared at function level so that it spans publishing, writing and commit; every early
    // return below leaves it uncommitted.
    std::optional<WriteTransaction> transaction;
    if (write) {
        auto begun = WriteTransaction::begin(db);
        if (!begun) return database_failure(begun.error());
        transaction.emplace(std::move(*begun));
    }
    std::vector<fs::path> published;
    auto taken_back = [&] {
        // Published under names free until now, inside a transaction that
        // did not commit: no record can name them.
        std::error_code ec;
        // The error_code overload doesn't throw, so a file that can't be removed never hides the
        // failure being answered.
        for (const fs::path& path : published) fs::remove(path, ec);
    };
    for (const Publication& publication : copies) {
        auto copy = publication.naming == Naming::exact ? publication.copy->publish(publication.name)
                                                        : publication.copy->publish_named(publication.name.native());
        if (!copy) {
            // If the third of three copies fails, published holds the first two, and exactly those
            // are removed.
            taken_back();
            return fail("Failed to copy file: " + copy.error());
        }
        published.push_back(std::move(*copy));
    }
    // Without write the transaction was never created, so this return must come before the commit
    // that dereferences it.
    if (!write) return published;
    if (auto written = write(published); !written) {
        taken_back();
        return written.failure();
    }
    // A failed commit may still have reached the file: the copies stay.
    if (auto committed = transaction->commit(); !committed) return database_failure(committed.error());
    return published;
}

Result<fs::path> Store::publish_and_record(Database& db, file_store::StagedCopy& copy, const fs::path& name,
                                           Naming naming, const std::function<Status(const fs::path&)>& write) {
    RecordWrite write_one;
    // Captures write by reference, which is sound because the call below finishes before this
    // function returns. An empty write leaves write_one empty too, so no transaction is opened.
    if (write) write_one = [&](const std::vector<fs::path>& paths) { return write(paths.front()); };
    auto published = publish_and_record(db, {Publication{&copy, name, naming}}, write_one);
    if (!published) return published.failure();
    return std::move(published->front());
}

// Asks the sections in declaration order and stops at the first match. A section that can't be
// read is a failure, not "none", so callers keep the file. The pointer points into sections_ and
// may dangle once another section is declared.
Result<const file_store::StoredSection*> Store::section_naming(Database& db, const fs::path& copy) const {
    for (const file_store::StoredSection& section : sections_) {
        auto named = file_store::section_names(db, section, copy);
        if (!named) return fail("the records that name " + section.name + " do not read: " + named.error());
        if (*named) return &section;
    }
    return nullptr;
}

Status Store::remove_unnamed_copy(Database& db, const fs::path& copy) const {
    const std::string failed = "Failed to delete file: ";
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return fail(failed + transaction.error().text());
    auto naming = section_naming(db, copy);
    if (!naming) return fail(failed + naming.error());
    if (*naming) return fail("This file belongs to " + (*naming)->kind + "; delete it there");
    if (auto removed = file_store::remove_copy(copy); !removed) return fail(failed + removed.error());
    // Nothing was written: the end only lets the lock go.
    if (auto ended = transaction->commit(); !ended) return fail(failed + ended.error().text());
    return {};
}

Status Store::delete_then_remove(Database& db,
                                 const std::function<Result<std::vector<OwnedCopy>>()>& delete_rows) const {
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return fail(transaction.error().text());
    auto named = delete_rows();
    if (!named) return named.failure();
    // Until this commit succeeds no file is touched, so a failed delete can't leave rows naming
    // files that are gone.
    if (auto committed = transaction->commit(); !committed) return fail(committed.error().text());
    remove_owned(db, *named);
    return {};
}

void Store::remove_owned(Database& db, const std::vector<OwnedCopy>& copies) const {
    std::vector<fs::path> owned;
    for (const OwnedCopy& copy : copies) {
        const fs::path path = file_store::resolve_stored(copy.stored);
        auto resolved = file_store::resolve_within(path.native(), copy.folder);
        // Judged on resolved paths: for folder reports/7, a text leading to reports/8/a.pdf is
        // dropped here and its file stays.
        if (resolved && resolved->inside) owned.push_back(std::move(resolved->path));
    }
    if (owned.empty()) return;
    const auto stays = [](const fs::path& copy, const std::string& why) {
        log_line("\u26A0\uFE0F A copy whose record was deleted stays in ", file_store::path_text(copy), ": ", why);
    };
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) {
        for (const fs::path& copy : owned) stays(copy, transaction.error().text());
        return;
    }
    for (const fs::path& copy : owned) {
        auto naming = section_naming(db, copy);
        if (!naming) {
            stays(copy, naming.error());
            continue;
        }
        if (*naming) continue;  // another record names it: it goes with that one
        // A missing file counts as removed. When two deleted rows named the same copy, the second
        // pass finds no file to identify, so no section claims it, and unlink gives ENOENT without
        // a log line.
        if (::unlink(copy.c_str()) != 0 && errno != ENOENT) stays(copy, file_store::system_text(errno));
    }
    // Nothing was written: the end only lets the lock go.
    (void)transaction->commit();
}

const Store& store_of(const AppState& state) {
    if (!state.store) {
        log_line("\u274C The file store was not set up before a command used it");
        std::abort();
    }
    return *state.store;
}

}  // namespace halvern
