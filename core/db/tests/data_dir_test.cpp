/*
 * Checks which folder the environment selects for data, and what finding the database path,
 * protecting its files and taking the folder lock do to real files. The fixture swaps the
 * process's environment and working folder for each test and restores both afterwards. Since both
 * belong to the whole process, these tests cannot run side by side in threads.
 */
#include "db/data_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
namespace fs = std::filesystem;

// The fixture clears and restores exactly this list, so a variable that a case sets must be named
// here or it stays set for later tests.
const char* const variables[] = {"LOCALAPPDATA", "HOME", "USERPROFILE", "TMPDIR", "XDG_DATA_HOME"};

// Saves the variables that choose the folders, and the working folder, and
// puts them back afterwards.
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : variables) {
            // An unset variable gets no entry while an empty one is saved as empty text; TearDown
            // needs that difference to choose between unsetenv and setenv.
            if (const char* value = getenv(name)) saved[name] = value;
        }
        cwd = fs::current_path();
    }
    void TearDown() override {
        // The member dir is destroyed after TearDown, so by then the process no longer stands
        // inside that folder.
        fs::current_path(cwd);
        for (const char* name : variables) {
            auto it = saved.find(name);
            if (it == saved.end()) {
                unsetenv(name);
            } else {
                setenv(name, it->second.c_str(), 1);
            }
        }
    }

    // Sets exactly the given variables among those that choose the folder.
    void environment(const std::map<std::string, std::string>& set) {
        // Clearing comes first, so a variable from the previous case or the developer's shell
        // cannot decide the outcome.
        for (const char* name : variables) unsetenv(name);
        for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
    }

    // The stream is a temporary: the text is flushed and the file closed when this statement ends,
    // before the next step reads it or changes its mode.
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::map<std::string, std::string> saved;
    fs::path cwd;
    TempDir dir;
};

TEST_F(DataDirTest, TheFolderFollowsTheEnvironment) {
    const std::string tmp = dir.path().string();
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    };
    // LOCALAPPDATA wins when set, even when empty, which yields the relative path Halvern. A value
    // holding the byte ff is not UTF-8 and is passed over for HOME. HOME comes before USERPROFILE,
    // and TMPDIR serves when none of the three is there.
    const Case cases[] = {
        {{{"LOCALAPPDATA", "/l"}, {"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/l/Halvern"},
        {{{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, "Halvern"},
        {{{"LOCALAPPDATA", "/l/"}}, "/l/Halvern"},
        {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h/.halvern"},
        {{{"LOCALAPPDATA", "/bad\xff"}, {"HOME", "/h"}}, "/h/.halvern"},
        {{{"USERPROFILE", "/u"}}, "/u/.halvern"},
        {{{"TMPDIR", tmp}}, tmp + "/halvern"},
    };
    for (const auto& c : cases) {
        environment(c.env);
        auto folder = resolve_data_dir();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(folder->string(), c.expected);
    }
}

TEST_F(DataDirTest, TheTemporaryFallbackIsPrivate) {
    environment({{"TMPDIR", dir.path().string()}});
    auto path = database_path("handler.db");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, dir / "halvern" / "handler.db");
    struct stat info {};
    ASSERT_EQ(stat((dir / "halvern").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions to
    // compare.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A fallback folder left open to others is closed again.
    chmod((dir / "halvern").c_str(), 0777);
    ASSERT_TRUE(database_path("handler.db"));
    ASSERT_EQ(stat((dir / "halvern").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DataDirTest, AFallbackThatIsNotOursIsRefused) {
    environment({{"TMPDIR", dir.path().string()}});
    fs::create_directory(dir / "elsewhere");
    // The link leads to an ordinary folder of the same user, so a check that followed it would
    // find nothing to refuse.
    fs::create_directory_symlink(dir / "elsewhere", dir / "halvern");
    auto linked = database_path("handler.db");
    ASSERT_FALSE(linked);
    EXPECT_NE(linked.error().find("is not a folder"), std::string::npos) << linked.error();
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "handler.db"));

    // The link half above needs no privilege and has already run; only the ownership half is
    // skipped.
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    // Removing a symbolic link takes away the link alone, which frees the name for a real folder.
    fs::remove(dir / "halvern");
    fs::create_directory(dir / "halvern");
    // The test runs as root from here on, so any id other than 0 makes the owner a different user.
    ASSERT_EQ(chown((dir / "halvern").c_str(), 65534, 65534), 0);
    auto foreign = database_path("handler.db");
    ASSERT_FALSE(foreign);
    EXPECT_NE(foreign.error().find("belongs to another user"), std::string::npos) << foreign.error();
}

TEST_F(DataDirTest, AFirstStartAdoptsTheDatabaseOfTheWorkingFolder) {
    fs::create_directory(dir / "home");
    fs::create_directory(dir / "work");
    environment({{"HOME", (dir / "home").string()}});
    write(dir / "work" / "handler.db", "from the working folder");
    fs::current_path(dir / "work");

    auto path = database_path("handler.db");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "home" / ".halvern" / "handler.db");
    EXPECT_EQ(read(*path), "from the working folder");
    EXPECT_EQ(read(dir / "work" / "handler.db"), "from the working folder");  // left where it was

    // Once the data folder has a file, nothing is copied again.
    write(dir / "work" / "handler.db", "newer");
    // A second copy would bring in "newer", so the old text below shows that the existing file was
    // kept.
    ASSERT_TRUE(database_path("handler.db"));
    EXPECT_EQ(read(*path), "from the working folder");
}

// Unlike a 0777 mask, 07777 also keeps the setuid, setgid and sticky bits, so 02700 would not pass
// for 0700. If stat fails, the zeroed struct makes the answer 0 after the failure is recorded.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(DataDirTest, TheDataFilesAreTheOwnersAlone) {
    environment({{"HOME", dir.path().string()}});
    auto path = database_path("handler.db");
    ASSERT_TRUE(path);
    EXPECT_EQ(mode_of(dir / ".halvern"), 0700u);
    // database_path answers a path without creating the file; this call creates it, empty and with
    // mode 0600. SQLite accepts an empty file as a new database.
    ASSERT_TRUE(protect_data_files(*path));
    EXPECT_EQ(mode_of(*path), 0600u);
    EXPECT_EQ(fs::file_size(*path), 0u);

    // What an earlier run left open is closed.
    chmod((dir / ".halvern").c_str(), 0755);
    chmod(path->c_str(), 0644);
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        // The suffix joins the file name itself, giving handler.db-wal, so this is text
        // concatenation and not the path operator.
        const fs::path file = path->string() + companion;
        write(file, "");
        chmod(file.c_str(), 0666);
    }
    ASSERT_TRUE(database_path("handler.db"));
    ASSERT_TRUE(protect_data_files(*path));
    EXPECT_EQ(mode_of(dir / ".halvern"), 0700u);
    EXPECT_EQ(mode_of(*path), 0600u);
    for (const char* companion : {"-journal", "-wal", "-shm"}) EXPECT_EQ(mode_of(path->string() + companion), 0600u);
}

TEST_F(DataDirTest, AnAdoptedDatabaseIsPrivateAndLeavesNoCopyBehind) {
    fs::create_directory(dir / "home");
    fs::create_directory(dir / "work");
    environment({{"HOME", (dir / "home").string()}});
    write(dir / "work" / "handler.db", "from the working folder");
    chmod((dir / "work" / "handler.db").c_str(), 0644);
    fs::current_path(dir / "work");
    auto path = database_path("handler.db");
    ASSERT_TRUE(path);
    EXPECT_EQ(read(*path), "from the working folder");
    // The source was set to 0644, so 0600 here shows that the copy does not inherit its mode.
    EXPECT_EQ(mode_of(*path), 0600u);
    // Nothing of the copy is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "home" / ".halvern"), fs::directory_iterator()), 1);
}

TEST_F(DataDirTest, TheDataFolderItselfIsNoCandidate) {
    environment({{"LOCALAPPDATA", dir.path().string()}});
    fs::create_directory(dir / "Halvern");
    // Working folder and data folder are now one, so the source and target of a copy would be the
    // same file.
    fs::current_path(dir / "Halvern");
    auto path = database_path("handler.db");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "Halvern" / "handler.db");
    EXPECT_FALSE(fs::exists(*path));
}

TEST_F(DataDirTest, AFolderThatCannotBeCreatedIsLeftForTheOpenToReport) {
    write(dir / "file", "x");
    // HOME names a regular file, so no folder can be made below it. The path is answered all the
    // same, unlike the refused temporary fallback, which is an error.
    environment({{"HOME", (dir / "file").string()}});
    auto path = database_path("handler.db");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "file" / ".halvern" / "handler.db");
}

TEST_F(DataDirTest, TheApplicationDataFolder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    };
    // Only an absolute XDG_DATA_HOME counts; a relative or empty one is treated as unset and gives
    // .local/share under HOME.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/h"}}, std::string("/data/") + bundle_identifier},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, std::string("/h/.local/share/") + bundle_identifier},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, std::string("/h/.local/share/") + bundle_identifier},
        {{{"HOME", "/h"}}, std::string("/h/.local/share/") + bundle_identifier},
    };
    for (const auto& c : cases) {
        environment(c.env);
        EXPECT_EQ(app_data_dir().string(), c.expected);
    }
}

// The lock is per open file, so two takes in one process stand for two programs.
TEST_F(DataDirTest, OnlyTheProgramAloneOnTheDataFolderHoldsItsLockExclusively) {
    auto first = DataFolderLock::take(dir.path());
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->exclusive());
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / data_folder_lock_name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Sharing turns the exclusive hold into one that others can join, so the next take succeeds
    // but is not alone.
    ASSERT_TRUE(first->share());
    EXPECT_FALSE(first->exclusive());
    {
        auto second = DataFolderLock::take(dir.path());
        ASSERT_TRUE(second) << second.error();
        EXPECT_FALSE(second->exclusive());
    }
    // A moved lock is still held.
    DataFolderLock moved = std::move(*first);
    {
        // The second lock is gone by now, so if the move had let go of the first, this take would
        // be exclusive.
        auto third = DataFolderLock::take(dir.path());
        ASSERT_TRUE(third);
        EXPECT_FALSE(third->exclusive());
    }
}

TEST_F(DataDirTest, ALockGivenUpLetsTheNextStartBeAlone) {
    {
        auto earlier = DataFolderLock::take(dir.path());
        ASSERT_TRUE(earlier);
    }
    // The end of the block released the earlier lock through its destructor, with no explicit
    // call.
    auto next = DataFolderLock::take(dir.path());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->exclusive());
}

}  // namespace
}  // namespace halvern
