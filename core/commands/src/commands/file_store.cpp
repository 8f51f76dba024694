#include "commands/file_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/uuid.hpp"
#include "db/database.hpp"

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

// Writes what `fill` puts into the open temporary file, then publishes it
// under `destination`. Nothing stays behind on failure.
template <class Fill>
Status write_through_temporary(const fs::path& destination, Fill fill) {
    const fs::path folder = destination.parent_path();
    const fs::path temporary = folder / (std::string(partial_prefix) + new_uuid_v4());
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out) return errno_failure();
    auto cleanup = [&](int error_number) -> Status {
        ::unlink(temporary.c_str());
        return fail(system_text(error_number));
    };
    if (int error_number = fill(out.get()); error_number != 0) return cleanup(error_number);
    if (::fsync(out.get()) != 0) return cleanup(errno);
    if (out.close() != 0) return cleanup(errno);
    if (!publish(temporary, destination)) return cleanup(errno);
    sync_folder(folder);
    return {};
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
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    return {};
}

Result<std::uint64_t> copy_file_into(const fs::path& source, const fs::path& destination) {
    // Non-blocking, so that a named pipe cannot hold the caller up; only
    // regular files are copied.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return errno_failure();
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return errno_failure();
    if (S_ISDIR(info.st_mode)) return fail(system_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("the source is not a regular file");
    if (::fcntl(in.get(), F_SETFL, 0) != 0) return errno_failure();

    std::uint64_t copied = 0;
    auto written = write_through_temporary(destination, [&](int out) -> int {
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) return 0;
            if (!write_all(out, buffer, static_cast<std::size_t>(n))) return errno;
            copied += static_cast<std::uint64_t>(n);
        }
    });
    if (!written) return written.failure();
    return copied;
}

Status write_file_into(const fs::path& destination, std::string_view bytes) {
    return write_through_temporary(destination, [&](int out) -> int {
        return write_all(out, bytes.data(), bytes.size()) ? 0 : errno;
    });
}

Result<std::string> read_whole_file(const fs::path& path, std::uint64_t limit) {
    Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return errno_failure();
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return errno_failure();
    if (S_ISDIR(info.st_mode)) return fail(system_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("the file is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return fail("the file is larger than " + std::to_string(limit) + " bytes");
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
            return fail("the file is larger than " + std::to_string(limit) + " bytes");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool is_partial_file_name(std::string_view name) { return name.starts_with(partial_prefix); }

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
