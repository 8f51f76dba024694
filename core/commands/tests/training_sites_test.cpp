// Training sites against a real handler.db, with the file store in a
// temporary working folder: how stored rows read, how imported image names
// are reduced, which photographs an export carries, and that a refused or
// failed import leaves everything as it was.
#include "commands/training_sites.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/base64.hpp"
#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using namespace halvern::testing;
using namespace halvern::commands;
using records::ExportImage;
using records::UserRole;

// Checks reading, importing and exporting training sites, where a site is a database row plus a
// folder of photographs. Rows and files are planted separately by store_row and put_file, so a row
// can name files that are missing or lie elsewhere. Imports go through the command itself, and
// site_count and site_folders then show what was left in the database and on disk. Stored paths
// are mostly relative, so SetUp has to enter the temporary folder before a command touches files.
class TrainingSitesTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        here.emplace(dir.path());
        token = token_for("hank", UserRole::Handler);
    }

    // Writes the row with plain SQL, so the two lists can hold text that is no valid list, or
    // null. The featured image is null unless given.
    void store_row(const std::string& id, const std::string& name, const SqlValue& types, const SqlValue& images,
                   const SqlValue& featured = nullptr) {
        run("INSERT INTO training_sites (id, site_name, address, training_types, images, featured_image, created_at, "
            "updated_at) VALUES (?1, ?2, 'Main St', ?3, ?4, ?5, 'c', 'u')",
            {id, name, types, images, featured});
    }

    // Returns the relative path, the form a site row stores, though the file is written under the
    // temporary folder. The unnamed stream closes at the end of its statement, so the bytes are
    // written out before the path is returned.
    fs::path put_file(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((dir / relative).parent_path());
        std::ofstream(dir / relative, std::ios::binary) << bytes;
        return relative;
    }

    std::int64_t site_count() { return std::stoll(column("SELECT CAST(COUNT(*) AS TEXT) FROM training_sites")[0]); }

    // Counts the entries directly below training_sites. A folder that was never created counts as
    // zero, since iterating over it would throw.
    std::size_t site_folders() {
        std::error_code ec;
        fs::path folder = dir / "halvern_files" / "training_sites";
        if (!fs::is_directory(folder, ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // The featured photograph is given by file name, not by path. An import matches it against the
    // names of the images it carries.
    static ExportSite site_with(std::vector<ExportImage> images, std::optional<std::string> featured = std::nullopt) {
        ExportSite site;
        site.site_name = "Quarry";
        site.address = "1 Pit Rd";
        site.training_types = {"Tracking"};
        site.images = std::move(images);
        site.featured_image_filename = std::move(featured);
        return site;
    }

    // Optional because the folder can be entered only in SetUp, once the base is ready. As a
    // member of this class it is destroyed before the CommandTest base.
    std::optional<WorkingFolder> here;
    std::string token;
};

TEST_F(TrainingSitesTest, StoredListsReadLenientlyAndOtherColumnsStrictly) {
    struct Case {
        SqlValue types;
        SqlValue images;
        std::vector<std::string> want_types;
        std::optional<std::vector<std::string>> want_images;
    };
    // Spaces after a list are accepted, but other trailing text spoils it, and one number among
    // the strings spoils the whole list. Unreadable types become an empty list, while unreadable
    // images become no list at all, which differs from the empty list read from "[]". Duplicates
    // are kept.
    const std::vector<Case> cases = {
        {"[\"a\",\"b\"]  ", "[]", {"a", "b"}, std::vector<std::string>{}},
        {"", nullptr, {}, std::nullopt},
        {"{\"a\":1}", "not json", {}, std::nullopt},
        {"[\"a\",2]", "[\"x\"] tail", {}, std::nullopt},
        {"[]", "[\"p/1.jpg\",\"p/1.jpg\"]", {}, std::vector<std::string>{"p/1.jpg", "p/1.jpg"}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string id = "site-" + std::to_string(k);
        store_row(id, "S", cases[k].types, cases[k].images);
        auto site = get_training_site_by_id(token, id, *state);
        ASSERT_TRUE(site) << k << ": " << site.error();
        EXPECT_EQ(site->training_types, cases[k].want_types) << k;
        EXPECT_EQ(site->images, cases[k].want_images) << k;
    }
    // The unreadable lists above do not fail the listing; all five rows are returned.
    EXPECT_EQ(get_training_sites(token, *state)->size(), cases.size());

    // A list of another storage class fails the row and the whole listing;
    // the two lists are read before the other columns. (TEXT columns turn
    // numbers into text, so blobs stand for the wrong kind.)
    run("INSERT INTO training_sites (id, site_name, address, training_types, images, created_at, updated_at) "
        "VALUES ('bad', x'05', 'A', x'07', x'00', 'c', 'u')");
    EXPECT_EQ(outcome(get_training_site_by_id(token, "bad", *state)),
              "Invalid column type Blob at index: 6, name: training_types");
    run("UPDATE training_sites SET training_types = '[]' WHERE id = 'bad'");
    EXPECT_EQ(outcome(get_training_site_by_id(token, "bad", *state)),
              "Invalid column type Blob at index: 8, name: images");
    run("UPDATE training_sites SET images = NULL WHERE id = 'bad'");
    // One bad row fails the listing, although the five rows stored earlier still read well.
    EXPECT_EQ(outcome(get_training_sites(token, *state)), "Invalid column type Blob at index: 1, name: site_name");
}

TEST_F(TrainingSitesTest, SessionAndLockFailuresAnswerTheirOwnText) {
    // The session error comes without the "Unauthorized: " prefix that the training log commands
    // put before it.
    EXPECT_EQ(outcome(get_training_sites("no-such-token", *state)), "SQLite error: Query returned no rows");
    EXPECT_EQ(outcome(import_training_site("no-such-token", site_with({}), std::nullopt, *state)),
              "SQLite error: Query returned no rows");
    EXPECT_EQ(outcome(export_training_sites("no-such-token", *state)), "SQLite error: Query returned no rows");
    CreateTrainingSiteRequest request;
    request.site_name = "A";
    poison();
    EXPECT_EQ(outcome(create_training_site(token, request, *state)),
              "poisoned lock: another task failed inside");
}

TEST_F(TrainingSitesTest, ImportedImageNamesKeepOnlyTheirLastComponent) {
    const std::string bytes = encode_base64(BASE64_STANDARD, std::string_view("img"));
    struct Case {
        std::string given;
        std::string stored;  // "<uuid>" for a fresh UUID, else the name or the refusal
    };
    // Both kinds of slash separate components, a one-letter drive prefix is dropped, and a
    // trailing slash or "/." is skipped. Names with nothing left, such as "a/..", get a fresh
    // UUID. In "ab:c.jpg" two letters stand before the colon, so it is no drive prefix and the
    // name is refused. The name with a NUL is built with its length of 6, since a plain literal
    // would end at the NUL.
    const std::vector<Case> cases = {
        {"a.jpg", "a.jpg"},
        {"../../../etc/a.jpg", "a.jpg"},
        {"C:\\Users\\pat\\Pictures\\b.PNG", "b.PNG"},
        {"C:c.jpg", "c.jpg"},
        {"folder/d.jpg/", "d.jpg"},
        {"folder/e.jpg/.", "e.jpg"},
        {"", "<uuid>"},
        {".", "<uuid>"},
        {"a/..", "<uuid>"},
        {"/", "<uuid>"},
        {"C:", "<uuid>"},
        {std::string("f\0.jpg", 6), "Invalid image file name: not a single plain name"},
        {"ab:c.jpg", "Invalid image file name: not a single plain name"},
    };
    for (const auto& c : cases) {
        auto site = import_training_site(token, site_with({ExportImage{c.given, bytes}}), std::nullopt, *state);
        if (c.stored.starts_with("Invalid")) {
            EXPECT_EQ(outcome(site), c.stored) << c.given;
            continue;
        }
        ASSERT_TRUE(site) << c.given << ": " << site.error();
        ASSERT_TRUE(site->images && site->images->size() == 1) << c.given;
        // Only the name is taken from the stored path. The next comparison then rebuilds the path
        // from the site's id, so the import must have stored the folder and the name in just that
        // form.
        const std::string name = fs::path(site->images->front()).filename().string();
        const fs::path folder = training_site_image_folder(site->id);
        EXPECT_EQ(site->images->front(), (folder / name).string()) << c.given;
        // A UUID in its hyphenated form has 36 characters, so the length also shows that no
        // extension was added.
        if (c.stored == "<uuid>")
            EXPECT_EQ(name.size(), 36u) << c.given;
        else
            EXPECT_EQ(name, c.stored) << c.given;
        // "img" has 3 bytes; the size shows that the decoded data was written, not its base64
        // text.
        EXPECT_EQ(fs::file_size(dir / folder / name), 3u) << c.given;
    }
}

TEST_F(TrainingSitesTest, ExportCarriesTheReadablePhotographsOfTheSitesFolderOnly) {
    fs::path a = put_file("halvern_files/training_sites/s1/a.jpg", "AAA");
    fs::path b = put_file("halvern_files/training_sites/s1/b.jpg", "BB");
    fs::path featured = put_file("halvern_files/training_sites/s1/front.png", "F");
    fs::path report = put_file("halvern_files/reports/r1/secret.jpg", "report image");
    fs::path outside = put_file("elsewhere/x.jpg", "outside");
    // The link itself lies in the site's folder but leads outside it, so comparing the written
    // path is not enough to leave it out.
    fs::create_symlink(dir / outside, dir / "halvern_files/training_sites/s1/link.jpg");
    // This folder's name begins with "training_sites", so a comparison of path text without a
    // separator would let it in.
    put_file("halvern_files/training_sites_old/y.jpg", "neighbour");

    // Of these nine entries a.jpg, b.jpg and the repeated a.jpg are carried. The others name a
    // missing file, climb out with "..", or end outside the training_sites folder.
    json::Array images{a.string(),
                       (dir / b).string(),  // absolute paths are read as they are
                       "./halvern_files/training_sites/s1/missing.jpg",
                       "halvern_files/training_sites/s1/../../reports/r1/secret.jpg",
                       report.string(),
                       (dir / outside).string(),
                       "halvern_files/training_sites/s1/link.jpg",
                       "halvern_files/training_sites_old/y.jpg",
                       a.string()};
    store_row("s1", "Alpha", "[\"Tracking\"]", json::to_compact(images), featured.string());
    // A featured photograph already listed is carried once; one that is left
    // out still names its file.
    store_row("s2", "Beta", "[]", json::to_compact(json::Array{a.string()}), a.string());
    store_row("s3", "Gamma", "[]", nullptr, "halvern_files/training_sites/s3/gone.jpg");

    auto text = export_training_sites(token, *state);
    ASSERT_TRUE(text) << text.error();
    auto file = json::parse(*text);
    ASSERT_TRUE(file);
    const auto& sites = file->find("sites")->as_array();
    ASSERT_EQ(sites.size(), 3u);
    // Flattens each image to "name=base64", so that names, contents, order and repeats are
    // compared together.
    auto carried = [](const json::Value& site) {
        std::vector<std::string> out;
        for (const auto& image : site.find("images")->as_array())
            out.push_back(image.find("filename")->as_string() + "=" + image.find("data_base64")->as_string());
        return out;
    };
    // "AAA" encodes to QUFB, "BB" to QkI= and "F" to Rg==. The featured photograph is not in the
    // list, so it is added at the end; a.jpg stays doubled, because repeats within the list are
    // not removed.
    EXPECT_EQ(carried(sites[0]), (std::vector<std::string>{"a.jpg=QUFB", "b.jpg=QkI=", "a.jpg=QUFB", "front.png=Rg=="}));
    EXPECT_EQ(sites[0].find("featured_image_filename")->as_string(), "front.png");
    EXPECT_EQ(carried(sites[1]), (std::vector<std::string>{"a.jpg=QUFB"}));
    EXPECT_EQ(carried(sites[2]), std::vector<std::string>{});
    EXPECT_EQ(sites[2].find("featured_image_filename")->as_string(), "gone.jpg");
}

TEST_F(TrainingSitesTest, ARefusedImportChangesNothing) {
    const std::string good = encode_base64(BASE64_STANDARD, std::string_view("fine"));
    struct Case {
        std::vector<ExportImage> images;
        std::string error;
    };
    // The first image is good in each case and the fault comes second, so an import that wrote
    // files as it went would leave a folder behind. "QQ" lacks its padding, and in "Q!==" the "!"
    // is byte 33 at offset 1.
    const std::vector<Case> cases = {
        {{ExportImage{"a.jpg", good}, ExportImage{"b.jpg", "QQ"}}, "Invalid image data: Invalid padding"},
        {{ExportImage{"a.jpg", good}, ExportImage{"b.jpg", "Q!=="}}, "Invalid image data: Invalid byte 33, offset 1."},
        {{ExportImage{"a.jpg", good}, ExportImage{std::string("b\0", 2), good}},
         "Invalid image file name: not a single plain name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(import_training_site(token, site_with(c.images), std::nullopt, *state)), c.error);
        EXPECT_EQ(site_count(), 0);
        EXPECT_EQ(site_folders(), 0u);
    }
}

TEST_F(TrainingSitesTest, AReplaceThatCannotRemoveTheOldSiteKeepsItAndStoresNothing) {
    put_file("halvern_files/training_sites/old/a.jpg", "old bytes");
    store_row("old", "Quarry", "[]", "[\"./halvern_files/training_sites/old/a.jpg\"]");
    run("INSERT INTO teams (id, handler_name, k9_name, created_at, updated_at) VALUES ('t', 'H', 'K', 'c', 'u')");
    const std::string user_id = column("SELECT id FROM users WHERE username = 'hank'")[0];
    // This log refers to the old site, so the foreign key prevents its deletion. The log in turn
    // needs a team and a user, which is why those are prepared first.
    run("INSERT INTO k9_training_logs (id, team_id, training_date, training_site_id, training_types, "
        "performance_rating, created_by, created_at, updated_at) VALUES ('log', 't', 'd', 'old', 'x', 'Pass', ?1, 'c', 'u')",
        {user_id});

    const std::string bytes = encode_base64(BASE64_STANDARD, std::string_view("new bytes"));
    EXPECT_EQ(outcome(import_training_site(token, site_with({ExportImage{"a.jpg", bytes}}), std::string("old"), *state)),
              "FOREIGN KEY constraint failed");
    // The new site must be gone from both places: one row and one folder remain, and both are the
    // old ones.
    EXPECT_EQ(column("SELECT id FROM training_sites"), std::vector<std::string>{"old"});
    EXPECT_EQ(site_folders(), 1u);
    EXPECT_TRUE(fs::exists(dir / "halvern_files/training_sites/old/a.jpg"));

    // Once the log lets go, the replace goes through and takes the old folder.
    run("DELETE FROM k9_training_logs");
    auto replaced = import_training_site(token, site_with({ExportImage{"a.jpg", bytes}}, "a.jpg"), std::string("old"), *state);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(column("SELECT id FROM training_sites"), std::vector<std::string>{replaced->id});
    // The replacement is stored under a new id, not under "old"; otherwise its own photograph
    // would keep this folder in place.
    EXPECT_FALSE(fs::exists(dir / "halvern_files/training_sites/old"));
    EXPECT_EQ(replaced->featured_image, replaced->images->front());
}

}  // namespace
}  // namespace halvern
