#include "store/sections.hpp"

#include <sys/stat.h>

#include <set>

#include "store/file_store.hpp"

namespace halvern::file_store {

Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, ListForm form,
                                                  const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(statement.error().text());
    auto texts = query_rows(*statement, values, [](const Row& row) { return row.stored_bytes(0); });
    if (!texts) return fail(texts.error().text());
    std::vector<std::string> paths;
    for (const auto& text : *texts) {
        if (!text) continue;
        auto listed = decode_spellings(*text, form);
        if (!listed) return listed;
        paths.insert(paths.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
    }
    return paths;
}

Result<std::vector<std::string>> paths_named_by(Database& db, const StoredSection& section) {
    if (section.named_paths) return section.named_paths(db);
    std::vector<std::string> paths;
    for (const StoredColumn& column : section.columns) {
        auto listed = read_named_paths(db, std::string("SELECT ") + column.column + " FROM " + column.table,
                                       column.form);
        if (!listed) return listed;
        paths.insert(paths.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
    }
    return paths;
}

namespace {

// A file's identity: the same file under any path (a link, a bind mount, an
// automounted alias) has the same one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// The identity of what the path names, links followed; none when it names nothing.
std::optional<FileIdentity> identity_of(const fs::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// The identities of the files a section's rows name: each path as the row
// spells it (a relative one below the store), and what follows the section's
// own folder name in it, in the folder where that lies now.
std::set<FileIdentity> named_identities(const StoredSection& section, const std::vector<std::string>& paths) {
    std::set<FileIdentity> named;
    for (const std::string& text : paths) {
        if (auto identity = identity_of(resolve_stored(text))) named.insert(*identity);
        if (section.tail_folder_name.empty()) continue;
        fs::path given(text);
        std::optional<fs::path> tail;
        for (const fs::path& step : given) {
            if (tail) *tail /= step;
            if (step == section.tail_folder_name) tail.emplace();
        }
        if (tail && !tail->empty() && !section.tail_root.empty())
            if (auto identity = identity_of(section.tail_root / *tail))
                named.insert(*identity);
    }
    return named;
}

}  // namespace

Result<bool> section_names(Database& db, const StoredSection& section, const fs::path& copy) {
    if (!section.named_paths && section.columns.empty()) return false;
    auto identity = identity_of(copy);
    if (!identity) return false;
    auto paths = paths_named_by(db, section);
    if (!paths) return paths.failure();
    return named_identities(section, *paths).count(*identity) > 0;
}

}  // namespace halvern::file_store
