// Requests of incident reports, tasks and the file store.
#include "records/reports.hpp"
#include "records/tasks_files.hpp"
#include "testing/request_cases.hpp"

namespace halvern::records {
namespace {

using testing::check_record_table;
using testing::expect_cases;
using testing::read_ok;
using testing::RecordTable;

// Checks how JSON is read into the requests for incident reports, report images, tasks and stored
// files. The tables are run through check_record_table, and the later tests compare records from
// read_ok or match exact error texts with expect_cases. In this table l marks the three fields
// that an array may leave off at its end, so two elements are enough. In the other tables optional
// fields are marked o and keep their place in the array, with null for an absent value.
const RecordTable create_report = {"CreateReportRequest",
                                   {{"case_number", "\"C-1\"", 'T', 'r'},
                                    {"report_types", "[\"use_of_force\"]", 'S', 'r'},
                                    {"description", "\"d\"", 'T', 'l'},
                                    {"content", "\"body\"", 'T', 'l'},
                                    {"images", "[\"reports/r1/a.jpg\"]", 'S', 'l'}},
                                   2};

// Four nulls are refused although each field is optional, because the array must give five
// elements.
const RecordTable update_report = {"UpdateReportRequest",
                                   {{"case_number", "\"C-1\"", 'T', 'o'},
                                    {"report_types", "[\"use_of_force\"]", 'S', 'o'},
                                    {"description", "\"d\"", 'T', 'o'},
                                    {"content", "\"body\"", 'T', 'o'},
                                    {"images", "[\"reports/r1/a.jpg\"]", 'S', 'o'}},
                                   5};

// The array order is source_path and then report_id, so a lone element is taken as the path and
// the id is what is lacking.
const RecordTable upload_report_image = {
    "UploadReportImageRequest", {{"source_path", "\"/tmp/a.jpg\"", 'T', 'r'}, {"report_id", "\"r1\"", 'T', 'r'}}, 2};

// file_path is last but marked o and not l, so the shortest array is five long, with a null when
// there is no file.
const RecordTable create_task = {"CreateTaskRequest",
                                 {{"assigned_to", "\"u1\"", 'T', 'r'},
                                  {"title", "\"Clean kennel\"", 'T', 'r'},
                                  {"description", "\"d\"", 'T', 'o'},
                                  {"due_date", "\"2025-04-01\"", 'T', 'r'},
                                  {"file_path", "\"/tmp/a.pdf\"", 'T', 'o'}},
                                 5};

// Unlike the report update, this one requires three of its fields; just the description may be
// absent or null. is_completed must therefore be sent even when only the title changes.
const RecordTable update_task = {"UpdateTaskRequest",
                                 {{"title", "\"Clean kennel\"", 'T', 'r'},
                                  {"description", "\"d\"", 'T', 'o'},
                                  {"due_date", "\"2025-04-01\"", 'T', 'r'},
                                  {"is_completed", "true", 'B', 'r'}},
                                 4};

// category is plain text to the reader. TaskAndFileCases passes "Trainings" and gets it back
// unchanged.
const RecordTable upload_file = {"UploadFileRequest",
                                 {{"source_path", "\"/tmp/a.pdf\"", 'T', 'r'},
                                  {"category", "\"training\"", 'T', 'r'},
                                  {"entity_id", "\"e1\"", 'T', 'r'}},
                                 3};

// A table is tied to its type only by these calls, so a swapped pair would compile.
TEST(ReportAndTaskRequests, RecordTables) {
    check_record_table<CreateReportRequest>(create_report);
    check_record_table<UpdateReportRequest>(update_report);
    check_record_table<UploadReportImageRequest>(upload_report_image);
    check_record_table<CreateTaskRequest>(create_task);
    check_record_table<UpdateTaskRequest>(update_task);
    check_record_table<UploadFileRequest>(upload_file);
}

TEST(ReportAndTaskRequests, ReportCases) {
    auto plain = read_ok<CreateReportRequest>(R"({"case_number":"C","report_types":[]})");
    EXPECT_TRUE(plain.report_types.empty());
    EXPECT_FALSE(plain.description || plain.content || plain.images);
    // This and the next two lines write the same record in other ways: a two-element array, an
    // array with a null in third place, and an object with a null. The results must equal plain.
    EXPECT_EQ(read_ok<CreateReportRequest>(R"(["C",[]])"), plain);
    EXPECT_EQ(read_ok<CreateReportRequest>(R"(["C",[],null])"), plain);
    EXPECT_EQ(read_ok<CreateReportRequest>(R"({"case_number":"C","report_types":[],"images":null})"), plain);
    // A required list may be empty but not null, and a single string is not wrapped into a list.
    // In the last array the second place is filled with null, so the error concerns the type and
    // not the length.
    expect_cases<CreateReportRequest>({
        {R"({"case_number":"C","report_types":null})", "invalid type: null, expected a sequence"},
        {R"({"case_number":"C","report_types":"use_of_force"})", "invalid type: string \"use_of_force\", expected a sequence"},
        {R"({"case_number":"C","report_types":7})", "invalid type: integer `7`, expected a sequence"},
        {R"({"case_number":"C","report_types":[],"images":["a",5]})", "invalid type: integer `5`, expected a string"},
        {R"({"report_types":[]})", "missing field `case_number`"},
        {"{}", "missing field `case_number`"},
        {R"(["C"])", "invalid length 1, expected struct CreateReportRequest with 5 elements"},
        {"[]", "invalid length 0, expected struct CreateReportRequest with 5 elements"},
        {R"(["C",null])", "invalid type: null, expected a sequence"},
    });
    EXPECT_EQ(read_ok<UpdateReportRequest>("{}"), UpdateReportRequest{});
    EXPECT_EQ(read_ok<UpdateReportRequest>("[null,null,null,null,null]"), UpdateReportRequest{});
    EXPECT_FALSE(read_ok<UpdateReportRequest>(R"({"description":null})").description);
    // An empty list is a present value here, so it is not the same as leaving images out.
    EXPECT_EQ(read_ok<UpdateReportRequest>(R"({"images":[]})").images, std::vector<std::string>{});
    expect_cases<UpdateReportRequest>({
        {"[null,null,null,null]", "invalid length 4, expected struct UpdateReportRequest with 5 elements"},
    });
    // In the second case source_path is missing and report_id has the wrong type, and the type
    // error is the one reported: values are checked while the members are read, missing fields
    // after that. In the third case report_id is fine, so the missing source_path comes to light.
    expect_cases<UploadReportImageRequest>({
        {R"({"source_path":"p","report_id":5})", "invalid type: integer `5`, expected a string"},
        {R"({"report_id":5})", "invalid type: integer `5`, expected a string"},
        {R"({"report_id":"r","extra":1})", "missing field `source_path`"},
        {R"(["p"])", "invalid length 1, expected struct UploadReportImageRequest with 2 elements"},
    });
}

TEST(ReportAndTaskRequests, TaskAndFileCases) {
    auto plain = read_ok<CreateTaskRequest>(R"({"assigned_to":"u","title":"t","due_date":"d"})");
    EXPECT_FALSE(plain.description || plain.file_path);
    // Nulls for the two optional fields must give the same record as leaving the keys out.
    EXPECT_EQ(read_ok<CreateTaskRequest>(R"({"assigned_to":"u","title":"t","due_date":"d","description":null,"file_path":null})"),
              plain);
    // Keys are case-sensitive, so Title is an unknown key and does not replace the value of title.
    auto titled = read_ok<UpdateTaskRequest>(R"({"title":"A","Title":"B","due_date":"d","is_completed":false})");
    EXPECT_EQ(titled.title, "A");
    expect_cases<CreateTaskRequest>({
        {R"({"title":"t","due_date":"d"})", "missing field `assigned_to`"},
        {"{}", "missing field `assigned_to`"},
    });
    // Neither the string "true" nor the number 1 is taken as a boolean. With is_completed alone,
    // title and due_date are both missing and title, the earlier one, is named. The arrays show
    // that exactly four elements are needed: three and five fail with different texts.
    expect_cases<UpdateTaskRequest>({
        {R"({"title":"t","due_date":"d"})", "missing field `is_completed`"},
        {R"({"is_completed":true})", "missing field `title`"},
        {R"({"title":"t","due_date":"d","is_completed":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"title":"t","due_date":"d","is_completed":1})", "invalid type: integer `1`, expected a boolean"},
        {R"(["t",null,"d",false])", "ok"},
        {R"(["t",null,"d"])", "invalid length 3, expected struct UpdateTaskRequest with 4 elements"},
        {R"(["t",null,"d",false,null])", "invalid length 5, expected fewer elements in array"},
    });
    EXPECT_EQ(read_ok<UploadFileRequest>(R"({"source_path":"p","category":"Trainings","entity_id":"e"})").category, "Trainings");
    // A required field set to null gives a type error, while a key that is not there gives a
    // missing-field error.
    expect_cases<UploadFileRequest>({
        {R"({"source_path":"p","category":null,"entity_id":"e"})", "invalid type: null, expected a string"},
        {R"({"source_path":"p","category":"training"})", "missing field `entity_id`"},
    });
}

}  // namespace
}  // namespace halvern::records
