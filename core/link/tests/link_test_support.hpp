// Helpers of the link library's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "link/crypto.hpp"
#include "testing/files.hpp"

namespace halvern::link::testing {

using halvern::testing::TempDir;

using halvern::testing::read_file;
using halvern::testing::read_fixture;
using halvern::testing::write_file;

// What changes when a file is written again: its inode (we write by renaming
// a new file over it), its modification time, its bytes.
struct FileState {
    ino_t inode = 0;
    timespec modified{};
    mode_t mode = 0;
    std::string text;

    bool same_file_as(const FileState& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && text == other.text;
    }
};

inline FileState file_state(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return FileState{info.st_ino, info.st_mtim, static_cast<mode_t>(info.st_mode & 07777), read_file(path)};
}

// A session key of 32 equal bytes.
inline SessionKey session_key_filled(std::uint8_t byte) {
    SessionKey key;
    key.bytes.fill(byte);
    return key;
}

}  // namespace halvern::link::testing
