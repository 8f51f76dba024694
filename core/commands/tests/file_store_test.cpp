// The file store's names, its atomic copy and its containment check, on real
// folders in a temporary working folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_kinds.hpp"
#include "store/copies.hpp"
#include "store/file_store.hpp"
#include "testing/command_fixture.hpp"
#include "testing/test_support.hpp"

namespace halvern::testing {
namespace {

namespace fs = std::filesystem;
using namespace file_store;

// The bytes go out unchanged and replace whatever the file held. A stream that cannot open writes
// nothing and raises no error, so the parent folder has to exist before the call.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A missing file reads as an empty string, so comparing with text that is not empty also proves
// that the file is there.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, so the names are sorted by their bytes before a test compares
// them with a literal list. Folders and names with a leading dot are included, which is why the
// staging folder shows up in the lists expected below. A folder that does not exist throws.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test runs in a fresh working folder, as the store is relative to it.
class FileStoreTest : public ::testing::Test {
protected:
    // The order of these two members matters: the working folder is built from the temporary one,
    // and it is destroyed first, before the temporary folder goes.
    TempDir dir;
    WorkingFolder here{dir.path()};
};

TEST(FileStoreNames, PlainNames) {
    struct Case {
        std::string value;
        bool plain;
    };
    // Just the exact names "." and ".." are refused for their dots, so "..a" and "..." pass. Both
    // kinds of slash, a colon and a NUL byte are refused anywhere. The NUL row gives its length,
    // since a plain literal would stop at "a", which is a valid name.
    const Case cases[] = {
        {"0b6c6f3e-1d1c-4a55-9d7e-3c6f4ad0a001", true}, {"a.b", true}, {"..a", true}, {"...", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"/", false}, {"a\\b", false},
        {"c:", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        auto checked = check_plain_name(c.value, "entity id");
        EXPECT_EQ(bool(checked), c.plain) << c.value;
        if (!checked) {
            // The refusal carries the label passed as the second argument, not the value that was
            // refused.
            EXPECT_EQ(checked.error(), "Invalid entity id: not a single plain name");
        }
    }
}

TEST(FileStoreNames, FileNamesAndExtensions) {
    struct Case {
        std::string path;
        std::optional<std::string> name;
        std::optional<std::string> extension;
    };
    // The extension is what follows the last dot, in its own case. A dot that opens the name
    // starts no extension, so ".pdf" has none, while "x." has one that is empty. A trailing "/" or
    // "/." is skipped to reach "b", but a path ending in ".." has no name.
    const Case cases[] = {
        {"/tmp/Report.PDF", "Report.PDF", "PDF"},
        {"archive.tar.gz", "archive.tar.gz", "gz"},
        {"docs/README", "README", std::nullopt},
        {"docs/.pdf", ".pdf", std::nullopt},
        {"x.", "x.", ""},
        {"a/b/", "b", std::nullopt},
        {"a/b/.", "b", std::nullopt},
        {"a/..", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto name = file_name_of(c.path);
        EXPECT_EQ(name, c.name) << c.path;
        // The extension is asked for where there is a name, so the last column of the rows without
        // a name is not looked at.
        if (name) {
            EXPECT_EQ(file_extension(*name), c.extension) << c.path;
        }
    }
}

TEST(FileStoreNames, StoredNamesKeepTheExtensionsCase) {
    auto scan = new_stored_name("/home/u/scan.PDF");
    // 36 characters is the length of a UUID in its usual text form. The stored name is that id
    // plus the source's extension, with no dot added when the source has none.
    EXPECT_EQ(scan.id.size(), 36u);
    EXPECT_EQ(scan.name, scan.id + ".PDF");
    auto bare = new_stored_name("/home/u/notes");
    EXPECT_EQ(bare.name, bare.id);
    // Two calls with the same source give different ids, so storing one file twice does not make
    // the second copy collide with the first.
    EXPECT_NE(new_stored_name("a.png").id, new_stored_name("a.png").id);
    // With no store parent set, the store is named relative to the working folder.
    EXPECT_EQ(folder("reports", "r1"), fs::path("./halvern_files/reports/r1"));
}

// A copy taken through a staged partial file and published under `destination`.
Result<std::uint64_t> copy_into(const fs::path& source, const fs::path& destination) {
    // Staging gets the destination's folder rather than the final name. The name comes into play
    // at the publish step, so a failure while copying leaves nothing under it.
    auto staged = stage_copy(source, destination.parent_path());
    if (!staged) return staged.failure();
    // When publishing fails, the staged copy goes out of scope on return and takes its partial
    // file with it.
    if (auto published = staged->publish(destination); !published) return published.failure();
    return staged->size();
}

TEST_F(FileStoreTest, CopyPutsTheWholeFileInPlaceAndLeavesNoTemporary) {
    std::string bytes(200000, '\0');
    // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, zero
    // included, before it repeats. The 200000 bytes are no multiple of 256 or 4096, so a copy made
    // in blocks of such a size has to handle a short last one.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file("source.bin", bytes);
    ASSERT_TRUE(create_folders(folder("reports", "r1")));
    auto size = copy_into("source.bin", folder("reports", "r1") / "copy.bin");
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, bytes.size());
    EXPECT_EQ(read_file(folder("reports", "r1") / "copy.bin"), bytes);
    EXPECT_EQ(names_in(folder("reports", "r1")), std::vector<std::string>{"copy.bin"});
    // For a destination inside the store, the partial file is staged at the store's root and not
    // next to the copy. The staging folder itself stays, empty.
    EXPECT_EQ(names_in(root() / ".halvern-staging"), std::vector<std::string>{});

    // Bytes held in memory go through the same two steps as a copied file: staged first, then
    // published under a name.
    auto written = stage_bytes("abc", folder("reports", "r1"));
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(written->publish(folder("reports", "r1") / "written.bin"));
    EXPECT_EQ(read_file(folder("reports", "r1") / "written.bin"), "abc");
}

TEST_F(FileStoreTest, FailedCopiesLeaveNothingBehind) {
    ASSERT_TRUE(create_folders("store"));
    write_file("source.txt", "new");
    write_file("store/taken.txt", "old");
    fs::create_directory("a-folder");
    // The pipe has to exist for its case below to mean anything. Without it the copy would fail as
    // a missing file.
    ASSERT_EQ(mkfifo("a-pipe", 0600), 0);

    // An existing file is never replaced, and the temporary goes away.
    auto replaced = copy_into("source.txt", "store/taken.txt");
    EXPECT_EQ(outcome(replaced), "File exists");
    EXPECT_EQ(read_file("store/taken.txt"), "old");
    // The staging folder made for the attempt remains in the destination folder, since "store"
    // here is a plain folder outside the file store.
    EXPECT_EQ(names_in("store"), (std::vector<std::string>{".halvern-staging", "taken.txt"}));
    EXPECT_EQ(names_in("store/.halvern-staging"), std::vector<std::string>{});

    // Failures of the system come back as its own error text, which tells a missing source from a
    // folder given as the source.
    EXPECT_EQ(outcome(copy_into("missing.txt", "store/x")), "No such file or directory");
    EXPECT_EQ(outcome(copy_into("a-folder", "store/x")), "Is a directory");
    // A named pipe with no writer is refused at once rather than waited on.
    EXPECT_EQ(outcome(copy_into("a-pipe", "store/x")), "the source is not a regular file");
    // Copying does not make the destination folder. Callers create it first, as the other tests do
    // with create_folders.
    EXPECT_EQ(outcome(copy_into("source.txt", "no-such-folder/x")), "No such file or directory");
    // Looked at again after the four refusals above: neither "x" nor a partial file is left by
    // them.
    EXPECT_EQ(names_in("store"), (std::vector<std::string>{".halvern-staging", "taken.txt"}));
    EXPECT_EQ(names_in("store/.halvern-staging"), std::vector<std::string>{});
    EXPECT_TRUE(is_partial_file_name(".halvern-partial-1234"));
    EXPECT_FALSE(is_partial_file_name("1234.png"));
}

TEST_F(FileStoreTest, ContainmentResolvesThePathFirst) {
    ASSERT_TRUE(create_folders(folder("reports", "r1")));
    write_file(folder("reports", "r1") / "a.png", "png");
    write_file("outside.txt", "secret");
    // This folder's name begins with the store's name, so comparing the paths as bare text would
    // take it for a part of the store.
    fs::create_directory("halvern_files2");
    write_file("halvern_files2/b.png", "png");
    // The link lies in the store and its target outside, so the answer depends on following it.
    // The target is absolute because a relative one would be looked up from the link's own folder.
    fs::create_symlink(dir.path() / "outside.txt", folder("reports", "r1") / "link.png");

    struct Case {
        std::string path;
        std::string answer;  // "inside", "outside" or the error text
    };
    const std::string absolute_inside = (dir.path() / "halvern_files/reports/r1/a.png").string();
    // A path that does not exist is an error and not "outside", as it cannot be resolved. The last
    // row is 35 bytes long: 32 for the path of a.png, then a NUL and "/x". Cut at the NUL it would
    // name the existing a.png, so it has to be refused whole.
    const Case cases[] = {
        {"./halvern_files/reports/r1/a.png", "inside"},
        {"halvern_files/reports/../reports/r1/a.png", "inside"},
        {absolute_inside, "inside"},
        {"./halvern_files/../outside.txt", "outside"},
        {"./halvern_files/reports/r1/link.png", "outside"},
        {"halvern_files2/b.png", "outside"},
        {"/etc/passwd", "outside"},
        {"./halvern_files/reports/r1/missing.png", "Invalid file path: No such file or directory"},
        {std::string("./halvern_files/reports/r1/a.png\0/x", 35), "Invalid file path: Invalid argument"},
    };
    for (const auto& c : cases) {
        auto resolved = check_inside_store(c.path);
        // Three outcomes become one text: the error if the path did not resolve, otherwise the
        // side of the store it fell on.
        std::string answer = !resolved ? resolved.error() : resolved->inside ? "inside" : "outside";
        EXPECT_EQ(answer, c.answer) << c.path;
    }
    auto resolved = check_inside_store("./halvern_files/reports/r1/a.png");
    ASSERT_TRUE(resolved);
    // Both sides are compared in canonical form, as the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(resolved->path, fs::canonical(absolute_inside));
    EXPECT_EQ(resolved->folder, fs::canonical(dir.path()) / "halvern_files");
}

TEST_F(FileStoreTest, ContainmentWithoutTheStoreFolder) {
    // No store folder is made in this test, so the file resolves but there is nothing to compare
    // it with.
    write_file("outside.txt", "x");
    EXPECT_EQ(outcome(check_inside_store("outside.txt")),
              "Failed to canonicalize halvern_files: No such file or directory");
    // The path is looked at before the folder.
    EXPECT_EQ(outcome(check_inside_store("missing.txt")), "Invalid file path: No such file or directory");
    fs::create_directory("photos");
    // The same check works against a folder of the caller's choice. A path outside it is a normal
    // answer with inside set to false, not an error.
    auto other = resolve_within("outside.txt", dir.path() / "photos");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->inside);
}

// Rows and answers name copies relative to the store, wherever the store
// lives; texts of earlier versions keep naming what they named.
TEST_F(FileStoreTest, StoredTextsNameCopiesRelativeToTheStoreWhereverItLives) {
    // The store's parent is a setting that outlasts a test. The destructor puts it back to empty
    // even when an ASSERT leaves the test early, as the other tests count on the store being
    // "./halvern_files".
    struct StoreParent {
        explicit StoreParent(const fs::path& parent) { set_store_parent(parent); }
        ~StoreParent() { set_store_parent({}); }
    } parent{dir.path() / "data"};
    const fs::path store = dir.path() / "data" / "halvern_files";
    EXPECT_EQ(root(), store);
    EXPECT_EQ(folder("reports", "r1"), store / "reports" / "r1");

    struct Written {
        fs::path path;
        std::string text;
    };
    // A path under the store is written from "./halvern_files" on, with spaces and commas left
    // alone. The neighbour folder halvern_files2 is not part of the store and keeps its full path.
    // The byte C9 is not valid UTF-8 here and becomes EF BF BD, the replacement character.
    const Written written[] = {
        {store / "reports/r1/a.png", "./halvern_files/reports/r1/a.png"},
        {store / "trainings/l1/Records, 2024.pdf", "./halvern_files/trainings/l1/Records, 2024.pdf"},
        {store / "fundraisers/f1/caf\xC9.pdf", "./halvern_files/fundraisers/f1/caf\xEF\xBF\xBD.pdf"},
        {dir.path() / "data/halvern_files2/a.png", (dir.path() / "data/halvern_files2/a.png").string()},
        {"/elsewhere/task_files/a.pdf", "/elsewhere/task_files/a.pdf"},
    };
    for (const auto& w : written) EXPECT_EQ(stored_text(w.path), w.text) << w.path;

    struct Read {
        std::string text;
        fs::path path;
    };
    // A relative text that starts with the store's name is moved to where the store lives, with or
    // without "./". An absolute path stays as it is even when it has a halvern_files step in the
    // middle, and so does a relative path to some other folder.
    const Read read[] = {
        {"./halvern_files/reports/r1/a.png", store / "reports/r1/a.png"},
        {"halvern_files/reports/r1/a.png", store / "reports/r1/a.png"},
        {"/old/launch/halvern_files/reports/r1/a.png", "/old/launch/halvern_files/reports/r1/a.png"},
        {"picked/a.png", "picked/a.png"},
    };
    for (const auto& r : read) EXPECT_EQ(resolve_stored(r.text), r.path) << r.text;

    // The working folder has no halvern_files of its own here, so the check below can succeed only
    // by looking under the parent that was set.
    ASSERT_TRUE(create_folders(folder("reports", "r1")));
    write_file(store / "reports/r1/a.png", "png");
    auto inside = check_inside_store("./halvern_files/reports/r1/a.png");
    ASSERT_TRUE(inside) << inside.error();
    EXPECT_TRUE(inside->inside);
    EXPECT_EQ(inside->folder, fs::canonical(store));
}

TEST_F(FileStoreTest, AStagedCopyHasANameOnlyOncePublishedAndGoesOtherwise) {
    ASSERT_TRUE(create_folders("store"));
    write_file("source.txt", "warrant");
    {
        // Its partial file is in the staging folder, where no stored name can be.
        auto staged = stage_copy("source.txt", "store");
        ASSERT_TRUE(staged) << staged.error();
        // The size is known before publishing: "warrant" is 7 bytes.
        EXPECT_EQ(staged->size(), 7u);
        EXPECT_EQ(names_in("store"), std::vector<std::string>{".halvern-staging"});
        const std::vector<std::string> names = names_in("store/.halvern-staging");
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(is_partial_file_name(names[0])) << names[0];
    }
    // The block ended without a publish, so destroying the staged copy removed its partial file.
    // The staging folder stays.
    EXPECT_EQ(names_in("store/.halvern-staging"), std::vector<std::string>{});

    // The first round takes "Warrant.pdf". The second finds it taken and gets "Warrant (2).pdf",
    // where a plain publish would fail.
    for (int k = 0; k < 2; ++k) {
        auto staged = stage_copy("source.txt", "store");
        ASSERT_TRUE(staged) << staged.error();
        auto published = staged->publish_named("Warrant.pdf");
        ASSERT_TRUE(published) << published.error();
        // Publishing uses up the partial file, so a second publish of the same staged copy finds
        // nothing to put in place. One staged copy gives one stored file.
        EXPECT_EQ(outcome(staged->publish("store/again.pdf")), "No such file or directory");
    }
    // The numbered name sorts first because a space comes before a dot.
    EXPECT_EQ(names_in("store"), (std::vector<std::string>{".halvern-staging", "Warrant (2).pdf", "Warrant.pdf"}));
    EXPECT_EQ(read_file("store/Warrant (2).pdf"), "warrant");

    // In contrast to publish_named, publish takes the name exactly as given and fails when a file
    // already has it.
    auto taken = stage_copy("source.txt", "store");
    ASSERT_TRUE(taken);
    EXPECT_EQ(outcome(taken->publish("store/Warrant.pdf")), "File exists");
}

TEST(FileStoreNames, EveryNameFromOutsideTakesItsStoredForm) {
    // A name that begins with the partial file prefix, or that equals the staging folder's name,
    // gets a "_" in front so that it cannot pass for one of the store's own files. The staging
    // name is matched whole, so ".halvern-stagingx" is left alone. Invalid UTF-8 is replaced as in
    // path_text.
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"Warrant.pdf", "Warrant.pdf"},
        {".halvern-partial-0b6c6f3e", "_.halvern-partial-0b6c6f3e"},
        {".halvern-partial-", "_.halvern-partial-"},
        {".halvern-staging", "_.halvern-staging"},
        {".halvern-stagingx", ".halvern-stagingx"},
        {"caf\xE9.png", "caf\xEF\xBF\xBD.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(stored_name_of(c.given), c.stored) << c.given;
    // A picked path is first cut down to its last step, and that name then takes the same stored
    // form.
    EXPECT_EQ(picked_name_of("/home/u/.halvern-partial-1.png"), "_.halvern-partial-1.png");
}

TEST(FileStoreNames, PathTextReplacesInvalidBytes) {
    EXPECT_EQ(path_text("./halvern_files/caf\xC3\xA9"), "./halvern_files/caf\xC3\xA9");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xFF escape. The C3 at the end opens a two-byte sequence that never finishes, so it is
    // replaced just like the FF.
    EXPECT_EQ(path_text("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace halvern::testing
