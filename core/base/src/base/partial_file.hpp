// Partial files: a file being written under a temporary name before it is
// given its own (a copy into the store, a downloaded model). Its writer holds
// an exclusive open-file lock on it for the file's whole life, from creation
// until it is published or removed, so that a tidy at start can tell a live
// writer's partial file, of this program or of any other, from one that a
// crash left: it removes a partial file only when it can take that lock
// itself.
#pragma once

#include <filesystem>
#include <string>

#include "base/descriptor.hpp"
#include "base/result.hpp"

namespace halvern::partial_file {

namespace fs = std::filesystem;

class LockedPartial {
public:
    LockedPartial() = default;
    LockedPartial(LockedPartial&& other) noexcept;
    LockedPartial& operator=(LockedPartial&& other) noexcept;
    LockedPartial(const LockedPartial&) = delete;
    LockedPartial& operator=(const LockedPartial&) = delete;
    // Removes the file unless it was published or kept, then closes it (which
    // lets the lock go).
    ~LockedPartial();

    int fd() const { return fd_.get(); }
    const fs::path& path() const { return path_; }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Flushes the bytes written so far to disk.
    Status sync();
    // Gives the file the name `destination` without replacing anything there
    // (a link and an unlink where the file system cannot rename so). The lock
    // is held until this object goes.
    Status publish(const fs::path& destination);
    // Gives the file the name `destination` in one step, in place of a file
    // there (whoever has that one open keeps reading it whole). Only for a
    // file that is checked to be what belongs under that name, such as a
    // download whose checksum is the published one.
    Status publish_replacing(const fs::path& destination);
    // Removes the file now.
    void discard();

private:
    friend Result<LockedPartial> create(const fs::path& path);
    LockedPartial(Descriptor fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    Descriptor fd_;
    fs::path path_;  // empty once published or removed
};

// Creates `path` (which must not exist; links are not followed), readable and
// writable by its owner alone, and takes its lock. Fails with the operating
// system's description.
Result<LockedPartial> create(const fs::path& path);

// What a tidy did with one partial file.
enum class TidyOutcome {
    removed,  // no writer held it: it was left by a crash, and is gone now
    in_use,   // a writer holds it (this program or another): left alone
    skipped,  // not a regular file of its own, or already gone: left alone
};

// Removes the partial file `path` only when no writer holds its lock. Links
// are not followed, and the lock is held while the name is removed, so that
// a writer can never lose a file it is still writing.
TidyOutcome remove_if_abandoned(const fs::path& path);

}  // namespace halvern::partial_file
