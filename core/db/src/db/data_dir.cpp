#include "db/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "base/data_folder.hpp"
#include "base/executable_dir.hpp"
#include "db/database.hpp"

namespace halvern {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_text(const char* name) { return data_folder_environment(name); }

Result<void> create_private_folder(const fs::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("the data folder " + folder.string() + " cannot be created");
    if (auto owned = check_private_folder(folder); !owned) return owned;
    if (chmod(folder.c_str(), 0700) != 0) return fail("the data folder " + folder.string() + " cannot be protected");
    return {};
}

bool uses_temp_fallback() {
    return !env_text("LOCALAPPDATA") && !env_text("HOME") && !env_text("USERPROFILE");
}

// Copies `source` in as `target` whole or not at all: into a private file
// beside the target first, which then takes the target's name only if no
// other start has put a database there meanwhile. A copy cut short leaves no
// half database behind under the target's name.
bool adopt_copy(const fs::path& source, const fs::path& target) {
    std::string staging = target.string() + ".adopt-XXXXXX";
    int out = mkstemp(staging.data());  // created 0600
    if (out < 0) return false;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = in >= 0;
    char buffer[1 << 16];
    while (copied) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t done = 0; copied && done < got;) {
            ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            copied = put > 0;
            if (copied) done += put;
        }
    }
    if (in >= 0) close(in);
    copied = fsync(out) == 0 && copied;
    copied = close(out) == 0 && copied;
    // link() refuses a name that exists: the database another start adopted
    // or created stays as it is.
    bool adopted = copied && link(staging.c_str(), target.c_str()) == 0;
    unlink(staging.c_str());
    return adopted;
}

bool same_path(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    if (ec) return false;
    fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    if (ec) return false;
    return ca == cb;
}

}  // namespace

Result<fs::path> database_path(const std::string& file_name) {
    auto dir = resolve_data_dir();
    if (!dir) return dir;
    std::error_code ec;
    if (uses_temp_fallback()) {
        if (auto created = create_private_folder(*dir); !created) return created.failure();
    } else {
        // A failure shows when the database is opened. The folder itself is
        // made private from the start (protect_data_files tightens one that
        // exists).
        if (dir->has_parent_path()) fs::create_directories(dir->parent_path(), ec);
        mkdir(dir->c_str(), 0700);
    }

    fs::path target = *dir / file_name;
    if (fs::exists(fs::symlink_status(target, ec))) return target;

    std::vector<fs::path> candidates;
    if (auto exe = executable_dir()) candidates.push_back(*exe / file_name);
    if (fs::path cwd = fs::current_path(ec); !ec) candidates.push_back(cwd / file_name);
    for (const auto& candidate : candidates) {
        if (same_path(candidate, target)) continue;
        if (!fs::exists(candidate, ec)) continue;
        if (adopt_copy(candidate, target)) break;
        if (fs::exists(fs::symlink_status(target, ec))) break;  // another start was first
    }
    return target;
}

Status protect_data_files(const fs::path& database) {
    std::vector<std::string> refused;
    auto refuse = [&refused](const fs::path& path) { refused.push_back(path.string() + ": " + std::strerror(errno)); };
    // Only what is there in the expected kind is changed: a folder named
    // handler.db is left for the open to report.
    auto restrict_to_owner = [&refuse](const fs::path& path, mode_t mode, bool folder) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) refuse(path);
            return;
        }
        if ((folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) && (info.st_mode & 07777) != mode &&
            chmod(path.c_str(), mode) != 0)
            refuse(path);
    };
    if (database.has_parent_path()) restrict_to_owner(database.parent_path(), 0700, true);
    // Made before SQLite opens it, as SQLite gives its journal files the
    // database file's own mode.
    int fd = open(database.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    restrict_to_owner(database, 0600, false);
    for (const char* companion : {"-journal", "-wal", "-shm"})
        restrict_to_owner(database.string() + companion, 0600, false);
    if (refused.empty()) return {};
    std::string text = "the data files cannot be made private (";
    for (std::size_t i = 0; i < refused.size(); ++i) text += (i ? "; " : "") + refused[i];
    return fail(text + ")");
}

namespace {

// A lock on the whole lock file, held by its open file description (shared by
// nothing else), so that exclusive turns into shared in one step: flock would
// drop the lock in between, and another start could take it exclusively then.
int lock_whole_file(int fd, short type, bool wait) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    int taken;
    while ((taken = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole)) != 0 && errno == EINTR) {
    }
    return taken;
}

}  // namespace

Result<DataFolderLock> DataFolderLock::take(const fs::path& data_dir) {
    const fs::path path = data_dir / data_folder_lock_name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("the lock file " + path.string() + " cannot be opened: " + std::strerror(errno));
    DataFolderLock lock(fd, false);
    if (lock_whole_file(fd, F_WRLCK, false) == 0) {
        lock.exclusive_ = true;
        return lock;
    }
    if (errno != EAGAIN && errno != EACCES)
        return fail("the lock file " + path.string() + " cannot be locked: " + std::strerror(errno));
    if (lock_whole_file(fd, F_RDLCK, true) != 0)
        return fail("the lock file " + path.string() + " cannot be locked: " + std::strerror(errno));
    return lock;
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), exclusive_(other.exclusive_) {}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) close(fd_);
}

Status DataFolderLock::share() {
    if (!exclusive_) return {};
    if (lock_whole_file(fd_, F_RDLCK, false) != 0)
        return fail(std::string("the data folder's lock cannot be shared: ") + std::strerror(errno));
    exclusive_ = false;
    return {};
}

fs::path app_data_dir() {
    if (auto data_home = env_text("XDG_DATA_HOME"); data_home && fs::path(*data_home).is_absolute())
        return fs::path(*data_home) / bundle_identifier;
    fs::path home;
    if (auto from_env = env_text("HOME")) {
        home = *from_env;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    return home / ".local" / "share" / bundle_identifier;
}

}  // namespace halvern
