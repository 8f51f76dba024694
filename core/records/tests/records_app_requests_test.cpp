// Requests of bug reports, review report sections and window bounds.
#include "records/app_requests.hpp"
#include "testing/request_cases.hpp"

namespace halvern::records {
namespace {

using testing::check_record_table;
using testing::expect_cases;
using testing::read_ok;
using testing::RecordTable;

// Only the title and the description are required; the other four fields may be absent or null.
const RecordTable bug_report = {"BugReportInput",
                                {{"title", "\"Crash\"", 'T', 'r'},
                                 {"description", "\"It crashed\"", 'T', 'r'},
                                 {"steps_to_reproduce", "\"1. open\"", 'T', 'o'},
                                 {"severity", "\"high\"", 'T', 'o'},
                                 {"app_version", "\"0.1.0\"", 'T', 'o'},
                                 {"reporter_name", "\"Ann\"", 'T', 'o'}},
                                6};

// 'P' marks a list of string pairs. The values are text even when they look like numbers, as "3"
// does.
const RecordTable section = {"SectionInput",
                             {{"heading", "\"Totals\"", 'T', 'r'}, {"rows", R"([["Tracks","3"],["Hits","1"]])", 'P', 'r'}},
                             2};

// The samples mix a whole number, a negative fraction and an exponent, since a floating-point
// field takes all three: 2e2 is 200.
const RecordTable bounds = {"FlockBounds",
                            {{"x", "10", 'F', 'r'}, {"y", "-20.5", 'F', 'r'}, {"width", "300", 'F', 'r'}, {"height", "2e2", 'F', 'r'}},
                            4};

TEST(AppRequests, RecordTables) {
    check_record_table<BugReportInput>(bug_report);
    check_record_table<SectionInput>(section);
    check_record_table<FlockBounds>(bounds);
}

TEST(AppRequests, BugReportCases) {
    // A title of one space and an empty description are accepted and kept as they are, so reading
    // neither trims nor rejects blank text. Severity is null while the reporter name is absent,
    // and both must come out as none.
    auto report = read_ok<BugReportInput>(R"({"title":" ","description":"","severity":null,"app_version":null})");
    EXPECT_EQ(report.title, " ");
    EXPECT_FALSE(report.severity || report.app_version || report.reporter_name || report.steps_to_reproduce);
    expect_cases<BugReportInput>({
        {R"({"title":"t"})", "missing field `description`"},
        {R"({"description":"d"})", "missing field `title`"},
        {R"({"title":null,"description":"d"})", "invalid type: null, expected a string"},
    });
}

TEST(AppRequests, SectionsAndRows) {
    auto s = read_ok<SectionInput>(R"(["Totals",[["Tracks","3"]]])");
    EXPECT_EQ(s.rows, (std::vector<StringPair>{{"Tracks", "3"}}));
    EXPECT_TRUE(read_ok<SectionInput>(R"({"heading":"h","rows":[]})").rows.empty());
    // Each row must hold exactly two strings. Elements are checked before the length is complained
    // about, so [3] fails on the type of its first element, while ["a"] fails with length 1.
    expect_cases<SectionInput>({
        {R"({"heading":"h","rows":null})", "invalid type: null, expected a sequence"},
        {R"({"heading":"h","rows":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"heading":"h","rows":[[]]})", "invalid length 0, expected a tuple of size 2"},
        {R"({"heading":"h","rows":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"heading":"h","rows":[["a",3]]})", "invalid type: integer `3`, expected a string"},
        {R"({"heading":"h","rows":[[3]]})", "invalid type: integer `3`, expected a string"},
        {R"({"heading":"h","rows":[{"a":"b"}]})", "invalid type: map, expected a tuple of size 2"},
        {R"({"rows":[]})", "missing field `heading`"},
    });
    // The `sections` argument: a list of sections; one bad row fails it whole.
    auto sections = read_list<SectionInput>(*json::parse_text(R"([{"heading":"a","rows":[]},["b",[["x","y"]]]])"));
    // The list mixes an object and an array, and both forms are read. The assertion stops the test
    // on a failed read, because the size check below needs a value to look into.
    ASSERT_TRUE(sections) << sections.error();
    EXPECT_EQ(sections->size(), 2u);
    EXPECT_TRUE(read_list<SectionInput>(*json::parse_text("[]"))->empty());
    // The first section is fine and the second has a row of one string; the result is that row's
    // error, not a shorter list.
    EXPECT_EQ(read_list<SectionInput>(*json::parse_text(R"([{"heading":"a","rows":[]},["b",[["x"]]]])")).error(),
              "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(read_list<SectionInput>(*json::parse_text(R"({"heading":"a"})")).error(), "invalid type: map, expected a sequence");
}

TEST(AppRequests, BoundsCases) {
    // Whole numbers are widened to floating point. Exact comparison works because 20.5 and the
    // others have exact binary forms.
    auto b = read_ok<FlockBounds>("[10, 20.5, 300, 200]");
    EXPECT_EQ(b.x, 10.0);
    EXPECT_EQ(b.y, 20.5);
    EXPECT_EQ(b.width, 300.0);
    EXPECT_EQ(b.height, 200.0);
    // Negative positions and a width of zero are read as given; no limits are applied here.
    EXPECT_EQ(read_ok<FlockBounds>(R"({"x":-5,"y":-6,"width":0,"height":1})").x, -5.0);
    // Keys are matched by exact case, so "X" is ignored and x is reported missing. An array needs
    // all four numbers, and null does not stand for zero.
    expect_cases<FlockBounds>({
        {"[10, 20, 300]", "invalid length 3, expected struct FlockBounds with 4 elements"},
        {"[10, null, 300, 200]", "invalid type: null, expected f64"},
        {R"({"x":"10","y":0,"width":0,"height":0})", "invalid type: string \"10\", expected f64"},
        {R"({"x":1,"y":2,"width":3})", "missing field `height`"},
        {R"({"X":1,"y":2,"width":3,"height":4})", "missing field `x`"},
    });
}

}  // namespace
}  // namespace halvern::records
