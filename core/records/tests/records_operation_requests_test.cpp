// Requests of offense codes, deployments and the route function.
#include "records/operations.hpp"
#include "testing/request_cases.hpp"

namespace halvern::records {
namespace {

using testing::check_record_table;
using testing::expect_cases;
using testing::read_ok;
using testing::RecordTable;

// Checks how JSON is read into the offense, deployment and route requests, and how a whole list of
// offenses is read at once. Tables go to check_record_table, and literal cases then fix the
// results and error texts. The letter l marks a field at the end of the record that an array may
// leave off, which is why this table closes with 3 while it has six rows. Objects and arrays of
// the same content must give equal records.
const RecordTable create_offense = {"CreateOffenseRequest",
                                    {{"jurisdiction", "\"State\"", 'T', 'r'},
                                     {"code", "\"12-34\"", 'T', 'r'},
                                     {"description", "\"Theft\"", 'T', 'r'},
                                     {"offense_type", "\"Felony\"", 'T', 'l'},
                                     {"sentencing_exposure", "\"5 years\"", 'T', 'l'},
                                     {"notes", "\"n\"", 'T', 'l'}},
                                    3};

// The rows carry o and not l, so an array must hold six elements. Five are refused here, while the
// create request takes three to six.
const RecordTable update_offense = {"UpdateOffenseRequest",
                                    {{"jurisdiction", "\"State\"", 'T', 'o'},
                                     {"code", "\"12-34\"", 'T', 'o'},
                                     {"description", "\"Theft\"", 'T', 'o'},
                                     {"offense_type", "\"Felony\"", 'T', 'o'},
                                     {"sentencing_exposure", "\"5 years\"", 'T', 'o'},
                                     {"notes", "\"n\"", 'T', 'o'}},
                                    6};

// detection_type is optional but sits between required fields, so an array must hold a null in
// third place. notes and files are o rather than l, so they need their places too: twelve elements
// are refused and thirteen accepted.
const RecordTable create_deployment = {"CreateDeploymentRequest",
                                       {{"case_number", "\"C-1\"", 'T', 'r'},
                                        {"search_type", "\"house\"", 'T', 'r'},
                                        {"detection_type", "\"narcotics\"", 'T', 'o'},
                                        {"deployment_date", "\"2025-03-01\"", 'T', 'r'},
                                        {"location", "\"Main St\"", 'T', 'r'},
                                        {"suspect_located", "true", 'B', 'r'},
                                        {"give_up", "false", 'B', 'r'},
                                        {"apprehension", "true", 'B', 'r'},
                                        {"hit", "false", 'B', 'r'},
                                        {"assist_by_presence", "false", 'B', 'r'},
                                        {"physical_deployment", "true", 'B', 'r'},
                                        {"notes", "\"n\"", 'T', 'o'},
                                        {"files", "[\"a.pdf\"]", 'S', 'o'}},
                                       13};

// With a single field, the length error says "1 element" in the singular.
const RecordTable route_payload = {"RoutePayload", {{"destination_raw", "\"40.7, -74.0\"", 'T', 'r'}}, 1};

TEST(OperationRequests, RecordTables) {
    check_record_table<CreateOffenseRequest>(create_offense);
    check_record_table<UpdateOffenseRequest>(update_offense);
    check_record_table<CreateDeploymentRequest>(create_deployment);
    check_record_table<RoutePayload>(route_payload);
}

TEST(OperationRequests, OffenseCases) {
    // The empty code is accepted, since reading checks the type and not the length of the text.
    auto plain = read_ok<CreateOffenseRequest>(R"({"jurisdiction":"S","code":"","description":"d"})");
    EXPECT_EQ(plain.code, "");
    EXPECT_FALSE(plain.offense_type || plain.sentencing_exposure || plain.notes);
    // Three elements are enough, and the fields left off are absent just as in the object without
    // those keys.
    EXPECT_EQ(read_ok<CreateOffenseRequest>(R"(["S","","d"])"), plain);
    EXPECT_EQ(read_ok<UpdateOffenseRequest>("{}"), UpdateOffenseRequest{});
    EXPECT_EQ(read_ok<UpdateOffenseRequest>("[null,null,null,null,null,null]"), UpdateOffenseRequest{});
    EXPECT_EQ(read_ok<UpdateOffenseRequest>(R"({"notes":""})").notes, "");
    // A short array is told that 6 elements are expected, although 3 would do. offenseType is an
    // unknown key, so its number 5 raises no type error. Five elements lie between the shortest
    // and the full length and pass; seven are one too many.
    expect_cases<CreateOffenseRequest>({
        {"{}", "missing field `jurisdiction`"},
        {R"({"jurisdiction":"S","description":"d"})", "missing field `code`"},
        {R"({"jurisdiction":"S","code":"c","description":"d","offenseType":5})", "ok"},
        {R"(["S","c"])", "invalid length 2, expected struct CreateOffenseRequest with 6 elements"},
        {R"(["S","c","d",null,null])", "ok"},
        {R"(["S","c","d",null,null,null,null])", "invalid length 7, expected fewer elements in array"},
    });
    expect_cases<UpdateOffenseRequest>({
        {R"({"code":5})", "invalid type: integer `5`, expected a string"},
        {R"(["S","c","d",null,null])", "invalid length 5, expected struct UpdateOffenseRequest with 6 elements"},
    });
}

TEST(OperationRequests, OffenseListOfImport) {
    // read_list takes a parsed value and returns a list or an error. Elements may mix the forms:
    // an object, a full array and a short array stand side by side. The parse result is
    // dereferenced at once, so the text must be valid JSON.
    auto list = read_list<CreateOffenseRequest>(
        *json::parse_text(R"([{"jurisdiction":"S","code":"1","description":"a"},["S","2","b",null,null,"n"],["S","3","c"]])"));
    // ASSERT stops the test here, because the next lines read through list.
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[1].notes, "n");
    // One bad element refuses the whole list, and the error does not say where it was. In the
    // third case two good offenses precede the one without a description, and the text is the same
    // as for a single record.
    struct Refused {
        const char* text;
        const char* error;
    } refused[] = {
        {"{}", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {R"([["S","1","a"],["S","2","b"],{"jurisdiction":"S","code":"3"}])", "missing field `description`"},
        {R"([["S","1","a"],"S"])", "invalid type: string \"S\", expected struct CreateOffenseRequest"},
        {R"([{"code":"1","description":"a"}])", "missing field `jurisdiction`"},
    };
    for (const auto& c : refused) EXPECT_EQ(read_list<CreateOffenseRequest>(*json::parse_text(c.text)).error(), c.error) << c.text;
    // An empty array is a valid list with no offenses.
    EXPECT_TRUE(read_list<CreateOffenseRequest>(*json::parse_text("[]"))->empty());
}

TEST(OperationRequests, DeploymentAndRouteCases) {
    // The compiler joins the three literals into one. The first two end with a comma inside the
    // text, which keeps the members separated.
    const std::string required = R"("case_number":"C","search_type":"house","deployment_date":"d","location":"l",)"
                                 R"("suspect_located":true,"give_up":false,"apprehension":false,"hit":false,)"
                                 R"("assist_by_presence":false,"physical_deployment":false)";
    auto plain = read_ok<CreateDeploymentRequest>("{" + required + "}");
    EXPECT_FALSE(plain.detection_type || plain.notes || plain.files);
    EXPECT_EQ(read_ok<CreateDeploymentRequest>("{" + required + R"(,"detection_type":null,"notes":null,"files":null})"), plain);
    // An empty files list is present, unlike the null in the line above.
    EXPECT_EQ(read_ok<CreateDeploymentRequest>("{" + required + R"(,"files":[]})").files, std::vector<std::string>{});
    // When a key is repeated the later value counts: null followed by "k9" gives k9.
    EXPECT_EQ(read_ok<CreateDeploymentRequest>("{" + required + R"(,"detection_type":null,"detection_type":"k9"})").detection_type,
              "k9");
    // required already contains hit, so this shows that repeating a required key is accepted too.
    EXPECT_FALSE(read_ok<CreateDeploymentRequest>("{" + required + R"(,"hit":false})").hit);
    // The hit case also repeats a key, and the second value is still checked for its type. In the
    // case without location, detection_type is missing as well, but it is optional and so is not
    // the field reported.
    expect_cases<CreateDeploymentRequest>({
        {"{" + required + R"(,"files":[1]})", "invalid type: integer `1`, expected a string"},
        {"{" + required + R"(,"files":"a.pdf"})", "invalid type: string \"a.pdf\", expected a sequence"},
        {"{" + required + R"(,"hit":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"caseNumber":"C","search_type":"house"})", "missing field `case_number`"},
        {R"({"case_number":"C","search_type":"house","deployment_date":"d","suspect_located":true})",
         "missing field `location`"},
        {R"(["C","house",null,"d","l",true,false,false,false,false,false,null])",
         "invalid length 12, expected struct CreateDeploymentRequest with 13 elements"},
        {R"(["C","house",null,"d","l",true,false,false,false,false,false,null,null])", "ok"},
    });
    EXPECT_EQ(read_ok<RoutePayload>(R"({"destination_raw":""})").destination_raw, "");
    // Two elements are one more than the record holds, so the text is the one for long arrays.
    expect_cases<RoutePayload>({
        {"{}", "missing field `destination_raw`"},
        {R"({"destination_raw":5})", "invalid type: integer `5`, expected a string"},
        {"[]", "invalid length 0, expected struct RoutePayload with 1 element"},
        {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
    });
}

}  // namespace
}  // namespace halvern::records
