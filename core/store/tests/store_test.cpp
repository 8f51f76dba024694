// The store's steps that decide whether a copy stays: a copy takes its name
// only with the rows that name it, goes only after their delete commits, and
// the start-up tidy removes partial files no writer holds and nothing else.
// Real folders and a real SQLite file in a temporary folder.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <string>

#include "base/partial_file.hpp"
#include "base/window_thread.hpp"
#include "store/store.hpp"
#include "store/upkeep.hpp"
#include "testing/files.hpp"
#include "testing/test_support.hpp"

namespace halvern::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture: one table of copies, the folder they are published into, and a
// source file outside that folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The primary key is what lets a test provoke a refused row: a second insert of the same
        // id fails.
        exec(db, "CREATE TABLE copies (id TEXT PRIMARY KEY, path TEXT NOT NULL)");
        fs::create_directories(folder);
        write_file(source, "the user's bytes");
    }
    file_store::StagedCopy staged() {
        auto copy = file_store::stage_copy(source, folder);
        EXPECT_TRUE(copy) << copy.error();
        return std::move(*copy);
    }
    // The id is fixed at 'a', so the first call in a test succeeds and a second one hits the
    // primary key.
    Status insert(const fs::path& path) {
        auto inserted = execute_statement(db, "INSERT INTO copies (id, path) VALUES ('a', ?1)", {path.string()});
        if (!inserted) return fail(inserted.error().text());
        return {};
    }
    // Counts the direct entries of any kind, so a staging folder adds one, whatever it holds.
    std::size_t files_in_folder() {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // Declared first because the other members are built from it; it is also destroyed last, so
    // the database object is gone before its folder is removed.
    TempDir dir;
    Database db = open_db(dir / "handler.db");
    fs::path folder = dir / "store" / "record";
    fs::path source = dir / "picked.pdf";
};

TEST_F(StoreTest, ACopyIsPublishedOnlyWithItsRowAndTakenBackWhenTheRowFails) {
    {
        auto copy = staged();
        // The callback receives the path the copy was given, and the row stores that path; the
        // checks below compare the two.
        auto published = Store::publish_and_record(db, copy, "Warrant.pdf", Store::Naming::numbered, [&](const fs::path& path) { return insert(path); });
        ASSERT_TRUE(published) << published.error();
        EXPECT_EQ(read_file(*published), "the user's bytes");
        EXPECT_EQ(texts(db, "SELECT path FROM copies"), std::vector<std::string>{published->string()});
    }
    // The same id again: the row is refused, and so is the copy.
    auto copy = staged();
    // Warrant.pdf is taken by now, so numbering would lead to "Warrant (2).pdf". The insert then
    // fails on the id 'a', and that name must be free again afterwards.
    auto refused = Store::publish_and_record(db, copy, "Warrant.pdf", Store::Naming::numbered, [&](const fs::path& path) { return insert(path); });
    EXPECT_FALSE(refused);
    EXPECT_FALSE(fs::exists(folder / "Warrant (2).pdf"));
    EXPECT_EQ(texts(db, "SELECT CAST(COUNT(*) AS TEXT) FROM copies"), std::vector<std::string>{"1"});
}

TEST_F(StoreTest, SeveralCopiesTakeTheirNamesTogetherOrNotAtAll) {
    // Occupies the plain name, so that the numbered copy has to move on to "Warrant (2).pdf" and
    // any overwriting would show in the bytes.
    write_file(folder / "Warrant.pdf", "an earlier copy");
    {
        // The row fails: both copies, published just before, go again.
        auto first = staged();
        auto second = staged();
        // A numbered entry gives a bare file name and an exact one a full path. The callback
        // refuses after both have their names, so both must be undone.
        auto refused = Store::publish_and_record(
            db, {{&first, "Warrant.pdf", Store::Naming::numbered}, {&second, folder / "exact.pdf", Store::Naming::exact}},
            [&](const std::vector<fs::path>&) -> Status { return fail("the row is refused"); }, "Database error: ");
        ASSERT_FALSE(refused);
        // The callback's own error comes through as it is, without the "Database error: " prefix
        // passed above.
        EXPECT_EQ(refused.error(), "the row is refused");
    }
    EXPECT_FALSE(fs::exists(folder / "Warrant (2).pdf"));
    EXPECT_FALSE(fs::exists(folder / "exact.pdf"));
    EXPECT_EQ(read_file(folder / "Warrant.pdf"), "an earlier copy");

    // An exact name that is taken refuses the whole publication; the copy named before it goes again.
    auto first = staged();
    auto second = staged();
    // The callback would accept, so the refusal can only come from the naming: the first copy gets
    // "Warrant (2).pdf", then the exact name of the second is found taken.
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
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, so any
    // write through `db` would now be blocked.
    exec(other, "BEGIN IMMEDIATE");
    auto copy = staged();
    // The empty callback means there is no row to record. The publication must then get by without
    // the write lock, which the other connection holds until the rollback below.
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
    // The paths are read before the DELETE, since afterwards no row is left to name them. Each is
    // paired with `folder`, and the outside file, whose row goes too, shows that a path not below
    // that folder is kept.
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
    // With a wait of 50 milliseconds the blocked delete gives up quickly and reports the lock.
    sqlite3_busy_timeout(db.handle(), 50);
    const Store store({}, {});
    auto locked = store.delete_then_remove(db, delete_rows);
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().find("database is locked"), std::string::npos) << locked.error();
    EXPECT_EQ(read_file(own), "own");
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // The same callback runs again now that the lock is free. Both rows were still there after the
    // failed attempt, so both paths are collected this time.
    ASSERT_TRUE(store.delete_then_remove(db, delete_rows));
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
    // Written as a plain file, so no one holds a lock on it, which is how a partial file looks
    // once its writer is gone.
    write_file(abandoned, "half");
    // `held` must live to the end of the test: it is the writer whose hold keeps this file from
    // both tidies.
    auto held = partial_file::create(staging / ".halvern-partial-held");
    ASSERT_TRUE(held) << held.error();
    const fs::path unnamed = folder / "no row names it.pdf";
    write_file(unnamed, "whole");
    const fs::path look_alike = folder / ".halvern-partial-photo.png";
    write_file(look_alike, "the user's image");
    // Exactly one: the held file is in use, and the two files outside the staging folder are not
    // candidates, whatever their names.
    EXPECT_EQ(file_store::tidy_at_start({folder}), 1u);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(held->path()));
    EXPECT_EQ(read_file(unnamed), "whole");
    EXPECT_EQ(read_file(look_alike), "the user's image");
    // A partial file of a copy being made, published after the tidy, is whole.
    auto copy = staged();
    // The copy staged just above is still unpublished, so its partial file has a writer and the
    // tidy must leave it; otherwise the publish below would have nothing whole to name.
    EXPECT_EQ(file_store::tidy_at_start({folder}), 0u);
    auto published = copy.publish(folder / "late.pdf");
    ASSERT_TRUE(published) << published.error();
    EXPECT_EQ(read_file(folder / "late.pdf"), "the user's bytes");
    // The unnamed copy, the look-alike, the late one and the staging folder.
    EXPECT_EQ(files_in_folder(), 4u);
}

#ifndef NDEBUG
// Each list form read as the page reads it, and written back so: the names
// a JSON text escapes, a comma list's spaced items, a certification's file
// records.
TEST(StoredLists, EachFormIsReadAsThePageReadsIt) {
    using file_store::ListForm;
    // A comma list drops empty items and trims spaces, tabs and the no-break space, while the path
    // form keeps its text untouched, spaces included. In JSON an item may be a string, a record
    // with a "path" or an array led by the path; the empty string, the 7 and the record without a
    // path yield nothing.
    const struct {
        const char* text;
        ListForm form;
        std::vector<std::string> paths;
    } cases[] = {
        {"", ListForm::comma_list, {}},
        {"/a/x.pdf , /a/y.pdf,,\t/a/z.pdf\u00A0", ListForm::comma_list, {"/a/x.pdf", "/a/y.pdf", "/a/z.pdf"}},
        {" /a/x.pdf ", ListForm::path, {" /a/x.pdf "}},
        {R"(["/a/Gate \"North\".jpg","/a/b\\c\td.png",""])", ListForm::json, {"/a/Gate \"North\".jpg", "/a/b\\c\td.png"}},
        {R"([{"path":"/a/Cert \"Rex\".pdf","name":"Cert","size":3},["/b/e.pdf","E"],7,{"name":"no path"}])",
         ListForm::json, {"/a/Cert \"Rex\".pdf", "/b/e.pdf"}},
    };
    for (const auto& c : cases) {
        auto paths = file_store::decode_list(c.text, c.form);
        ASSERT_TRUE(paths) << c.text << ": " << paths.error();
        EXPECT_EQ(*paths, c.paths) << c.text;
    }
    // Valid JSON is not enough: an object at the top level is an error, not an empty list.
    EXPECT_EQ(file_store::decode_list("{\"path\":\"/a\"}", ListForm::json).error(),
              "a file list does not read: it is not a list");
    for (ListForm form : {ListForm::comma_list, ListForm::json}) {
        // Quotes and a backslash must survive the round trip in both forms, though only JSON gives
        // them a special meaning.
        const std::vector<std::string> paths = {"./halvern_files/a/\"x\".pdf", "./halvern_files/a/y\\z.pdf"};
        EXPECT_EQ(*file_store::decode_list(file_store::encode_list(paths, form), form), paths);
    }
}

TEST(StoredLists, ARewriteTakesEveryDecodedItemAndKeepsTheRestOfEachRecord) {
    using file_store::ListForm;
    // The prefix is 11 characters long, so "/old,store/t/1/a.pdf" becomes
    // "./halvern_files/t/1/a.pdf". Answering nullopt leaves an item as it is. The prefix holds a
    // comma on purpose of the comma-list case, where a bare split would cut the path in two.
    const auto moved = [](std::string_view item) -> std::optional<std::string> {
        if (!item.starts_with("/old,store/")) return std::nullopt;
        return "./halvern_files/" + std::string(item.substr(11));
    };
    // An empty `rewritten` means no item changed. In the first case a moved item loses the space
    // before it but keeps the one after it, and "/kept.pdf " stays as written. In the last one
    // only "path" changes, although "name" holds the same text.
    const struct {
        const char* text;
        ListForm form;
        std::optional<std::string> rewritten;
    } cases[] = {
        {"/old,store/t/1/a.pdf, /old,store/t/1/b.pdf,/kept.pdf , /old,store/t/1/c.pdf ", ListForm::comma_list,
         "./halvern_files/t/1/a.pdf,./halvern_files/t/1/b.pdf,/kept.pdf ,./halvern_files/t/1/c.pdf "},
        {"/kept.pdf, /also kept.pdf", ListForm::comma_list, std::nullopt},
        {"/old,store/f/1/Old.pdf", ListForm::path, "./halvern_files/f/1/Old.pdf"},
        {R"(["/old,store/s/1/Gate \"North\".jpg","/kept.jpg"])", ListForm::json,
         R"(["./halvern_files/s/1/Gate \"North\".jpg","/kept.jpg"])"},
        {R"([{"path":"/old,store/c/1/a\tb.pdf","name":"/old,store/c/1/a\tb.pdf","size":3}])", ListForm::json,
         R"([{"path":"./halvern_files/c/1/a\tb.pdf","name":"/old,store/c/1/a\tb.pdf","size":3}])"},
    };
    for (const auto& c : cases) {
        auto rewritten = file_store::rewrite_list(c.text, c.form, moved);
        ASSERT_TRUE(rewritten) << c.text << ": " << rewritten.error();
        EXPECT_EQ(*rewritten, c.rewritten) << c.text;
    }
}

// A sparse file's holes stay holes in its copy: a gigabyte of them takes
// no time and no room.
TEST_F(StoreTest, ACopyOfASparseFileKeepsItsHoles) {
    const fs::path sparse = dir / "disk.img";
    constexpr off_t size = off_t(1) << 30;
    {
        int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Six bytes are written at offset 536870912, half of the 1 GiB; the truncate then extends
        // the file to its full size, leaving holes on both sides of them.
        ASSERT_EQ(::pwrite(fd, "middle", 6, size / 2), 6);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    struct stat source_info {};
    ASSERT_EQ(::stat(sparse.c_str(), &source_info), 0);
    // st_blocks counts units of 512 bytes. A source that already takes more than 1 MiB has no real
    // holes, so its copy could prove nothing.
    if (source_info.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "this file system keeps no holes";
    auto copy = file_store::stage_copy(sparse, folder);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->size(), static_cast<std::uint64_t>(size));
    auto published = copy->publish(folder / "disk.img");
    ASSERT_TRUE(published) << published.error();
    struct stat info {};
    ASSERT_EQ(::stat(published->c_str(), &info), 0);
    EXPECT_EQ(info.st_size, size);
    // The size checked above includes the holes, so only the allocated blocks tell whether they
    // were kept or filled with zeros.
    EXPECT_LT(info.st_blocks * 512, 1 << 20);
    int fd = ::open(published->c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char middle[8] = {};
    // Starting one byte before the middle, the 8 bytes are a zero from the first hole, the six
    // letters and a zero from the second, so both edges of the data are checked.
    EXPECT_EQ(::pread(fd, middle, 8, size / 2 - 1), 8);
    ::close(fd);
    // Both strings are given their length, because the leading zero byte would otherwise end them
    // at once.
    EXPECT_EQ(std::string(middle, 8), std::string("\0middle\0", 8));
}

TEST_F(StoreTest, InTheDebugBuildACopyOnTheWindowsThreadFails) {
    // A thread of its own plays the window's, so that this test's thread stays unmarked.
    std::string refused;
    std::thread window([&] {
        mark_window_thread();
        auto copy = file_store::stage_copy(source, folder);
        refused = copy ? "copied" : copy.error();
    });
    // The join comes before `refused` is read, since the thread writes it through a reference.
    window.join();
    EXPECT_EQ(refused, "a copy of a file must not run on the window's thread");
    // Not even a staging folder was made, so the refusal comes before anything is written to the
    // folder.
    EXPECT_EQ(files_in_folder(), 0u);
    // The same call succeeds on this unmarked thread, so the refusal above was due to the mark and
    // not to the files.
    EXPECT_TRUE(file_store::stage_copy(source, folder));
}
#endif

}  // namespace
}  // namespace halvern::testing
