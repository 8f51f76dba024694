// Stored files through the real halvern-headless: what every command that
// takes a file path refuses (leaving no row and no copy), the owner-only
// modes of the store's folders and copies, one store in the data folder
// whatever folder the program starts from, the clean-up at start after the
// program was killed in the middle of copies, a clean-up that loses nothing
// (a row it cannot read, a copy reached through another mount, a second
// program copying beside it), and a route text far past its bound.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In the program's process before it starts: the working folder it is
// started from.
std::function<void()> started_from(const fs::path& folder) {
    return [folder] {
        if (::chdir(folder.c_str()) != 0) _exit(126);
    };
}

// In the program's process before it starts: a mount namespace of its own
// in which `alias` shows `real` (as a bind mount or an automounted alias
// would), started from `folder`.
std::function<void()> with_alias(const fs::path& real, const fs::path& alias, const fs::path& folder) {
    return [=] {
        if (::unshare(CLONE_NEWNS) != 0) _exit(124);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(124);
        if (::mount(real.c_str(), alias.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(124);
        if (::chdir(folder.c_str()) != 0) _exit(126);
    };
}

bool may_make_mount_namespaces() {
    pid_t pid = fork();
    if (pid == 0) _exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class StoredFilesEndToEnd : public ::testing::Test {
protected:
    fs::path data() const { return home_dir / ".halvern"; }
    fs::path store() const { return data() / "halvern_files"; }
    fs::path app_data() const { return home_dir / "share" / "rud.evuzaredorover.edurudo"; }
    std::vector<fs::path> stored_folders() const {
        return {store(), app_data() / "task_files", app_data() / "team_photos"};
    }
    // The file a row or an answer names: a relative path lies in the data folder.
    fs::path named(const std::string& text) const {
        fs::path path(text);
        return path.is_relative() ? data() / path : path;
    }

    void start(std::function<void()> before_start = {}) {
        app = std::make_unique<Headless>(home_dir, std::move(before_start));
        supervisor = app->sign_in("admin");
        handler = app->sign_in("handler");
    }

    json::Value attach_document(const fs::path& source) {
        return app->ok("attach_k9_training_document", args({{"token", handler},
                                                            {"trainingId", log_id},
                                                            {"filePath", source.string()},
                                                            {"fileType", "document"}}));
    }
    json::Value upload_fundraiser_file(const fs::path& source) {
        return app->ok("upload_fundraiser_file",
                       args({{"token", supervisor},
                             {"request", json::Object{{"fundraiser_id", fundraiser_id},
                                                      {"title", "Budget"},
                                                      {"file_path", source.string()}}}}));
    }
    std::vector<std::string> document_files() {
        const json::Value logs = app->ok("get_k9_training_logs", token_args(handler));
        const json::Value* list = logs.as_array().at(0).find("document_files");
        std::vector<std::string> items;
        if (!list || !list->is_string()) return items;
        std::stringstream in(list->as_string());
        for (std::string item; std::getline(in, item, ',');) items.push_back(item);
        return items;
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
    fs::path home_dir = home.path();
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
    const std::string folder = "./halvern_files/trainings/" + log_id;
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
        for (std::string item; std::getline(items, item, ',');) listed.insert(fs::canonical(named(item)));
    };
    const json::Value logs = app->ok("get_k9_training_logs", token_args(handler));
    const json::Value& log = logs.as_array().at(0);
    for (const char* key : {"document_files", "photo_files", "video_files"}) add_list(log, key);
    const json::Value fundraiser_files =
        app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
    for (const json::Value& file : fundraiser_files.as_array()) listed.insert(fs::canonical(named(text_of(file, "file_path"))));
    const json::Value tasks = app->ok("get_my_tasks", token_args(handler));
    for (const json::Value& file : tasks.as_array().at(0).find("files")->as_array())
        listed.insert(fs::canonical(text_of(file, "file_path")));
    listed.insert(fs::canonical(named(text_of(kept_general, "filepath"))));
    listed.insert(fs::canonical(named(text_of(kept_image, "path"))));

    // Every file left is one a record names (or one of the folders that are
    // their own index), and none is partial.
    std::set<fs::path> left;
    for (const fs::path& file : files_below(stored_folders())) left.insert(fs::canonical(file));
    EXPECT_EQ(left, listed);
    EXPECT_TRUE(listed.count(fs::canonical(named(text_of(kept_log, "document_files")))));
}

TEST_F(StoredFilesEndToEnd, OneStoreWhateverFolderTheProgramStartsFromAndItsCopiesSurviveRestarts) {
    // Launch folders whose names a row must never carry: a comma splits the
    // K9 log's list, Latin-1 bytes are no text.
    const std::string launch_folders[] = {"Records, 2024", "\xC9quipe"};
    int round = 0;
    for (const std::string& launch_name : launch_folders) {
        SCOPED_TRACE("started from " + launch_name);
        home_dir = home.path() / ("home" + std::to_string(++round));
        const fs::path launch = home_dir / launch_name;
        fs::create_directories(launch);
        const fs::path picked = home_dir / "picked";
        write_file(picked / "Bite Work.pdf", "%PDF bite work");
        write_file(picked / "Budget.xlsx", "sheet");
        start(started_from(launch));
        make_records();
        attach_document(picked / "Bite Work.pdf");
        json::Value file = upload_fundraiser_file(picked / "Budget.xlsx");
        EXPECT_EQ(text_of(file, "file_path"), "./halvern_files/fundraisers/" + fundraiser_id + "/Budget.xlsx");
        json::Value general = app->ok("upload_file", args({{"token", handler},
                                                           {"request", json::Object{{"source_path", (picked / "Bite Work.pdf").string()},
                                                                                    {"category", "training"},
                                                                                    {"entity_id", "e1"}}}}));
        EXPECT_EQ(document_files(), std::vector<std::string>{"./halvern_files/trainings/" + log_id + "/Bite Work.pdf"});
        EXPECT_FALSE(fs::exists(launch / "halvern_files"));
        EXPECT_EQ(app->unreadable_lines(), std::vector<std::string>{});

        // Two more starts from another folder: the same attachments, whole.
        for (int restart = 0; restart < 2; ++restart) {
            app.reset();
            start();
            const std::vector<std::string> documents = document_files();
            ASSERT_EQ(documents.size(), 1u);
            EXPECT_EQ(read_file(named(documents[0])), "%PDF bite work");
            json::Value files = app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
            ASSERT_EQ(files.as_array().size(), 1u);
            EXPECT_EQ(text_of(files.as_array()[0], "file_name"), "Budget.xlsx");
            EXPECT_EQ(read_file(named(text_of(files.as_array()[0], "file_path"))), "sheet");
            json::Value listed = app->ok("list_files", args({{"token", handler}, {"category", "training"}, {"entityId", "e1"}}));
            ASSERT_EQ(listed.as_array().size(), 1u);
            EXPECT_EQ(text_of(listed.as_array()[0], "filepath"), text_of(general, "filepath"));
            EXPECT_EQ(read_file(named(text_of(general, "filepath"))), "%PDF bite work");
            EXPECT_EQ(app->unreadable_lines(), std::vector<std::string>{});
        }
        // A name in the store that is no text (copied in by hand) is answered as text.
        write_file(store() / "trainings" / "e1" / "\xC9t\xE9.pdf", "by hand");
        json::Value listed = app->ok("list_files", args({{"token", handler}, {"category", "training"}, {"entityId", "e1"}}));
        EXPECT_EQ(listed.as_array().size(), 2u);
        EXPECT_EQ(app->unreadable_lines(), std::vector<std::string>{});
        app.reset();
    }
}

TEST_F(StoredFilesEndToEnd, AStoreLeftInTheLaunchFolderByAnEarlierVersionMovesIntoPlaceWithItsRows) {
    start();
    make_records();
    app.reset();
    // As an earlier version left it: the store in the folder it was started
    // from, rows naming copies by absolute path, or relative to that folder.
    const fs::path launch = home.path() / "launch";
    const fs::path earlier = launch / "halvern_files";
    const std::string absolute = earlier.string() + "/fundraisers/" + fundraiser_id + "/Old.pdf";
    write_file(absolute, "old fundraiser file");
    write_file(earlier / "trainings" / log_id / "Old log.pdf", "old log file");
    write_file(earlier / "reports" / "r1" / "old.png", "old image");
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('old', '" + fundraiser_id + "', 'Old', 'Old.pdf', '" + absolute +
                   "', 19, 'pdf', 'u', '2024-01-01'); UPDATE k9_training_logs SET document_files = '" +
                   earlier.string() + "/trainings/" + log_id + "/Old log.pdf' WHERE id = '" + log_id + "';");

    start(started_from(launch));
    EXPECT_FALSE(fs::exists(earlier));
    json::Value files = app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
    ASSERT_EQ(files.as_array().size(), 1u);
    EXPECT_EQ(text_of(files.as_array()[0], "file_path"), "./halvern_files/fundraisers/" + fundraiser_id + "/Old.pdf");
    EXPECT_EQ(read_file(named(text_of(files.as_array()[0], "file_path"))), "old fundraiser file");
    EXPECT_EQ(document_files(), std::vector<std::string>{"./halvern_files/trainings/" + log_id + "/Old log.pdf"});
    EXPECT_EQ(read_file(store() / "trainings" / log_id / "Old log.pdf"), "old log file");
    EXPECT_EQ(read_file(store() / "reports" / "r1" / "old.png"), "old image");
}

TEST_F(StoredFilesEndToEnd, ARowThatCannotBeReadLeavesItsSectionWholeAndSaysSo) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    write_file(picked / "Budget.xlsx", "sheet");
    const fs::path copy = named(text_of(upload_fundraiser_file(picked / "Budget.xlsx"), "file_path"));
    app.reset();
    // A path of raw Latin-1 bytes, as an earlier version stored them.
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('bad', '" + fundraiser_id +
                   "', 'Old', 'Old.pdf', CAST(x'2fc9717569706521' AS TEXT), 1, 'pdf', 'u', '2024-01-01')");
    const fs::path fundraiser_orphan = store() / "fundraisers" / fundraiser_id / "no row.pdf";
    const fs::path log_orphan = store() / "trainings" / log_id / "no row.pdf";
    write_file(fundraiser_orphan, "no row, but a row that could not be read may name it");
    write_file(log_orphan, "no row");

    start();
    EXPECT_EQ(read_file(copy), "sheet");
    EXPECT_TRUE(fs::exists(fundraiser_orphan));
    // The other sections are tidied as ever.
    EXPECT_FALSE(fs::exists(log_orphan));
    const std::vector<std::string> lines = app->start_up_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Stored fundraiser files were not tidied: not every row naming them could be read") !=
               std::string::npos;
    })) << ::testing::PrintToString(lines);
}

TEST_F(StoredFilesEndToEnd, ACopyMadeThroughAnotherMountIsKeptByAStartFromTheRealFolder) {
    if (!may_make_mount_namespaces()) GTEST_SKIP() << "mount namespaces are not allowed here";
    const fs::path real = home.path() / "real";
    const fs::path alias = home.path() / "alias";
    fs::create_directories(real);
    fs::create_directories(alias);
    const fs::path picked = home.path() / "picked";
    write_file(picked / "Bite Work.pdf", "bite work");
    write_file(picked / "Budget.xlsx", "sheet");

    // Started with the data folder reached through the alias.
    home_dir = alias;
    start(with_alias(real, alias, alias));
    make_records();
    attach_document(picked / "Bite Work.pdf");
    upload_fundraiser_file(picked / "Budget.xlsx");
    app.reset();
    home_dir = real;
    // A row of an earlier version naming its copy by absolute path through the alias.
    const std::string legacy = (alias / ".halvern/halvern_files/fundraisers" / fundraiser_id / "Legacy.pdf").string();
    write_file(store() / "fundraisers" / fundraiser_id / "Legacy.pdf", "legacy");
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('legacy', '" + fundraiser_id + "', 'Old', 'Legacy.pdf', '" + legacy +
                   "', 6, 'pdf', 'u', '2024-01-01')");

    // Started from the real folder, the alias still there: every copy stays.
    start(with_alias(real, alias, real));
    const std::vector<std::string> documents = document_files();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(read_file(named(documents[0])), "bite work");
    EXPECT_EQ(read_file(store() / "fundraisers" / fundraiser_id / "Budget.xlsx"), "sheet");
    EXPECT_EQ(read_file(store() / "fundraisers" / fundraiser_id / "Legacy.pdf"), "legacy");
    app.reset();
    // And with the alias gone, the row's path below the store still names it.
    start();
    EXPECT_EQ(read_file(store() / "fundraisers" / fundraiser_id / "Legacy.pdf"), "legacy");
}

TEST_F(StoredFilesEndToEnd, ASecondProgramStartedBesideOneCopyingRemovesNothing) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    std::string bytes(8 << 10, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>('a' + k % 23);
    // Picked under ten names: a copy keeps its picked name, numbered when taken,
    // and one name is numbered at most 1000 times in one folder.
    std::vector<std::string> sources;
    for (int n = 0; n < 10; ++n) {
        const fs::path file = picked / ("Orders " + std::to_string(n) + ".pdf");
        write_file(file, bytes);
        sources.push_back(file.string());
    }

    // The first program copies without a pause while a second one (a second
    // window, or halvern-headless beside the window) starts 20 times.
    std::atomic<bool> starts_done{false};
    std::vector<std::string> answered;  // the copies the first program answered as stored
    std::vector<std::string> refused;
    std::thread copier([&] {
        constexpr std::size_t most_copies = 3000;
        for (std::size_t k = 0; !starts_done && k < most_copies; ++k) {
            const std::string& source = sources[(k / 2) % sources.size()];
            json::Value answer =
                k % 2 == 0 ? app->call("upload_task_file", args({{"token", handler}, {"taskId", task_id}, {"filePath", source}}))
                           : app->call("upload_fundraiser_file",
                                       args({{"token", supervisor},
                                             {"request", json::Object{{"fundraiser_id", fundraiser_id},
                                                                      {"title", "Orders"},
                                                                      {"file_path", source}}}}));
            const json::Value* ok = answer.find("ok");
            if (ok)
                answered.push_back(text_of(*ok, "file_path"));
            else
                refused.push_back(json::to_compact(answer));
        }
    });
    for (int k = 0; k < 20; ++k) {
        Headless second(home_dir);
        second.ok("security_status");
    }
    starts_done = true;
    copier.join();
    app.reset();

    EXPECT_EQ(refused, std::vector<std::string>{});
    EXPECT_GT(answered.size(), 20u);
    std::size_t whole = 0;
    for (const std::string& path : answered) whole += read_file(named(path)) == bytes;
    EXPECT_EQ(whole, answered.size());
    // A lone start afterwards keeps them all too, and leaves no partial file.
    start();
    std::size_t kept = 0;
    for (const std::string& path : answered) kept += fs::exists(named(path));
    EXPECT_EQ(kept, answered.size());
    for (const fs::path& file : files_below(stored_folders()))
        EXPECT_EQ(file.filename().string().find(".halvern-partial-"), std::string::npos) << file;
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
