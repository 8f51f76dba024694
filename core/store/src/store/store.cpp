#include "store/store.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/log.hpp"

namespace halvern {

Store::Store(fs::path data_dir, fs::path app_data) : app_data_(std::move(app_data)) {
    if (!data_dir.empty()) file_store::set_store_parent(data_dir);
}

std::vector<fs::path> Store::folders() const {
    std::vector<fs::path> all{root()};
    if (!app_data_.empty()) {
        all.push_back(app_data_ / "task_files");
        all.push_back(app_data_ / "team_photos");
    }
    return all;
}

void Store::declare(file_store::StoredSection section) { sections_.push_back(std::move(section)); }

void Store::take_over_earlier(Database& db, const fs::path& earlier) const {
    std::vector<file_store::StoredColumn> columns;
    for (const auto& section : sections_) columns.insert(columns.end(), section.columns.begin(), section.columns.end());
    file_store::take_over_earlier_store(db, earlier, columns);
}

void Store::tidy_at_start(Database& db) const {
    if (std::size_t removed = file_store::tidy_at_start(folders()); removed > 0)
        log_line("\U0001F9F9 Removed ", removed, " partial copies that a program ended before finishing");
    for (const auto& section : sections_) {
        // A section whose rows can't all be read is just not counted.
        if (!section.named_paths) continue;
        auto unnamed = file_store::count_unnamed_copies(db, section);
        if (unnamed && *unnamed > 0)
            log_line("\u2139\uFE0F ", *unnamed, " stored ", section.name,
                     " are named by no record; they are kept in ", file_store::path_text(section.folder));
    }
}

Result<fs::path> Store::publish_and_record(Database& db, file_store::StagedCopy& copy, std::string_view name,
                                           bool exact, const std::function<Status(const fs::path&)>& write) {
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return fail(transaction.error().text());
    auto published = exact ? copy.publish(fs::path(std::string(name))) : copy.publish_named(name);
    if (!published) return fail("Failed to copy file: " + published.error());
    auto taken_back = [&] {
        // Published under a name free until now, inside a transaction that
        // did not commit: no record can name it.
        std::error_code ec;
        fs::remove(*published, ec);
    };
    if (auto written = write(*published); !written) {
        taken_back();
        return written.failure();
    }
    // A failed commit may still have reached the file: the copy stays.
    if (auto committed = transaction->commit(); !committed) return fail(committed.error().text());
    return published;
}

Status Store::delete_then_remove(Database& db, const std::function<Result<std::vector<OwnedCopy>>()>& delete_rows) {
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return fail(transaction.error().text());
    auto named = delete_rows();
    if (!named) return named.failure();
    if (auto committed = transaction->commit(); !committed) return fail(committed.error().text());
    for (const OwnedCopy& copy : *named) {
        const fs::path path = file_store::resolve_stored(copy.stored);
        auto resolved = file_store::resolve_within(path.native(), copy.folder);
        if (!resolved || !resolved->inside) continue;
        if (::unlink(resolved->path.c_str()) != 0 && errno != ENOENT)
            log_line("\u26A0\uFE0F A copy whose record was deleted stays in ", file_store::path_text(resolved->path),
                     ": ", file_store::system_text(errno));
    }
    return {};
}

}  // namespace halvern
