#include "store/file_store.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/descriptor.hpp"
#include "base/file_kinds.hpp"
#include "base/json.hpp"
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
// Begins with the partial prefix's dot and a name no record folder or
// section has, in each of the store, `task_files` and `team_photos`.
constexpr const char* staging_name = ".halvern-staging";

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

// Writes what `fill` puts into a new partial file in the staging folder of
// `folder` (private to the owner from its creation, and locked by this
// writer for its whole life), flushed to disk. Nothing stays behind on failure.
template <class Fill>
Result<StagedCopy> stage_through_temporary(const fs::path& folder, Fill fill) {
    // The destination's folder is the caller's to make: one that is not
    // there is no place for a copy.
    struct stat destination {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &destination) != 0) return errno_failure();
    if (!S_ISDIR(destination.st_mode)) return fail(system_text(ENOTDIR));
    const fs::path staging = staging_folder_for(folder);
    if (auto made = create_folders(staging); !made) return made.failure();
    auto partial = partial_file::create(staging / (std::string(partial_prefix) + new_uuid_v4()));
    if (!partial) return partial.failure();
    std::uint64_t size = 0;
    if (FillResult failed = fill(partial->fd(), size))
        return fail(failed->text.empty() ? system_text(failed->error_number) : failed->text);
    if (auto synced = partial->sync(); !synced) return synced.failure();
    return StagedCopy(folder, std::move(*partial), size);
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
    auto extension = file_extension(name);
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

StoredName new_stored_name(std::string_view source_path) {
    StoredName stored;
    stored.id = new_uuid_v4();
    stored.name = stored.id;
    if (auto name = file_name_of(source_path)) {
        if (auto extension = file_extension(*name)) stored.name += "." + valid_utf8(*extension);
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

Result<StagedCopy> stage_bytes(std::string_view bytes, const fs::path& folder) {
    return stage_through_temporary(folder, [&](int out, std::uint64_t& written) -> FillResult {
        if (!write_all(out, bytes.data(), bytes.size())) return FillFailure{errno, {}};
        written = bytes.size();
        return std::nullopt;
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

std::string stored_name_of(std::string_view name) {
    std::string valid = valid_utf8(name);
    if (is_partial_file_name(valid) || valid == staging_name) return "_" + valid;
    return valid;
}

std::optional<std::string> picked_name_of(std::string_view source_path) {
    auto name = file_name_of(source_path);
    if (!name) return std::nullopt;
    return stored_name_of(*name);
}

fs::path staging_folder_for(const fs::path& folder) {
    const fs::path store = root();
    return (lies_below(folder, store) ? store : folder) / staging_name;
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
    for (const fs::path& top : roots) {
        const fs::path staging = top / staging_name;
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(staging, ec))) continue;
        for (fs::directory_iterator entries(staging, ec); !ec && entries != fs::directory_iterator();
             entries.increment(ec)) {
            if (!is_partial_file_name(entries->path().filename().native())) continue;
            if (partial_file::remove_if_abandoned(entries->path()) == partial_file::TidyOutcome::removed) ++removed;
        }
    }
    return removed;
}

void tighten_modes(const std::vector<fs::path>& roots) {
    for (const fs::path& top : roots) {
        struct stat info {};
        if (::lstat(top.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        ::chmod(top.c_str(), 0700);
        std::error_code ec;
        fs::recursive_directory_iterator entries(top, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && entries != fs::recursive_directory_iterator(); entries.increment(ec)) {
            const fs::path& path = entries->path();
            if (::lstat(path.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                ::chmod(path.c_str(), 0700);
            } else if (S_ISREG(info.st_mode) && info.st_nlink == 1 && (info.st_mode & 0077) != 0) {
                ::chmod(path.c_str(), 0600);
            }
        }
    }
}


Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, ListForm form,
                                                  const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(statement.error().text());
    auto texts = query_rows(*statement, values, [](const Row& row) { return row.stored_bytes(0); });
    if (!texts) return fail(texts.error().text());
    std::vector<std::string> paths;
    for (const auto& text : *texts) {
        if (!text || text->empty()) continue;
        if (form == ListForm::json) {
            auto list = json::parse_text(*text);
            if (!list) return fail("a file list does not read: " + list.error());
            if (!list->is_array()) return fail("a file list is not a list");
            for (const json::Value& item : list->as_array())
                if (item.is_string() && !item.as_string().empty()) paths.push_back(item.as_string());
            continue;
        }
        std::size_t at = 0;
        while (at <= text->size()) {
            std::size_t end = form == ListForm::comma_list ? text->find(',', at) : std::string::npos;
            if (end == std::string::npos) end = text->size();
            std::string item = text->substr(at, end - at);
            if (!item.empty()) paths.push_back(std::move(item));
            at = end + 1;
        }
    }
    return paths;
}

namespace {

// Every path text that the rows of `columns` name, each read in its form.
Result<std::vector<std::string>> paths_named_in(Database& db, const std::vector<StoredColumn>& columns) {
    std::vector<std::string> paths;
    for (const StoredColumn& column : columns) {
        auto listed = read_named_paths(db, std::string("SELECT ") + column.column + " FROM " + column.table,
                                       column.form);
        if (!listed) return listed;
        paths.insert(paths.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
    }
    return paths;
}

}  // namespace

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
        if (tail && !tail->empty())
            if (auto identity = identity_of((section.tail_root.empty() ? root() : section.tail_root) / *tail))
                named.insert(*identity);
    }
    return named;
}

}  // namespace

Result<bool> section_names(Database& db, const StoredSection& section, const fs::path& copy) {
    if (!section.named_paths && section.columns.empty()) return false;
    auto identity = identity_of(copy);
    if (!identity) return false;
    auto paths = section.named_paths ? section.named_paths(db) : paths_named_in(db, section.columns);
    if (!paths) return paths.failure();
    return named_identities(section, *paths).count(*identity) > 0;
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

// The store's copies are readable by their owner alone: a file of another
// mode is copied, so that its own mode (and its other names') stays.
constexpr unsigned linked_mode = 0600;

bool same_bytes(const fs::path& a, const fs::path& b) {
    Descriptor first(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    Descriptor second(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!first || !second) return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (;;) {
        ssize_t n = ::read(first.get(), x.data(), x.size());
        if (n < 0) return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            ssize_t m = ::read(second.get(), y.data() + got, static_cast<std::size_t>(n) - got);
            if (m <= 0) return false;
            got += static_cast<std::size_t>(m);
        }
        if (n == 0) return ::read(second.get(), y.data(), 1) == 0;
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
    }
}

// What became of one file of the earlier store.
enum class Placed { now, before, other_there, failed };

// Puts `source` (described by `file`) at `target` for good, unless a file is
// there already: that one is this file's copy when it is the same file or
// holds the same bytes (a start cut short after copying it).
Placed place_copy(const fs::path& source, const struct stat& file, const fs::path& target, std::string& why) {
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0) {
        if (there.st_dev == file.st_dev && there.st_ino == file.st_ino) return Placed::before;
        if (S_ISREG(there.st_mode) && there.st_size == file.st_size && same_bytes(source, target)) return Placed::before;
        return Placed::other_there;
    }
    if (auto made = create_folders(target.parent_path()); !made) {
        why = made.error();
        return Placed::failed;
    }
    if ((file.st_mode & 07777) == linked_mode) {
        if (::link(source.c_str(), target.c_str()) == 0) return Placed::now;
        if (errno != EXDEV && errno != EPERM && errno != EMLINK) {
            why = system_text(errno);
            return Placed::failed;
        }
    }
    auto staged = stage_copy(source, target.parent_path());
    if (!staged) {
        why = staged.error();
        return Placed::failed;
    }
    if (auto published = staged->publish(target); !published) {
        why = published.error();
        return Placed::failed;
    }
    return Placed::now;
}

// Calls `visit` with the path of each entry of `folder`, whatever its kind;
// none when the folder cannot be read.
template <class Visit>
void each_entry(const fs::path& folder, Visit visit) {
    std::error_code ec;
    for (fs::directory_iterator entries(folder, ec); !ec && entries != fs::directory_iterator(); entries.increment(ec))
        visit(entries->path());
}

bool is_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A group that is the user's own: the user's primary group, of the user's
// name, with no other member listed.
bool is_private_group(gid_t group) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd user {};
    struct passwd* found_user = nullptr;
    if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &found_user) != 0 || !found_user) return false;
    if (user.pw_gid != group) return false;
    const std::string name = user.pw_name;
    long group_size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> group_buffer(static_cast<std::size_t>(group_size > 0 ? group_size : 16384));
    struct group entry {};
    struct group* found_group = nullptr;
    for (;;) {
        int failed = ::getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group);
        if (failed != ERANGE) {
            if (failed != 0 || !found_group) return false;
            break;
        }
        group_buffer.resize(group_buffer.size() * 2);
    }
    if (name != entry.gr_name) return false;
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (name != *member) return false;
    return true;
}

// One list item of a row's text: where it begins, and where it may end.
struct ItemSpan {
    std::size_t begin;
    std::vector<std::size_t> ends;  // the candidates, shortest first
};

// The items of a text in its list form that begin with `prefix`. A comma
// list's item ends at a comma or at the end, and since a path may hold a
// comma itself, every later comma is a candidate too; a JSON string's item
// ends at its closing quote.
std::vector<ItemSpan> items_beginning_with(const std::string& text, ListForm form, const std::string& prefix) {
    std::vector<ItemSpan> items;
    auto begins_here = [&](std::size_t at) { return text.compare(at, prefix.size(), prefix) == 0; };
    switch (form) {
    case ListForm::path:
        if (begins_here(0)) items.push_back({0, {text.size()}});
        break;
    case ListForm::comma_list:
        for (std::size_t at = 0; at <= text.size(); at = text.find(',', at) + 1) {
            if (begins_here(at)) {
                ItemSpan item{at, {}};
                for (std::size_t end = text.find(',', at + prefix.size()); end != std::string::npos;
                     end = text.find(',', end + 1))
                    item.ends.push_back(end);
                item.ends.push_back(text.size());
                items.push_back(std::move(item));
            }
            if (text.find(',', at) == std::string::npos) break;
        }
        break;
    case ListForm::json: {
        bool in_string = false;
        std::size_t opened = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            if (!in_string) {
                if (c == '"') {
                    in_string = true;
                    opened = at + 1;
                }
                continue;
            }
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                in_string = false;
                if (begins_here(opened)) items.push_back({opened, {at}});
            }
        }
        break;
    }
    }
    return items;
}

// One file of the earlier store, by its path below it.
struct EarlierFile {
    bool covered = false;  // the store's file at the same place is its copy
};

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
    if ((info.st_mode & 0002) != 0) return refuse("others may write into it");
    if ((info.st_mode & 0020) != 0 && !is_private_group(info.st_gid))
        return refuse("a group other than your own may write into it");

    const std::vector<std::string> spellings = spellings_of(earlier);
    if (spellings.empty()) return;
    // Recorded once every row is taken over: the canonical path, as text.
    const std::string done_key = std::string("file_store_taken_over:") + valid_utf8(spellings.back());
    if (get_app_setting(db, done_key)) {
        log_line("\u2139\uFE0F The file store of an earlier run in ", where,
                 " was taken over at an earlier start; it is left as it was and may be removed by hand");
        return;
    }

    // One pass over the earlier store's record folders: every file of the
    // user's comes over.
    std::unordered_map<std::string, EarlierFile> files;
    std::size_t placed = 0;
    std::size_t failed = 0;
    std::size_t not_users = 0;
    each_entry(earlier, [&](const fs::path& section) {
        if (section.filename() == staging_name || !is_folder(section)) return;
        each_entry(section, [&](const fs::path& record) {
            if (!is_folder(record)) return;
            each_entry(record, [&](const fs::path& source) {
                struct stat file {};
                if (::lstat(source.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return;
                if (is_partial_file_name(source.filename().native())) return;
                if (file.st_uid != ::geteuid()) {
                    ++not_users;  // not this user's file: it stays only where it is
                    return;
                }
                const std::string below =
                    (section.filename() / record.filename() / source.filename()).native();
                std::string why;
                switch (place_copy(source, file, store / below, why)) {
                case Placed::now:
                    ++placed;
                    files[below].covered = true;
                    break;
                case Placed::before:
                    files[below].covered = true;
                    break;
                case Placed::other_there:
                    files[below].covered = false;
                    break;
                case Placed::failed:
                    ++failed;
                    files[below].covered = false;
                    log_line("\u26A0\uFE0F ", path_text(source), " was not copied into the file store: ", why);
                    break;
                }
            });
            sync_folder(store / section.filename() / record.filename());
        });
    });

    // One pass over the rows that name the earlier store, read and written
    // back in one write transaction: each item that begins with its path and
    // whose file is now in the store names it relative to the store.
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return refuse(transaction.error().text());
    const std::string relative_prefix = std::string("./") + store_name + "/";
    std::size_t rewritten = 0;
    bool all_taken = failed == 0;
    for (const StoredColumn& column : columns) {
        std::string sql = std::string("SELECT rowid, ") + column.column + " FROM " + column.table + " WHERE ";
        SqlValues values;
        for (std::size_t k = 0; k < spellings.size(); ++k) {
            if (k > 0) sql += " OR ";
            sql += "instr(" + std::string(column.column) + ", ?" + std::to_string(k + 1) + ") > 0";
            values.push_back(spellings[k] + "/");
        }
        auto statement = prepare_statement(db, sql);
        if (!statement) return refuse(statement.error().text());
        auto rows = query_rows(*statement, values, [&](const Row& row) -> DbResult<std::pair<std::int64_t, std::string>> {
            auto rowid = row.i64(0);
            if (!rowid) return std::move(rowid).failure();
            auto text = row.stored_bytes(1);
            if (!text) return std::move(text).failure();
            return std::pair{*rowid, text->value_or(std::string())};
        });
        if (!rows) return refuse(rows.error().text());
        statement->finalize();
        for (const auto& [rowid, text] : *rows) {
            // The replacements, in the order of the text.
            std::vector<std::tuple<std::size_t, std::size_t, std::string>> changes;
            for (const std::string& spelling : spellings) {
                const std::string prefix = spelling + "/";
                for (const ItemSpan& item : items_beginning_with(text, column.form, prefix)) {
                    bool matched = false;
                    for (std::size_t end : item.ends) {
                        const std::string below = text.substr(item.begin + prefix.size(), end - item.begin - prefix.size());
                        auto file = files.find(below);
                        if (file == files.end()) continue;
                        matched = true;
                        if (file->second.covered)
                            changes.emplace_back(item.begin, end, relative_prefix + below);
                        else
                            all_taken = false;
                        break;
                    }
                    // An item naming something that did not come over (a
                    // file of another user's, one below a record folder) is
                    // left as it is; one naming nothing there has nothing
                    // to take.
                    std::error_code ec;
                    const fs::path named(text.substr(item.begin, item.ends.front() - item.begin));
                    if (!matched && fs::exists(fs::symlink_status(named, ec))) all_taken = false;
                }
            }
            if (changes.empty()) continue;
            std::sort(changes.begin(), changes.end());
            std::string next;
            std::size_t at = 0;
            for (const auto& [begin, end, replacement] : changes) {
                if (begin < at) continue;
                next.append(text, at, begin - at);
                next += replacement;
                at = end;
            }
            next.append(text, at, std::string::npos);
            auto updated = execute_statement(
                db, std::string("UPDATE ") + column.table + " SET " + column.column + " = ?1 WHERE rowid = ?2",
                {next, rowid});
            if (!updated) return refuse(updated.error().text());
            ++rewritten;
        }
    }
    if (all_taken)
        if (auto recorded = set_app_setting(db, done_key, "1"); !recorded) return refuse(recorded.error().text());
    if (auto committed = transaction->commit(); !committed) return refuse(committed.error().text());
    log_line("\U0001F4C1 Took over ", placed, " files from the file store of an earlier run in ", where, " (",
             rewritten, " records now name their files in ", path_text(store),
             "); that folder is left as it was and may be removed by hand",
             failed ? " (" + std::to_string(failed) + " files could not be copied and are opened there)" : "",
             not_users ? " (" + std::to_string(not_users) + " files of other users stay there)" : "");
}

void remove_empty_folder(const fs::path& folder) { ::rmdir(folder.c_str()); }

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
