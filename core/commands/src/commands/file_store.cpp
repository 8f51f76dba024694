#include "commands/file_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "base/uuid.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"

namespace halvern::file_store {

namespace {

constexpr std::string_view partial_prefix = ".halvern-partial-";

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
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
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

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

// Moves the finished temporary file to its name without replacing anything
// there; file systems without RENAME_NOREPLACE get a link and an unlink.
bool publish(const fs::path& temporary, const fs::path& destination) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(temporary.c_str(), destination.c_str()) != 0) return false;
    ::unlink(temporary.c_str());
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

// Writes what `fill` puts into the open temporary file (private to the owner
// from its creation), then publishes it under the first of `candidate(0)`,
// `candidate(1)`, ... that is free (the candidates are names in `folder`;
// a single destination has one candidate). Nothing stays behind on failure.
template <class Fill, class Candidate>
Result<fs::path> write_through_temporary(const fs::path& folder, Fill fill, Candidate candidate, int tries) {
    const fs::path temporary = folder / (std::string(partial_prefix) + new_uuid_v4());
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return errno_failure();
    auto cleanup = [&](const FillFailure& failure) -> Result<fs::path> {
        ::unlink(temporary.c_str());
        return fail(failure.text.empty() ? system_text(failure.error_number) : failure.text);
    };
    if (FillResult failed = fill(out.get())) return cleanup(*failed);
    if (::fsync(out.get()) != 0) return cleanup({errno, {}});
    if (out.close() != 0) return cleanup({errno, {}});
    for (int k = 0; k < tries; ++k) {
        fs::path destination = candidate(k);
        if (publish(temporary, destination)) {
            sync_folder(folder);
            return destination;
        }
        if (errno != EEXIST || k + 1 == tries) return cleanup({errno, {}});
    }
    return cleanup({EEXIST, {}});
}

Status write_through_temporary(const fs::path& destination, const std::function<FillResult(int)>& fill) {
    auto written = write_through_temporary(
        destination.parent_path(), fill, [&](int) { return destination; }, 1);
    if (!written) return written.failure();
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

bool has_control_character(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool lies_below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

// A name with " (k)" before its extension: "a.pdf" gives "a (2).pdf".
std::string numbered_name(std::string_view name, int k) {
    if (k < 2) return std::string(name);
    std::string suffix = " (" + std::to_string(k) + ")";
    auto extension = extension_of(name);
    if (!extension) return std::string(name) + suffix;
    std::size_t dot = name.size() - extension->size() - 1;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

}  // namespace

fs::path root() { return fs::path(".") / "halvern_files"; }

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
    std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(file_name.substr(dot + 1));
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
        if (auto extension = extension_of(*name)) stored.name += "." + *extension;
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

Result<std::uint64_t> copy_file_into(const fs::path& source, const fs::path& destination, std::uint64_t limit) {
    auto fd = open_source(source, limit);
    if (!fd) return fd.failure();
    Descriptor in(*fd);
    std::uint64_t copied = 0;
    auto written = write_through_temporary(destination, [&](int out) { return copy_bytes(in.get(), out, limit, copied); });
    if (!written) return written.failure();
    return copied;
}

Result<NamedCopy> copy_file_named(const fs::path& source, const fs::path& folder, std::string_view name,
                                  std::uint64_t limit) {
    auto fd = open_source(source, limit);
    if (!fd) return fd.failure();
    Descriptor in(*fd);
    std::uint64_t copied = 0;
    constexpr int tries = 1000;
    auto written = write_through_temporary(
        folder, [&](int out) { return copy_bytes(in.get(), out, limit, copied); },
        [&](int k) { return folder / numbered_name(name, k + 1); }, tries);
    if (!written) return written.failure();
    return NamedCopy{*written, copied};
}

fs::path absolute_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    return ec ? folder : absolute.lexically_normal();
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
    if (is_partial_file_name(*name)) return "_" + *name;
    return name;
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

void tidy_at_start(const std::vector<fs::path>& roots) {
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
                    ::unlink(path.c_str());
                } else if ((static_cast<unsigned>(entry_kind.permissions()) & 0077) != 0) {
                    ::chmod(path.c_str(), 0600);
                }
            }
        }
    }
}

std::optional<fs::path> canonical_of_stored(std::string_view stored_path) {
    if (stored_path.empty() || has_control_character(stored_path)) return std::nullopt;
    std::error_code ec;
    fs::path real = fs::canonical(fs::path(std::string(stored_path)), ec);
    if (ec) return std::nullopt;
    return real;
}

void remove_unlisted_files(const fs::path& folder, const std::set<fs::path>& kept) {
    std::error_code ec;
    fs::directory_iterator files(folder, ec);
    for (; !ec && files != fs::directory_iterator(); files.increment(ec)) {
        std::error_code file_ec;
        if (!fs::is_regular_file(files->symlink_status(file_ec))) continue;
        fs::path real = fs::canonical(files->path(), file_ec);
        if (file_ec || kept.count(real)) continue;
        ::unlink(files->path().c_str());
    }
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

Result<ContainedPath> check_inside_store(std::string_view path) { return resolve_within(path, "halvern_files"); }

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

std::string path_text(const fs::path& path) {
    const std::string& bytes = path.native();
    if (!utf8_error(bytes)) return bytes;
    // Replace each byte that starts no valid sequence.
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = 1;
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0xC2 && c <= 0xF4) n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n > 1 && i + n <= bytes.size() && !utf8_error(std::string_view(bytes).substr(i, n))) {
            out.append(bytes, i, n);
            i += n;
        } else if (c < 0x80) {
            out += bytes[i++];
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace halvern::file_store
