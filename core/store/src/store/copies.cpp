#include "store/copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/descriptor.hpp"
#include "base/file_kinds.hpp"
#include "base/partial_file.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "base/window_thread.hpp"
#include "db/settings.hpp"

namespace halvern::file_store {

namespace {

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
// writer for its whole life), flushed to disk unless the caller flushes.
// Nothing stays behind on failure.
template <class Fill>
Result<StagedCopy> stage_through_temporary(const fs::path& folder, Flush flush, Fill fill) {
    // The destination's folder is the caller's to make: one that is not
    // there is no place for a copy.
    struct stat destination {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &destination) != 0) return errno_failure();
    if (!S_ISDIR(destination.st_mode)) return fail(system_text(ENOTDIR));
    const fs::path staging = staging_folder_for(folder);
    if (auto made = create_folders(staging); !made) return made.failure();
    auto partial = partial_file::create(staging / (std::string(partial_name_prefix) + new_uuid_v4()));
    if (!partial) return partial.failure();
    std::uint64_t size = 0;
    if (FillResult failed = fill(partial->fd(), size))
        return fail(failed->text.empty() ? system_text(failed->error_number) : failed->text);
    if (flush == Flush::each) {
        if (auto synced = partial->sync(); !synced) return synced.failure();
    } else {
        // Only started: the caller waits for many at once. A failure here
        // shows again when it waits.
        (void)::sync_file_range(partial->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return StagedCopy(folder, std::move(*partial), size, flush);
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

bool pwrite_all(int fd, const char* data, std::size_t size, off_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies [from, to) of the source (to < 0: up to its end) to the same place
// in `out`; answers where it stopped.
FillResult copy_range(int in, int out, off_t from, off_t to, std::uint64_t limit, off_t& reached) {
    std::vector<char> buffer(1 << 16);
    off_t at = from;
    while (to < 0 || at < to) {
        std::size_t want = buffer.size();
        if (to >= 0 && static_cast<std::uint64_t>(to - at) < want) want = static_cast<std::size_t>(to - at);
        ssize_t n = ::pread(in, buffer.data(), want, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FillFailure{errno, {}};
        }
        if (n == 0) break;
        if (static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(n) > limit)
            return FillFailure{0, too_large_text(limit)};
        if (!pwrite_all(out, buffer.data(), static_cast<std::size_t>(n), at)) return FillFailure{errno, {}};
        at += n;
    }
    reached = at;
    return std::nullopt;
}

// Copies the open source into `out`, stopping at the limit should the file
// grow while it is read. Only the source's data is read and written: a hole
// (a sparse file's unwritten stretch) stays a hole, so a file of zeros takes
// no time and no room. Where the file system cannot tell its holes, every
// byte is copied.
FillResult copy_bytes(int in, int out, std::uint64_t limit, std::uint64_t& copied) {
    off_t at = 0;
    for (;;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) {
                // No hole is told apart: the rest is read as it comes.
                off_t reached = at;
                if (FillResult failed = copy_range(in, out, at, -1, limit, reached)) return failed;
                copied = static_cast<std::uint64_t>(reached);
                return std::nullopt;
            }
            break;  // no data from here to the end
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) return FillFailure{errno, {}};
        off_t reached = data;
        if (FillResult failed = copy_range(in, out, data, hole, limit, reached)) return failed;
        if (reached < hole) {  // cut short while read
            at = reached;
            break;
        }
        at = hole;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0) return FillFailure{errno, {}};
    const off_t end = std::max(at, info.st_size);
    if (static_cast<std::uint64_t>(end) > limit) return FillFailure{0, too_large_text(limit)};
    // A hole at the end has no data to write: the length makes it.
    if (::ftruncate(out, end) != 0) return FillFailure{errno, {}};
    copied = static_cast<std::uint64_t>(end);
    return std::nullopt;
}

// A name with " (k)" before its extension: "a.pdf" gives "a (2).pdf".
std::string numbered_name(std::string_view name, int k) {
    if (k < 2) return std::string(name);
    std::string suffix = " (" + std::to_string(k) + ")";
    auto extension = file_extension(name);
    if (!extension) return std::string(name) + suffix;
    std::size_t dot = name.size() - extension->size() - 1;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}


// The mount a folder lies on, links followed: a rename works only within
// one (a bind mount of the same file system is another).
struct Mount {
    dev_t device = 0;
    std::uint64_t id = 0;  // 0 where the kernel does not tell
    bool operator==(const Mount&) const = default;
};
std::optional<Mount> mount_of(const fs::path& folder) {
    struct statx info {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &info) != 0) return std::nullopt;
    return Mount{::makedev(info.stx_dev_major, info.stx_dev_minor),
                 (info.stx_mask & STATX_MNT_ID) ? info.stx_mnt_id : 0};
}

}  // namespace

Status StagedCopy::wait_written() {
    constexpr unsigned all = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    while (::sync_file_range(partial_.fd(), 0, 0, all) != 0) {
        if (errno != EINTR) return errno_failure();
    }
    return {};
}

Result<dev_t> StagedCopy::device() const {
    struct stat info {};
    if (::fstat(partial_.fd(), &info) != 0) return errno_failure();
    return info.st_dev;
}

Status StagedCopy::wait_flushed() {
    while (::fdatasync(partial_.fd()) != 0) {
        if (errno != EINTR) return errno_failure();
    }
    return {};
}

Result<fs::path> StagedCopy::publish(const fs::path& destination) {
    if (auto published = partial_.publish(destination); !published) return published.failure();
    if (flush_ == Flush::each) sync_folder(folder_);
    return destination;
}

Result<fs::path> StagedCopy::publish_named(std::string_view name) {
    constexpr int tries = 1000;
    const std::string taken = std::strerror(EEXIST);
    for (int k = 1; k <= tries; ++k) {
        fs::path destination = folder_ / numbered_name(name, k);
        auto published = partial_.publish(destination);
        if (published) {
            if (flush_ == Flush::each) sync_folder(folder_);
            return destination;
        }
        if (published.error() != taken) return published.failure();
    }
    return fail(system_text(EEXIST));
}

Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& folder, std::uint64_t limit) {
    auto fd = open_source(source, limit);
    if (!fd) return fd.failure();
    Descriptor in(*fd);
    return stage_open_file(in.get(), folder, limit, Flush::each);
}

Result<StagedCopy> stage_open_file(int source, const fs::path& folder, std::uint64_t limit, Flush flush) {
#ifndef NDEBUG
    // A copy may take minutes: on the window's thread it would freeze the window.
    if (on_window_thread()) return fail("a copy of a file must not run on the window's thread");
#endif
    return stage_through_temporary(folder, flush, [&](int out, std::uint64_t& copied) {
        return copy_bytes(source, out, limit, copied);
    });
}

Result<StagedCopy> stage_bytes(std::string_view bytes, const fs::path& folder) {
    return stage_through_temporary(folder, Flush::each, [&](int out, std::uint64_t& written) -> FillResult {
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

fs::path staging_folder_for(const fs::path& folder) {
    const fs::path store = root();
    if (!lies_below(folder, store)) return folder / staging_folder_name;
    // The highest folder from the store's root down that lies on the
    // destination's file system: a rename into the destination works from
    // there, also where a section's folder is another mount or a link to
    // one. A folder that can't be read yet leaves the store's own.
    const auto destination = mount_of(folder);
    if (!destination) return store / staging_folder_name;
    fs::path at = store;
    for (auto step = std::next(folder.begin(), std::distance(store.begin(), store.end()));; ++step) {
        if (mount_of(at) == destination) return at / staging_folder_name;
        if (step == folder.end()) return folder / staging_folder_name;
        at /= *step;
    }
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

}  // namespace halvern::file_store
