// End-to-end tests of training sites, their photographs, and the export file
// through the real halvern-headless, started on a fresh HOME that is also its
// working folder (where the file store lives).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/json.hpp"
#include "headless_process.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

// The answer to an unknown token. Its prefix sets it apart from an unknown site id, which gives
// the bare "Query returned no rows".
const std::string no_session = "SQLite error: Query returned no rows";

// Equality of these texts also demands equal key order, which is how the tests check that a site
// reads back exactly as it was answered.
std::string compact(const json::Value& value) { return json::to_compact(value); }

// Makes the parent folders first, because opening a stream does not create them. Binary mode keeps
// the bytes exact, and the temporary stream closes at the end of its statement, so the content is
// written out before the next command runs.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the file byte for byte. One that cannot be opened gives an empty text, which then fails
// the caller's comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes answered as a JSON array of numbers.
std::string bytes_of(const json::Value& answer) {
    // Each number has to be a non-negative integer, since the optional is dereferenced unchecked.
    // The cast brings back the byte, so 255 becomes "\xff".
    std::string bytes;
    if (!answer.is_array()) return "<not bytes: " + compact(answer) + ">";
    for (const auto& number : answer.as_array()) bytes += static_cast<char>(*number.as_u64());
    return bytes;
}

// Counts the direct entries, files and folders alike, without going deeper. A folder that does not
// exist counts as 0, so callers need not check for it first.
std::size_t entries_in(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class TrainingSitesEndToEnd : public ::testing::Test {
protected:
    // Signs in as a handler and keeps the token that the helpers below send with each command.
    TrainingSitesEndToEnd() : app(home.path()) { token = app.sign_in("handler"); }

    // create and update go through ok and return the site itself, as the tests use them where
    // success is expected. upload and read_image return the whole answer, because refusals are
    // tested through them as well.
    json::Value create(const json::Object& request) {
        return app.ok("create_training_site", args({{"token", token}, {"request", request}}));
    }
    json::Value update(const std::string& id, const json::Object& request) {
        return app.ok("update_training_site", args({{"token", token}, {"siteId", id}, {"request", request}}));
    }
    json::Value upload(const std::string& site_id, const fs::path& source) {
        return app.call("upload_training_site_image",
                        args({{"token", token},
                              {"request", json::Object{{"source_path", source.string()}, {"site_id", site_id}}}}));
    }
    json::Value read_image(const std::string& path) {
        return app.call("read_training_site_image", args({{"token", token}, {"filePath", path}}));
    }
    // Returns the names in the order the app answered, so a comparison also checks the sorting.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Keeping the answer in a local holds its array alive for the whole loop.
        const json::Value sites = app.ok("get_training_sites", token_args(token));
        for (const auto& site : sites.as_array())
            out.push_back(text_of(site, "site_name"));
        return out;
    }

    fs::path sites_folder() const { return home.path() / ".halvern" / "halvern_files" / "training_sites"; }

    // home has to stay declared before app, because app is constructed from its path and members
    // are initialised in declaration order.
    TempHome home;
    Headless app;
    std::string token;
};

TEST_F(TrainingSitesEndToEnd, SitesAreKeptWithLenientListsAndFieldByFieldUpdates) {
    EXPECT_EQ(compact(app.ok("get_training_sites", token_args(token))), "[]");
    EXPECT_EQ(app.err("get_training_sites", token_args("no-such-token")), no_session);

    json::Value bare = create(json::Object{{"site_name", "alpha yard"}, {"address", "1 Main St"},
                                           {"training_types", json::Array{}}});
    // Puts odd but accepted input into one request: a repeated and an empty training type, a
    // featured image that is not in the image list, and a key the app does not know.
    json::Value full = create(json::Object{{"site_name", "Zulu Range"},
                                           {"address", "9 Ridge Rd"},
                                           {"contact_name", "Pat"},
                                           {"contact_phone", "555-0100"},
                                           {"contact_email", nullptr},
                                           {"training_types", json::Array{"Tracking", "Tracking", ""}},
                                           {"notes", "gate code 4411"},
                                           {"images", json::Array{}},
                                           {"featured_image", "not/among/images.jpg"},
                                           {"unknown_key", 1}});
    const std::string bare_id = text_of(bare, "id");
    const std::string full_id = text_of(full, "id");
    // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(bare_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // Images left out stay null, while an empty list sent for them is kept as a list.
    EXPECT_TRUE(bare.find("images")->is_null());
    EXPECT_EQ(compact(*full.find("images")), "[]");
    EXPECT_EQ(text_of(full, "created_at"), text_of(full, "updated_at"));
    // The answer is what was stored, key for key.
    EXPECT_EQ(compact(app.ok("get_training_site_by_id", args({{"token", token}, {"siteId", full_id}}))), compact(full));
    // Byte order: upper-case initials first.
    EXPECT_EQ(names(), (std::vector<std::string>{"Zulu Range", "alpha yard"}));
    // "alpha yard" was created first, so the order just checked is not that of creation: Z (0x5A)
    // sorts before a (0x61).
    EXPECT_EQ(app.err("create_training_site", args({{"token", token}, {"request", json::Object{{"site_name", "x"}}}})),
              "invalid args `request` for command `create_training_site`: missing field `address`");

    // Absent and null keys keep the stored value; an empty text is stored.
    json::Value changed = update(full_id, json::Object{{"contact_name", nullptr}, {"contact_phone", ""},
                                                       {"training_types", json::Array{"Area"}}});
    EXPECT_EQ(text_of(changed, "contact_name"), "Pat");
    EXPECT_EQ(text_of(changed, "contact_phone"), "");
    // A list that is sent replaces the stored one whole. The three earlier types are gone, not
    // merged with the new one.
    EXPECT_EQ(compact(*changed.find("training_types")), R"(["Area"])");
    EXPECT_EQ(text_of(changed, "notes"), "gate code 4411");
    EXPECT_EQ(text_of(changed, "created_at"), text_of(full, "created_at"));
    EXPECT_EQ(compact(app.ok("get_training_site_by_id", args({{"token", token}, {"siteId", full_id}}))),
              compact(changed));

    // Damaged lists read as an empty list of types and, as the page reads an
    // image list whose items name no file, no images; an empty update writes
    // them back that way.
    write_rows(app.database(), "UPDATE training_sites SET training_types = '{\"not\":\"a list\"}', images = '[1,2]' "
                               "WHERE id = '" + bare_id + "'");
    json::Value damaged = app.ok("get_training_site_by_id", args({{"token", token}, {"siteId", bare_id}}));
    EXPECT_EQ(compact(*damaged.find("training_types")), "[]");
    EXPECT_EQ(compact(*damaged.find("images")), "[]");
    // A damaged row does not spoil the listing: both sites still come back.
    EXPECT_EQ(app.ok("get_training_sites", token_args(token)).as_array().size(), 2u);
    // Leaving out the lists makes the update store the values as they were read, so the damaged
    // training types become a proper empty list.
    update(bare_id, json::Object{});
    const std::string stored = compact(app.ok("get_training_site_by_id", args({{"token", token}, {"siteId", bare_id}})));
    EXPECT_NE(stored.find(R"("training_types":[])"), std::string::npos) << stored;

    // One set of arguments serves both commands, so the reading command is handed a request it has
    // no use for and still answers about the missing site.
    for (const char* command : {"get_training_site_by_id", "update_training_site"}) {
        json::Value call = args({{"token", token}, {"siteId", "no-such-site"}, {"request", json::Object{}}});
        EXPECT_EQ(app.err(command, call), "Query returned no rows") << command;
    }

    // Deleting: an unknown id is no error; a site a K9 training log names stays.
    EXPECT_TRUE(app.ok("delete_training_site", args({{"token", token}, {"siteId", "no-such-site"}})).is_null());
    // A K9 log needs an existing team and an existing user, so the team goes in first and the
    // user's id is selected from the users table. The log then refers to the full site, which
    // blocks its deletion.
    write_rows(app.database(),
               "INSERT INTO teams (id, handler_name, k9_name, created_at, updated_at) VALUES ('t', 'H', 'K', 'c', 'u');"
               "INSERT INTO k9_training_logs (id, team_id, training_date, training_site_id, training_types, "
               "performance_rating, created_by, created_at, updated_at) SELECT 'log', 't', 'd', '" + full_id +
                   "', 'x', 'Pass', id, 'c', 'u' FROM users WHERE username = 'handler'");
    EXPECT_EQ(app.err("delete_training_site", args({{"token", token}, {"siteId", full_id}})),
              "FOREIGN KEY constraint failed");
    // No log refers to the bare site, so this one can go.
    EXPECT_TRUE(app.ok("delete_training_site", args({{"token", token}, {"siteId", bare_id}})).is_null());
    EXPECT_EQ(names(), (std::vector<std::string>{"Zulu Range"}));
}

TEST_F(TrainingSitesEndToEnd, PhotographsAreCopiedInAndReadBackOnlyFromTheSitesFolder) {
    const std::string site = text_of(create(json::Object{{"site_name", "Yard"}, {"address", "A"},
                                                         {"training_types", json::Array{}}}),
                                     "id");
    // A site id that is no plain folder name is refused before any file work.
    write_file(home.path() / "picked" / "photo.JPG", "jpeg bytes");
    // Joined to the sites' folder, an empty id or "." would mean that folder itself and ".." its
    // parent. The backslash and colon forms are path syntax on Windows. The source file exists, so
    // the id is the sole reason for the refusal.
    for (const std::string bad : {"", ".", "..", "../reports", "a/b", "a\\b", "c:x"}) {
        EXPECT_EQ(text_of(upload(bad, home.path() / "picked" / "photo.JPG"), "err"),
                  "Invalid site id: not a single plain name")
            << bad;
    }
    EXPECT_FALSE(fs::exists(home.path() / ".halvern" / "halvern_files"));

    struct Case {
        std::string source;
        std::string suffix;  // after the UUID
    };
    // The extension keeps its case, and just the last one counts: "archive.tar.gz" gives ".gz".
    // The leading dot of ".x" starts a name and not an extension, and a lone dot at the end, as in
    // "name.", is dropped.
    const std::vector<Case> cases = {{"photo.JPG", ".JPG"}, {"archive.tar.gz", ".gz"}, {".x", ""},
                                     {"name.", ""},         {"README", ""}};
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        const fs::path source = home.path() / "picked" / c.source;
        write_file(source, "bytes of " + c.source);
        json::Value answer = upload(site, source);
        const json::Value* info = answer.find("ok");
        ASSERT_NE(info, nullptr) << compact(answer);
        const std::string filename = text_of(*info, "filename");
        // The dot of the suffix is escaped so that it matches only a dot: ".JPG" becomes "\.JPG".
        // regex_match covers the whole name, so with an empty suffix nothing may follow the 36
        // characters of the UUID.
        EXPECT_TRUE(std::regex_match(filename, std::regex("[0-9a-f-]{36}" + std::regex_replace(c.suffix, std::regex("\\."), "\\."))))
            << c.source << " -> " << filename;
        EXPECT_EQ(text_of(*info, "path"), "./halvern_files/training_sites/" + site + "/" + filename);
        // Reads the image back by the very path the upload answered. Each source has its own
        // content, so a mix-up between copies would show.
        EXPECT_EQ(bytes_of(*read_image(text_of(*info, "path")).find("ok")), "bytes of " + c.source);
        paths.push_back(text_of(*info, "path"));
    }
    EXPECT_EQ(text_of(upload(site, home.path() / "picked" / "missing.jpg"), "err"), "Source file does not exist");
    // The path leads to an existing folder, but its last part is "..", which is refused as a name
    // before the kind of the source matters.
    EXPECT_EQ(text_of(upload(site, home.path() / "picked" / ".."), "err"), "Invalid filename");
    // A folder is refused before anything is made.
    EXPECT_EQ(text_of(upload("new-site", home.path() / "picked"), "err"), "Source is not a regular file");
    EXPECT_FALSE(fs::exists(sites_folder() / "new-site"));
    // The row is not looked at: a site id without a row still gets the copy.
    EXPECT_NE(upload("no-row-yet", home.path() / "picked" / "README").find("ok"), nullptr);

    // Only the sites' folder is readable, once the path is resolved.
    write_file(home.path() / ".halvern" / "halvern_files" / "reports" / "r1" / "secret.jpg", "incident image");
    // This folder's name begins with "training_sites", so a check that compared the paths as plain
    // text prefixes would let it through.
    write_file(home.path() / ".halvern" / "halvern_files" / "training_sites_old" / "y.jpg", "neighbour");
    write_file(home.path() / "outside.jpg", "outside");
    // The link lies inside the allowed folder but leads out of it, so the refusal depends on
    // following links before the folder is checked.
    fs::create_symlink(home.path() / "outside.jpg", sites_folder() / site / "link.jpg");
    // The messages show resolved paths, and the temporary folder may itself be reached through a
    // link, so the expected texts are built from the resolved home.
    const std::string canonical_home = fs::canonical(home.path()).string();
    const std::string allowed = ", Allowed: " + canonical_home + "/.halvern/halvern_files/training_sites";
    struct Refusal {
        std::string path;
        std::string error;
    };
    // In the first path the two ".." climb from the site's folder to halvern_files and then go
    // down into reports. The sites' folder itself is refused, while a site's folder inside it
    // passes the check and fails later, when it is read as a file.
    const std::vector<Refusal> refusals = {
        {"./halvern_files/training_sites/" + site + "/../../reports/r1/secret.jpg",
         "Access denied: file outside halvern_files/training_sites directory. Path: " + canonical_home +
             "/.halvern/halvern_files/reports/r1/secret.jpg" + allowed},
        {"halvern_files/training_sites/" + site + "/link.jpg",
         "Access denied: file outside halvern_files/training_sites directory. Path: " + canonical_home + "/outside.jpg" +
             allowed},
        {"halvern_files/training_sites_old/y.jpg",
         "Access denied: file outside halvern_files/training_sites directory. Path: " + canonical_home +
             "/.halvern/halvern_files/training_sites_old/y.jpg" + allowed},
        {"halvern_files/training_sites", "Access denied: file outside halvern_files/training_sites directory. Path: " +
                                             canonical_home + "/.halvern/halvern_files/training_sites" + allowed},
        {"halvern_files/training_sites/" + site + "/missing.jpg", "Invalid file path: No such file or directory"},
        {"halvern_files/training_sites/" + site, "Failed to read file: Is a directory"},
    };
    for (const auto& r : refusals) EXPECT_EQ(text_of(read_image(r.path), "err"), r.error) << r.path;
    // The path is one that was read successfully above, so the token alone causes this refusal.
    EXPECT_EQ(app.err("read_training_site_image", args({{"token", "no-such-token"}, {"filePath", paths[0]}})),
              no_session);

    // The store itself gone: the file is resolved first, then the store.
    fs::rename(home.path() / ".halvern" / "halvern_files", home.path() / "moved");
    EXPECT_EQ(text_of(read_image(paths[0]), "err"), "Invalid file path: No such file or directory");
    // outside.jpg still exists and is given by its full path, so resolving it succeeds and the
    // missing store is what fails. The uploaded path before it went away with the store and fails
    // one step earlier.
    EXPECT_EQ(text_of(read_image((home.path() / "outside.jpg").string()), "err"),
              "Failed to canonicalize halvern_files: No such file or directory");
}

// The golden files hold "{exported_at}" where the export's time stands.
std::string golden(const std::string& name, const std::string& exported_at) {
    std::string text = read_file(fs::path(HALVERN_TEST_DATA_DIR) / name);
    const std::string mark = "{exported_at}";
    // Replaces the first mark found. A file without the mark is returned unchanged.
    if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), exported_at);
    return text;
}

std::string exported_at_of(const std::string& text) {
    auto file = json::parse(text);
    // The placeholder lets the caller's comparison fail with a readable text when the export does
    // not parse or lacks the key.
    if (!file || !file->find("exported_at")) return "<no exported_at>";
    const std::string at = file->find("exported_at")->as_string();
    // The time is taken from the export and put into the expected text, so that comparison cannot
    // catch a badly formed one. Its form is checked here instead: a fraction of 3, 6 or 9 digits
    // or none, and a zero offset. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << at;
    return at;
}

TEST_F(TrainingSitesEndToEnd, TheExportIsTheExactPrettyText) {
    // The answer is a single JSON string whose content is the text of the export, hence as_string
    // before comparing.
    const std::string empty = app.ok("export_training_sites", token_args(token)).as_string();
    EXPECT_EQ(empty, golden("training_sites_empty_export.json", exported_at_of(empty)));
    EXPECT_EQ(app.err("export_training_sites", token_args("no-such-token")), no_session);

    // Photographs put in place as another installation's import would have.
    json::Value zulu = create(json::Object{{"site_name", "Zulu Range"},
                                           {"address", "9 Ridge Rd, Unit \"B\""},
                                           {"contact_name", "Pat O'Neil"},
                                           {"contact_phone", "555-0100"},
                                           {"contact_email", "pat@example.org"},
                                           {"training_types", json::Array{"Tracking", "Área search"}},
                                           {"notes", "Gate\tcode\n4411 \\ back/slash \x01 end"}});
    // The image paths contain the site's id, which exists only after the site is created. So the
    // site comes first, then the files, then an update that names them.
    const std::string zulu_id = text_of(zulu, "id");
    const fs::path folder = sites_folder() / zulu_id;
    write_file(folder / "gate.jpg", "gate photo bytes");
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. The ten bytes include a line break pair, a zero and 0xff, so the export has to treat
    // the file as binary.
    write_file(folder / "front.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    // Of the two listed images just gate.jpg is on disk, and the featured image is not in the
    // list. The expected text covers both cases.
    update(zulu_id, json::Object{{"images", json::Array{"./halvern_files/training_sites/" + zulu_id + "/gate.jpg",
                                                        "./halvern_files/training_sites/" + zulu_id + "/missing.jpg"}},
                                 {"featured_image", "./halvern_files/training_sites/" + zulu_id + "/front.png"}});
    create(json::Object{{"site_name", "alpha yard"}, {"address", "1 Main St"}, {"training_types", json::Array{}}});

    const std::string two = app.ok("export_training_sites", token_args(token)).as_string();
    EXPECT_EQ(two, golden("training_sites_two_sites_export.json", exported_at_of(two)));
}

TEST_F(TrainingSitesEndToEnd, ExportedSitesImportIntoAFreshInstallation) {
    // The sites and photographs of this installation, uploaded as the page does.
    const std::string photo = "photo \x01\x02\x03 bytes";
    // The length of 9 carries the text past its zero byte: three characters, the zero and five
    // more.
    const std::string map = std::string("map\0bytes", 9);
    write_file(home.path() / "picked" / "Photo.JPG", photo);
    write_file(home.path() / "picked" / "map.png", map);
    const std::string quarry = text_of(create(json::Object{{"site_name", "Quarry"},
                                                           {"address", "1 Pit Rd"},
                                                           {"contact_name", "Lee"},
                                                           {"contact_email", "lee@example.org"},
                                                           {"training_types", json::Array{"Tracking", "Article"}},
                                                           {"notes", "muddy"}}),
                                       "id");
    // Holds the stored paths in upload order, so index 0 is Photo.JPG and index 1 is map.png. The
    // checks on the imported images below rely on this.
    std::vector<std::string> uploaded;
    for (const char* name : {"Photo.JPG", "map.png"})
        uploaded.push_back(text_of(*upload(quarry, home.path() / "picked" / name).find("ok"), "path"));
    update(quarry, json::Object{{"images", json::Array{uploaded[0], uploaded[1]}}, {"featured_image", uploaded[1]}});
    create(json::Object{{"site_name", "Barn"}, {"address", "2 Farm Ln"}, {"training_types", json::Array{"Building"}}});
    const std::string text = app.ok("export_training_sites", token_args(token)).as_string();
    auto file = json::parse(text);
    ASSERT_TRUE(file);
    EXPECT_EQ(text_of(*file, "format"), "halvern-training-sites");

    // A second app with a home of its own stands for the other installation. It shares nothing
    // with the first, so the sites and photographs can reach it only through the export text.
    TempHome other_home("halvern-e2e-other");
    Headless other(other_home.path());
    const std::string other_token = other.sign_in("handler");
    // Returns the whole answer, as both successful and refused imports follow. replaceId is sent
    // each time and is null when nothing is to be replaced.
    auto import = [&](const json::Value& site, const json::Value& replace_id = nullptr) {
        return other.call("import_training_site", args({{"token", other_token}, {"site", site}, {"replaceId", replace_id}}));
    };
    for (const auto& site : file->find("sites")->as_array()) ASSERT_NE(import(site).find("ok"), nullptr);

    const json::Array sites = other.ok("get_training_sites", token_args(other_token)).as_array();
    const json::Array mine = app.ok("get_training_sites", token_args(token)).as_array();
    ASSERT_EQ(sites.size(), 2u);
    // Both installations list by name, so the same index means the same site in each: Barn at 0
    // and Quarry at 1.
    for (std::size_t k = 0; k < sites.size(); ++k) {
        for (const char* key : {"site_name", "address", "contact_name", "contact_phone", "contact_email", "training_types", "notes"})
            EXPECT_EQ(compact(*sites[k].find(key)), compact(*mine[k].find(key))) << key;
        // An import gives the site a new id instead of taking over the one from the exporting
        // side.
        EXPECT_NE(text_of(sites[k], "id"), text_of(mine[k], "id"));
    }
    EXPECT_TRUE(sites[0].find("images")->is_null());  // Barn had no photographs
    const auto& images = sites[1].find("images")->as_array();
    ASSERT_EQ(images.size(), 2u);
    const std::string imported_folder = "./halvern_files/training_sites/" + text_of(sites[1], "id") + "/";
    std::vector<std::string> bytes;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string path = images[k].as_string();
        // The file keeps the name it got on upload, but the folder is that of the new id, so the
        // paths have to be rewritten during the import.
        EXPECT_EQ(path, imported_folder + fs::path(uploaded[k]).filename().string());
        bytes.push_back(bytes_of(other.ok("read_training_site_image", args({{"token", other_token}, {"filePath", path}}))));
    }
    EXPECT_EQ(bytes, (std::vector<std::string>{photo, map}));
    // The featured image has to point at the imported copy of map.png, the second in the list, and
    // not at the old path.
    EXPECT_EQ(text_of(sites[1], "featured_image"), images[1].as_string());

    // A second import of the same site is a second site of that name: the
    // page decides between adding and replacing.
    const json::Value quarry_entry = file->find("sites")->as_array()[1];
    const std::string second = text_of(*import(quarry_entry).find("ok"), "id");
    EXPECT_EQ(other.ok("get_training_sites", token_args(other_token)).as_array().size(), 3u);

    // Two photographs of one name: one file with the later bytes, listed twice.
    json::Value twins = json::Object{{"site_name", "Twins"}, {"address", "3 Rd"}, {"training_types", json::Array{}},
                                     {"images", json::Array{json::Object{{"filename", "same.jpg"}, {"data_base64", "Zmlyc3Q="}},
                                                            json::Object{{"filename", "../same.jpg"}, {"data_base64", "c2Vjb25k"}}}},
                                     {"featured_image_filename", "same.jpg"}};
    json::Value twin_site = *import(twins).find("ok");
    const auto& twin_images = twin_site.find("images")->as_array();
    ASSERT_EQ(twin_images.size(), 2u);
    // Just the last part of "../same.jpg" is used, so both photographs end up at the same path
    // inside the site's folder.
    EXPECT_EQ(twin_images[0], twin_images[1]);
    // The import names the featured image by bare file name, and the answer gives its full path in
    // the store.
    EXPECT_EQ(text_of(twin_site, "featured_image"), twin_images[0].as_string());
    EXPECT_EQ(entries_in(other_home.path() / ".halvern" / "halvern_files" / "training_sites" / text_of(twin_site, "id")), 1u);
    EXPECT_EQ(read_file(other_home.path() / ".halvern" / twin_images[0].as_string()), "second");

    // Replacing: the stored site and its folder go, the new one arrives under
    // a new id; a replace id that names no site imports normally.
    json::Value replaced = *import(quarry_entry, second).find("ok");
    EXPECT_NE(text_of(replaced, "id"), second);
    EXPECT_FALSE(fs::exists(other_home.path() / ".halvern" / "halvern_files" / "training_sites" / second));
    EXPECT_EQ(other.err("get_training_site_by_id", args({{"token", other_token}, {"siteId", second}})),
              "Query returned no rows");
    EXPECT_NE(import(quarry_entry, "no-such-site").find("ok"), nullptr);
    // The count runs: two sites from the export, a second Quarry makes three and Twins four.
    // Replacing takes one away and adds one, and the import with an unknown replace id makes five.
    EXPECT_EQ(other.ok("get_training_sites", token_args(other_token)).as_array().size(), 5u);

    // A replace that cannot remove the stored site keeps it and adds nothing.
    const std::string kept = text_of(replaced, "id");
    // Ties a K9 log to the site, as in the deletion test above, so that the database refuses to
    // remove it.
    write_rows(other.database(),
               "INSERT INTO teams (id, handler_name, k9_name, created_at, updated_at) VALUES ('t', 'H', 'K', 'c', 'u');"
               "INSERT INTO k9_training_logs (id, team_id, training_date, training_site_id, training_types, "
               "performance_rating, created_by, created_at, updated_at) SELECT 'log', 't', 'd', '" + kept +
                   "', 'x', 'Pass', id, 'c', 'u' FROM users WHERE username = 'handler'");
    // Taken before the failing imports, so that the later counts show whether one of them left a
    // folder behind.
    const std::size_t folders = entries_in(other_home.path() / ".halvern" / "halvern_files" / "training_sites");
    EXPECT_EQ(text_of(import(quarry_entry, kept), "err"), "FOREIGN KEY constraint failed");
    EXPECT_EQ(other.ok("get_training_sites", token_args(other_token)).as_array().size(), 5u);
    EXPECT_EQ(entries_in(other_home.path() / ".halvern" / "halvern_files" / "training_sites"), folders);
    // The whole record is compared, so the refused replacement may not have changed even a time in
    // it.
    EXPECT_EQ(compact(other.ok("get_training_site_by_id", args({{"token", other_token}, {"siteId", kept}}))),
              compact(replaced));

    // A bad photograph, or a site the reader refuses, changes nothing.
    json::Value bad = json::Object{{"site_name", "Bad"}, {"address", "4 Rd"}, {"training_types", json::Array{}},
                                   {"images", json::Array{json::Object{{"filename", "a.jpg"}, {"data_base64", "Zmlyc3Q="}},
                                                          json::Object{{"filename", "b.jpg"}, {"data_base64", "c2Vjb25"}}}}};
    // The second image text has 7 characters, and Base64 of this kind comes in groups of four. The
    // first image is valid, so the unchanged counts below also show that nothing remains of a
    // partly handled import.
    EXPECT_EQ(text_of(import(bad), "err"), "Invalid image data: Invalid padding");
    EXPECT_EQ(text_of(import(json::Object{{"site_name", "No address"}, {"training_types", json::Array{}}}), "err"),
              "invalid args `site` for command `import_training_site`: missing field `address`");
    EXPECT_EQ(other.ok("get_training_sites", token_args(other_token)).as_array().size(), 5u);
    EXPECT_EQ(entries_in(other_home.path() / ".halvern" / "halvern_files" / "training_sites"), folders);
    // The entry is one that was imported successfully before, so the unknown token is what gets
    // refused.
    EXPECT_EQ(other.err("import_training_site", args({{"token", "no-such-token"}, {"site", quarry_entry}})), no_session);
}

}  // namespace
}  // namespace halvern
