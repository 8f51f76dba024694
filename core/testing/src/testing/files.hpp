// Files for the tests of every library: a temporary folder, whole-file reads
// and writes, the fixtures of a test's data folder. Needs nothing but the
// standard library and GoogleTest.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace halvern::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvern-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    EXPECT_TRUE(out) << path;
}

// A file of the test's data folder (HALVERN_TEST_DATA_DIR, set per test
// executable).
inline std::string read_fixture(const std::string& name) { return read_file(std::string(HALVERN_TEST_DATA_DIR) + "/" + name); }

// What lstat says of an entry, and what it holds: a link's target text, a
// regular file's bytes. Equal when nothing has changed it.
struct EntryState {
    ino_t inode = 0;
    mode_t mode = 0;  // type and permissions
    uid_t owner = 0;
    timespec modified{};
    std::string content;

    bool operator==(const EntryState& other) const {
        return inode == other.inode && mode == other.mode && owner == other.owner &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               content == other.content;
    }
};

inline void PrintTo(const EntryState& state, std::ostream* out) {
    *out << "inode " << state.inode << ", mode " << std::oct << state.mode << std::dec << ", owner " << state.owner
         << ", modified " << state.modified.tv_sec << "." << state.modified.tv_nsec << ", " << state.content.size()
         << " bytes";
}

inline EntryState entry_state(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    EntryState state{info.st_ino, info.st_mode, info.st_uid, info.st_mtim, {}};
    std::error_code ec;
    if (S_ISLNK(info.st_mode)) state.content = std::filesystem::read_symlink(path, ec).string();
    if (S_ISREG(info.st_mode)) state.content = read_file(path);
    return state;
}

// Entries that a program must not take for a small file of its own when it
// finds them where it keeps one: each is made at `path`, a link's target in
// `beside` (a folder of the test's own). `refusal` is the part of the
// reader's error that names the fault.
struct ForeignEntry {
    std::string name;
    std::function<bool(const std::filesystem::path& path, const std::filesystem::path& beside)> make;  // false: cannot here
    std::string refusal;
};

inline std::vector<ForeignEntry> foreign_entries() {
    namespace fs = std::filesystem;
    return {
        {"a link to a file elsewhere",
         [](const fs::path& path, const fs::path& beside) {
             const fs::path target = beside / "elsewhere.json";
             write_file(target, "{}");
             ::chmod(target.c_str(), 0644);
             fs::create_symlink(target, path);
             return true;
         },
         " is a symbolic link, not a regular file"},
        {"a link to /dev/zero",
         [](const fs::path& path, const fs::path&) {
             fs::create_symlink("/dev/zero", path);
             return true;
         },
         " is a symbolic link, not a regular file"},
        {"a dangling link",
         [](const fs::path& path, const fs::path&) {
             fs::create_symlink("nowhere", path);
             return true;
         },
         " is a symbolic link, not a regular file"},
        {"a FIFO", [](const fs::path& path, const fs::path&) { return ::mkfifo(path.c_str(), 0600) == 0; },
         " is a FIFO, not a regular file"},
        {"a file of 2 MiB",
         [](const fs::path& path, const fs::path&) {
             write_file(path, "{" + std::string(2 << 20, ' ') + "}");
             ::chmod(path.c_str(), 0600);
             return true;
         },
         " is larger than 1 MiB"},
        {"another user's file",
         [](const fs::path& path, const fs::path&) {
             write_file(path, "{}");
             ::chmod(path.c_str(), 0600);
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
         },
         " belongs to another user"},
    };
}

}  // namespace halvern::testing
