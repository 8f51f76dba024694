// Stored files through the real halvern-headless: what every command that
// takes a file path refuses (leaving no row and no copy), the owner-only
// modes of the store's folders and copies, one store in the data folder
// whatever folder the program starts from, the clean-up at start after the
// program was killed in the middle of copies, a clean-up that loses nothing
// (a row it cannot read, a copy reached through another mount, a second
// program copying beside it), and a route text far past its bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <sqlite3.h>

#include "db/database.hpp"
#include "base/partial_file.hpp"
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

bool any_line_has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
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

    // A home of its own for one round of a table, with the program started there.
    void start_in_new_home(int round) {
        home_dir = home.path() / ("home" + std::to_string(round));
        fs::create_directories(home_dir);
        start();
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

    // A certification of the team, with no files; its id.
    std::string new_certification() {
        return text_of(app->ok("create_annual_certification",
                               args({{"token", supervisor},
                                     {"request", json::Object{{"team_id", team_id}, {"cert_year", "2024"},
                                                              {"cert_date", "2024-05-01"}, {"specialties", json::Array{}}}}})),
                       "id");
    }
    // A general attachment of a certification, that no record names; its path.
    std::string upload_certification_file(const fs::path& source) {
        return text_of(app->ok("upload_file", args({{"token", handler},
                                                   {"request", json::Object{{"source_path", source.string()},
                                                                            {"category", "certification"},
                                                                            {"entity_id", "c1"}}}})),
                       "filepath");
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
        team_id = text_of(team, "id");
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
    std::string supervisor, handler, handler_id, log_id, fundraiser_id, task_id, team_id;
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

TEST_F(StoredFilesEndToEnd, AStartAfterAKilledRunRemovesPartialCopiesAndKeepsEveryCompleteCopy) {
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
    write_file(store() / ".halvern-staging" / ".halvern-partial-0b6c6f3e", "half");
    write_file(store() / "trainings" / log_id / "orphan.pdf", "no row");
    write_file(store() / "fundraisers" / fundraiser_id / "orphan.pdf", "no row");
    write_file(app_data() / "task_files" / "task_x_orphan.pdf", "no row");
    write_file(app_data() / "team_photos" / ".halvern-staging" / ".halvern-partial-1", "half");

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

    // No partial file is left; every copy a record names is there, and so is
    // every complete copy that no record names (counted in a line, never
    // removed on a guess).
    std::set<fs::path> left;
    for (const fs::path& file : files_below(stored_folders())) {
        EXPECT_EQ(file.filename().string().find(".halvern-partial-"), std::string::npos) << file;
        left.insert(fs::canonical(file));
    }
    for (const fs::path& file : listed) EXPECT_TRUE(left.count(file)) << file;
    EXPECT_TRUE(listed.count(fs::canonical(named(text_of(kept_log, "document_files")))));
    for (const fs::path& orphan : {store() / "trainings" / log_id / "orphan.pdf",
                                   store() / "fundraisers" / fundraiser_id / "orphan.pdf",
                                   app_data() / "task_files" / "task_x_orphan.pdf"})
        EXPECT_EQ(read_file(orphan), "no row") << orphan;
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

TEST_F(StoredFilesEndToEnd, TheStoreOfAnEarlierVersionSharedByTwoDataFoldersIsTakenOverByEachAndLeftAsItWas) {
    // Two data folders (two HOMEs) whose earlier version both ran from one
    // launch folder: their rows name files of the one store there, by
    // absolute path or relative to it.
    const fs::path launch = home.path() / "launch";
    const fs::path earlier = launch / "halvern_files";
    struct Folder {
        fs::path home;
        std::string fundraiser_id, log_id;
    };
    std::vector<Folder> folders;
    for (const char* name : {"first", "second"}) {
        home_dir = home.path() / name;
        fs::create_directories(home_dir);
        start();
        make_records();
        app.reset();
        folders.push_back({home_dir, fundraiser_id, log_id});
        const std::string absolute = earlier.string() + "/fundraisers/" + fundraiser_id + "/Old.pdf";
        write_file(absolute, std::string("old fundraiser file of ") + name);
        write_file(earlier / "trainings" / log_id / "Old log.pdf", std::string("old log file of ") + name);
        write_file(earlier / "reports" / "r1" / (std::string(name) + ".png"), "old image");
        write_rows(data() / "handler.db",
                   "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
                   "uploaded_by, uploaded_at) VALUES ('old', '" + fundraiser_id + "', 'Old', 'Old.pdf', '" + absolute +
                       "', 19, 'pdf', 'u', '2024-01-01'); UPDATE k9_training_logs SET document_files = '" +
                       earlier.string() + "/trainings/" + log_id + "/Old log.pdf' WHERE id = '" + log_id +
                       "'; INSERT INTO reports (id, case_number, report_types, images, handler_id, created_at, "
                       "updated_at) SELECT 'r1', 'C-1', '[]', '[\"./halvern_files/reports/r1/" + name +
                       ".png\"]', id, 'c', 'u' FROM users WHERE username = 'handler';");
    }
    std::set<fs::path> earlier_files;
    for (const fs::path& file : files_below({earlier})) earlier_files.insert(file);

    for (int round = 0; round < 2; ++round) {
        for (const Folder& folder : folders) {
            SCOPED_TRACE(folder.home.filename().string() + ", start " + std::to_string(round + 1));
            home_dir = folder.home;
            fundraiser_id = folder.fundraiser_id;
            log_id = folder.log_id;
            start(started_from(launch));
            const std::string name = folder.home.filename().string();
            json::Value files =
                app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
            ASSERT_EQ(files.as_array().size(), 1u);
            EXPECT_EQ(text_of(files.as_array()[0], "file_path"),
                      "./halvern_files/fundraisers/" + fundraiser_id + "/Old.pdf");
            EXPECT_EQ(read_file(named(text_of(files.as_array()[0], "file_path"))), "old fundraiser file of " + name);
            EXPECT_EQ(document_files(),
                      std::vector<std::string>{"./halvern_files/trainings/" + log_id + "/Old log.pdf"});
            EXPECT_EQ(read_file(store() / "trainings" / log_id / "Old log.pdf"), "old log file of " + name);
            EXPECT_EQ(read_file(store() / "reports" / "r1" / (name + ".png")), "old image");
            if (round == 0) {
                const std::vector<std::string> lines = app->start_up_lines();
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.find("is left as it was and may be removed by hand") != std::string::npos;
                })) << ::testing::PrintToString(lines);
            }
            app.reset();
            // The earlier store is as it was: every file, whole.
            std::set<fs::path> still;
            for (const fs::path& file : files_below({earlier})) still.insert(file);
            EXPECT_EQ(still, earlier_files);
        }
    }
}

TEST_F(StoredFilesEndToEnd, AnEarlierStoreNotOwnedByTheUserOrOpenToOthersIsNotTakenOver) {
    struct Case {
        const char* name;
        std::function<int(const fs::path&)> make_unsafe;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"open to others", [](const fs::path& folder) { return ::chmod(folder.c_str(), 0777); },
         "is not taken over: others may write into it"},
        {"another user's", [](const fs::path& folder) { return ::chown(folder.c_str(), 65534, 65534); },
         "is not taken over: it belongs to another user"},
        {"writable by a group not the user's own",
         [](const fs::path& folder) {
             return ::chown(folder.c_str(), ::geteuid(), 65534) != 0 ? -1 : ::chmod(folder.c_str(), 0775);
         },
         "is not taken over: a group other than your own may write into it"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_in_new_home(++round);
        make_records();
        app.reset();
        const fs::path launch = home_dir / "launch";
        const fs::path earlier = launch / "halvern_files";
        write_file(earlier / "trainings" / log_id / "Planted.pdf", "planted");
        write_rows(data() / "handler.db", "UPDATE k9_training_logs SET document_files = '" + earlier.string() +
                                              "/trainings/" + log_id + "/Planted.pdf' WHERE id = '" + log_id + "';");
        if (c.make_unsafe(earlier) != 0) {
            ADD_FAILURE() << "could not make the store " << c.name;
            continue;
        }
        start(started_from(launch));
        EXPECT_EQ(document_files(),
                  std::vector<std::string>{earlier.string() + "/trainings/" + log_id + "/Planted.pdf"});
        EXPECT_FALSE(fs::exists(store() / "trainings" / log_id / "Planted.pdf"));
        const std::vector<std::string> lines = app->start_up_lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(c.reason) != std::string::npos;
        })) << ::testing::PrintToString(lines);
        app.reset();
    }
}

TEST_F(StoredFilesEndToEnd, AnEarlierStoreComesOverWholeAndKeepsItsModesAndOnlyRowsNamingItChange) {
    start();
    make_records();
    app.reset();
    const fs::path launch = home_dir / "launch";
    const fs::path earlier = launch / "halvern_files";
    // Copies whose folder is their index (upload_file's), a report image its
    // report does not list, and a fundraiser file a row names; some readable
    // by their owner alone, some by others too (what a 0022 umask gave).
    struct EarlierFile {
        std::string below;
        std::string bytes;
        unsigned mode;
    };
    const std::vector<EarlierFile> earlier_files = {
        {"deployments/d1/4f7c2d9e-0d7a-4c8e-9d55-1b2b8f7b0a11.pdf", "deployment file", 0644},
        {"trainings/e1/Scent work.pdf", "training file", 0600},
        {"certifications/c1/Patrol.pdf", "certification file", 0640},
        {"reports/r1/unlisted.png", "unlisted image", 0644},
        {"fundraisers/" + fundraiser_id + "/Old.pdf", "old fundraiser file", 0600},
    };
    for (const EarlierFile& file : earlier_files) {
        write_file(earlier / file.below, file.bytes);
        ASSERT_EQ(::chmod((earlier / file.below).c_str(), file.mode), 0);
    }
    // Group-writable, of the user's own private group (what a 0002 umask gives).
    ASSERT_EQ(::chmod(earlier.c_str(), 0775), 0);
    // A copy elsewhere whose path merely contains the earlier store's path.
    const fs::path backup = home_dir / "backup" / earlier.relative_path();
    write_file(backup / "fundraisers" / fundraiser_id / "Old.pdf", "backup copy");
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('old', '" + fundraiser_id + "', 'Old', 'Old.pdf', '" +
                   earlier.string() + "/fundraisers/" + fundraiser_id + "/Old.pdf', 19, 'pdf', 'u', '2024-01-01'), "
                   "('backup', '" + fundraiser_id + "', 'Backup', 'Old.pdf', '" + backup.string() + "/fundraisers/" +
                   fundraiser_id + "/Old.pdf', 11, 'pdf', 'u', '2024-01-02'); "
                   "INSERT INTO reports (id, case_number, report_types, images, handler_id, created_at, updated_at) "
                   "SELECT 'r1', 'C-1', '[]', '[]', id, 'c', 'u' FROM users WHERE username = 'handler';");
    std::map<fs::path, unsigned> modes;
    modes[earlier] = mode_of(earlier);
    for (const auto& entry : fs::recursive_directory_iterator(earlier)) modes[entry.path()] = mode_of(entry.path());

    const struct {
        const char* name;
        std::function<void()> before_start;
    } starts[] = {{"from the launch folder", started_from(launch)}, {"from elsewhere", {}}};
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        start(s.before_start);
        // Every copy is listed, and opens with its own bytes.
        const struct {
            const char* category;
            const char* entity;
            std::string bytes;
        } listed[] = {{"deployment", "d1", "deployment file"},
                      {"training", "e1", "training file"},
                      {"certification", "c1", "certification file"},
                      {"report", "r1", "unlisted image"}};
        for (const auto& l : listed) {
            json::Value files =
                app->ok("list_files", args({{"token", handler}, {"category", l.category}, {"entityId", l.entity}}));
            ASSERT_EQ(files.as_array().size(), 1u) << l.category;
            EXPECT_EQ(read_file(named(text_of(files.as_array()[0], "filepath"))), l.bytes) << l.category;
        }
        EXPECT_EQ(app->ok("read_report_image",
                          args({{"token", handler}, {"filePath", "./halvern_files/reports/r1/unlisted.png"}}))
                      .as_string(),
                  "data:image/png;base64,dW5saXN0ZWQgaW1hZ2U=");
        // The row naming the earlier store names the store's copy; the one
        // naming a path that merely contains it is as it was.
        std::map<std::string, std::string> paths;
        const json::Value files =
            app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
        for (const json::Value& file : files.as_array()) paths[text_of(file, "title")] = text_of(file, "file_path");
        EXPECT_EQ(paths["Old"], "./halvern_files/fundraisers/" + fundraiser_id + "/Old.pdf");
        EXPECT_EQ(read_file(named(paths["Old"])), "old fundraiser file");
        EXPECT_EQ(paths["Backup"], backup.string() + "/fundraisers/" + fundraiser_id + "/Old.pdf");
        EXPECT_EQ(read_file(paths["Backup"]), "backup copy");
        for (const EarlierFile& file : earlier_files) EXPECT_EQ(mode_of(store() / file.below), 0600u) << file.below;
        app.reset();
        // The earlier store keeps every file, and every mode.
        for (const auto& [path, mode] : modes) EXPECT_EQ(mode_of(path), mode) << path;
    }

    // Taken over once: a later start from the launch folder no longer looks
    // into the earlier store, and says that it may be removed by hand.
    write_file(earlier / "deployments" / "d1" / "later.pdf", "written there later");
    start(started_from(launch));
    EXPECT_FALSE(fs::exists(store() / "deployments" / "d1" / "later.pdf"));
    const std::vector<std::string> lines = app->start_up_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("was taken over at an earlier start; it is left as it was and may be removed by hand") !=
               std::string::npos;
    })) << ::testing::PrintToString(lines);
}

// Rows of an earlier version naming its store by absolute path, in each list
// form, with names that a JSON text escapes and a comma list spaced out.
TEST_F(StoredFilesEndToEnd, ATakeoverMovesEveryRowWhateverItsNamesHoldSoTheEarlierStoreMayGo) {
    start();
    make_records();
    const std::string site_id = text_of(
        app->ok("create_training_site", args({{"token", handler},
                                              {"request", json::Object{{"site_name", "Gate"}, {"address", "1 Road"}, {"training_types", json::Array{"Tracking"}}}}})),
        "id");
    const std::string cert_id = new_certification();
    app.reset();
    const fs::path launch = home_dir / "launch";
    const fs::path earlier = launch / "halvern_files";
    const std::string image = earlier.string() + "/training_sites/" + site_id + "/Gate \"North\".jpg";
    const std::string certificate = earlier.string() + "/annual_certifications/" + cert_id + "/Cert \"Rex\"\t2024\\a.pdf";
    const std::string first = earlier.string() + "/trainings/" + log_id + "/First.pdf";
    const std::string second = earlier.string() + "/trainings/" + log_id + "/Second log.pdf";
    write_file(image, "gate image");
    write_file(certificate, "certificate");
    write_file(first, "first log file");
    write_file(second, "second log file");
    const std::string images = json::to_compact(json::Array{image});
    const std::string certificates =
        json::to_compact(json::Array{json::Object{{"path", certificate}, {"name", "Cert \"Rex\"\t2024\\a.pdf"}, {"size", 11}}});
    write_rows(data() / "handler.db",
               "UPDATE training_sites SET images = " + sql_literal(images) +
                   ", featured_image = " + sql_literal(image) +
                   "; UPDATE annual_certifications SET certificate_files = " + sql_literal(certificates) +
                   "; UPDATE k9_training_logs SET document_files = " + sql_literal(first + ", " + second) + ";");

    start(started_from(launch));
    EXPECT_TRUE(any_line_has(app->start_up_lines(),
                             "no record names that folder any more, so it is left as it was and may be removed by hand"))
        << ::testing::PrintToString(app->start_up_lines());
    app.reset();
    fs::remove_all(earlier);

    // Every file opens from the store alone.
    start();
    const json::Value sites = app->ok("get_training_sites", token_args(handler));
    ASSERT_EQ(sites.as_array().size(), 1u);
    const std::string featured = text_of(sites.as_array()[0], "featured_image");
    EXPECT_EQ(featured, "./halvern_files/training_sites/" + site_id + "/Gate \"North\".jpg");
    EXPECT_EQ(app->ok("read_training_site_image", args({{"token", handler}, {"filePath", featured}})).as_array().size(),
              std::string("gate image").size());
    const json::Value* listed = sites.as_array()[0].find("images");
    ASSERT_TRUE(listed && listed->is_array() && listed->as_array().size() == 1u);
    EXPECT_EQ(listed->as_array()[0].as_string(), featured);
    const json::Value certs = app->ok("get_annual_certifications", token_args(supervisor));
    const json::Value* files = certs.as_array().at(0).find("certificate_files");
    ASSERT_TRUE(files && files->is_array() && files->as_array().size() == 1u) << json::to_compact(certs);
    EXPECT_EQ(text_of(files->as_array()[0], "name"), "Cert \"Rex\"\t2024\\a.pdf");
    EXPECT_EQ(read_file(named(text_of(files->as_array()[0], "path"))), "certificate");
    const std::vector<std::string> documents = document_files();
    ASSERT_EQ(documents.size(), 2u) << ::testing::PrintToString(documents);
    EXPECT_EQ(read_file(named(documents[0])), "first log file");
    EXPECT_EQ(read_file(named(documents[1])), "second log file");
}

// A file of the earlier store that could not come over keeps the earlier
// store needed: the start says which stay and why, and records nothing done.
TEST_F(StoredFilesEndToEnd, AFileLeftInTheEarlierStoreIsToldAndKeepsItNeeded) {
    start();
    make_records();
    app.reset();
    const fs::path launch = home_dir / "launch";
    const fs::path earlier = launch / "halvern_files";
    const std::string old_file = earlier.string() + "/fundraisers/" + fundraiser_id + "/Old.pdf";
    write_file(old_file, "old fundraiser file");
    // Another file already at its place in the store.
    write_file(store() / "fundraisers" / fundraiser_id / "Old.pdf", "another file");
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('old', '" + fundraiser_id + "', 'Old', 'Old.pdf', " +
                   sql_literal(old_file) + ", 19, 'pdf', 'u', '2024-01-01');");
    for (const char* said : {"but that folder must be kept: 1 files stay there (1 because another file stands at its "
                             "place in the store), and records still name 1 files there",
                             "was taken over in part at an earlier start and must be kept: 1 files stay there"}) {
        start(started_from(launch));
        const std::vector<std::string> lines = app->start_up_lines();
        EXPECT_TRUE(any_line_has(lines, said)) << ::testing::PrintToString(lines);
        EXPECT_FALSE(any_line_has(lines, "may be removed by hand")) << ::testing::PrintToString(lines);
        const json::Value files =
            app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
        ASSERT_EQ(files.as_array().size(), 1u);
        EXPECT_EQ(text_of(files.as_array()[0], "file_path"), old_file);
        EXPECT_EQ(read_file(old_file), "old fundraiser file");
        app.reset();
    }
    EXPECT_EQ(read_file(store() / "fundraisers" / fundraiser_id / "Old.pdf"), "another file");
}

// Another user's file in the earlier store is not taken, and named by no
// row; but the user could unlink it with the folder, so the store is kept.
TEST_F(StoredFilesEndToEnd, AnotherUsersFileInTheEarlierStoreKeepsItNeeded) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    start();
    make_records();
    app.reset();
    const fs::path launch = home_dir / "launch";
    const fs::path theirs = launch / "halvern_files" / "trainings" / log_id / "Theirs.pdf";
    write_file(theirs, "another user's file");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0) << std::strerror(errno);
    start(started_from(launch));
    const std::vector<std::string> lines = app->start_up_lines();
    EXPECT_TRUE(any_line_has(lines, "but that folder must be kept: 1 files stay there (1 because it belongs to another user)"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(any_line_has(lines, "may be removed by hand")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(store() / "trainings" / log_id / "Theirs.pdf"));
    EXPECT_EQ(read_file(theirs), "another user's file");
}

// Earlier stores whose launch folder's path holds what a JSON text escapes,
// a comma and a tab, and rows that spell the earlier store otherwise ("//",
// "/./", ".."): each row is read in its form and names the store's copy; and
// files outside the record folders (at the store's top, below a record's
// folder) come over too, so the earlier store may go.
TEST_F(StoredFilesEndToEnd, EveryEntryAndEveryRowSpellingOfAnEarlierStoreComesOver) {
    const struct {
        const char* name;
        const char* launch;   // below the home
        const char* spelled;  // what stands between the launch folder and "halvern_files" in the rows
    } cases[] = {
        {"a launch folder with quotes", "K9 \"Alpha\"", "/"},
        {"a launch folder with a backslash", "K9\\Backup", "/"},
        {"a launch folder with a comma and a tab", "K9,\tTeam", "/"},
        {"rows with a doubled slash", "launch", "//"},
        {"rows with a dot step", "launch", "/./"},
        {"rows with a step back", "launch", "/elsewhere/../"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_in_new_home(++round);
        make_records();
        const std::string site_id = text_of(
            app->ok("create_training_site",
                    args({{"token", handler},
                          {"request", json::Object{{"site_name", "Gate"}, {"address", "1 Road"},
                                                   {"training_types", json::Array{"Tracking"}}}}})),
            "id");
        app.reset();
        const fs::path launch = home_dir / c.launch;
        const fs::path earlier = launch / "halvern_files";
        const std::string spelled = launch.string() + c.spelled + "halvern_files";
        const std::string image = "training_sites/" + site_id + "/Gate.jpg";
        const std::string fundraiser_file = "fundraisers/" + fundraiser_id + "/Old.pdf";
        const std::string log_file = "trainings/" + log_id + "/Old log.pdf";
        write_file(earlier / image, "gate image");
        write_file(earlier / fundraiser_file, "old fundraiser file");
        write_file(earlier / log_file, "old log file");
        write_file(earlier / "notes.txt", "a note at the store's top");
        write_file(earlier / "reports" / "r1" / "sub" / "deep.png", "below a record's folder");
        write_rows(data() / "handler.db",
                   "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
                   "uploaded_by, uploaded_at) VALUES ('old', '" + fundraiser_id + "', 'Old', 'Old.pdf', " +
                       sql_literal(spelled + "/" + fundraiser_file) + ", 19, 'pdf', 'u', '2024-01-01'); "
                       "UPDATE training_sites SET images = " +
                       sql_literal(json::to_compact(json::Array{spelled + "/" + image})) +
                       "; UPDATE k9_training_logs SET document_files = " + sql_literal(spelled + "/" + log_file) + ";");

        start(started_from(launch));
        const std::vector<std::string> lines = app->start_up_lines();
        EXPECT_TRUE(any_line_has(lines, "no record names that folder any more, so it is left as it was and may be "
                                        "removed by hand"))
            << ::testing::PrintToString(lines);
        const json::Value files =
            app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
        ASSERT_EQ(files.as_array().size(), 1u);
        EXPECT_EQ(text_of(files.as_array()[0], "file_path"), "./halvern_files/" + fundraiser_file);
        EXPECT_EQ(document_files(), std::vector<std::string>{"./halvern_files/" + log_file});
        const json::Value sites = app->ok("get_training_sites", token_args(handler));
        const json::Value* images = sites.as_array().at(0).find("images");
        ASSERT_TRUE(images && images->is_array() && images->as_array().size() == 1u) << json::to_compact(sites);
        EXPECT_EQ(images->as_array()[0].as_string(), "./halvern_files/" + image);
        app.reset();
        // Whole, from the store alone.
        fs::remove_all(earlier);
        EXPECT_EQ(read_file(store() / fundraiser_file), "old fundraiser file");
        EXPECT_EQ(read_file(store() / log_file), "old log file");
        EXPECT_EQ(read_file(store() / image), "gate image");
        EXPECT_EQ(read_file(store() / "notes.txt"), "a note at the store's top");
        EXPECT_EQ(read_file(store() / "reports" / "r1" / "sub" / "deep.png"), "below a record's folder");
    }
}

// The models folder of an earlier store is the store's models folder: the
// speech model and the choice of one come over (the choice naming the copy
// of what it named there), so dictation finds its model in the data folder;
// a user's other file there stays, and keeps the earlier store needed.
TEST_F(StoredFilesEndToEnd, AnEarlierStoresSpeechModelAndItsChoiceComeOverAndDictationFindsTheModel) {
    const struct {
        const char* name;
        const char* chosen;     // the model file the earlier store's choice names there, or none
        const char* other;      // a file of the user's in the models folder, or none
        unsigned mode;
        const char* said;
    } cases[] = {
        {"the default model, linked", nullptr, nullptr, 0600, "may be removed by hand"},
        {"the default model, copied", nullptr, nullptr, 0644, "may be removed by hand"},
        {"a chosen model", "ggml-small.en.bin", nullptr, 0644, "may be removed by hand"},
        {"a chosen model beside a file of the user's", "ggml-small.en.bin", "my notes.txt", 0600,
         "but that folder must be kept: 1 files stay there (1 because it is not one of the files the store keeps in "
         "its folder)"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_in_new_home(++round);
        app.reset();
        const fs::path launch = home_dir / "launch";
        const fs::path models = launch / "halvern_files" / "models";
        write_file(models / "ggml-base.en.bin", "the default model's bytes");
        ASSERT_EQ(::chmod((models / "ggml-base.en.bin").c_str(), c.mode), 0);
        std::string model = "ggml-base.en.bin";
        if (c.chosen) {
            model = c.chosen;
            write_file(models / c.chosen, "the chosen model's bytes");
            write_file(models / "dictation_model.txt", (models / c.chosen).string() + "\n");
        }
        if (c.other) write_file(models / c.other, "the user's notes");

        start(started_from(launch));
        const std::vector<std::string> lines = app->start_up_lines();
        EXPECT_TRUE(any_line_has(lines, c.said)) << ::testing::PrintToString(lines);
        const json::Value status = app->ok("dictation_model_status", token_args(handler));
        EXPECT_EQ(json::to_compact(*status.find("present")), "true") << json::to_compact(status);
        EXPECT_EQ(text_of(status, "path"), (store() / "models" / model).string()) << json::to_compact(status);
        EXPECT_EQ(read_file(store() / "models" / model),
                  c.chosen ? "the chosen model's bytes" : "the default model's bytes");
        if (c.other) {
            EXPECT_FALSE(fs::exists(store() / "models" / c.other));
        }
        app.reset();
        // The earlier store is as it was.
        EXPECT_EQ(read_file(models / "ggml-base.en.bin"), "the default model's bytes");
        if (c.chosen) {
            EXPECT_EQ(read_file(models / "dictation_model.txt"), (models / c.chosen).string() + "\n");
        }
    }
}

// A store moved to another folder and linked back as `halvern_files` is
// taken over when the folder it links to passes a folder's checks; else the
// start says why.
TEST_F(StoredFilesEndToEnd, ALinkedEarlierStoreIsTakenOverWhenItsFolderPassesTheChecksAndElseSaysWhy) {
    const struct {
        const char* name;
        std::function<int(const fs::path&)> make;  // on the folder linked to; removing it dangles the link
        const char* said;
        bool taken;
    } cases[] = {
        {"a folder of the user's", [](const fs::path&) { return 0; }, "may be removed by hand", true},
        {"a folder others may write into", [](const fs::path& folder) { return ::chmod(folder.c_str(), 0777); },
         "is not taken over: it links to ", false},
        {"a folder that is gone", [](const fs::path& folder) { return fs::remove_all(folder) > 0 ? 0 : -1; },
         "is not taken over: the folder it links to cannot be opened: No such file or directory", false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_in_new_home(++round);
        make_records();
        app.reset();
        const fs::path launch = home_dir / "launch";
        const fs::path moved = home_dir / "second disk" / "halvern_files";
        const std::string log_file = "trainings/" + log_id + "/Old log.pdf";
        write_file(moved / log_file, "old log file");
        write_file(moved / "reports" / "r1" / "old.png", "old image");
        fs::create_directories(launch);
        fs::create_directory_symlink(moved, launch / "halvern_files");
        write_rows(data() / "handler.db",
                   "UPDATE k9_training_logs SET document_files = " +
                       sql_literal((launch / "halvern_files" / log_file).string()) +
                       "; INSERT INTO reports (id, case_number, report_types, images, handler_id, created_at, "
                       "updated_at) SELECT 'r1', 'C-1', '[]', '[\"./halvern_files/reports/r1/old.png\"]', id, 'c', "
                       "'u' FROM users WHERE username = 'handler';");
        ASSERT_EQ(c.make(moved), 0);

        start(started_from(launch));
        const std::vector<std::string> lines = app->start_up_lines();
        EXPECT_TRUE(any_line_has(lines, c.said)) << ::testing::PrintToString(lines);
        if (c.taken) {
            EXPECT_EQ(document_files(), std::vector<std::string>{"./halvern_files/" + log_file});
            EXPECT_EQ(app->ok("read_report_image",
                              args({{"token", handler}, {"filePath", "./halvern_files/reports/r1/old.png"}}))
                          .as_string(),
                      "data:image/png;base64,b2xkIGltYWdl");
        } else {
            EXPECT_EQ(document_files(), std::vector<std::string>{(launch / "halvern_files" / log_file).string()});
            EXPECT_FALSE(fs::exists(store() / log_file));
        }
        app.reset();
    }
}

// delete_file takes no copy that a record names, whichever section's folder
// holds it, and answers no spelling that reaches no copy with ok.
TEST_F(StoredFilesEndToEnd, DeleteFileKeepsWhatAnyRecordNamesAndRefusesASpellingThatReachesNoCopy) {
    start();
    make_records();
    const fs::path picked = home_dir / "Patrol.pdf";
    write_file(picked, "patrol certificate");
    const std::string copy = text_of(
        app->ok("upload_file", args({{"token", handler},
                                     {"request", json::Object{{"source_path", picked.string()},
                                                              {"category", "certification"},
                                                              {"entity_id", "c1"}}}})),
        "filepath");
    // A certification keeps a path picked inside the store as it is.
    app->ok("create_annual_certification",
            args({{"token", supervisor},
                  {"request", json::Object{{"team_id", team_id}, {"cert_year", "2024"}, {"cert_date", "2024-05-01"},
                                           {"specialties", json::Array{}},
                                           {"certificate_files",
                                            json::Array{json::Object{{"path", copy}, {"name", "Patrol.pdf"}}}}}}}));
    const fs::path accented = home_dir / "Caf\u00E9.pdf";  // composed
    write_file(accented, "cafe log");
    attach_document(accented);
    const std::string attached = document_files().at(0);
    ASSERT_NE(attached.find("Caf\u00E9.pdf"), std::string::npos) << attached;
    std::string decomposed = attached;
    decomposed.replace(decomposed.find("Caf\u00E9.pdf"), std::string("Caf\u00E9.pdf").size(), "Cafe\u0301.pdf");

    const struct {
        std::string path;
        std::string refusal;
    } cases[] = {
        {copy, "This file belongs to an annual certification; delete it there"},
        {copy + "/", "Invalid file path: Not a directory"},
        {attached + "/", "Invalid file path: Not a directory"},
        {decomposed, "Invalid file path: no stored file is named so; \"Caf\u00E9.pdf\" reads the same but is written "
                     "with other characters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(app->call("delete_file", args({{"token", handler}, {"filepath", c.path}})), "err"), c.refusal)
            << c.path;
    EXPECT_EQ(read_file(named(copy)), "patrol certificate");
    EXPECT_EQ(read_file(named(attached)), "cafe log");
    // A path that names nothing at all is still answered as deleted.
    app->ok("delete_file", args({{"token", handler}, {"filepath", "./halvern_files/deployments/d1/gone.pdf"}}));
}

// A certification may name a copy in another certification's folder (a
// path picked inside the store is kept as it is): deleting the one whose
// folder holds it keeps the copy the other still names.
TEST_F(StoredFilesEndToEnd, ADeletedRecordsCopyThatAnotherRecordNamesStays) {
    start();
    make_records();
    const fs::path picked = home_dir / "Patrol.pdf";
    write_file(picked, "patrol certificate");
    const auto certification = [&](const json::Value& file) {
        return app->ok("create_annual_certification",
                       args({{"token", supervisor},
                             {"request", json::Object{{"team_id", team_id}, {"cert_year", "2024"},
                                                      {"cert_date", "2024-05-01"}, {"specialties", json::Array{}},
                                                      {"certificate_files", json::Array{file}}}}}));
    };
    const json::Value first =
        certification(json::Object{{"path", picked.string()}, {"name", "Patrol.pdf"}, {"size", 18}});
    const json::Value* files = first.find("certificate_files");
    ASSERT_TRUE(files && files->is_array() && files->as_array().size() == 1u) << json::to_compact(first);
    const std::string copy = text_of(files->as_array()[0], "path");
    ASSERT_EQ(copy.rfind("./halvern_files/annual_certifications/" + text_of(first, "id") + "/", 0), 0u) << copy;
    certification(json::Object{{"path", copy}, {"name", "Patrol.pdf"}, {"size", 18}});

    app->ok("delete_annual_certification", args({{"token", supervisor}, {"id", text_of(first, "id")}}));
    const json::Value left = app->ok("get_annual_certifications", token_args(supervisor));
    ASSERT_EQ(left.as_array().size(), 1u);
    const json::Value* kept = left.as_array()[0].find("certificate_files");
    ASSERT_TRUE(kept && kept->is_array() && kept->as_array().size() == 1u) << json::to_compact(left);
    EXPECT_EQ(text_of(kept->as_array()[0], "path"), copy);
    EXPECT_EQ(read_file(named(copy)), "patrol certificate");
}

// A section's folder on another file system (here a tmpfs mounted in the
// program's own mount namespace): copies into it are staged there.
TEST_F(StoredFilesEndToEnd, ASectionFolderOnAnotherFileSystemTakesItsCopies) {
    if (::geteuid() != 0 || !may_make_mount_namespaces()) GTEST_SKIP() << "needs a mount namespace of its own";
    start();
    make_records();
    app.reset();
    const fs::path trainings = store() / "trainings";
    fs::create_directories(trainings);
    start([trainings] {
        if (::unshare(CLONE_NEWNS) != 0) _exit(124);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(124);
        if (::mount("tmpfs", trainings.c_str(), "tmpfs", 0, "mode=0700") != 0) _exit(124);
    });
    const fs::path picked = home_dir / "Scent.pdf";
    write_file(picked, "scent work");
    json::Value log = attach_document(picked);
    const std::vector<std::string> documents = document_files();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_NE(documents[0].find("/trainings/" + log_id + "/Scent.pdf"), std::string::npos) << documents[0];
}

TEST_F(StoredFilesEndToEnd, AUsersFileNamedLikeAPartialIsKeptAndOnlyACrashsPartialInAStagingFolderGoes) {
    start();
    // An imported training site's image whose name reads like a partial file's.
    json::Value imported = app->ok(
        "import_training_site",
        args({{"token", handler},
              {"site", json::Object{{"site_name", "Quarry"},
                                    {"address", "1 Pit Road"},
                                    {"training_types", json::Array{"Tracking"}},
                                    {"featured_image_filename", ".halvern-partial-photo.png"},
                                    {"images", json::Array{json::Object{{"filename", ".halvern-partial-photo.png"},
                                                                        {"data_base64", "cGhvdG8="}}}}}}}));
    const json::Value* images = imported.find("images");
    ASSERT_TRUE(images && images->is_array() && images->as_array().size() == 1u) << json::to_compact(imported);
    const std::string image = images->as_array()[0].as_string();
    // Kept under another name, it stays the site's featured image.
    EXPECT_EQ(text_of(imported, "featured_image"), image);
    app.reset();

    // A crash's partial file and a live writer's in each staging folder, and
    // a file of the user's with a partial's name in a record folder.
    std::vector<fs::path> abandoned;
    std::vector<partial_file::LockedPartial> live;
    for (const fs::path& top : stored_folders()) {
        fs::create_directories(top / ".halvern-staging");
        abandoned.push_back(top / ".halvern-staging" / ".halvern-partial-crashed");
        write_file(abandoned.back(), "half");
        auto held = partial_file::create(top / ".halvern-staging" / ".halvern-partial-live");
        ASSERT_TRUE(held) << held.error();
        live.push_back(std::move(*held));
    }
    const fs::path look_alike = store() / "trainings" / "e1" / ".halvern-partial-scan.pdf";
    write_file(look_alike, "the user's scan");
    for (int restart = 0; restart < 2; ++restart) {
        start();
        const json::Value bytes = app->ok("read_training_site_image", args({{"token", handler}, {"filePath", image}}));
        EXPECT_EQ(json::to_compact(bytes), "[112,104,111,116,111]");  // "photo"
        app.reset();
    }
    for (const fs::path& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
    for (const partial_file::LockedPartial& held : live) EXPECT_TRUE(fs::exists(held.path())) << held.path();
    EXPECT_EQ(read_file(look_alike), "the user's scan");
}

TEST_F(StoredFilesEndToEnd, DeletesTakeOnlyTheirOwnCopies) {
    start();
    make_records();
    const fs::path picked = home_dir / "picked";
    write_file(picked / "Budget.xlsx", "sheet");
    write_file(picked / "Bite Work.pdf", "%PDF bite work");
    const std::string fundraiser_file = text_of(upload_fundraiser_file(picked / "Budget.xlsx"), "file_path");
    const std::string log_document = text_of(attach_document(picked / "Bite Work.pdf"), "document_files");
    const std::string general =
        text_of(app->ok("upload_file", args({{"token", handler},
                                             {"request", json::Object{{"source_path", (picked / "Bite Work.pdf").string()},
                                                                      {"category", "training"},
                                                                      {"entity_id", log_id}}}})),
                "filepath");

    // delete_file leaves a copy that a record's row names to its record, and
    // deletes one that no row names.
    const struct {
        std::string path;
        const char* answer;
    } deletes[] = {
        {fundraiser_file, "This file belongs to a fundraiser; delete it there"},
        {log_document, "This file belongs to a K9 training log; delete it there"},
        {general, ""},
    };
    for (const auto& d : deletes) {
        SCOPED_TRACE(d.path);
        json::Value answer = app->call("delete_file", args({{"token", handler}, {"filepath", d.path}}));
        if (*d.answer) {
            EXPECT_EQ(text_of(answer, "err"), d.answer);
            EXPECT_TRUE(fs::exists(named(d.path)));
        } else {
            EXPECT_NE(answer.find("ok"), nullptr) << json::to_compact(answer);
            EXPECT_FALSE(fs::exists(named(d.path)));
        }
    }
    EXPECT_EQ(document_files(), std::vector<std::string>{log_document});

    // A task row naming a file in another folder called task_files, under the
    // name a task file of that row would have: the task goes, the file stays.
    const fs::path elsewhere = home_dir / "elsewhere" / "task_files" / "task_crafted_keep.pdf";
    write_file(elsewhere, "keep");
    app.reset();
    write_rows(data() / "handler.db",
               "INSERT INTO task_files (id, task_id, file_name, file_path, file_size, uploaded_at) VALUES "
               "('crafted', '" + task_id + "', 'keep.pdf', '" + elsewhere.string() + "', 4, '2026-01-01');");
    start();
    app->ok("delete_task", args({{"token", supervisor}, {"taskId", task_id}}));
    EXPECT_EQ(read_file(elsewhere), "keep");
}

TEST_F(StoredFilesEndToEnd, AnEarlierStoreOnAnotherFileSystemIsCopiedAndItsRowsOpenWithoutIt) {
    if (!may_make_mount_namespaces()) GTEST_SKIP() << "mount namespaces are not allowed here";
    start();
    make_records();
    app.reset();
    // The launch folder is a tmpfs of the program's own mount namespace: the
    // earlier store is gone with it once the program ends.
    const fs::path launch = home.path() / "launch";
    fs::create_directories(launch);
    const fs::path earlier = launch / "halvern_files";
    const std::string fundraiser_file = earlier.string() + "/fundraisers/" + fundraiser_id + "/Old.pdf";
    const std::string log_file = earlier.string() + "/trainings/" + log_id + "/Old log.pdf";
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('old', '" + fundraiser_id + "', 'Old', 'Old.pdf', '" +
                   fundraiser_file + "', 19, 'pdf', 'u', '2024-01-01'); UPDATE k9_training_logs SET document_files = '" +
                   log_file + "' WHERE id = '" + log_id + "';");
    start([=] {
        if (::unshare(CLONE_NEWNS) != 0) _exit(124);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(124);
        if (::mount("tmpfs", launch.c_str(), "tmpfs", 0, "mode=0700") != 0) _exit(124);
        fs::create_directories(fs::path(fundraiser_file).parent_path());
        fs::create_directories(fs::path(log_file).parent_path());
        ::chmod(earlier.c_str(), 0700);
        std::ofstream(fundraiser_file) << "old fundraiser file";
        std::ofstream(log_file) << "old log file";
        if (::chdir(launch.c_str()) != 0) _exit(126);
    });
    app.reset();
    EXPECT_FALSE(fs::exists(earlier));
    start();
    EXPECT_EQ(document_files(), std::vector<std::string>{"./halvern_files/trainings/" + log_id + "/Old log.pdf"});
    EXPECT_EQ(read_file(store() / "trainings" / log_id / "Old log.pdf"), "old log file");
    json::Value files = app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
    ASSERT_EQ(files.as_array().size(), 1u);
    EXPECT_EQ(read_file(named(text_of(files.as_array()[0], "file_path"))), "old fundraiser file");
}

TEST_F(StoredFilesEndToEnd, ARowOfBytesThatAreNoTextIsListedAndEveryCopyStays) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    write_file(picked / "Budget.xlsx", "sheet");
    const fs::path copy = named(text_of(upload_fundraiser_file(picked / "Budget.xlsx"), "file_path"));
    app.reset();
    // A row of raw Latin-1 bytes, as an earlier version stored them, naming
    // a copy whose name is no text either.
    const std::string latin1_name = "\xC9quipe.pdf";
    write_file(store() / "fundraisers" / fundraiser_id / latin1_name, "latin-1");
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('bad', '" + fundraiser_id +
                   "', CAST(x'c9717569706520' AS TEXT), CAST(x'c9717569706521' AS TEXT), CAST(x'" +
                   [&] {
                       std::string hex;
                       const std::string path = "./halvern_files/fundraisers/" + fundraiser_id + "/" + latin1_name;
                       for (unsigned char c : path) {
                           const char* digits = "0123456789abcdef";
                           hex += digits[c >> 4];
                           hex += digits[c & 15];
                       }
                       return hex;
                   }() + "' AS TEXT), 7, 'pdf', 'u', '2024-01-01')");
    const fs::path fundraiser_orphan = store() / "fundraisers" / fundraiser_id / "no row.pdf";
    const fs::path log_orphan = store() / "trainings" / log_id / "no row.pdf";
    write_file(fundraiser_orphan, "no row");
    write_file(log_orphan, "no row");

    for (int restart = 0; restart < 2; ++restart) {
        start();
        json::Value files =
            app->ok("get_fundraiser_files", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}}));
        ASSERT_EQ(files.as_array().size(), 2u);
        std::set<std::string> names;
        for (const json::Value& file : files.as_array()) names.insert(text_of(file, "file_name"));
        EXPECT_EQ(names, (std::set<std::string>{"Budget.xlsx", "\uFFFDquipe!"}));
        EXPECT_EQ(app->unreadable_lines(), std::vector<std::string>{});
        EXPECT_EQ(read_file(copy), "sheet");
        EXPECT_EQ(read_file(store() / "fundraisers" / fundraiser_id / latin1_name), "latin-1");
        EXPECT_TRUE(fs::exists(fundraiser_orphan));
        EXPECT_TRUE(fs::exists(log_orphan));
        app.reset();
    }
    // Deleting the row takes its copy, bytes and all.
    start();
    app->ok("delete_fundraiser_file", args({{"token", supervisor}, {"fileId", "bad"}}));
    EXPECT_FALSE(fs::exists(store() / "fundraisers" / fundraiser_id / latin1_name));
    EXPECT_EQ(read_file(copy), "sheet");
}

TEST_F(StoredFilesEndToEnd, AStoredFileWhoseNameIsNoTextIsDeletedByItsListedPath) {
    start();
    const fs::path odd = store() / "trainings" / "e1" / "\xC9t\xE9.pdf";
    write_file(odd, "by hand");
    write_file(store() / "trainings" / "e1" / "plain.pdf", "plain");
    json::Value listed = app->ok("list_files", args({{"token", handler}, {"category", "training"}, {"entityId", "e1"}}));
    ASSERT_EQ(listed.as_array().size(), 2u);
    std::string odd_path;
    for (const json::Value& file : listed.as_array())
        if (text_of(file, "filename") == "unknown") odd_path = text_of(file, "filepath");
    ASSERT_EQ(odd_path, "./halvern_files/trainings/e1/\uFFFDt\uFFFD.pdf");
    app->ok("delete_file", args({{"token", handler}, {"filepath", odd_path}}));
    EXPECT_FALSE(fs::exists(odd));
    EXPECT_EQ(read_file(store() / "trainings" / "e1" / "plain.pdf"), "plain");
}

TEST_F(StoredFilesEndToEnd, AReportImageWhoseNameIsNoTextOpensByItsListedPathAndThenDeletes) {
    start();
    app.reset();
    write_rows(data() / "handler.db",
               "INSERT INTO reports (id, case_number, report_types, images, handler_id, created_at, updated_at) "
               "SELECT 'r1', 'C-1', '[]', '[]', id, 'c', 'u' FROM users WHERE username = 'handler';");
    const fs::path odd = store() / "reports" / "r1" / "\xC9t\xE9.png";
    write_file(odd, "abc");
    // A neighbour whose name is no text either stays.
    const fs::path neighbour = store() / "reports" / "r1" / "\xC9tx.png";
    write_file(neighbour, "other");
    start();
    json::Value listed = app->ok("list_files", args({{"token", handler}, {"category", "report"}, {"entityId", "r1"}}));
    ASSERT_EQ(listed.as_array().size(), 2u);
    std::string odd_path;
    for (const json::Value& file : listed.as_array())
        if (text_of(file, "filepath").ends_with("t\uFFFD.png")) odd_path = text_of(file, "filepath");
    ASSERT_EQ(odd_path, "./halvern_files/reports/r1/\uFFFDt\uFFFD.png");
    // Opened by the path the listing answered: the copy's own bytes.
    EXPECT_EQ(app->ok("read_report_image", args({{"token", handler}, {"filePath", odd_path}})).as_string(),
              "data:image/png;base64,YWJj");
    app->ok("delete_file", args({{"token", handler}, {"filepath", odd_path}}));
    EXPECT_FALSE(fs::exists(odd));
    EXPECT_EQ(read_file(neighbour), "other");
    // Gone, it opens no more, and says why.
    EXPECT_NE(app->err("read_report_image", args({{"token", handler}, {"filePath", odd_path}})), "");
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

TEST_F(StoredFilesEndToEnd, TwoProgramsAttachingToOneLogLoseNoAttachment) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    auto second = std::make_unique<Headless>(home_dir);
    const std::string second_handler = second->sign_in("handler");
    std::vector<std::string> answered[2];
    auto attach_all = [&](Headless& program, const std::string& token, int which) {
        for (int k = 0; k < 25; ++k) {
            const fs::path source = picked / ("Program " + std::to_string(which) + " page " + std::to_string(k) + ".pdf");
            json::Value log = program.ok("attach_k9_training_document", args({{"token", token},
                                                                              {"trainingId", log_id},
                                                                              {"filePath", source.string()},
                                                                              {"fileType", "document"}}));
            std::stringstream items(text_of(log, "document_files"));
            std::string last;
            for (std::string item; std::getline(items, item, ',');) last = item;
            answered[which].push_back(last);
        }
    };
    for (int which = 0; which < 2; ++which)
        for (int k = 0; k < 25; ++k)
            write_file(picked / ("Program " + std::to_string(which) + " page " + std::to_string(k) + ".pdf"),
                       "page " + std::to_string(which) + "/" + std::to_string(k));
    std::thread other([&] { attach_all(*second, second_handler, 1); });
    attach_all(*app, handler, 0);
    other.join();
    second.reset();

    for (int restart = 0; restart < 2; ++restart) {
        app.reset();
        start();
        const std::vector<std::string> documents = document_files();
        EXPECT_EQ(documents.size(), 50u);
        std::set<std::string> listed(documents.begin(), documents.end());
        for (int which = 0; which < 2; ++which)
            for (int k = 0; k < 25; ++k) {
                const std::string& path = answered[which].at(static_cast<std::size_t>(k));
                EXPECT_TRUE(listed.count(path)) << path;
                EXPECT_EQ(read_file(named(path)), "page " + std::to_string(which) + "/" + std::to_string(k)) << path;
            }
    }
}

TEST_F(StoredFilesEndToEnd, PickedNamesEndingInBlanksKeepTheirCopiesThroughRestarts) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Budget.pdf ", "space"}, {"Warrant scan ", "space, no extension"}, {"Tab.pdf\t", "tab"},
        {"Wide\u00A0", "no-break space"}, {" Leading.pdf", "leading space"},
    };
    // Each answered copy, and the bytes it must hold.
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<std::string> documents;
    for (const Case& c : cases) {
        write_file(picked / c.name, c.bytes);
        const json::Value log = attach_document(picked / c.name);
        std::stringstream in(text_of(log, "document_files"));
        std::string last;
        for (std::string item; std::getline(in, item, ',');) last = item;
        documents.push_back(last);
        copies.push_back({last, c.bytes});
        copies.push_back({text_of(upload_fundraiser_file(picked / c.name), "file_path"), c.bytes});
    }
    for (int restart = 0; restart < 2; ++restart) {
        app.reset();
        start();
        EXPECT_EQ(document_files(), documents);
        for (const auto& [path, bytes] : copies) EXPECT_EQ(read_file(named(path)), bytes) << path;
    }
}

TEST_F(StoredFilesEndToEnd, ADeleteWhileAnotherProgramHoldsTheWriteLockAnswersTheErrorAndKeepsTheFiles) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    write_file(picked / "Warrant.pdf", "%PDF warrant");
    const json::Value task_file =
        app->ok("upload_task_file", args({{"token", handler}, {"taskId", task_id}, {"filePath", (picked / "Warrant.pdf").string()}}));
    const json::Value fundraiser_file = upload_fundraiser_file(picked / "Warrant.pdf");
    const json::Value log = attach_document(picked / "Warrant.pdf");
    const fs::path copies[] = {text_of(task_file, "file_path"), named(text_of(fundraiser_file, "file_path")),
                               named(text_of(log, "document_files"))};

    // Another program holds the write lock for longer than this one waits.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(app->database().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::vector<std::pair<std::string, json::Value>> deletes = {
        {"delete_task_file", args({{"token", supervisor}, {"fileId", text_of(task_file, "id")}})},
        {"delete_task", args({{"token", supervisor}, {"taskId", task_id}})},
        {"delete_fundraiser_file", args({{"token", supervisor}, {"fileId", text_of(fundraiser_file, "id")}})},
        {"delete_fundraiser", args({{"token", supervisor}, {"fundraiserId", fundraiser_id}})},
        {"delete_k9_training_log", args({{"token", handler}, {"id", log_id}})},
    };
    for (const auto& [command, arguments] : deletes) {
        SCOPED_TRACE(command);
        EXPECT_NE(app->err(command, arguments).find("database is locked"), std::string::npos);
        for (const fs::path& copy : copies) EXPECT_EQ(read_file(copy), "%PDF warrant") << copy;
    }
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // Once the lock is free, each delete takes its row and then its copy.
    for (const auto& [command, arguments] : deletes) app->ok(command, arguments);
    for (const fs::path& copy : copies) EXPECT_FALSE(fs::exists(copy)) << copy;
}

TEST_F(StoredFilesEndToEnd, TwoDataFoldersSharingTheApplicationDataFolderKeepEachOthersTaskFiles) {
    // One data folder in ~/.halvern, the other where LOCALAPPDATA names;
    // both share the application data folder's task_files.
    const fs::path local = home.path() / "local";
    auto with_local = [local] { setenv("LOCALAPPDATA", local.c_str(), 1); };
    const fs::path picked = home.path() / "picked";
    write_file(picked / "Orders.pdf", "%PDF orders");
    std::vector<std::string> copies;
    for (int folder = 0; folder < 2; ++folder) {
        start(folder == 0 ? std::function<void()>{} : std::function<void()>(with_local));
        make_records();
        for (int k = 0; k < 3; ++k)
            copies.push_back(text_of(app->ok("upload_task_file", args({{"token", handler},
                                                                       {"taskId", task_id},
                                                                       {"filePath", (picked / "Orders.pdf").string()}})),
                                     "file_path"));
        app.reset();
    }
    ASSERT_TRUE(fs::exists(local / "Halvern" / "handler.db"));
    for (int round = 0; round < 3; ++round) {
        for (int folder = 0; folder < 2; ++folder) {
            start(folder == 0 ? std::function<void()>{} : std::function<void()>(with_local));
            app.reset();
            for (const std::string& copy : copies) EXPECT_EQ(read_file(copy), "%PDF orders") << copy;
        }
    }
}

TEST_F(StoredFilesEndToEnd, WithTheLockFileRemovedWhileAProgramCopiesTwentyStartsBesideItRemoveNothing) {
    start();
    make_records();
    const fs::path picked = home.path() / "picked";
    write_file(picked / "Orders.pdf", std::string(4 << 10, 'o'));
    std::atomic<bool> starts_done{false};
    std::vector<std::string> answered;
    std::thread copier([&] {
        for (std::size_t k = 0; !starts_done && k < 900; ++k) {
            json::Value answer = app->call("upload_task_file", args({{"token", handler},
                                                                     {"taskId", task_id},
                                                                     {"filePath", (picked / "Orders.pdf").string()}}));
            if (const json::Value* ok = answer.find("ok")) answered.push_back(text_of(*ok, "file_path"));
        }
    });
    for (int k = 0; k < 20; ++k) {
        // A user tidying the data folder, or a sync tool, takes the lock file away.
        std::error_code ec;
        fs::remove(data() / "halvern.lock", ec);
        Headless beside(home_dir);
        beside.ok("security_status");
    }
    starts_done = true;
    copier.join();
    EXPECT_GT(answered.size(), 0u);
    std::size_t kept = 0;
    for (const std::string& path : answered) kept += fs::exists(path);
    EXPECT_EQ(kept, answered.size());
}

// Starts the program once on `home` from `launch` under strace, which kills
// it at the `when`-th call of `syscall`; answers whether it was killed (else
// it ran its start to the end, the call being made fewer times).
bool start_killed_at(const fs::path& home, const fs::path& launch, const std::string& syscall, int when) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD", account_password, 1);
        enter_home(home);
        if (::chdir(launch.c_str()) != 0) _exit(126);
        const std::string inject = "inject=" + syscall + ":signal=KILL:when=" + std::to_string(when);
        const std::string program = headless_program().string();
        execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", inject.c_str(),
               program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << "strace could not be started";
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(StoredFilesEndToEnd, AKillAtAnyFileChangingCallOfTheTakeOverLeavesEveryRowOpening) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed (scripts/setup.sh)";
    // A data folder whose rows name an earlier store in the launch folder: by
    // absolute path (a fundraiser file, a K9 log document) and relative to
    // the store (a report image).
    home_dir = home.path() / "template";
    fs::create_directories(home_dir);
    start();
    make_records();
    app.reset();
    const fs::path launch = home.path() / "launch";
    const fs::path earlier = launch / "halvern_files";
    const std::string fundraiser_file = earlier.string() + "/fundraisers/" + fundraiser_id + "/Old.pdf";
    const std::string log_file = earlier.string() + "/trainings/" + log_id + "/Old log.pdf";
    write_file(fundraiser_file, "old fundraiser file");
    write_file(log_file, "old log file");
    write_file(earlier / "reports" / "r1" / "old.png", "old image");
    write_rows(data() / "handler.db",
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('old', '" + fundraiser_id + "', 'Old', 'Old.pdf', '" +
                   fundraiser_file + "', 19, 'pdf', 'u', '2024-01-01'); UPDATE k9_training_logs SET document_files = '" +
                   log_file + "' WHERE id = '" + log_id +
                   "'; INSERT INTO reports (id, case_number, report_types, images, handler_id, created_at, updated_at) "
                   "SELECT 'r1', 'C-1', '[]', '[\"./halvern_files/reports/r1/old.png\"]', id, 'c', 'u' FROM users "
                   "WHERE username = 'handler';");
    const fs::path template_home = home_dir;

    // What each row names, resolved as the program resolves it, and whether it is whole.
    auto rows_open = [&](const fs::path& at_home, bool with_relative) {
        std::vector<std::string> failures;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((at_home / ".halvern" / "handler.db").c_str(), &db), SQLITE_OK);
        auto text_of_row = [&](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            std::string text;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
                text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
            return text;
        };
        auto opens = [&](const std::string& text, const std::string& bytes) {
            fs::path path(text);
            if (path.is_relative()) path = at_home / ".halvern" / path;
            if (read_file(path) != bytes) failures.push_back(text);
        };
        opens(text_of_row("SELECT file_path FROM fundraiser_files WHERE id = 'old'"), "old fundraiser file");
        opens(text_of_row("SELECT document_files FROM k9_training_logs"), "old log file");
        if (with_relative) opens("./halvern_files/reports/r1/old.png", "old image");
        sqlite3_close(db);
        return failures;
    };

    int kills = 0;
    // Every call that changes a file or a folder on the way (opening with
    // O_CREAT is left out: a file it makes is empty and holds nothing a row names).
    const char* calls[] = {"mkdir", "link", "linkat", "renameat2", "rename", "pwrite64", "write",
                           "fsync", "fdatasync", "syncfs", "unlink", "unlinkat", "ftruncate"};
    for (const char* call : calls) {
        for (int when = 1; when < 2000; ++when) {
            const fs::path at_home = home.path() / "runs" / (std::string(call) + "-" + std::to_string(when));
            fs::create_directories(at_home);
            fs::copy(template_home, at_home, fs::copy_options::recursive);
            const bool killed = start_killed_at(at_home, launch, call, when);
            SCOPED_TRACE(std::string("killed at ") + call + " #" + std::to_string(when));
            // Right after the kill, the rows that name the earlier store by
            // absolute path still open; after the next start, every row does.
            EXPECT_EQ(rows_open(at_home, false), std::vector<std::string>{});
            {
                Headless next(at_home, started_from(launch));
                next.ok("security_status");
            }
            EXPECT_EQ(rows_open(at_home, true), std::vector<std::string>{});
            std::error_code ec;
            fs::remove_all(at_home, ec);
            if (!killed) break;
            ++kills;
        }
    }
    EXPECT_GT(kills, 0);
    // The earlier store is as it was.
    EXPECT_EQ(read_file(fundraiser_file), "old fundraiser file");
    EXPECT_EQ(read_file(log_file), "old log file");
    EXPECT_EQ(read_file(earlier / "reports" / "r1" / "old.png"), "old image");
}

// Whether strace here may trace a program and stop it at a call (ptrace
// allowed, signal injection known).
bool strace_can_stop_a_call() {
    return std::system("strace -f -qq -o /dev/null -e trace=newfstatat "
                       "-e inject=newfstatat:signal=CONT:when=1 -P /nothing true >/dev/null 2>&1") == 0;
}

// In the program's process before it starts: the program started from
// `launch` under strace, which stops it (SIGSTOP, the whole process) right
// after its first lstat of a file named `name` and logs to `log`. The signal
// is queued as that call is entered; the call ends, and the process stops
// before it runs on, until SIGCONT: no time window, whatever the machine.
std::function<void()> stopped_after_first_look_at(const fs::path& launch, const std::string& name, const fs::path& log,
                                                  const std::string& call = "newfstatat") {
    return [=] {
        if (::chdir(launch.c_str()) != 0) _exit(126);
        const std::string program = headless_program().string();
        const std::string traced = "trace=" + call;
        const std::string inject = "inject=" + call + ":signal=STOP:when=1";
        execlp("strace", "strace", "-f", "-qq", "-o", log.c_str(), "-e", traced.c_str(), "-e", inject.c_str(), "-P",
               name.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    };
}

// The text in the first column of the statement's first row.
std::string first_text(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

// The number of settings whose key starts with `prefix`.
int settings_starting(const fs::path& database, const std::string& prefix) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM app_settings WHERE substr(key, 1, length(?1)) = ?1", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, prefix.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// In the program's process before it starts: the program started from
// `launch` under strace, which makes every call of `syscall` fail with EIO.
std::function<void()> failing_calls_of(const fs::path& launch, const std::string& syscall) {
    return [=] {
        if (::chdir(launch.c_str()) != 0) _exit(126);
        const std::string program = headless_program().string();
        const std::string inject = "inject=" + syscall + ":error=EIO";
        execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", inject.c_str(), program.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    };
}

// A flush that fails while the earlier store is taken over (of a copy, of a
// folder whose names changed): the rows still name the earlier store,
// nothing is recorded, the start says the folder must be kept, and a start
// whose flushes work takes it over whole.
TEST_F(StoredFilesEndToEnd, AFailedFlushKeepsTheEarlierStoreNeededAndTheNextStartTakesItOver) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed (scripts/setup.sh)";
    for (const char* call : {"sync_file_range", "fdatasync", "fsync"}) {
        SCOPED_TRACE(call);
        home_dir = home.path() / call;
        fs::create_directories(home_dir);
        start();
        make_records();
        app.reset();
        const fs::path launch = home_dir / "launch";
        const fs::path earlier = launch / "halvern_files";
        // One copied (readable by others too), one linked.
        const std::string copied = earlier.string() + "/trainings/" + log_id + "/Copied.pdf";
        const std::string linked = earlier.string() + "/trainings/" + log_id + "/Linked.pdf";
        write_file(copied, "copied file");
        ASSERT_EQ(::chmod(copied.c_str(), 0644), 0);
        write_file(linked, "linked file");
        ASSERT_EQ(::chmod(linked.c_str(), 0600), 0);
        write_rows(data() / "handler.db", "UPDATE k9_training_logs SET document_files = " +
                                              sql_literal(copied + "," + linked) + ";");

        // No sign-in: the database's own flushes fail there too.
        app = std::make_unique<Headless>(home_dir, failing_calls_of(launch, call));
        app->ok("security_status");
        const std::vector<std::string> lines = app->start_up_lines();
        EXPECT_TRUE(any_line_has(lines, "and that folder must be kept")) << ::testing::PrintToString(lines);
        EXPECT_FALSE(any_line_has(lines, "may be removed by hand")) << ::testing::PrintToString(lines);
        app.reset();
        EXPECT_EQ(first_text(data() / "handler.db", "SELECT document_files FROM k9_training_logs"),
                  copied + "," + linked);
        EXPECT_EQ(settings_starting(data() / "handler.db", "file_store_taken_over:"), 0);
        EXPECT_EQ(settings_starting(data() / "handler.db", "file_store_takeover_left:"), 0);

        start(started_from(launch));
        EXPECT_TRUE(any_line_has(app->start_up_lines(), "may be removed by hand"))
            << ::testing::PrintToString(app->start_up_lines());
        const std::vector<std::string> documents = document_files();
        ASSERT_EQ(documents.size(), 2u);
        EXPECT_EQ(read_file(named(documents[0])), "copied file");
        EXPECT_EQ(read_file(named(documents[1])), "linked file");
        app.reset();
    }
}

// A file of the earlier store swapped for a link to the user's secret
// between the takeover's look at it and its open: the program is stopped
// right after the look, the file swapped, and the program let go on.
TEST_F(StoredFilesEndToEnd, AFileSwappedForALinkAfterTheTakeoverLookedAtItIsNotTaken) {
    if (!strace_can_stop_a_call()) GTEST_SKIP() << "strace cannot stop a program at a call here (scripts/setup.sh)";
    const std::string secret_bytes = "the user's private key, readable by the user alone";
    const struct {
        const char* name;  // its own name, so that strace stops at its look alone
        unsigned mode;     // 0644: a file the takeover copies; 0600: one it links
    } cases[] = {{"swapped-0644.pdf", 0644}, {"swapped-0600.pdf", 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home_dir = home.path() / ("home of " + std::string(c.name));
        fs::create_directories(home_dir);
        start();
        make_records();
        app.reset();
        const fs::path secret = home_dir / "elsewhere" / "id_key";
        write_file(secret, secret_bytes);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const fs::path launch = home_dir / "launch";
        const fs::path listed = launch / "halvern_files" / "trainings" / log_id / c.name;
        write_file(listed, "the listed file");
        ASSERT_EQ(::chmod(listed.c_str(), c.mode), 0);
        write_rows(data() / "handler.db", "UPDATE k9_training_logs SET document_files = " +
                                              sql_literal(listed.string()) + " WHERE id = '" + log_id + "';");
        // The link, made beforehand beside the store, replaces the file in one rename.
        const fs::path link = launch / "link";
        fs::create_symlink(secret, link);

        const fs::path log = home_dir / "strace.log";
        app = std::make_unique<Headless>(home_dir, stopped_after_first_look_at(launch, c.name, log));
        const std::string first = app->send("security_status", json::Object{});
        // Until strace says the program is stopped; the ceiling only tells a
        // start that never looked at the file (it then answers) from a hang.
        std::string stopped_line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (stopped_line.empty() && std::chrono::steady_clock::now() < deadline && !app->has_answer(first)) {
            for (const std::string& line : lines_of(read_file(log)))
                if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) stopped_line = line;
            if (stopped_line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(stopped_line.empty()) << "the program was not stopped after looking at " << c.name << ":\n"
                                           << ::testing::PrintToString(lines_of(read_file(log)));
        // The swap, while the program stands between the look and the open;
        // it is let go on whatever happened, so that a failure ends it.
        const int swapped = ::rename(link.c_str(), listed.c_str());
        const int swap_error = errno;
        ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(stopped_line)), SIGCONT), 0);
        ASSERT_EQ(swapped, 0) << std::strerror(swap_error);
        // It was stopped right after it looked at the regular file.
        const std::vector<std::string> traced = lines_of(read_file(log));
        ASSERT_TRUE(any_line_has(traced, "\"" + std::string(c.name) + "\", {st_mode=S_IFREG|0"))
            << ::testing::PrintToString(traced);

        const json::Value answered = app->answer(first);
        ASSERT_NE(answered.find("ok"), nullptr) << json::to_compact(answered);
        supervisor = app->sign_in("admin");
        handler = app->sign_in("handler");
        const std::vector<std::string> lines = app->start_up_lines();
        EXPECT_TRUE(any_line_has(lines, "but that folder must be kept: 0 files stay there, and records still name 1 "
                                        "files there (1 because it is not a regular file)"))
            << ::testing::PrintToString(lines);
        EXPECT_FALSE(any_line_has(lines, "may be removed by hand")) << ::testing::PrintToString(lines);
        // The row names the earlier store still, and the takeover is recorded
        // as one that left a file there, not as done.
        EXPECT_EQ(document_files(), std::vector<std::string>{listed.string()});
        EXPECT_EQ(settings_starting(data() / "handler.db", "file_store_taken_over:"), 0);
        EXPECT_EQ(settings_starting(data() / "handler.db", "file_store_takeover_left:"), 1);
        app.reset();

        // The secret is nowhere in the data folder, by bytes or by another
        // name, and the store holds no link.
        for (const fs::path& file : files_below({data(), app_data()}))
            EXPECT_EQ(read_file(file).find(secret_bytes), std::string::npos) << file;
        if (fs::is_directory(store())) {
            for (const auto& entry : fs::recursive_directory_iterator(store()))
                EXPECT_FALSE(entry.is_symlink()) << entry.path();
        }
        EXPECT_FALSE(fs::exists(store() / "trainings" / log_id / c.name));
        struct stat info {};
        ASSERT_EQ(::stat(secret.c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(read_file(secret), secret_bytes);
        // What stands in the earlier store is as the swap left it.
        EXPECT_TRUE(fs::is_symlink(listed));
    }
}

// Lists that earlier versions wrote read as the page reads them: a K9 log's
// comma list with blanks and a tab around its items names the copies the page
// shows (delete_file refuses them), and a certification's JSON list of plain
// paths answers its files.
TEST_F(StoredFilesEndToEnd, ListsThatEarlierVersionsWroteNameWhatThePageShows) {
    start();
    make_records();
    write_file(home_dir / "Bite.pdf", "bite work");
    write_file(home_dir / "Scent.pdf", "scent work");
    attach_document(home_dir / "Bite.pdf");
    attach_document(home_dir / "Scent.pdf");
    const std::vector<std::string> attached = document_files();
    ASSERT_EQ(attached.size(), 2u);
    write_file(home_dir / "Cert 2024.pdf", "certificate");
    const std::string copy = upload_certification_file(home_dir / "Cert 2024.pdf");
    const std::string cert_id = new_certification();
    app.reset();
    write_rows(data() / "handler.db",
               "UPDATE k9_training_logs SET document_files = " + sql_literal(attached[0] + " , " + attached[1] + "\t") +
                   " WHERE id = '" + log_id + "'; UPDATE annual_certifications SET certificate_files = " +
                   sql_literal(json::to_compact(json::Array{copy})) + " WHERE id = '" + cert_id + "';");
    start();

    for (const std::string& item : attached) {
        EXPECT_EQ(text_of(app->call("delete_file", args({{"token", handler}, {"filepath", item}})), "err"),
                  "This file belongs to a K9 training log; delete it there")
            << item;
        EXPECT_TRUE(fs::exists(named(item))) << item;
    }
    const json::Value certifications = app->ok("get_annual_certifications", token_args(supervisor));
    ASSERT_EQ(certifications.as_array().size(), 1u);
    EXPECT_EQ(json::to_compact(*certifications.as_array()[0].find("certificate_files")),
              json::to_compact(json::Array{json::Object{{"path", copy}, {"name", fs::path(copy).filename().string()}}}));
}

// An earlier version kept a picked name's trailing blank, in the copy's name
// and in the log's item: the page cannot open that copy, but the log still
// names it, so a delete refuses it and a later attachment keeps the item as
// written.
TEST_F(StoredFilesEndToEnd, ALogsCopyWhoseNameEndsInABlankStaysNamed) {
    start();
    make_records();
    write_file(home_dir / "Bite.pdf", "bite work");
    attach_document(home_dir / "Bite.pdf");
    const std::string blank = document_files().at(0) + " ";
    app.reset();
    fs::rename(named(blank.substr(0, blank.size() - 1)), named(blank));
    write_rows(data() / "handler.db", "UPDATE k9_training_logs SET document_files = " + sql_literal(blank) +
                                          " WHERE id = '" + log_id + "';");
    start();
    write_file(home_dir / "Scent.pdf", "scent work");
    attach_document(home_dir / "Scent.pdf");
    const std::vector<std::string> items = document_files();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], blank);
    EXPECT_EQ(text_of(app->call("delete_file", args({{"token", handler}, {"filepath", blank}})), "err"),
              "This file belongs to a K9 training log; delete it there");
    EXPECT_EQ(read_file(named(blank)), "bite work");
}

// A certification naming a copy in the store, and delete_file of that copy
// by a second program on the same data folder: the first program is stopped
// right after its check found the copy inside the store (the last step of
// that check resolves the path's links, with one readlink of the whole
// path), the delete runs, and the first goes on. Either the certification
// names a copy that is there or it is not saved.
TEST_F(StoredFilesEndToEnd, ADeleteByAnotherProgramCannotSlipBetweenACertificationsCheckAndItsRow) {
    if (!strace_can_stop_a_call()) GTEST_SKIP() << "strace cannot stop a program at a call here (scripts/setup.sh)";
    start();
    make_records();
    write_file(home_dir / "Patrol.pdf", "patrol certificate");
    const std::string copy = upload_certification_file(home_dir / "Patrol.pdf");
    const fs::path copy_path = named(copy).lexically_normal();
    ASSERT_TRUE(fs::exists(copy_path)) << copy_path;

    const fs::path log = home_dir / "strace.log";
    Headless first(home_dir, stopped_after_first_look_at(home_dir, copy_path.string(), log, "readlink"));
    const std::string token = first.sign_in("admin");
    const std::string create = first.send(
        "create_annual_certification",
        args({{"token", token},
              {"request", json::Object{{"team_id", team_id}, {"cert_year", "2024"}, {"cert_date", "2024-05-01"},
                                       {"specialties", json::Array{}},
                                       {"certificate_files", json::Array{json::Object{{"path", copy_path.string()},
                                                                                      {"name", "Patrol.pdf"}}}}}}}));
    std::string stopped_line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (stopped_line.empty() && std::chrono::steady_clock::now() < deadline && !first.has_answer(create)) {
        for (const std::string& line : lines_of(read_file(log)))
            if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) stopped_line = line;
        if (stopped_line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(stopped_line.empty()) << "the program was not stopped after looking at the copy:\n"
                                       << ::testing::PrintToString(lines_of(read_file(log)));
    // The other program's delete, while the first stands between its look
    // and its row; the first is let go on whatever the delete answered.
    const std::string deleting = app->send("delete_file", args({{"token", handler}, {"filepath", copy}}));
    // A delete that waits for the first program's write ends only after it.
    const auto waited = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!app->has_answer(deleting) && std::chrono::steady_clock::now() < waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(stopped_line)), SIGCONT), 0);
    const json::Value deleted = app->answer(deleting);
    const json::Value created = first.answer(create);

    const json::Value certifications = app->ok("get_annual_certifications", token_args(supervisor));
    if (created.find("ok")) {
        EXPECT_TRUE(fs::exists(copy_path)) << "the certification names a copy that is gone";
        EXPECT_EQ(text_of(deleted, "err"), "This file belongs to an annual certification; delete it there");
        EXPECT_EQ(certifications.as_array().size(), 1u);
    } else {
        EXPECT_NE(deleted.find("ok"), nullptr) << json::to_compact(deleted);
        EXPECT_EQ(text_of(created, "err"), "Source file does not exist");
        EXPECT_EQ(certifications.as_array().size(), 0u) << json::to_compact(certifications);
    }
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
    // Refusing takes milliseconds, a matcher over the whole text far longer:
    // a bound on that, not on the machine's speed.
    EXPECT_LT(took, std::chrono::seconds(5));

    // Up to the bound the answer is the pattern's, for the worst text too.
    std::string at_bound(4090, ' ');
    at_bound = "a" + at_bound + "& b";
    json::Value streets = app->call("parse_and_route", args({{"payload", json::Object{{"destination_raw", at_bound}}}}));
    EXPECT_NE(text_of(streets, "err").find("home position"), std::string::npos) << json::to_compact(streets);
}

}  // namespace
}  // namespace halvern
