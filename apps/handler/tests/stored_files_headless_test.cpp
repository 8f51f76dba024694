// Stored files through the real halvern-headless: what every command that
// takes a file path refuses (leaving no row and no copy), the owner-only
// modes of the store's folders and copies, the clean-up at start after the
// program was killed in the middle of copies, and a route text far past its
// bound.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "headless_process.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every regular file below the folders, whatever its name.
std::vector<fs::path> files_below(const std::vector<fs::path>& folders) {
    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class StoredFilesEndToEnd : public ::testing::Test {
protected:
    fs::path store() const { return home.path() / "halvern_files"; }
    fs::path app_data() const { return home.path() / "share" / "rud.evuzaredorover.edurudo"; }
    std::vector<fs::path> stored_folders() const {
        return {store(), app_data() / "task_files", app_data() / "team_photos"};
    }

    void start() {
        app = std::make_unique<Headless>(home.path());
        supervisor = app->sign_in("admin");
        handler = app->sign_in("handler");
    }

    // The records the file-taking commands attach to.
    void make_records() {
        json::Value team = app->ok("create_team", args({{"token", supervisor},
                                                        {"request", json::Object{{"handler_name", "Hank Hill"},
                                                                                 {"k9_name", "Rex"},
                                                                                 {"username", "hank"},
                                                                                 {"password", "hank-pass"},
                                                                                 {"status", "active"}}}}));
        json::Value log = app->ok(
            "create_k9_training_log",
            args({{"token", handler},
                  {"request", json::Object{{"team_id", text_of(team, "id")},
                                           {"training_date", "2026-03-01T09:00"},
                                           {"training_types", json::Array{"Tracking"}},
                                           {"performance_rating", "Pass"}}}}));
        log_id = text_of(log, "id");
        fundraiser_id = text_of(app->ok("create_fundraiser",
                                        args({{"token", supervisor},
                                              {"request", json::Object{{"fundraiser_name", "Dinner"},
                                                                       {"fundraiser_type", "Dinner"},
                                                                       {"fundraiser_date", "2026-05-01"},
                                                                       {"location", "Hall"}}}})),
                                "id");
        handler_id = text_of(app->ok("get_current_user", token_args(handler)), "id");
        task_id = text_of(app->ok("create_task", args({{"token", handler},
                                                       {"request", json::Object{{"assigned_to", handler_id},
                                                                                {"title", "Read"},
                                                                                {"due_date", "2026-06-01"}}}})),
                          "id");
    }

    // One call of each command that copies a file the caller names; its answer.
    struct FileCommand {
        std::string name;
        std::function<json::Value(const std::string& path)> call;
    };
    std::vector<FileCommand> file_commands() {
        return {
            {"upload_file",
             [&](const std::string& p) {
                 return app->call("upload_file", args({{"token", handler},
                                                       {"request", json::Object{{"source_path", p},
                                                                                {"category", "training"},
                                                                                {"entity_id", "e1"}}}}));
             }},
            {"upload_report_image",
             [&](const std::string& p) {
                 return app->call("upload_report_image",
                                  args({{"token", handler},
                                        {"request", json::Object{{"source_path", p}, {"report_id", "r1"}}}}));
             }},
            {"upload_fundraiser_file",
             [&](const std::string& p) {
                 return app->call("upload_fundraiser_file",
                                  args({{"token", supervisor},
                                        {"request", json::Object{{"fundraiser_id", fundraiser_id},
                                                                 {"title", "Budget"},
                                                                 {"file_path", p}}}}));
             }},
            {"attach_k9_training_document",
             [&](const std::string& p) {
                 return app->call("attach_k9_training_document", args({{"token", handler},
                                                                       {"trainingId", log_id},
                                                                       {"filePath", p},
                                                                       {"fileType", "document"}}));
             }},
            {"upload_task_file",
             [&](const std::string& p) {
                 return app->call("upload_task_file",
                                  args({{"token", handler}, {"taskId", task_id}, {"filePath", p}}));
             }},
            {"save_team_photo",
             [&](const std::string& p) {
                 return app->call("save_team_photo", args({{"token", handler}, {"sourcePath", p}}));
             }},
            {"upload_training_site_image",
             [&](const std::string& p) {
                 return app->call("upload_training_site_image",
                                  args({{"token", handler},
                                        {"request", json::Object{{"source_path", p}, {"site_id", "s1"}}}}));
             }},
        };
    }

    TempHome home;
    std::unique_ptr<Headless> app;
    std::string supervisor, handler, handler_id, log_id, fundraiser_id, task_id;
};

TEST_F(StoredFilesEndToEnd, EveryFileTakingCommandRefusesWhatIsNoFileOfTheUsersAndKeepsNothing) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    write_file(picked / "evil.html", "<script>alert(1)</script>");
    write_file(picked / "line\nbreak.pdf", "%PDF");
    fs::create_directories(picked / "folder.pdf");
    ASSERT_EQ(::mkfifo((picked / "pipe.pdf").c_str(), 0600), 0);
    write_file(picked / "big.pdf", std::string(2000, 'x'));
    {
        // The size limit is a setting; here 1000 bytes.
        auto db = Database::open(home.path() / ".halvern" / "handler.db");
        ASSERT_TRUE(db);
        ASSERT_TRUE(set_app_setting(*db, "file_size_limit_bytes", "1000"));
    }

    const std::string control = "Invalid file path: it holds a control character";
    const std::string not_regular = "Source is not a regular file";
    const std::string system = "Source is a system file, not a file of yours";
    struct Case {
        std::string path;
        std::string refusal;
    };
    const Case cases[] = {
        // What is checked would not be what is stored: the PDF test sees ".pdf".
        {(picked / "evil.html").string() + std::string("\0.pdf", 5), control},
        {(picked / "line\nbreak.pdf").string(), control},
        {(picked / "pipe.pdf").string(), not_regular},
        {(picked / "folder.pdf").string(), not_regular},
        {"/dev/zero", not_regular},
        {"/proc/self/environ", system},
        {(picked / "big.pdf").string(), "Source file is larger than the limit of 1000 bytes"},
    };
    for (FileCommand& command : file_commands()) {
        for (const Case& c : cases) {
            json::Value answer = command.call(c.path);
            EXPECT_EQ(text_of(answer, "err"), c.refusal) << command.name << " " << c.path;
        }
    }
    // A task with such a path is not made at all.
    EXPECT_EQ(app->err("create_task", args({{"token", handler},
                                            {"request", json::Object{{"assigned_to", handler_id},
                                                                     {"title", "Other"},
                                                                     {"due_date", "2026-06-01"},
                                                                     {"file_path", cases[0].path}}}})),
              control);

    // No copy anywhere, and no row.
    EXPECT_EQ(files_below(stored_folders()), std::vector<fs::path>{});
    EXPECT_EQ(json::to_compact(app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}))),
              "[]");
    json::Value tasks = app->ok("get_my_tasks", token_args(handler));
    ASSERT_EQ(tasks.as_array().size(), 1u);
    EXPECT_EQ(json::to_compact(*tasks.as_array().at(0).find("files")), "[]");
    json::Value logs = app->ok("get_k9_training_logs", token_args(handler));
    EXPECT_TRUE(logs.as_array().at(0).find("document_files")->is_null());

    // The model file is chosen by path too: none of these is a model.
    const std::pair<std::string, std::string> models[] = {
        {(picked / "pipe.pdf").string(), "Selected model file is not a regular file"},
        {(picked / "folder.pdf").string(), "Selected model file is not a regular file"},
        {"/dev/zero", "Selected model file is a system file, not a model"},
        {"/etc/shadow", "Selected model file is a system file, not a model"},
    };
    for (const auto& [path, refusal] : models)
        EXPECT_EQ(app->err("set_dictation_model_path", args({{"token", handler}, {"path", path}})), refusal) << path;
    EXPECT_FALSE(fs::exists(home.path() / ".halvern" / "models" / "dictation_model.txt"));
}

TEST_F(StoredFilesEndToEnd, CopiesKeepTheirPickedNamesAndOnlyTheirOwnerReadsThem) {
    // What an earlier version left open to everyone is tightened at start.
    write_file(store() / "trainings" / "old" / "old.pdf", "old");
    fs::permissions(store() / "trainings" / "old", fs::perms(0755));
    fs::permissions(store() / "trainings" / "old" / "old.pdf", fs::perms(0644));
    start();
    EXPECT_EQ(mode_of(store() / "trainings" / "old"), 0700u);
    EXPECT_EQ(mode_of(store() / "trainings" / "old" / "old.pdf"), 0600u);

    make_records();
    const fs::path picked = home.path() / "picked";
    write_file(picked / "Budget.XLSX", "sheet");
    write_file(picked / "Bite Work.pdf", "%PDF-1.4");
    write_file(picked / "Rex.png", "png");
    ::umask(0);  // the copies' modes come from the program, not from a kind umask
    for (FileCommand& command : file_commands()) {
        const std::string source = command.name == "upload_fundraiser_file" ? (picked / "Budget.XLSX").string()
                                   : command.name == "save_team_photo" || command.name == "upload_report_image" ||
                                           command.name == "upload_training_site_image"
                                       ? (picked / "Rex.png").string()
                                       : (picked / "Bite Work.pdf").string();
        json::Value answer = command.call(source);
        EXPECT_NE(answer.find("ok"), nullptr) << command.name << " " << json::to_compact(answer);
    }
    ::umask(022);

    std::vector<fs::path> copies = files_below(stored_folders());
    EXPECT_EQ(copies.size(), 8u);  // the seven copies and the old file
    auto in_stored_folders = [&](const fs::path& folder) {
        for (const fs::path& top : stored_folders()) {
            auto [t, f] = std::mismatch(top.begin(), top.end(), folder.begin(), folder.end());
            if (t == top.end()) return true;
        }
        return false;
    };
    for (const fs::path& copy : copies) {
        EXPECT_EQ(mode_of(copy), 0600u) << copy;
        for (fs::path folder = copy.parent_path(); in_stored_folders(folder); folder = folder.parent_path())
            EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }

    // A picked name stays the copy's name, and a second copy of it gets a
    // name of its own in the same folder.
    json::Value again = app->ok("attach_k9_training_document", args({{"token", handler},
                                                                     {"trainingId", log_id},
                                                                     {"filePath", (picked / "Bite Work.pdf").string()},
                                                                     {"fileType", "document"}}));
    const std::string folder = (fs::canonical(store()) / "trainings" / log_id).string();
    EXPECT_EQ(text_of(again, "document_files"), folder + "/Bite Work.pdf," + folder + "/Bite Work (2).pdf");

    // A name written as Windows writes paths is the file's own name.
    write_file(home.path() / "C:\\Users\\me\\Budget.XLSX", "windows");
    json::Value windows = app->ok("upload_fundraiser_file",
                                  args({{"token", supervisor},
                                        {"request", json::Object{{"fundraiser_id", fundraiser_id},
                                                                 {"title", "Budget"},
                                                                 {"file_path", "C:\\Users\\me\\Budget.XLSX"}}}}));
    EXPECT_EQ(text_of(windows, "file_name"), "Budget.XLSX");
    EXPECT_EQ(text_of(windows, "file_type"), "XLSX");
    EXPECT_EQ(fs::path(text_of(windows, "file_path")).filename(), "Budget (2).XLSX");
}

TEST_F(StoredFilesEndToEnd, AStartAfterAKilledRunRemovesPartialCopiesAndCopiesWithoutARow) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    write_file(picked / "kept.pdf", "kept");
    write_file(picked / "large.pdf", std::string(8 << 20, 'v'));
    json::Value kept_log = app->ok("attach_k9_training_document", args({{"token", handler},
                                                                        {"trainingId", log_id},
                                                                        {"filePath", (picked / "kept.pdf").string()},
                                                                        {"fileType", "document"}}));
    json::Value kept_general = app->ok("upload_file", args({{"token", handler},
                                                            {"request", json::Object{{"source_path", (picked / "kept.pdf").string()},
                                                                                     {"category", "training"},
                                                                                     {"entity_id", "e1"}}}}));
    json::Value kept_image = app->ok("upload_report_image",
                                     args({{"token", handler},
                                           {"request", json::Object{{"source_path", (picked / "kept.pdf").string()},
                                                                    {"report_id", "r1"}}}}));

    // Copies under way when the program is killed.
    for (int k = 0; k < 4; ++k) {
        app->send("upload_fundraiser_file", args({{"token", supervisor},
                                                  {"request", json::Object{{"fundraiser_id", fundraiser_id},
                                                                           {"title", "Large"},
                                                                           {"file_path", (picked / "large.pdf").string()}}}}));
        app->send("attach_k9_training_document", args({{"token", handler},
                                                       {"trainingId", log_id},
                                                       {"filePath", (picked / "large.pdf").string()},
                                                       {"fileType", "video"}}));
        app->send("upload_task_file", args({{"token", handler}, {"taskId", task_id}, {"filePath", (picked / "large.pdf").string()}}));
    }
    ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
    app.reset();

    // What a kill between a copy and its row leaves, whichever moment the
    // kill above came at: a partial file and copies no row names.
    write_file(store() / "trainings" / log_id / ".halvern-partial-0b6c6f3e", "half");
    write_file(store() / "trainings" / log_id / "orphan.pdf", "no row");
    write_file(store() / "fundraisers" / fundraiser_id / "orphan.pdf", "no row");
    write_file(app_data() / "task_files" / "task_x_orphan.pdf", "no row");
    write_file(store() / "reports" / "r1" / ".halvern-partial-1", "half");

    start();
    std::set<fs::path> listed;
    auto add_list = [&](const json::Value& record, const char* key) {
        const json::Value* list = record.find(key);
        if (!list || !list->is_string()) return;
        std::stringstream items(list->as_string());
        for (std::string item; std::getline(items, item, ',');) listed.insert(fs::canonical(item));
    };
    const json::Value logs = app->ok("get_k9_training_logs", token_args(handler));
    const json::Value& log = logs.as_array().at(0);
    for (const char* key : {"document_files", "photo_files", "video_files"}) add_list(log, key);
    const json::Value fundraiser_files =
        app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
    for (const json::Value& file : fundraiser_files.as_array()) listed.insert(fs::canonical(text_of(file, "file_path")));
    const json::Value tasks = app->ok("get_my_tasks", token_args(handler));
    for (const json::Value& file : tasks.as_array().at(0).find("files")->as_array())
        listed.insert(fs::canonical(text_of(file, "file_path")));
    listed.insert(fs::canonical(home.path() / text_of(kept_general, "filepath")));
    listed.insert(fs::canonical(home.path() / text_of(kept_image, "path")));

    // Every file left is one a record names (or one of the folders that are
    // their own index), and none is partial.
    std::set<fs::path> left;
    for (const fs::path& file : files_below(stored_folders())) left.insert(fs::canonical(file));
    EXPECT_EQ(left, listed);
    EXPECT_TRUE(listed.count(fs::canonical(text_of(kept_log, "document_files"))));
}

TEST_F(StoredFilesEndToEnd, AMillionCharacterRouteIsRefusedAtOnceAndTheProgramGoesOn) {
    start();
    json::Value short_route = app->ok("parse_and_route", args({{"payload", json::Object{{"destination_raw", "12.5, -45.25"}}}}));
    EXPECT_EQ(text_of(short_route, "status"), "COORDINATES_DETECTED");

    // No separator anywhere: what a matcher that tries every start and split
    // takes longest over.
    const std::string long_text(1000000, 'x');
    const auto begun = std::chrono::steady_clock::now();
    const std::string route = app->send("parse_and_route", args({{"payload", json::Object{{"destination_raw", long_text}}}}));
    const std::string status = app->send("security_status", json::Object{});
    json::Value refused = app->answer(route);
    json::Value answered = app->answer(status);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(text_of(refused, "err"), "Destination is too long: at most 4096 bytes of text are read");
    EXPECT_NE(answered.find("ok"), nullptr) << json::to_compact(answered);
    EXPECT_LT(took, std::chrono::seconds(1));

    // Up to the bound the answer is the pattern's, for the worst text too.
    std::string at_bound(4090, ' ');
    at_bound = "a" + at_bound + "& b";
    json::Value streets = app->call("parse_and_route", args({{"payload", json::Object{{"destination_raw", at_bound}}}}));
    EXPECT_NE(text_of(streets, "err").find("home position"), std::string::npos) << json::to_compact(streets);
}

}  // namespace
}  // namespace halvern
