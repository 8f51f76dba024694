#include "base/partial_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace halvern::partial_file {

namespace {

std::string system_description(int error_number) { return std::strerror(error_number); }

// An exclusive lock on the whole file, owned by the open file (not by the
// process), so that it holds across threads and no other open file of the
// same process can take it either.
bool try_lock_whole(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    int taken;
    while ((taken = ::fcntl(fd, F_OFD_SETLK, &whole)) != 0 && errno == EINTR) {
    }
    return taken == 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

LockedPartial::LockedPartial(LockedPartial&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}

LockedPartial& LockedPartial::operator=(LockedPartial&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::move(other.fd_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

LockedPartial::~LockedPartial() { discard(); }

void LockedPartial::discard() {
    // The name goes while the lock is still held, so no tidy can see a half
    // removed file as its own to remove.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

Status LockedPartial::sync() {
    if (::fsync(fd_.get()) != 0) return fail(system_description(errno));
    return {};
}

Status LockedPartial::publish(const fs::path& destination) {
    if (path_.empty()) return fail(system_description(ENOENT));
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return fail(system_description(errno));
        if (::link(path_.c_str(), destination.c_str()) != 0) return fail(system_description(errno));
        ::unlink(path_.c_str());
    }
    path_.clear();
    return {};
}

Status LockedPartial::publish_replacing(const fs::path& destination) {
    if (path_.empty()) return fail(system_description(ENOENT));
    if (::rename(path_.c_str(), destination.c_str()) != 0) return fail(system_description(errno));
    path_.clear();
    return {};
}

Result<LockedPartial> create(const fs::path& path) {
    // A tidy may open the new file between its creation and its lock, take
    // the lock and remove it; the writer then finds its file unlinked and
    // makes it again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
        if (!fd) {
            // The file made before, which a tidy held, may not be gone yet.
            if (errno == EEXIST && attempt > 0) {
                ::usleep(1000);
                continue;
            }
            return fail(system_description(errno));
        }
        if (!try_lock_whole(fd.get())) {
            const int error_number = errno;
            if (error_number == EAGAIN || error_number == EACCES) {
                // Only a tidy that is about to remove it can hold the lock of
                // a file this young: wait for it to finish, then make a new one.
                ::usleep(1000);
                continue;
            }
            // No lock to be had here (a file system without them): what was
            // made goes, and the answer is the system's reason.
            ::unlink(path.c_str());
            return fail(system_description(error_number));
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            int error_number = errno;
            ::unlink(path.c_str());
            return fail(system_description(error_number));
        }
        if (info.st_nlink == 0) continue;
        return LockedPartial(std::move(fd), path);
    }
    return fail(system_description(EAGAIN));
}

TidyOutcome remove_if_abandoned(const fs::path& path) {
    // Read and write, as a write lock needs; without blocking, so that a FIFO
    // planted under a partial name cannot hold the start up.
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) return TidyOutcome::skipped;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return TidyOutcome::skipped;
    if (!try_lock_whole(fd.get())) return TidyOutcome::in_use;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !same_file(opened, named)) return TidyOutcome::skipped;
    if (::unlink(path.c_str()) != 0) return TidyOutcome::skipped;
    return TidyOutcome::removed;
}

}  // namespace halvern::partial_file
