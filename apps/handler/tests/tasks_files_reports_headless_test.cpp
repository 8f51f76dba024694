// End-to-end tests of tasks with attachments, the file store, incident
// reports with images and team photos through the real halvern-headless,
// started as a child process on a fresh HOME that is also its working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "headless_process.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before the next command reaches the child process. Binary mode keeps the length exact, which the
// size and base64 checks rely on. The parent folder must already exist, because a stream creates
// no folders.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Keeps the order of the answer, so a test can compare sorting as well as content. Anything but an
// array gives an empty list. Some tests use only the size, as a count of tasks.
std::vector<std::string> titles_of(const json::Value& tasks) {
    std::vector<std::string> titles;
    if (tasks.is_array())
        for (const auto& task : tasks.as_array()) titles.push_back(text_of(task, "title"));
    return titles;
}

// The entries of a folder but its staging folder, whose partial files are
// counted with the rest.
std::size_t entries_in(const fs::path& folder) {
    std::error_code ec;
    // The overload with an error code doesn't throw, so a folder that was never created counts as
    // 0.
    if (!fs::is_directory(folder, ec)) return 0;
    std::size_t count = 0;
    // The staging folder adds its contents but not itself. Two stored files beside an empty
    // staging folder give 2, and one partial file left in staging would make it 3.
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename() == ".halvern-staging" ? entries_in(entry.path()) : 1;
    return count;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own HOME and its own
// child process, and no test sees another's tasks, reports or files.
class TasksFilesReportsEndToEnd : public ::testing::Test {
protected:
    // Commands identify the caller by token, while assigned_to takes a user id, so the fixture
    // keeps both for the users that tasks are assigned to. The ids are asked from the program
    // because a fresh database gives the test no other way to know them.
    void SetUp() override {
        supervisor = app.sign_in("admin");
        handler = app.sign_in("handler");
        fundraiser = app.sign_in("fundraiser");
        handler_id = text_of(app.ok("get_current_user", token_args(handler)), "id");
        fundraiser_id = text_of(app.ok("get_current_user", token_args(fundraiser)), "id");
    }

    // Creates a task through the command and returns its answer. The file_path key is left out
    // altogether when no file is given, so these requests carry no empty path.
    json::Value task(const std::string& token, const std::string& assignee, const std::string& title,
                     const std::string& due, const std::string& file = "") {
        json::Object request{{"assigned_to", assignee}, {"title", title}, {"due_date", due}};
        if (!file.empty()) request.append("file_path", file);
        return app.ok("create_task", args({{"token", token}, {"request", request}}));
    }

    // The tests compare this path as text with the file_path in the answers, so it has to be
    // spelled just as the program builds it.
    fs::path task_files() const { return home.path() / "share" / "rud.evuzaredorover.edurudo" / "task_files"; }
    fs::path team_photos() const { return home.path() / "share" / "rud.evuzaredorover.edurudo" / "team_photos"; }

    // Must stay declared before app: members are built in order of declaration and app's
    // initializer reads home.path(). Destruction runs in reverse, so app goes before the folder it
    // was started in.
    TempHome home;
    Headless app{home.path()};
    std::string supervisor, handler, fundraiser, handler_id, fundraiser_id;
};

TEST_F(TasksFilesReportsEndToEnd, TasksWithTheirAttachments) {
    // Only supervisors assign to others.
    json::Value for_other = json::Object{{"assigned_to", fundraiser_id}, {"title", "x"}, {"due_date", "2026-01-01"}};
    // The handler asks to assign a task to the fundraiser, so the refusal is about the assignee
    // and not about the session.
    EXPECT_EQ(app.err("create_task", args({{"token", handler}, {"request", for_other}})),
              "You can only create tasks assigned to yourself");
    // The token belongs to no session. The same request now gets the session error instead of the
    // assignee error, so the token is looked up first.
    EXPECT_EQ(app.err("create_task", args({{"token", "nope"}, {"request", for_other}})),
              "Unauthorized: SQLite error: Query returned no rows");

    // A team whose handler account is new; names resolve to a user, a team or "unknown".
    json::Value team = app.ok("create_team", args({{"token", supervisor},
                                                   {"request", json::Object{{"handler_name", "Hank Hill"},
                                                                            {"k9_name", "Rex"},
                                                                            {"username", "hank"},
                                                                            {"password", "hank-pass"},
                                                                            {"status", "active"}}}}));
    const std::string team_id = text_of(team, "id");
    // Signing in with the name and password from the request shows that create_team made a working
    // account as well as the team.
    const std::string hank = app.sign_in("hank", "hank-pass");
    // The assignee is the team's id, not a user's. The expected name joins handler_name and
    // k9_name with an ampersand.
    json::Value to_team = task(supervisor, team_id, "Team task", "2026-02-01");
    EXPECT_EQ(text_of(to_team, "assigned_to_name"), "Hank Hill & Rex");
    EXPECT_EQ(text_of(to_team, "assigned_to_type"), "team");
    EXPECT_EQ(text_of(to_team, "assigned_by_name"), "Administrator");
    json::Value to_user = task(supervisor, fundraiser_id, "Fundraiser task", "2026-02-01");
    EXPECT_EQ(text_of(to_user, "assigned_to_name"), "Test Fundraiser");
    EXPECT_EQ(text_of(to_user, "assigned_to_type"), "user");
    // An id that matches neither a user nor a team is accepted, not refused. This task therefore
    // counts in the totals checked further down.
    json::Value to_nobody = task(supervisor, "nobody", "Nobody's task", "2026-02-01");
    EXPECT_EQ(text_of(to_nobody, "assigned_to_name"), "Unknown");
    EXPECT_EQ(text_of(to_nobody, "assigned_to_type"), "unknown");

    // get_my_tasks: own tasks open first by due date, then the team's.
    const std::string hank_id = text_of(app.ok("get_current_user", token_args(hank)), "id");
    json::Value late = task(hank, hank_id, "Own late", "2026-05-01");
    json::Value early = task(hank, hank_id, "Own early", "2026-01-01");
    // Completing the task with the earliest date tests the sort. Own done is due 2026-01-01 and
    // still comes after Own late, due 2026-05-01, because open tasks precede completed ones. Team
    // task, due 2026-02-01, comes last since the user's own tasks go before the team's.
    app.ok("update_task", args({{"token", hank},
                                {"taskId", text_of(early, "id")},
                                {"request", json::Object{{"title", "Own done"}, {"due_date", "2026-01-01"},
                                                         {"is_completed", true}}}}));
    EXPECT_EQ(titles_of(app.ok("get_my_tasks", token_args(hank))),
              (std::vector<std::string>{"Own late", "Own done", "Team task"}));
    // The team's handler changes the team's task; someone else may not.
    json::Value change = json::Object{{"title", "Team task"}, {"due_date", "2026-02-02"}, {"is_completed", false}};
    // hank may do this as the handler of the team, although the supervisor created the task and it
    // is not assigned to his own user id.
    EXPECT_EQ(text_of(app.ok("update_task", args({{"token", hank}, {"taskId", text_of(to_team, "id")}, {"request", change}})),
                      "due_date"),
              "2026-02-02");
    // The request is the same as the one just accepted. Only the token differs, so the refusal
    // depends on who is asking.
    EXPECT_EQ(app.err("update_task", args({{"token", handler}, {"taskId", text_of(to_team, "id")}, {"request", change}})),
              "You don't have permission to update this task");

    // Attachments: Report.PDF keeps its name after task_<id>_.
    write_file(home.path() / "Report.PDF", "%PDF-1.7");
    write_file(home.path() / "README", "text");
    // A leading dot starts a hidden file's name, not an extension, so this file counts as having
    // none, just like README.
    write_file(home.path() / ".pdf", "text");
    json::Value with_file = task(hank, hank_id, "With file", "2026-03-01", (home.path() / "Report.PDF").string());
    // This reference and the one to its first element point into with_file, which has to stay
    // alive and unchanged while they are used.
    const json::Value& files = *with_file.find("files");
    // An ASSERT stops the test here, because the next line reads element 0 and would be out of
    // bounds on an empty array.
    ASSERT_EQ(files.as_array().size(), 1u);
    const json::Value& file = files.as_array()[0];
    EXPECT_EQ(text_of(file, "file_name"), "Report.PDF");
    EXPECT_EQ(text_of(file, "file_path"), (task_files() / ("task_" + text_of(file, "id") + "_Report.PDF")).string());
    // The content %PDF-1.7 is 8 bytes long. Comparing the compact JSON also shows that the size is
    // a number, since a string would print with quotes.
    EXPECT_EQ(json::to_compact(*file.find("file_size")), "8");
    for (const char* name : {"README", ".pdf"}) {
        EXPECT_EQ(app.err("upload_task_file", args({{"token", hank},
                                                    {"taskId", text_of(with_file, "id")},
                                                    {"filePath", (home.path() / name).string()}})),
                  "File has no extension")
            << name;
    }
    // The same source file is attached a second time. Each copy carries its own id in its name, so
    // the two don't overwrite each other and the folder then holds 2 entries.
    json::Value second = app.ok("upload_task_file", args({{"token", hank},
                                                          {"taskId", text_of(with_file, "id")},
                                                          {"filePath", (home.path() / "Report.PDF").string()}}));
    EXPECT_EQ(entries_in(task_files()), 2u);
    // An attachment that can't be taken refuses the task with its reason,
    // and creates nothing.
    write_file(home.path() / "notes.txt", "text");
    // Six tasks exist at this point: the team's, the fundraiser's, nobody's, Own late, Own done
    // and With file. The refused requests above added none.
    const std::size_t tasks_before = titles_of(app.ok("get_all_tasks", token_args(supervisor))).size();
    // Through create_task the reason carries the prefix "Failed to save task file: ", whereas
    // upload_task_file returns the bare reason.
    EXPECT_EQ(app.err("create_task", args({{"token", hank},
                                           {"request", json::Object{{"assigned_to", hank_id},
                                                                    {"title", "Without file"},
                                                                    {"due_date", "2026-03-02"},
                                                                    {"file_path", (home.path() / "notes.txt").string()}}}})),
              "Failed to save task file: Only PDF files are supported. Got: txt");
    EXPECT_EQ(titles_of(app.ok("get_all_tasks", token_args(supervisor))).size(), tasks_before);
    // Still the two copies from before. Partial files in staging are counted too, so the refused
    // attachment left nothing there either.
    EXPECT_EQ(entries_in(task_files()), 2u);

    // Deleting the task removes its copies and rows.
    EXPECT_EQ(app.err("delete_task", args({{"token", hank}, {"taskId", text_of(with_file, "id")}})),
              "Only supervisors can delete tasks");
    EXPECT_TRUE(app.ok("delete_task", args({{"token", supervisor}, {"taskId", text_of(with_file, "id")}})).is_null());
    // Both copies are gone: the one taken along by create_task and the one uploaded afterwards.
    EXPECT_EQ(entries_in(task_files()), 0u);
    // The six tasks counted above less the deleted one.
    EXPECT_EQ(titles_of(app.ok("get_all_tasks", token_args(supervisor))).size(), 5u);
    // The id was valid until the task was deleted, so this answer shows that the attachment's row
    // went with it.
    EXPECT_EQ(app.err("delete_task_file", args({{"token", supervisor}, {"fileId", text_of(second, "id")}})),
              "File not found");

    auto lines = app.log_lines();
    // The search compares whole lines, so the two leading spaces in the next expected line are
    // part of the match.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG: Creating task"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Assigned_to exists in teams: true"), lines.end());
}

TEST_F(TasksFilesReportsEndToEnd, ReportsWithImages) {
    json::Value created = app.ok("create_report", args({{"token", handler},
                                                        {"request", json::Object{{"case_number", "C-1"},
                                                                                 {"report_types", json::Array{"detection"}},
                                                                                 {"description", "Short"}}}}));
    const std::string report_id = text_of(created, "id");
    EXPECT_EQ(text_of(created, "handler_name"), "Test Handler");
    // An empty list of report types is accepted. This report also gives the list check something
    // to filter out, since the handler must see 1 report and not 2.
    app.ok("create_report", args({{"token", fundraiser},
                                  {"request", json::Object{{"case_number", "F-1"}, {"report_types", json::Array{}}}}}));
    // Each user sees only their own reports; the report commands add no prefix.
    EXPECT_EQ(app.ok("get_reports", token_args(handler)).as_array().size(), 1u);
    // The supervisor wrote no report and gets an empty list: the role gives no wider view here.
    EXPECT_EQ(app.ok("get_reports", token_args(supervisor)).as_array().size(), 0u);
    // Another user's report is answered as if it didn't exist, rather than with a permission
    // error.
    EXPECT_EQ(app.err("get_report_by_id", args({{"token", fundraiser}, {"reportId", report_id}})),
              "Query returned no rows");
    EXPECT_EQ(app.err("get_reports", token_args("nope")), "SQLite error: Query returned no rows");

    // An image goes into the store and back through the containment check.
    write_file(home.path() / "scene.png", "PNGDATA");
    json::Value image = app.ok("upload_report_image",
                               args({{"token", handler},
                                     {"request", json::Object{{"source_path", (home.path() / "scene.png").string()},
                                                              {"report_id", report_id}}}}));
    // The program returns a relative path, and this exact text is what update_report and
    // read_report_image are given later.
    const std::string path = text_of(image, "path");
    EXPECT_EQ(path, "./halvern_files/reports/" + report_id + "/" + text_of(image, "filename"));
    // The relative path is resolved against the .halvern folder, not against HOME, which is the
    // child's working folder.
    EXPECT_TRUE(fs::exists(home.path() / ".halvern" / path));

    // The editor saves content and images only: the rest is kept.
    json::Value updated = app.ok("update_report", args({{"token", handler},
                                                        {"reportId", report_id},
                                                        {"request", json::Object{{"content", "<p>Body</p>"},
                                                                                 {"images", json::Array{path}}}}}));
    EXPECT_EQ(text_of(updated, "case_number"), "C-1");
    EXPECT_EQ(text_of(updated, "description"), "Short");
    EXPECT_EQ(json::to_compact(*updated.find("report_types")), R"(["detection"])");
    // Serializing the path on its own adds the JSON quotes and any escaping, so the expected text
    // follows the same rules as the answer.
    EXPECT_EQ(json::to_compact(*updated.find("images")), "[" + json::to_compact(path) + "]");

    // Seven bytes encode to 12 characters: PNG gives UE5H, DAT gives REFU and the last A gives QQ
    // with two padding signs.
    EXPECT_EQ(json::to_compact(app.ok("read_report_image", args({{"token", handler}, {"filePath", path}}))),
              "\"data:image/png;base64,UE5HREFUQQ==\"");  // "PNGDATA"
    // The path is valid and the file exists, so only the ownership of the report decides.
    EXPECT_EQ(app.err("read_report_image", args({{"token", fundraiser}, {"filePath", path}})),
              "Access denied: not an image of your reports");
    // The path starts with the store's folder as text but resolves to the database beside it. A
    // check of the prefix alone would let it through.
    EXPECT_EQ(app.err("read_report_image", args({{"token", handler}, {"filePath", "./halvern_files/../handler.db"}})),
              "Access denied: file outside halvern_files directory");
    // This path stays inside the store, so it passes containment and fails only because there is
    // no such file. The system's error text is passed on.
    EXPECT_EQ(app.err("read_report_image", args({{"token", handler}, {"filePath", "./halvern_files/none.png"}})),
              "Invalid file path: No such file or directory");
}

// Some scanners and mail programs leave blanks at the end of a name: the
// file is still of its kind, and its copy keeps the name as picked.
TEST_F(TasksFilesReportsEndToEnd, NamesEndingInBlanksKeepTheirKindAndTheirName) {
    // The extension as written is ".pdf" plus a blank, so an exact comparison with ".pdf" would
    // refuse the file.
    write_file(home.path() / "Warrant.pdf ", "%PDF-1.7");
    write_file(home.path() / "notes.txt ", "text");
    const json::Value with_file =
        task(supervisor, handler_id, "Serve warrant", "2026-03-01", (home.path() / "Warrant.pdf ").string());
    const json::Value& files = *with_file.find("files");
    ASSERT_EQ(files.as_array().size(), 1u);
    const json::Value& file = files.as_array()[0];
    EXPECT_EQ(text_of(file, "file_name"), "Warrant.pdf ");
    const fs::path copy = task_files() / ("task_" + text_of(file, "id") + "_Warrant.pdf ");
    EXPECT_EQ(text_of(file, "file_path"), copy.string());
    // The answer's text alone could be right while the file on disk had a trimmed name, so the
    // copy itself is looked up.
    EXPECT_TRUE(fs::is_regular_file(copy));
    // The blank is dropped from the extension in the message too, which ends in "txt" with nothing
    // after it.
    EXPECT_EQ(app.err("upload_task_file", args({{"token", supervisor},
                                                {"taskId", text_of(with_file, "id")},
                                                {"filePath", (home.path() / "notes.txt ").string()}})),
              "Only PDF files are supported. Got: txt");

    // A picture's media type, from the one table for report images and team photos alike.
    json::Value report = app.ok("create_report", args({{"token", handler},
                                                       {"request", json::Object{{"case_number", "C-2"},
                                                                                {"report_types", json::Array{"other"}}}}}));
    struct Picture {
        std::string name, media_type;
    };
    // The three names cover a plain trailing blank, an upper-case extension and a trailing
    // no-break space, which isn't an ASCII blank and takes more than one byte in UTF-8.
    const Picture pictures[] = {{"scene.jpg ", "image/jpeg"}, {"scene.BMP", "image/bmp"}, {"scene.gif\u00a0", "image/gif"}};
    for (const auto& picture : pictures) {
        write_file(home.path() / picture.name, "abc");
        json::Value image = app.ok("upload_report_image",
                                   args({{"token", handler},
                                         {"request", json::Object{{"source_path", (home.path() / picture.name).string()},
                                                                  {"report_id", text_of(report, "id")}}}}));
        // Each name holds a single dot, so the part from that dot on is the extension with its
        // blank, such as ".jpg ". The stored name must end in exactly that, with letter case and
        // blanks kept.
        EXPECT_TRUE(text_of(image, "filename").ends_with(picture.name.substr(picture.name.find('.'))))
            << text_of(image, "filename");
        // The image can be read right after the upload, without an update_report that lists it.
        // The bytes abc encode to YWJj.
        EXPECT_EQ(json::to_compact(app.ok("read_report_image", args({{"token", handler}, {"filePath", text_of(image, "path")}}))),
                  json::to_compact("data:" + picture.media_type + ";base64,YWJj"))
            << picture.name;
    }
    // Team photos differ from report images here: the copy's extension is normalized, so ".JPG "
    // becomes ".jpg" without the blank.
    write_file(home.path() / "DOG.JPG ", "abc");
    const json::Value photo =
        app.ok("save_team_photo", args({{"token", handler}, {"sourcePath", (home.path() / "DOG.JPG ").string()}}));
    ASSERT_TRUE(photo.is_string());
    EXPECT_TRUE(photo.as_string().ends_with(".jpg")) << photo.as_string();
    EXPECT_EQ(json::to_compact(app.ok("get_team_photo_data", args({{"token", handler}, {"photoPath", photo}}))),
              json::to_compact("data:image/jpeg;base64,YWJj"));
    // Written straight into the photo folder, which exists by now because save_team_photo has run.
    // This way a name with blanks at its end reaches the reading side, which saving would have
    // normalized.
    write_file(team_photos() / "kept.webp  ", "abc");
    EXPECT_EQ(json::to_compact(app.ok("get_team_photo_data",
                                      args({{"token", handler}, {"photoPath", (team_photos() / "kept.webp  ").string()}}))),
              json::to_compact("data:image/webp;base64,YWJj"));
}

TEST_F(TasksFilesReportsEndToEnd, StoreNamesThatLeaveTheirFolderAreRefused) {
    // The requests below name this file as plain "a.pdf", which works because the child's working
    // folder is HOME.
    write_file(home.path() / "a.pdf", "pdf");
    // Each value goes into one field at a time while the others stay valid, so the message shows
    // which field was refused. Backslash and colon are ordinary name characters on POSIX systems
    // but are refused as well.
    for (const std::string bad : {"..", "a/b", "a\\b", "c:d"}) {
        EXPECT_EQ(app.err("upload_file", args({{"token", handler},
                                               {"request", json::Object{{"source_path", "a.pdf"},
                                                                        {"category", "training"},
                                                                        {"entity_id", bad}}}})),
                  "Invalid entity id: not a single plain name");
        EXPECT_EQ(app.err("list_files", args({{"token", handler}, {"category", bad}, {"entityId", "e1"}})),
                  "Invalid category: not a single plain name");
        EXPECT_EQ(app.err("get_file_path",
                          args({{"token", handler}, {"category", "training"}, {"entityId", "e1"}, {"fileId", bad}})),
                  "Invalid file id: not a single plain name");
        EXPECT_EQ(app.err("upload_report_image",
                          args({{"token", handler},
                                {"request", json::Object{{"source_path", "a.pdf"}, {"report_id", bad}}}})),
                  "Invalid report id: not a single plain name");
    }
    // Has to stand before the first valid upload. It shows that the names are checked before any
    // folder is created, so refused requests leave no trace of the store.
    EXPECT_FALSE(fs::exists(home.path() / ".halvern" / "halvern_files"));

    json::Value stored = app.ok("upload_file", args({{"token", handler},
                                                     {"request", json::Object{{"source_path", "a.pdf"},
                                                                              {"category", "training"},
                                                                              {"entity_id", "e1"}}}}));
    json::Value listed = app.ok("list_files", args({{"token", handler}, {"category", "training"}, {"entityId", "e1"}}));
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(text_of(listed.as_array()[0], "id"), text_of(stored, "id"));
    // The path looked up by category, entity and id must be the very one the upload returned,
    // since delete_file below is given that text.
    EXPECT_EQ(json::to_compact(app.ok("get_file_path", args({{"token", handler},
                                                             {"category", "training"},
                                                             {"entityId", "e1"},
                                                             {"fileId", text_of(stored, "id")}}))),
              json::to_compact(*stored.find("filepath")));
    EXPECT_EQ(app.err("delete_file", args({{"token", handler}, {"filepath", "./halvern_files/../handler.db"}})),
              "Cannot delete file outside storage directory");
    // The refusal alone wouldn't prove that the database survived, so the file itself is checked.
    EXPECT_TRUE(fs::exists(home.path() / ".halvern" / "handler.db"));
    EXPECT_TRUE(app.ok("delete_file", args({{"token", handler}, {"filepath", text_of(stored, "filepath")}})).is_null());
    // Once its last file is deleted, the entity still lists as an empty array and not as an error.
    EXPECT_TRUE(app.ok("list_files", args({{"token", handler}, {"category", "training"}, {"entityId", "e1"}}))
                    .as_array()
                    .empty());
}

TEST_F(TasksFilesReportsEndToEnd, TeamPhotos) {
    write_file(home.path() / "DOG.JPG", "jpg");
    write_file(home.path() / "dog.tiff", "tiff");
    const std::string source = (home.path() / "DOG.JPG").string();
    const json::Value saved = app.ok("save_team_photo", args({{"token", handler}, {"sourcePath", source}}));
    ASSERT_TRUE(saved.is_string());
    const fs::path photo(saved.as_string());
    EXPECT_EQ(photo.parent_path(), team_photos());
    EXPECT_TRUE(photo.filename().string().starts_with("team_"));
    EXPECT_TRUE(photo.filename().string().ends_with(".jpg"));
    // The length is 45: 5 for "team_", 36 for the part in between and 4 for ".jpg".
    EXPECT_EQ(photo.filename().string().size(), 5u + 36u + 4u);
    // The file dog.tiff exists in the working folder, so the refusal is about its format and not
    // about a missing file.
    EXPECT_EQ(app.err("save_team_photo", args({{"token", handler}, {"sourcePath", "dog.tiff"}})),
              "Invalid image format: tiff");
    // The source is the one just refused for its format, yet the answer concerns the session, so
    // the token is checked before the extension.
    EXPECT_EQ(app.err("save_team_photo", args({{"token", "nope"}, {"sourcePath", "dog.tiff"}})),
              "Unauthorized: SQLite error: Query returned no rows");
    // Log lines of the back end go to standard error in the headless driver.
    const auto output = app.log_lines();
    // Matches whole lines only. A line with extra text before or after the expected one doesn't
    // count.
    auto shows = [&](const std::string& line) { return std::find(output.begin(), output.end(), line) != output.end(); };
    EXPECT_TRUE(shows("\U0001F5BC\uFE0F save_team_photo called with source: " + source));
    EXPECT_TRUE(shows("\U0001F4C1 Copying photo to: " + saved.as_string()));
    EXPECT_TRUE(shows("\u2705 Photo saved successfully: " + saved.as_string()));
    // The call is logged even though both requests with this source were refused, so the line is
    // written before the outcome is known.
    EXPECT_TRUE(shows("\U0001F5BC\uFE0F save_team_photo called with source: dog.tiff"));

    // The media type follows the extension; the photo folder is the only source.
    write_file(team_photos() / "b.JPEG", "abc");
    // A file with no extension, to reach the fallback media type in the table below.
    write_file(team_photos() / "c", "abc");
    for (const char* name : {"d.gif", "e.WebP", "f.bmp", "g.weird"}) write_file(team_photos() / name, "x");
    struct Case {
        std::string path, answer;
    };
    // The contents jpg, abc and x encode to anBn, YWJj and eA==. Letter case in the extension
    // doesn't matter, and a missing or unknown one falls back to image/png: reading accepts
    // g.weird, while saving refuses a format it doesn't know.
    const Case cases[] = {
        {saved.as_string(), "data:image/jpeg;base64,anBn"},
        {(team_photos() / "b.JPEG").string(), "data:image/jpeg;base64,YWJj"},
        {(team_photos() / "c").string(), "data:image/png;base64,YWJj"},
        {(team_photos() / "d.gif").string(), "data:image/gif;base64,eA=="},
        {(team_photos() / "e.WebP").string(), "data:image/webp;base64,eA=="},
        {(team_photos() / "f.bmp").string(), "data:image/bmp;base64,eA=="},
        {(team_photos() / "g.weird").string(), "data:image/png;base64,eA=="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::to_compact(app.ok("get_team_photo_data", args({{"token", handler}, {"photoPath", c.path}}))),
                  json::to_compact(c.answer));
    // The database does exist, so this refusal comes from its location and not from a failed
    // lookup.
    EXPECT_EQ(app.err("get_team_photo_data",
                      args({{"token", handler}, {"photoPath", (home.path() / ".halvern" / "handler.db").string()}})),
              "Access denied: photo outside the team photos folder");
    // A bare name that matches no file is reported as missing rather than as outside the folder,
    // and the message repeats the path as it was passed.
    EXPECT_EQ(app.err("get_team_photo_data", args({{"token", handler}, {"photoPath", "missing.png"}})),
              "Photo file does not exist: missing.png");
}

}  // namespace
}  // namespace halvern
