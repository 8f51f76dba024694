// The store's steps that decide whether a copy stays: a copy takes its name
// only with the rows that name it, goes only after their delete commits, and
// the start-up tidy removes partial files no writer holds and nothing else.
// Real folders and a real SQLite file in a temporary folder.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <thread>
#include <string>

#include "base/partial_file.hpp"
#include "base/window_thread.hpp"
#include "store/store.hpp"
#include "testing/files.hpp"
#include "testing/test_support.hpp"

namespace halvern::testing {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        exec(db, "CREATE TABLE copies (id TEXT PRIMARY KEY, path TEXT NOT NULL)");
        fs::create_directories(folder);
        write_file(source, "the user's bytes");
    }
    file_store::StagedCopy staged() {
        auto copy = file_store::stage_copy(source, folder);
        EXPECT_TRUE(copy) << copy.error();
        return std::move(*copy);
    }
    Status insert(const fs::path& path) {
        auto inserted = execute_statement(db, "INSERT INTO copies (id, path) VALUES ('a', ?1)", {path.string()});
        if (!inserted) return fail(inserted.error().text());
        return {};
    }
    std::size_t files_in_folder() {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    TempDir dir;
    Database db = open_db(dir / "handler.db");
    fs::path folder = dir / "store" / "record";
    fs::path source = dir / "picked.pdf";
};

TEST_F(StoreTest, ACopyIsPublishedOnlyWithItsRowAndTakenBackWhenTheRowFails) {
    {
        auto copy = staged();
        auto published = Store::publish_and_record(db, copy, "Warrant.pdf", Store::Naming::numbered, [&](const fs::path& path) { return insert(path); });
        ASSERT_TRUE(published) << published.error();
        EXPECT_EQ(read_file(*published), "the user's bytes");
        EXPECT_EQ(texts(db, "SELECT path FROM copies"), std::vector<std::string>{published->string()});
    }
    // The same id again: the row is refused, and so is the copy.
    auto copy = staged();
    auto refused = Store::publish_and_record(db, copy, "Warrant.pdf", Store::Naming::numbered, [&](const fs::path& path) { return insert(path); });
    EXPECT_FALSE(refused);
    EXPECT_FALSE(fs::exists(folder / "Warrant (2).pdf"));
    EXPECT_EQ(texts(db, "SELECT CAST(COUNT(*) AS TEXT) FROM copies"), std::vector<std::string>{"1"});
}

TEST_F(StoreTest, SeveralCopiesTakeTheirNamesTogetherOrNotAtAll) {
    write_file(folder / "Warrant.pdf", "an earlier copy");
    {
        // The row fails: both copies, published just before, go again.
        auto first = staged();
        auto second = staged();
        auto refused = Store::publish_and_record(
            db, {{&first, "Warrant.pdf", Store::Naming::numbered}, {&second, folder / "exact.pdf", Store::Naming::exact}},
            [&](const std::vector<fs::path>&) -> Status { return fail("the row is refused"); }, "Database error: ");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "the row is refused");
    }
    EXPECT_FALSE(fs::exists(folder / "Warrant (2).pdf"));
    EXPECT_FALSE(fs::exists(folder / "exact.pdf"));
    EXPECT_EQ(read_file(folder / "Warrant.pdf"), "an earlier copy");

    // An exact name that is taken refuses the whole publication; the copy named before it goes again.
    auto first = staged();
    auto second = staged();
    auto taken = Store::publish_and_record(
        db, {{&first, "Warrant.pdf", Store::Naming::numbered}, {&second, folder / "Warrant.pdf", Store::Naming::exact}},
        [&](const std::vector<fs::path>&) -> Status { return {}; });
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.error().starts_with("Failed to copy file: ")) << taken.error();
    EXPECT_FALSE(fs::exists(folder / "Warrant (2).pdf"));
    EXPECT_EQ(read_file(folder / "Warrant.pdf"), "an earlier copy");
}

TEST_F(StoreTest, ACopyNoRowNamesTakesItsNameWhileAnotherProgramHoldsTheWriteLock) {
    Database other = open_db(dir / "handler.db");
    exec(other, "BEGIN IMMEDIATE");
    auto copy = staged();
    auto published = Store::publish_and_record(db, copy, folder / "fresh.pdf", Store::Naming::exact, {});
    ASSERT_TRUE(published) << published.error();
    EXPECT_EQ(read_file(*published), "the user's bytes");
    exec(other, "ROLLBACK");
}

TEST_F(StoreTest, ADeleteThatFailsKeepsTheFileAndOneThatCommitsTakesOnlyTheRowsOwnCopies) {
    const fs::path own = folder / "own.pdf";
    const fs::path outside = dir / "kept by the user.pdf";
    write_file(own, "own");
    write_file(outside, "outside");
    exec(db, "INSERT INTO copies (id, path) VALUES ('a', ?1), ('b', ?2)", {own.string(), outside.string()});
    auto delete_rows = [&]() -> Result<std::vector<Store::OwnedCopy>> {
        std::vector<Store::OwnedCopy> owned;
        for (const std::string& path : texts(db, "SELECT path FROM copies")) owned.push_back({path, folder});
        auto deleted = execute_statement(db, "DELETE FROM copies");
        if (!deleted) return fail(deleted.error().text());
        return owned;
    };

    // Another connection holds the write lock: the delete answers why, and no file goes.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "handler.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db.handle(), 50);
    auto locked = Store::delete_then_remove(db, delete_rows);
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().find("database is locked"), std::string::npos) << locked.error();
    EXPECT_EQ(read_file(own), "own");
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    ASSERT_TRUE(Store::delete_then_remove(db, delete_rows));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(read_file(outside), "outside");
}

TEST_F(StoreTest, TheTidyRemovesOnlyPartialFilesNoWriterHoldsInTheStagingFolder) {
    const fs::path staging = file_store::staging_folder_for(folder);
    ASSERT_EQ(staging, folder / ".halvern-staging");
    ASSERT_TRUE(file_store::create_folders(staging));
    // A crash's partial file, and a live one; the user's files, also one
    // whose name reads like a partial file's, outside the staging folder.
    const fs::path abandoned = staging / ".halvern-partial-abandoned";
    write_file(abandoned, "half");
    auto held = partial_file::create(staging / ".halvern-partial-held");
    ASSERT_TRUE(held) << held.error();
    const fs::path unnamed = folder / "no row names it.pdf";
    write_file(unnamed, "whole");
    const fs::path look_alike = folder / ".halvern-partial-photo.png";
    write_file(look_alike, "the user's image");
    EXPECT_EQ(file_store::tidy_at_start({folder}), 1u);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(held->path()));
    EXPECT_EQ(read_file(unnamed), "whole");
    EXPECT_EQ(read_file(look_alike), "the user's image");
    // A partial file of a copy being made, published after the tidy, is whole.
    auto copy = staged();
    EXPECT_EQ(file_store::tidy_at_start({folder}), 0u);
    auto published = copy.publish(folder / "late.pdf");
    ASSERT_TRUE(published) << published.error();
    EXPECT_EQ(read_file(folder / "late.pdf"), "the user's bytes");
    // The unnamed copy, the look-alike, the late one and the staging folder.
    EXPECT_EQ(files_in_folder(), 4u);
}

#ifndef NDEBUG
TEST_F(StoreTest, InTheDebugBuildACopyOnTheWindowsThreadFails) {
    // A thread of its own plays the window's, so that this test's thread stays unmarked.
    std::string refused;
    std::thread window([&] {
        mark_window_thread();
        auto copy = file_store::stage_copy(source, folder);
        refused = copy ? "copied" : copy.error();
    });
    window.join();
    EXPECT_EQ(refused, "a copy of a file must not run on the window's thread");
    EXPECT_EQ(files_in_folder(), 0u);
    EXPECT_TRUE(file_store::stage_copy(source, folder));
}
#endif

}  // namespace
}  // namespace halvern::testing
