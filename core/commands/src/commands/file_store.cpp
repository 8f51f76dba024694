/*
 * Keeps copies of files in one store folder: it stages, publishes, names, reads, tidies and
 * relocates them. Writing goes in two steps: bytes land in a private temporary file in the target
 * folder, then a StagedCopy gives that file its final name without replacing anything, or deletes
 * it when dropped unpublished. The store's location is process-wide state behind root(), so
 * set_store_parent has to run before anything that builds or resolves a store path. Database rows
 * hold paths relative to the store, which stored_text writes and resolve_stored reads back.
 * Clean-up compares files with rows by device and inode, not by spelling.
 */
#include "commands/file_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"

namespace halvern::file_store {

namespace {

// Marks files still being written. stage_through_temporary puts it before a fresh UUID, and the
// clean-up code knows such files by this prefix alone, so changing it would leave files with the
// old prefix unrecognised.
constexpr std::string_view partial_prefix = ".halvern-partial-";
constexpr const char* store_name = "halvern_files";

// Empty until set_store_parent runs, and root() then falls back to the working directory. Access
// takes no lock, so the value has to be set before other threads use the store.
fs::path& store_parent() {
    static fs::path parent;
    return parent;
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    // Copying is ruled out because two owners would close the same number twice, and the second
    // close could hit a descriptor opened in between.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, so that a failure to close (a late write error) is seen.
    int close() {
        int rc = ::close(fd_);
        // Forgets the number even when close failed, as Linux has released the descriptor by then;
        // the destructor must not close it again.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Reads errno at the moment of the call, so nothing that can change errno may come between the
// failing system call and this one.
Failure<std::string> errno_failure() { return fail(system_text(errno)); }

// One write may take fewer bytes than asked, so the loop moves on by what was taken: of 100 bytes
// with 60 accepted, the next call offers the last 40. On false, errno still tells the cause.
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

// Moves the finished temporary file to its name without replacing anything
// there; file systems without RENAME_NOREPLACE get a link and an unlink.
bool publish_file(const fs::path& temporary, const fs::path& destination) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only the errors that mean the flag or the call is unsupported lead to the fallback. EEXIST
    // goes straight back to the caller, and publish_named relies on seeing it to try the next
    // number.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(temporary.c_str(), destination.c_str()) != 0) return false;
    ::unlink(temporary.c_str());
    // The file already has its final name here, so a failing unlink does not turn the result into
    // a failure.
    return true;
}

// A new name lives in the folder's own data, so the folder needs its own flush for the name to
// survive a power cut. This is best effort: failures are ignored, since the file is already
// published. An empty folder, the parent of a bare file name, means the working directory.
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

// Writes what `fill` puts into a new temporary file in `folder` (private to
// the owner from its creation), flushed to disk. Nothing stays behind on failure.
template <class Fill>
Result<StagedCopy> stage_through_temporary(const fs::path& folder, Fill fill) {
    // The temporary file sits in the destination's own folder, so publishing stays within one file
    // system, which both rename and link require.
    fs::path temporary = folder / (std::string(partial_prefix) + new_uuid_v4());
    // O_EXCL makes the open fail if the name exists, so this never writes into another file.
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return errno_failure();
    // The failure passed in already holds a copy of errno, so the unlink here cannot overwrite the
    // cause. A text, when there is one, wins over the number.
    auto cleanup = [&](const FillFailure& failure) -> Result<StagedCopy> {
        ::unlink(temporary.c_str());
        return fail(failure.text.empty() ? system_text(failure.error_number) : failure.text);
    };
    std::uint64_t size = 0;
    if (FillResult failed = fill(out.get(), size)) return cleanup(*failed);
    // The data must reach the disk before the file gets its final name; otherwise a crash could
    // leave a finished name on incomplete contents.
    if (::fsync(out.get()) != 0) return cleanup({errno, {}});
    if (out.close() != 0) return cleanup({errno, {}});
    // From here the StagedCopy owns the temporary file and deletes it unless it is published.
    return StagedCopy(folder, std::move(temporary), size);
}

// Fails if the destination already exists, because publish does not replace. The size counter is
// left unused, so the staged size stays 0 and is not passed on.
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
    // Clears O_NONBLOCK, which was only wanted for the open.
    if (::fcntl(in.get(), F_SETFL, 0) != 0) return errno_failure();
    // `in` closes its own descriptor on return, so the caller gets a duplicate.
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
        // Tested before writing, so `out` never holds more than the limit: with a limit of 100 and
        // 90 copied, a read of 20 fails and none of those 20 are written.
        if (copied + static_cast<std::uint64_t>(n) > limit) return FillFailure{0, too_large_text(limit)};
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) return FillFailure{errno, {}};
        copied += static_cast<std::uint64_t>(n);
    }
}

bool has_control_character(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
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
    // For "a.pdf" the extension has 3 characters, so the dot is at 5 - 3 - 1 = 1 and the number
    // goes in before it. Only the last extension counts: "a.tar.gz" becomes "a.tar (2).gz". A name
    // like ".profile" has no extension and gets the number at its end.
    std::size_t dot = name.size() - extension->size() - 1;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

// Accepts the store's name with or without a leading "./". On true, `rest` stands at the first
// step below the store and points into `path`, so `path` must stay alive while it is used.
bool begins_with_store(const fs::path& path, fs::path::const_iterator& rest) {
    rest = path.begin();
    if (rest != path.end() && *rest == ".") ++rest;
    if (rest == path.end() || *rest != store_name) return false;
    ++rest;
    return true;
}

}  // namespace

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : folder_(std::move(other.folder_)), temporary_(std::move(other.temporary_)), size_(other.size_) {
    // A moved-from path has no guaranteed value. Clearing it keeps the other object's destructor
    // from deleting the file this one now owns.
    other.temporary_.clear();
}

StagedCopy::~StagedCopy() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// Works once: an empty temporary_ means the file was published or moved away, which is reported as
// a missing file. After a failure the temporary file is still owned, so another destination can be
// tried. size() stays usable after success.
Result<fs::path> StagedCopy::publish(const fs::path& destination) {
    if (temporary_.empty()) return fail(system_text(ENOENT));
    if (!publish_file(temporary_, destination)) return errno_failure();
    temporary_.clear();
    sync_folder(folder_);
    return destination;
}

// Tries the plain name first, then " (2)", " (3)" and on to " (1000)". The publishing call itself
// finds out whether a name is taken, so two copies made at once cannot both get it, as they could
// with a separate check beforehand.
Result<fs::path> StagedCopy::publish_named(std::string_view name) {
    constexpr int tries = 1000;
    for (int k = 1; k <= tries; ++k) {
        fs::path destination = folder_ / numbered_name(name, k);
        if (temporary_.empty()) return fail(system_text(ENOENT));
        if (publish_file(temporary_, destination)) {
            temporary_.clear();
            sync_folder(folder_);
            return destination;
        }
        // Only a taken name is worth another number; other errors, such as a full disk or denied
        // access, end the search.
        if (errno != EEXIST) return errno_failure();
    }
    return fail(system_text(EEXIST));
}

void set_store_parent(const fs::path& parent) { store_parent() = parent; }

fs::path root() {
    const fs::path& parent = store_parent();
    return parent.empty() ? fs::path(".") / store_name : parent / store_name;
}

// Replaces the store's real location with "./halvern_files", so rows stay valid when the store
// moves. With the parent "/data", "/data/halvern_files/s/7/a.pdf" becomes
// "./halvern_files/s/7/a.pdf". A path outside the store keeps its full text.
std::string stored_text(const fs::path& path) {
    auto rest = steps_below(path, root());
    if (!rest) return path_text(path);
    fs::path below = fs::path(".") / store_name;
    for (auto p = *rest; p != path.end(); ++p) below /= *p;
    return path_text(below);
}

// The reverse of stored_text: a text that starts with the store's name is placed below the present
// root(), and other texts come back unchanged. It does not resolve "..", so a result can lead out
// of the store; check_inside_store tests for that.
fs::path resolve_stored(std::string_view text) {
    fs::path given{std::string(text)};
    fs::path::const_iterator rest;
    if (!begins_with_store(given, rest)) return given;
    fs::path resolved = root();
    for (; rest != given.end(); ++rest) resolved /= *rest;
    return resolved;
}

// Both parts should be single plain names, as check_plain_name tests: joining an absolute path
// would discard root(), and ".." would climb out of it.
fs::path folder(std::string_view section, std::string_view record) {
    return root() / std::string(section) / std::string(record);
}

Status check_plain_name(std::string_view value, std::string_view what) {
    // The set is given with its length, 4, because it ends in a NUL that must count as a forbidden
    // character; without the length the text would stop before it.
    bool plain = !value.empty() && value != "." && value != ".." &&
                 value.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
    if (plain) return {};
    return fail("Invalid " + std::string(what) + ": not a single plain name");
}

// Takes the last step that is neither empty nor ".", so "a/b/" and "a/b/." both give "b". Paths
// such as "/", "" and "a/.." name no file and give nothing.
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
    std::size_t dot = file_name.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so ".profile" has none. A
    // trailing dot gives an empty extension, which differs from none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(file_name.substr(dot + 1));
}

// Changes ASCII letters only, so the result does not depend on the locale and bytes of UTF-8
// sequences stay as they are.
std::string lowercase_extension(std::string_view extension) {
    std::string lowered(extension);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// The name on disk is the new id plus the source's extension, its case kept: "x/Report.PDF" gives
// the id followed by ".PDF". Nothing else of the source's name is used.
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
        // A folder that already exists is fine and keeps its permissions. stat follows links, so a
        // link to a folder passes, while a file in the way gives ENOTDIR.
        if (errno != EEXIST) return errno_failure();
        struct stat info {};
        if (::stat(made.c_str(), &info) != 0) return errno_failure();
        if (!S_ISDIR(info.st_mode)) return fail(system_text(ENOTDIR));
    }
    return {};
}

// The source is opened and checked before the temporary file is made, so a refused source leaves
// the folder untouched. The limit applies twice: to the size at opening and to the bytes really
// read.
Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& folder, std::uint64_t limit) {
    auto fd = open_source(source, limit);
    if (!fd) return fd.failure();
    Descriptor in(*fd);
    return stage_through_temporary(folder, [&](int out, std::uint64_t& copied) {
        return copy_bytes(in.get(), out, limit, copied);
    });
}

// Fails when the destination exists; copy_file_named is the variant that picks a free name
// instead. The destination's folder must already exist, as nothing here creates it.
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

Status write_file_into(const fs::path& destination, std::string_view bytes) {
    return write_through_temporary(destination, [&](int out) -> FillResult {
        if (write_all(out, bytes.data(), bytes.size())) return std::nullopt;
        return FillFailure{errno, {}};
    });
}

// A missing, empty, zero or malformed setting falls back to the default, so "0" and "5 MB" both
// mean default_size_limit.
std::uint64_t size_limit(Database& db) {
    auto text = get_app_setting(db, size_limit_setting_key);
    if (!text || text->empty()) return default_size_limit;
    std::uint64_t value = 0;
    for (char c : *text) {
        // The range test comes before the multiplication: with value at most (UINT64_MAX - 9) /
        // 10, value * 10 + 9 still fits, so the sum cannot wrap round to a small limit.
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
    // Resolves links and "..", so the system folder test below sees where the file really lies: a
    // link in a home folder to something in /proc is refused.
    fs::path real = fs::canonical(given, ec);
    if (ec) return fail(std::string(missing_text));
    if (!fs::is_regular_file(status)) return fail("Source is not a regular file");
    for (const char* system_folder : {"/proc", "/sys", "/dev"})
        if (lies_below(real, system_folder)) return fail("Source is a system file, not a file of yours");
    auto size = fs::file_size(real, ec);
    if (ec) return fail("Failed to read file metadata: " + ec.message());
    if (size > limit)
        return fail("Source file is larger than the limit of " + std::to_string(limit) + " bytes");
    // Callers get the resolved path, the one the folder and size tests were made on, rather than
    // the text that was passed in.
    return real;
}

std::optional<std::string> picked_name_of(std::string_view source_path) {
    auto name = file_name_of(source_path);
    if (!name) return std::nullopt;
    std::string valid = valid_utf8(*name);
    // A picked file that happens to carry the partial prefix gets a "_" in front; otherwise
    // tidy_at_start could delete its copy as an unfinished write.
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
    // Only a hint to save reallocations; the loop reads to the real end, whatever size fstat
    // reported.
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

// Brings folders to 0700 and files to 0600, and deletes leftovers of interrupted writes when
// remove_partial is set. That flag is for when no copy is in progress, since a file still being
// written carries the same prefix.
void tidy_at_start(const std::vector<fs::path>& roots, bool remove_partial) {
    for (const fs::path& root_folder : roots) {
        std::error_code ec;
        // Looks at the entry itself, so a root that is a link is skipped. The walk below does not
        // enter linked folders either, which keeps the permission changes inside the roots.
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
                if (remove_partial && is_partial_file_name(path.filename().string())) {
                    ::unlink(path.c_str());
                } else if ((static_cast<unsigned>(entry_kind.permissions()) & 0077) != 0) {
                    ::chmod(path.c_str(), 0600);
                }
            }
        }
    }
}

// stat follows links, so every spelling of a path and every link to a file give the same identity.
// An empty path or a file that cannot be reached gives nothing.
std::optional<FileIdentity> identity_of(const fs::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// Reads the first column of each row and skips NULLs. With comma_lists, "a, b,,c" gives "a", "b"
// and "c"; without it the whole text is one path. Spaces at the ends are trimmed either way. One
// failure fails the whole call, because remove_unnamed_copies would take a short list as leave to
// delete.
Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, bool comma_lists) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(statement.error().text());
    auto texts = query_rows(*statement, {}, [](const Row& row) { return row.optional_text(0); });
    if (!texts) return fail(texts.error().text());
    std::vector<std::string> paths;
    for (const auto& text : *texts) {
        if (!text) continue;
        std::size_t at = 0;
        while (at <= text->size()) {
            std::size_t end = comma_lists ? text->find(',', at) : std::string::npos;
            if (end == std::string::npos) end = text->size();
            std::string item = text->substr(at, end - at);
            while (!item.empty() && item.front() == ' ') item.erase(0, 1);
            while (!item.empty() && item.back() == ' ') item.pop_back();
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
            // The append comes before the comparison, so the folder's own name stays out of the
            // tail, and a later step of the same name starts it afresh. With "s" as that name,
            // "/old/s/7/a.pdf" gives "7/a.pdf", looked up below tail_root.
            if (tail) *tail /= step;
            if (step == section.tail_folder_name) tail.emplace();
        }
        if (tail && !tail->empty())
            if (auto identity = identity_of(section.tail_root / *tail)) named.insert(*identity);
    }
    return named;
}

void remove_unnamed_in(const fs::path& folder, const std::set<FileIdentity>& named) {
    std::error_code ec;
    fs::directory_iterator files(folder, ec);
    for (; !ec && files != fs::directory_iterator(); files.increment(ec)) {
        struct stat info {};
        // lstat does not follow links, so links and folders are left alone and only regular files
        // can be deleted.
        if (::lstat(files->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (named.count(FileIdentity{info.st_dev, info.st_ino})) continue;
        if (is_partial_file_name(files->path().filename().string())) continue;  // tidy_at_start's
        ::unlink(files->path().c_str());
    }
}

}  // namespace

// Deletes files that no row names. Whenever the rows or records of a section cannot be read, the
// section is skipped, because an incomplete list would make files still in use look unnamed.
void remove_unnamed_copies(Database& db, const std::vector<StoredSection>& sections) {
    for (const StoredSection& section : sections) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(section.folder, ec))) continue;
        auto paths = section.named_paths(db);
        if (!paths) {
            log_line("\u26A0\uFE0F Stored ", section.name, " were not tidied: not every row naming them could be read (",
                     paths.error(), ")");
            continue;
        }
        // Stays empty when the section has no own_records, and then every record folder is
        // cleaned. Otherwise only folders whose name is in the set are touched.
        std::optional<std::set<std::string>> own;
        if (section.own_records) {
            auto records = section.own_records(db);
            if (!records) {
                log_line("\u26A0\uFE0F Stored ", section.name, " were not tidied: their records could not be read (",
                         records.error(), ")");
                continue;
            }
            own = std::move(*records);
        }
        const std::set<FileIdentity> named = named_identities(section, *paths);
        // Sections without record folders keep their files directly in the section folder, so that
        // one folder is the whole job.
        if (!section.record_folders) {
            remove_unnamed_in(section.folder, named);
            continue;
        }
        fs::directory_iterator records(section.folder, ec);
        for (; !ec && records != fs::directory_iterator(); records.increment(ec)) {
            std::error_code kind_ec;
            if (!fs::is_directory(records->symlink_status(kind_ec))) continue;
            if (own && !own->count(records->path().filename().string())) continue;
            remove_unnamed_in(records->path(), named);
        }
    }
}

namespace {

// Renames without replacing: a folder or file already there stays.
bool rename_into_place(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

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

}  // namespace

// Moves the files of an earlier store to root() and rewrites the rows that name them, undoing both
// on a failed rename or commit. It does nothing when the earlier folder is missing, is a link, or
// is the present store under another spelling.
void move_earlier_store(Database& db, const fs::path& earlier, const std::vector<StoredSection>& sections) {
    struct stat info {};
    if (::lstat(earlier.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const fs::path store = root();
    auto earlier_identity = identity_of(earlier);
    if (earlier_identity && earlier_identity == identity_of(store)) return;
    if (auto made = create_folders(store.parent_path()); !made) return;

    // What moves: the whole folder, or the record folders the store lacks
    // (relative to the earlier store; "" for the whole of it).
    std::vector<fs::path> moving;
    std::error_code ec;
    // Looks at the entry itself, so even a dangling link at the store's place counts as present
    // and the whole-folder move is not tried.
    const bool whole = !fs::exists(fs::symlink_status(store, ec));
    if (whole) {
        moving.push_back({});
    } else {
        for (fs::directory_iterator sections_in(earlier, ec); !ec && sections_in != fs::directory_iterator();
             sections_in.increment(ec)) {
            if (!sections_in->is_directory(ec) || sections_in->is_symlink(ec)) continue;
            std::error_code inner;
            for (fs::directory_iterator records(sections_in->path(), inner);
                 !inner && records != fs::directory_iterator(); records.increment(inner)) {
                fs::path below = sections_in->path().filename() / records->path().filename();
                // A record folder present in both stores stays where it is; the two are never
                // merged.
                if (!fs::exists(fs::symlink_status(store / below, inner))) moving.push_back(below);
                inner.clear();
            }
        }
    }
    if (moving.empty()) {
        log_line("\u26A0\uFE0F The file store of an earlier run stays in ", path_text(earlier),
                 ": every record folder in it is also in ", path_text(store));
        return;
    }

    // One transaction rewrites every row; the files move inside it, and a
    // move that fails takes the rows back with it.
    auto transaction = Transaction::begin(db);
    if (!transaction) {
        log_line("\u26A0\uFE0F The file store of an earlier run stays in ", path_text(earlier), ": ",
                 transaction.error().text());
        return;
    }
    const std::vector<std::string> spellings = spellings_of(earlier);
    for (const fs::path& below : moving) {
        for (const std::string& spelling : spellings) {
            // The closing slash ends the match at a whole step: without it, record "7" would also
            // match "70". With "s/7" moving from "/old", "/old/s/7/a.pdf" becomes
            // "./halvern_files/s/7/a.pdf".
            const std::string from = (below.empty() ? fs::path(spelling) : fs::path(spelling) / below).string() + "/";
            const std::string to = (below.empty() ? fs::path(".") / store_name : fs::path(".") / store_name / below).string() + "/";
            for (const StoredSection& section : sections) {
                for (const StoredColumn& column : section.columns) {
                    // Table and column names cannot be bound as parameters, so they are joined
                    // into the SQL; the two paths are bound.
                    const std::string sql = std::string("UPDATE ") + column.table + " SET " + column.column +
                                            " = replace(" + column.column + ", ?1, ?2) WHERE instr(" + column.column +
                                            ", ?1) > 0";
                    if (auto rewritten = execute_statement(db, sql, {from, to}); !rewritten) {
                        log_line("\u26A0\uFE0F The file store of an earlier run stays in ", path_text(earlier), ": ",
                                 rewritten.error().text());
                        return;  // the transaction rolls back
                    }
                }
            }
        }
    }
    // Renames are not part of the database transaction, so each finished one is recorded here for
    // move_back to reverse.
    std::vector<fs::path> moved;
    auto move_back = [&] {
        for (const fs::path& below : moved) ::rename((store / below).c_str(), (earlier / below).c_str());
    };
    for (const fs::path& below : moving) {
        const fs::path target = below.empty() ? store : store / below;
        if (!below.empty()) {
            if (auto made = create_folders(target.parent_path()); !made) continue;
        }
        if (rename_into_place(below.empty() ? earlier : earlier / below, target)) {
            moved.push_back(below);
            continue;
        }
        // Saved first, because the renames in move_back can overwrite errno before it is logged.
        const int cause = errno;
        move_back();
        log_line("\u26A0\uFE0F The file store of an earlier run stays in ", path_text(earlier), ": ",
                 system_text(cause));
        return;
    }
    // Commits only after the files have moved, so the rows never point to a place the files failed
    // to reach. If the commit fails, the files go back to match the old rows.
    if (auto committed = transaction->commit(); !committed) {
        move_back();
        log_line("\u26A0\uFE0F The file store of an earlier run stays in ", path_text(earlier), ": ",
                 committed.error().text());
        return;
    }
    if (whole) {
        log_line("\U0001F4C1 Moved the file store of an earlier run from ", path_text(earlier), " to ", path_text(store));
    } else {
        log_line("\U0001F4C1 Moved ", moved.size(), " record folders of the file store in ", path_text(earlier), " to ",
                 path_text(store));
    }
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Makes both paths canonical, then compares them step by step. Both must exist, or the call fails.
// Lying outside the folder is not a failure: it is reported in `inside`, which callers must read.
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
    // The folder itself counts as inside. Links and ".." are already resolved, so "store/../x"
    // comes out as outside, and so does "storex" beside "store".
    resolved.inside = true;
    for (auto f = resolved.folder.begin(); f != resolved.folder.end(); ++f, ++p) {
        if (p == resolved.path.end() || *p != *f) {
            resolved.inside = false;
            break;
        }
    }
    return resolved;
}

// Splits what follows the folder: "s/7/a.pdf" gives section "s" and record "7", while "s" alone
// gives no record. The folder itself, or a path outside it, gives nothing.
std::optional<StoreLocation> location_in_store(const ContainedPath& resolved) {
    if (!resolved.inside) return std::nullopt;
    std::vector<std::string> below;
    auto p = resolved.path.begin();
    // Skips as many steps as the folder has; `inside` guarantees that the path has at least that
    // many.
    for (auto f = resolved.folder.begin(); f != resolved.folder.end(); ++f) ++p;
    for (; p != resolved.path.end(); ++p) below.push_back(p->string());
    if (below.empty()) return std::nullopt;
    StoreLocation location{below[0], std::nullopt};
    // A record folder holds the files; a path that stops at it is the folder itself.
    if (below.size() >= 2) location.record = below[1];
    return location;
}

// Takes a path as rows hold it or as a full path. Success only means that both the path and the
// store could be resolved; whether it lies in the store is in `inside`.
Result<ContainedPath> check_inside_store(std::string_view path) {
    // A NUL would cut the path short in every system call.
    if (path.find('\0') != std::string_view::npos) return fail("Invalid file path: " + system_text(EINVAL));
    return resolve_within(resolve_stored(path).native(), root());
}

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

// Linux file names can hold any bytes except a slash and NUL, so they pass through valid_utf8
// before they are used as text.
std::string path_text(const fs::path& path) { return valid_utf8(path.native()); }

}  // namespace halvern::file_store
