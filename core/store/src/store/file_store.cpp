#include "store/file_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include "base/descriptor.hpp"
#include "base/file_kinds.hpp"
#include "base/log.hpp"
#include "base/partial_file.hpp"
#include "base/window_thread.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"

namespace halvern::file_store {

namespace {

constexpr std::string_view partial_prefix = ".halvern-partial-";
constexpr const char* store_name = "halvern_files";

fs::path& store_parent() {
    static fs::path parent;
    return parent;
}

Failure<std::string> errno_failure() { return fail(system_text(errno)); }

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void sync_folder(const fs::path& folder) {
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

// A fill's failure: an error number, or a text of its own.
struct FillFailure {
    int error_number = 0;
    std::string text;
};
using FillResult = std::optional<FillFailure>;

// Writes what `fill` puts into a new partial file in `folder` (private to
// the owner from its creation, and locked by this writer for its whole
// life), flushed to disk. Nothing stays behind on failure.
template <class Fill>
Result<StagedCopy> stage_through_temporary(const fs::path& folder, Fill fill) {
    auto partial = partial_file::create(folder / (std::string(partial_prefix) + new_uuid_v4()));
    if (!partial) return partial.failure();
    std::uint64_t size = 0;
    if (FillResult failed = fill(partial->fd(), size))
        return fail(failed->text.empty() ? system_text(failed->error_number) : failed->text);
    if (auto synced = partial->sync(); !synced) return synced.failure();
    return StagedCopy(folder, std::move(*partial), size);
}

Status write_through_temporary(const fs::path& destination, const std::function<FillResult(int)>& fill) {
    auto staged = stage_through_temporary(destination.parent_path(), [&](int out, std::uint64_t&) { return fill(out); });
    if (!staged) return staged.failure();
    auto published = staged->publish(destination);
    if (!published) return published.failure();
    return {};
}

std::string too_large_text(std::uint64_t limit) {
    return "the file is larger than " + std::to_string(limit) + " bytes";
}

// Opens a source for copying: regular files only, and not a pipe that would
// hold the caller up (opened without blocking).
Result<int> open_source(const fs::path& source, std::uint64_t limit) {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno_failure();
    Descriptor in(fd);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return errno_failure();
    if (S_ISDIR(info.st_mode)) return fail(system_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("the source is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > limit) return fail(too_large_text(limit));
    if (::fcntl(in.get(), F_SETFL, 0) != 0) return errno_failure();
    return ::dup(in.get());
}

// Copies the open source into `out`, stopping at the limit should the file
// grow while it is read.
FillResult copy_bytes(int in, int out, std::uint64_t limit, std::uint64_t& copied) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return FillFailure{errno, {}};
        }
        if (n == 0) return std::nullopt;
        if (copied + static_cast<std::uint64_t>(n) > limit) return FillFailure{0, too_large_text(limit)};
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) return FillFailure{errno, {}};
        copied += static_cast<std::uint64_t>(n);
    }
}

// A tab is left out: file names hold tabs, and no step of a path or of the
// stored lists gives it a meaning.
bool has_control_character(std::string_view text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
    return false;
}

// Where `path` goes on below `folder`, when it begins with the folder's steps.
std::optional<fs::path::const_iterator> steps_below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return std::nullopt;
    return p;
}

bool lies_below(const fs::path& path, const fs::path& folder) { return steps_below(path, folder).has_value(); }

// A name with " (k)" before its extension: "a.pdf" gives "a (2).pdf".
std::string numbered_name(std::string_view name, int k) {
    if (k < 2) return std::string(name);
    std::string suffix = " (" + std::to_string(k) + ")";
    auto extension = extension_of(name);
    if (!extension) return std::string(name) + suffix;
    std::size_t dot = name.size() - extension->size() - 1;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

bool begins_with_store(const fs::path& path, fs::path::const_iterator& rest) {
    rest = path.begin();
    if (rest != path.end() && *rest == ".") ++rest;
    if (rest == path.end() || *rest != store_name) return false;
    ++rest;
    return true;
}

}  // namespace

Result<fs::path> StagedCopy::publish(const fs::path& destination) {
    if (auto published = partial_.publish(destination); !published) return published.failure();
    sync_folder(folder_);
    return destination;
}

Result<fs::path> StagedCopy::publish_named(std::string_view name) {
    constexpr int tries = 1000;
    const std::string taken = std::strerror(EEXIST);
    for (int k = 1; k <= tries; ++k) {
        fs::path destination = folder_ / numbered_name(name, k);
        auto published = partial_.publish(destination);
        if (published) {
            sync_folder(folder_);
            return destination;
        }
        if (published.error() != taken) return published.failure();
    }
    return fail(system_text(EEXIST));
}

void set_store_parent(const fs::path& parent) { store_parent() = parent; }

fs::path root() {
    const fs::path& parent = store_parent();
    return parent.empty() ? fs::path(".") / store_name : parent / store_name;
}

std::string stored_text(const fs::path& path) {
    auto rest = steps_below(path, root());
    if (!rest) return path_text(path);
    fs::path below = fs::path(".") / store_name;
    for (auto p = *rest; p != path.end(); ++p) below /= *p;
    return path_text(below);
}

fs::path resolve_stored(std::string_view text) {
    fs::path given{std::string(text)};
    fs::path::const_iterator rest;
    if (!begins_with_store(given, rest)) return given;
    fs::path resolved = root();
    for (; rest != given.end(); ++rest) resolved /= *rest;
    return resolved;
}

fs::path folder(std::string_view section, std::string_view record) {
    return root() / std::string(section) / std::string(record);
}

Status check_plain_name(std::string_view value, std::string_view what) {
    bool plain = !value.empty() && value != "." && value != ".." &&
                 value.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
    if (plain) return {};
    return fail("Invalid " + std::string(what) + ": not a single plain name");
}

std::optional<std::string> file_name_of(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view step = path.substr(at, end - at);
        if (!step.empty() && step != ".") last = step;
        at = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return std::string(*last);
}

std::optional<std::string> extension_of(std::string_view file_name) {
    auto extension = file_extension(file_name);
    if (!extension) return std::nullopt;
    return std::string(*extension);
}

std::string lowercase_extension(std::string_view extension) {
    std::string lowered(extension);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

StoredName new_stored_name(std::string_view source_path) {
    StoredName stored;
    stored.id = new_uuid_v4();
    stored.name = stored.id;
    if (auto name = file_name_of(source_path)) {
        if (auto extension = extension_of(*name)) stored.name += "." + valid_utf8(*extension);
    }
    return stored;
}

Status create_folders(const fs::path& folder) {
    // One component at a time, each made 0700 by mkdir itself, so no folder
    // of the store is ever open to others.
    fs::path made;
    for (const fs::path& step : folder) {
        made /= step;
        if (step == "." || step == "..") continue;
        if (::mkdir(made.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return errno_failure();
        struct stat info {};
        if (::stat(made.c_str(), &info) != 0) return errno_failure();
        if (!S_ISDIR(info.st_mode)) return fail(system_text(ENOTDIR));
    }
    return {};
}

Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& folder, std::uint64_t limit) {
#ifndef NDEBUG
    // A copy may take minutes: on the window's thread it would freeze the window.
    if (on_window_thread()) return fail("a copy of a file must not run on the window's thread");
#endif
    auto fd = open_source(source, limit);
    if (!fd) return fd.failure();
    Descriptor in(*fd);
    return stage_through_temporary(folder, [&](int out, std::uint64_t& copied) {
        return copy_bytes(in.get(), out, limit, copied);
    });
}

Result<std::uint64_t> copy_file_into(const fs::path& source, const fs::path& destination, std::uint64_t limit) {
    auto staged = stage_copy(source, destination.parent_path(), limit);
    if (!staged) return staged.failure();
    auto published = staged->publish(destination);
    if (!published) return published.failure();
    return staged->size();
}

Result<NamedCopy> copy_file_named(const fs::path& source, const fs::path& folder, std::string_view name,
                                  std::uint64_t limit) {
    auto staged = stage_copy(source, folder, limit);
    if (!staged) return staged.failure();
    auto published = staged->publish_named(name);
    if (!published) return published.failure();
    return NamedCopy{*published, staged->size()};
}

Result<StagedCopy> stage_bytes(std::string_view bytes, const fs::path& folder) {
    return stage_through_temporary(folder, [&](int out, std::uint64_t& written) -> FillResult {
        if (!write_all(out, bytes.data(), bytes.size())) return FillFailure{errno, {}};
        written = bytes.size();
        return std::nullopt;
    });
}

Status write_file_into(const fs::path& destination, std::string_view bytes) {
    return write_through_temporary(destination, [&](int out) -> FillResult {
        if (write_all(out, bytes.data(), bytes.size())) return std::nullopt;
        return FillFailure{errno, {}};
    });
}

std::uint64_t size_limit(Database& db) {
    auto text = get_app_setting(db, size_limit_setting_key);
    if (!text || text->empty()) return default_size_limit;
    std::uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return default_size_limit;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value > 0 ? value : default_size_limit;
}

Status check_path_text(std::string_view path) {
    if (has_control_character(path)) return fail("Invalid file path: it holds a control character");
    return {};
}

Result<fs::path> check_source_file(std::string_view path, std::uint64_t limit, std::string_view missing_text) {
    if (auto text = check_path_text(path); !text) return text.failure();
    std::error_code ec;
    const fs::path given{std::string(path)};
    auto status = fs::status(given, ec);
    if (ec || !fs::exists(status)) return fail(std::string(missing_text));
    fs::path real = fs::canonical(given, ec);
    if (ec) return fail(std::string(missing_text));
    if (!fs::is_regular_file(status)) return fail("Source is not a regular file");
    for (const char* system_folder : {"/proc", "/sys", "/dev"})
        if (lies_below(real, system_folder)) return fail("Source is a system file, not a file of yours");
    auto size = fs::file_size(real, ec);
    if (ec) return fail("Failed to read file metadata: " + ec.message());
    if (size > limit)
        return fail("Source file is larger than the limit of " + std::to_string(limit) + " bytes");
    return real;
}

std::optional<std::string> picked_name_of(std::string_view source_path) {
    auto name = file_name_of(source_path);
    if (!name) return std::nullopt;
    std::string valid = valid_utf8(*name);
    if (is_partial_file_name(valid)) return "_" + valid;
    return valid;
}

Result<std::string> read_whole_file(const fs::path& path, std::uint64_t limit) {
    Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return errno_failure();
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return errno_failure();
    if (S_ISDIR(info.st_mode)) return fail(system_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("the file is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return fail(too_large_text(limit));
    if (::fcntl(in.get(), F_SETFL, 0) != 0) return errno_failure();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_failure();
        }
        if (n == 0) break;
        // A file that grows while it is read stops at the limit all the same.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return fail(too_large_text(limit));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool is_partial_file_name(std::string_view name) { return name.starts_with(partial_prefix); }

std::size_t tidy_at_start(const std::vector<fs::path>& roots) {
    std::size_t removed = 0;
    for (const fs::path& root_folder : roots) {
        std::error_code ec;
        auto kind = fs::symlink_status(root_folder, ec);
        if (ec || !fs::is_directory(kind)) continue;
        ::chmod(root_folder.c_str(), 0700);
        fs::recursive_directory_iterator entries(root_folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && entries != fs::recursive_directory_iterator(); entries.increment(ec)) {
            const fs::path& path = entries->path();
            auto entry_kind = entries->symlink_status(ec);
            if (ec) break;
            if (fs::is_directory(entry_kind)) {
                ::chmod(path.c_str(), 0700);
            } else if (fs::is_regular_file(entry_kind)) {
                if (is_partial_file_name(path.filename().string())) {
                    if (partial_file::remove_if_abandoned(path) == partial_file::TidyOutcome::removed) ++removed;
                } else if ((static_cast<unsigned>(entry_kind.permissions()) & 0077) != 0) {
                    ::chmod(path.c_str(), 0600);
                }
            }
        }
    }
    return removed;
}

std::optional<FileIdentity> identity_of(const fs::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, bool comma_lists,
                                                  const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(statement.error().text());
    auto texts = query_rows(*statement, values, [](const Row& row) { return row.stored_bytes(0); });
    if (!texts) return fail(texts.error().text());
    std::vector<std::string> paths;
    for (const auto& text : *texts) {
        if (!text) continue;
        std::size_t at = 0;
        while (at <= text->size()) {
            std::size_t end = comma_lists ? text->find(',', at) : std::string::npos;
            if (end == std::string::npos) end = text->size();
            std::string item = text->substr(at, end - at);
            if (!item.empty()) paths.push_back(std::move(item));
            at = end + 1;
        }
    }
    return paths;
}

namespace {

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
        if (tail && !tail->empty())
            if (auto identity = identity_of(section.tail_root / *tail)) named.insert(*identity);
    }
    return named;
}

std::size_t count_unnamed_in(const fs::path& folder, const std::set<FileIdentity>& named) {
    std::size_t count = 0;
    std::error_code ec;
    fs::directory_iterator files(folder, ec);
    for (; !ec && files != fs::directory_iterator(); files.increment(ec)) {
        struct stat info {};
        if (::lstat(files->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (is_partial_file_name(files->path().filename().string())) continue;
        if (!named.count(FileIdentity{info.st_dev, info.st_ino})) ++count;
    }
    return count;
}

}  // namespace

std::optional<std::size_t> count_unnamed_copies(Database& db, const StoredSection& section) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(section.folder, ec))) return 0;
    auto paths = section.named_paths(db);
    if (!paths) return std::nullopt;
    std::optional<std::set<std::string>> own;
    if (section.own_records) {
        auto records = section.own_records(db);
        if (!records) return std::nullopt;
        own = std::move(*records);
    }
    const std::set<FileIdentity> named = named_identities(section, *paths);
    if (!section.record_folders) return count_unnamed_in(section.folder, named);
    std::size_t count = 0;
    fs::directory_iterator records(section.folder, ec);
    for (; !ec && records != fs::directory_iterator(); records.increment(ec)) {
        std::error_code kind_ec;
        if (!fs::is_directory(records->symlink_status(kind_ec))) continue;
        if (own && !own->count(records->path().filename().string())) continue;
        count += count_unnamed_in(records->path(), named);
    }
    return count;
}

namespace {

// The texts by which rows of an earlier version may name the earlier store:
// as it was written (absolute, lexically normal) and its canonical form.
std::vector<std::string> spellings_of(const fs::path& folder) {
    std::vector<std::string> spellings;
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (!ec) spellings.push_back(absolute.string());
    fs::path canonical = fs::canonical(folder, ec);
    if (!ec && (spellings.empty() || canonical.string() != spellings.front())) spellings.push_back(canonical.string());
    return spellings;
}

// One row of a column that names files of the store.
struct NamingRow {
    const StoredColumn* column;
    std::int64_t rowid;
    std::string text;
};

// Puts `source` at `target` (which does not exist) for good: a hard link on
// the same file system, else a copy through a partial file; the folder is
// flushed either way.
Status place_copy(const fs::path& source, const fs::path& target) {
    if (auto made = create_folders(target.parent_path()); !made) return made;
    if (::link(source.c_str(), target.c_str()) == 0) {
        sync_folder(target.parent_path());
        return {};
    }
    if (errno != EXDEV && errno != EPERM && errno != EMLINK) return errno_failure();
    auto staged = stage_copy(source, target.parent_path());
    if (!staged) return staged.failure();
    if (auto published = staged->publish(target); !published) return published.failure();
    return {};
}

}  // namespace

void take_over_earlier_store(Database& db, const fs::path& earlier, const std::vector<StoredColumn>& columns) {
    struct stat info {};
    if (::lstat(earlier.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const fs::path store = root();
    const std::string where = path_text(earlier);
    auto earlier_identity = identity_of(earlier);
    if (earlier_identity && earlier_identity == identity_of(store)) return;
    const auto refuse = [&](const std::string& why) {
        log_line("\u26A0\uFE0F The file store of an earlier run in ", where, " is not taken over: ", why);
    };
    if (info.st_uid != ::geteuid()) return refuse("it belongs to another user");
    if ((info.st_mode & 0022) != 0) return refuse("others may write into it");

    // Every row that may name one of its files.
    const std::vector<std::string> spellings = spellings_of(earlier);
    std::vector<NamingRow> rows;
    for (const StoredColumn& column : columns) {
        auto statement = prepare_statement(db, std::string("SELECT rowid, ") + column.column + " FROM " +
                                                   column.table + " WHERE " + column.column + " IS NOT NULL");
        if (!statement) return refuse(statement.error().text());
        auto read = query_rows(*statement, {}, [&](const Row& row) -> DbResult<NamingRow> {
            auto rowid = row.i64(0);
            if (!rowid) return std::move(rowid).failure();
            auto text = row.stored_bytes(1);
            if (!text) return std::move(text).failure();
            return NamingRow{&column, *rowid, text->value_or(std::string())};
        });
        if (!read) return refuse(read.error().text());
        for (NamingRow& row : *read) rows.push_back(std::move(row));
    }

    // Each file a row names is put in the same place below the store. Its
    // absolute spellings go into `covered` when the store's file there is
    // this file's copy, and into `uncovered` when it is not (a file of its
    // own was there already, or the copy failed).
    std::vector<std::string> covered;
    std::vector<std::string> uncovered;
    std::size_t placed = 0;
    std::size_t failed = 0;
    const std::string relative_prefix = std::string("./") + store_name + "/";
    std::error_code ec;
    fs::recursive_directory_iterator entries(earlier, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && entries != fs::recursive_directory_iterator(); entries.increment(ec)) {
        struct stat file {};
        if (::lstat(entries->path().c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
        if (is_partial_file_name(entries->path().filename().string())) continue;
        const fs::path below = entries->path().lexically_relative(earlier);
        std::vector<std::string> absolute;
        for (const std::string& spelling : spellings) absolute.push_back((fs::path(spelling) / below).string());
        const std::string relative = relative_prefix + below.string();
        bool named_absolute = false;
        bool named = false;
        for (const NamingRow& row : rows) {
            for (const std::string& text : absolute)
                if (row.text.find(text) != std::string::npos) named = named_absolute = true;
            if (row.text.find(relative) != std::string::npos) named = true;
        }
        if (!named) continue;
        const fs::path target = store / below;
        bool ours = false;
        struct stat there {};
        if (::lstat(target.c_str(), &there) == 0) {
            ours = there.st_dev == file.st_dev && there.st_ino == file.st_ino;
        } else if (file.st_uid != ::geteuid()) {
            ++failed;  // not this user's file: it stays only where it is
        } else if (auto put = place_copy(entries->path(), target); put) {
            ours = true;
            ++placed;
        } else {
            ++failed;
            log_line("\u26A0\uFE0F ", path_text(entries->path()), " was not copied into the file store: ", put.error());
        }
        if (!named_absolute) continue;
        for (std::string& text : absolute) (ours ? covered : uncovered).push_back(std::move(text));
    }

    // Rows whose every file of the earlier store is now in the store name
    // them relative to it, all in one transaction.
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return refuse(transaction.error().text());
    std::size_t rewritten = 0;
    for (const NamingRow& row : rows) {
        bool names_earlier = false;
        for (const std::string& spelling : spellings)
            if (row.text.find(spelling + "/") != std::string::npos) names_earlier = true;
        if (!names_earlier) continue;
        bool blocked = false;
        for (const std::string& text : uncovered)
            if (row.text.find(text) != std::string::npos) blocked = true;
        if (blocked) continue;
        bool any = false;
        for (const std::string& text : covered)
            if (row.text.find(text) != std::string::npos) any = true;
        if (!any) continue;
        std::string next = row.text;
        for (const std::string& spelling : spellings) {
            const std::string from = spelling + "/";
            for (std::size_t at = next.find(from); at != std::string::npos; at = next.find(from, at + relative_prefix.size()))
                next.replace(at, from.size(), relative_prefix);
        }
        auto updated = execute_statement(db,
                                         std::string("UPDATE ") + row.column->table + " SET " + row.column->column +
                                             " = ?1 WHERE rowid = ?2",
                                         {next, row.rowid});
        if (!updated) return refuse(updated.error().text());
        ++rewritten;
    }
    if (auto committed = transaction->commit(); !committed) return refuse(committed.error().text());
    log_line("\U0001F4C1 Took over ", placed, " files that this database's records name from the file store of an "
             "earlier run in ", where, " (", rewritten, " records now name them in ", path_text(store),
             "); that folder is left as it was and may be removed by hand",
             failed ? " (" + std::to_string(failed) + " files could not be copied and are opened there)" : "");
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

Result<ContainedPath> resolve_within(std::string_view path, const fs::path& folder) {
    std::error_code ec;
    auto absolute = [&](const fs::path& p) -> Result<fs::path> {
        if (p.is_absolute()) return p;
        fs::path here = fs::current_path(ec);
        if (ec) return fail("Failed to get current dir: " + ec.message());
        return here / p;
    };

    ContainedPath resolved;
    auto given = absolute(fs::path(std::string(path)));
    if (!given) return given.failure();
    // A NUL would cut the path short in every system call.
    if (path.find('\0') != std::string_view::npos) return fail("Invalid file path: " + system_text(EINVAL));
    resolved.path = fs::canonical(*given, ec);
    if (ec) return fail("Invalid file path: " + ec.message());

    auto base = absolute(folder);
    if (!base) return base.failure();
    resolved.folder = fs::canonical(*base, ec);
    if (ec) return fail("Failed to canonicalize " + folder.filename().string() + ": " + ec.message());

    auto p = resolved.path.begin();
    resolved.inside = true;
    for (auto f = resolved.folder.begin(); f != resolved.folder.end(); ++f, ++p) {
        if (p == resolved.path.end() || *p != *f) {
            resolved.inside = false;
            break;
        }
    }
    return resolved;
}

std::optional<StoreLocation> location_in_store(const ContainedPath& resolved) {
    if (!resolved.inside) return std::nullopt;
    std::vector<std::string> below;
    auto p = resolved.path.begin();
    for (auto f = resolved.folder.begin(); f != resolved.folder.end(); ++f) ++p;
    for (; p != resolved.path.end(); ++p) below.push_back(p->string());
    if (below.empty()) return std::nullopt;
    StoreLocation location{below[0], std::nullopt};
    // A record folder holds the files; a path that stops at it is the folder itself.
    if (below.size() >= 2) location.record = below[1];
    return location;
}

Result<ContainedPath> check_inside_store(std::string_view path) {
    // A NUL would cut the path short in every system call.
    if (path.find('\0') != std::string_view::npos) return fail("Invalid file path: " + system_text(EINVAL));
    auto found = find_stored_copy(path);
    if (!found) return fail("Invalid file path: " + found.error());
    return resolve_within(found->value_or(resolve_stored(path)).native(), root());
}

Result<std::optional<fs::path>> find_stored_copy(std::string_view stored) {
    const fs::path path = resolve_stored(stored);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return std::optional<fs::path>(path);
    const std::string wanted = path.filename().native();
    if (wanted.find("\uFFFD") == std::string::npos) return std::optional<fs::path>();
    std::optional<fs::path> found;
    for (fs::directory_iterator entries(path.parent_path(), ec); !ec && entries != fs::directory_iterator();
         entries.increment(ec)) {
        const std::string name = entries->path().filename().native();
        if (is_valid_utf8(name) || valid_utf8(name) != wanted) continue;
        if (found) return fail("more than one stored file is listed under this name");
        found = entries->path();
    }
    return found;
}

namespace {

TimePoint creation_time(const fs::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return system_now();
    const struct statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    if (stamp.tv_sec < 0) return system_now();
    auto since_epoch = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since_epoch));
}

}  // namespace

Result<std::optional<std::vector<ListedCopy>>> list_copies(const fs::path& folder, bool folders_too) {
    std::error_code ec;
    if (!fs::exists(fs::status(folder, ec))) return std::optional<std::vector<ListedCopy>>();
    fs::directory_iterator entries(folder, ec);
    if (ec) return fail("Failed to read directory: " + ec.message());
    std::vector<ListedCopy> copies;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return fail("Failed to read entry: " + ec.message());
        const fs::directory_entry& entry = *entries;
        auto kind = entry.symlink_status(ec);
        if (ec) return fail("Failed to read metadata: " + ec.message());
        std::string name = entry.path().filename().native();
        if (is_partial_file_name(name)) continue;
        std::uintmax_t size = 0;
        if (fs::is_regular_file(kind)) {
            size = entry.file_size(ec);
            if (ec) return fail("Failed to read metadata: " + ec.message());
        } else if (!folders_too || !fs::is_directory(kind)) {
            continue;
        }
        copies.push_back({entry.path(), std::move(name), static_cast<std::uint64_t>(size), creation_time(entry.path())});
    }
    if (ec) return fail("Failed to read entry: " + ec.message());
    return std::optional<std::vector<ListedCopy>>(std::move(copies));
}

Status remove_copy(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(system_text(errno));
    return {};
}

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

std::string path_text(const fs::path& path) { return valid_utf8(path.native()); }

}  // namespace halvern::file_store
