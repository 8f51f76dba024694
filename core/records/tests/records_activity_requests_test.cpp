// Requests of the field activities: tracks, detections, patrol searches,
// handler activities and protections, activity media.
#include "records/activities.hpp"
#include "testing/request_cases.hpp"

namespace halvern::records {
namespace {

using testing::Case;
using testing::check_record_table;
using testing::expect_cases;
using testing::outcome;
using testing::read_ok;
using testing::RecordTable;

// One row per field, in the order in which the array form is read, with a sample value written as
// JSON text. 'T' stands beside text and 'B' beside booleans; an 'r' field must be given, an 'o'
// field may be left out or null. The closing 9 equals the number of rows, so a new field needs a
// row in its proper place and a 10 here.
const RecordTable track = {"TrackRequest",
                           {{"team_id", "\"t1\"", 'T', 'r'},
                            {"activity_date", "\"2025-03-01\"", 'T', 'r'},
                            {"case_number", "\"C-1\"", 'T', 'o'},
                            {"subject_type", "\"suspect\"", 'T', 'r'},
                            {"locate", "true", 'B', 'r'},
                            {"apprehension", "false", 'B', 'r'},
                            {"guard_and_bark", "true", 'B', 'r'},
                            {"surrender", "false", 'B', 'r'},
                            {"notes", "\"n\"", 'T', 'o'}},
                           9};

// Two more kinds appear here: 'S' for a list of strings and 'I' for a 32-bit integer.
// DetectionCases builds its input from these samples too, so they have to stay valid values for
// their fields.
const RecordTable detection = {"DetectionRequest",
                               {{"team_id", "\"t1\"", 'T', 'r'},
                                {"activity_date", "\"2025-03-01\"", 'T', 'r'},
                                {"case_number", "\"C-1\"", 'T', 'o'},
                                {"specialty", "\"narcotics\"", 'T', 'r'},
                                {"environment", "[\"vehicle\",\"business\"]", 'S', 'r'},
                                {"quantity", "3", 'I', 'r'},
                                {"traffic_stop", "true", 'B', 'r'},
                                {"search_warrant", "false", 'B', 'r'},
                                {"alerts", "true", 'B', 'r'},
                                {"alert_count", "2", 'I', 'r'},
                                {"contraband_located", "true", 'B', 'r'},
                                {"contraband_description", "\"1 oz\"", 'T', 'o'},
                                {"notes", "\"n\"", 'T', 'o'}},
                               13};

// The counts are the one 'd' field: left out, they read as an empty map, but null is refused,
// which sets them apart from the 'o' fields. The four outcome flags follow a different order than
// in the track table.
const RecordTable patrol_search = {"PatrolSearchRequest",
                                   {{"team_id", "\"t1\"", 'T', 'r'},
                                    {"activity_date", "\"2025-03-01\"", 'T', 'r'},
                                    {"case_number", "\"C-1\"", 'T', 'o'},
                                    {"environment", "[\"yard\"]", 'S', 'r'},
                                    {"environment_counts", "{\"yard\":2,\"house\":0}", 'M', 'd'},
                                    {"locate", "true", 'B', 'r'},
                                    {"guard_and_bark", "false", 'B', 'r'},
                                    {"surrender", "false", 'B', 'r'},
                                    {"apprehension", "true", 'B', 'r'},
                                    {"notes", "\"n\"", 'T', 'o'}},
                                   10};

// The four counts are required, so a day without arrests has to send 0 and cannot leave the field
// out.
const RecordTable handler_activity = {"HandlerActivityRequest",
                                      {{"team_id", "\"t1\"", 'T', 'r'},
                                       {"activity_date", "\"2025-03-01\"", 'T', 'r'},
                                       {"arrests", "0", 'I', 'r'},
                                       {"cases_taken", "1", 'I', 'r'},
                                       {"citations_issued", "2", 'I', 'r'},
                                       {"vehicles_towed", "3", 'I', 'r'},
                                       {"notes", "\"n\"", 'T', 'o'}},
                                      7};

const RecordTable handler_protection = {"HandlerProtectionRequest",
                                        {{"team_id", "\"t1\"", 'T', 'r'},
                                         {"activity_date", "\"2025-03-01\"", 'T', 'r'},
                                         {"case_number", "\"C-1\"", 'T', 'o'},
                                         {"incident_description", "\"d\"", 'T', 'r'},
                                         {"notes", "\"n\"", 'T', 'o'}},
                                        5};

// The file size is marked 'L', a 64-bit integer, where the counts in the other tables are 'I' with
// 32 bits.
const RecordTable activity_media = {"UploadActivityMediaRequest",
                                    {{"activity_type", "\"patrol\"", 'T', 'r'},
                                     {"activity_id", "\"a1\"", 'T', 'r'},
                                     {"file_path", "\"/m/1.jpg\"", 'T', 'r'},
                                     {"file_name", "\"1.jpg\"", 'T', 'r'},
                                     {"file_type", "\"image/jpeg\"", 'T', 'r'},
                                     {"file_size", "1024", 'L', 'r'},
                                     {"is_video", "false", 'B', 'r'}},
                                    7};

// The record type and its table are paired by hand, so a new request needs its own line here for
// its table to be checked.
TEST(ActivityRequests, RecordTables) {
    check_record_table<TrackRequest>(track);
    check_record_table<DetectionRequest>(detection);
    check_record_table<PatrolSearchRequest>(patrol_search);
    check_record_table<HandlerActivityRequest>(handler_activity);
    check_record_table<HandlerProtectionRequest>(handler_protection);
    check_record_table<UploadActivityMediaRequest>(activity_media);
}

TEST(ActivityRequests, TrackCases) {
    const std::string required = R"("team_id":"t","activity_date":"d","subject_type":"s","locate":true,)"
                                 R"("apprehension":false,"guard_and_bark":false,"surrender":true)";
    // Both optional fields are left out here and must read as none. The next read sends the case
    // number as null and must give an equal record, so the two spellings mean the same.
    auto plain = read_ok<TrackRequest>("{" + required + "}");
    EXPECT_FALSE(plain.case_number);
    EXPECT_FALSE(plain.notes);
    EXPECT_EQ(read_ok<TrackRequest>("{" + required + R"(,"case_number":null})"), plain);
    // A wrong type is reported while the fields are being read, before absent ones are looked for:
    // the text "yes" for locate wins over the missing team_id. Of several absent fields the first
    // in table order is named, so subject_type comes before surrender. The unknown key teamId is
    // passed over and does not stand in for team_id. In the last array the case number was
    // skipped, so "s" lands in its place and true lands on subject_type.
    expect_cases<TrackRequest>({
        {"{}", "missing field `team_id`"},
        {R"({"team_id":"t","activity_date":"d","locate":true,"apprehension":false,"guard_and_bark":false})",
         "missing field `subject_type`"},
        {R"({"activity_date":"d","locate":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"teamId":"t","activity_date":"d","subject_type":"s","locate":true,"apprehension":false,)"
         R"("guard_and_bark":false,"surrender":true})",
         "missing field `team_id`"},
        {R"(["t",null,null,"s",true,false,false,true,null])", "invalid type: null, expected a string"},
        {R"(["t","d",null,"s",true,false,false,true,null])", "ok"},
        {R"(["t","d","s",true,false,false,true,null])", "invalid type: boolean `true`, expected a string"},
    });
}

TEST(ActivityRequests, DetectionCases) {
    // Builds an object with all fields from the table's samples and swaps in the given JSON text
    // for one key. The text goes in raw, so a string needs its own quotes, and a key that is not
    // in the table would change nothing.
    auto with = [](const std::string& key, const std::string& value) {
        return testing::object_text(
            detection, testing::all, [&](const testing::FieldSample& f) { return f.key == key ? value : std::string(f.sample); });
    };
    EXPECT_TRUE(read_ok<DetectionRequest>(with("environment", "[]")).environment.empty());
    // 2147483647 is the largest 32-bit value and must pass; the case list below sends one more and
    // expects a refusal. A negative alert count passes as well, because reading checks the type
    // and width of a number, not whether it makes sense.
    EXPECT_EQ(read_ok<DetectionRequest>(with("quantity", "2147483647")).quantity, 2147483647);
    EXPECT_EQ(read_ok<DetectionRequest>(with("alert_count", "-1")).alert_count, -1);
    // A number written with a point or an exponent counts as floating point even when its value is
    // whole: 3.0 is refused, and 1e2 is refused and quoted as 100.0. One bad element, such as the
    // 7 among the environments, fails the whole request.
    expect_cases<DetectionRequest>({
        {with("environment", "null"), "invalid type: null, expected a sequence"},
        {with("environment", "\"vehicle\""), "invalid type: string \"vehicle\", expected a sequence"},
        {with("environment", "[\"vehicle\",7]"), "invalid type: integer `7`, expected a string"},
        {with("quantity", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {with("alert_count", "-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
        {with("quantity", "3.0"), "invalid type: floating point `3.0`, expected i32"},
        {with("alert_count", "1e2"), "invalid type: floating point `100.0`, expected i32"},
    });
}

TEST(ActivityRequests, PatrolSearchCases) {
    // Works like the helper for detections, except that an empty replacement text drops the field
    // altogether. That is how the next check gets an object without counts.
    auto with = [](const std::string& key, const std::string& value) {
        return testing::object_text(patrol_search, [&](const testing::FieldSample& f) { return value != "" || f.key != key; },
                                    [&](const testing::FieldSample& f) { return f.key == key ? value : std::string(f.sample); });
    };
    EXPECT_TRUE(read_ok<PatrolSearchRequest>(with("environment_counts", "")).environment_counts.empty());
    // The keys are free text: "lot" is accepted though the environment list holds only "yard". The
    // expected map is sorted by key, so the order in the JSON plays no part.
    EXPECT_EQ(read_ok<PatrolSearchRequest>(with("environment_counts", R"({"yard":2,"house":0,"lot":-1})")).environment_counts,
              (std::map<std::string, std::int32_t>{{"house", 0}, {"lot", -1}, {"yard", 2}}));
    // In an array only the counts may be missing at the end. With four elements they are taken as
    // empty, and the error gives length 5 because locate would come next. With nine elements the
    // notes are missing, and that fails although they are optional; they have to be sent as null.
    // An eleventh element is refused as well.
    expect_cases<PatrolSearchRequest>({
        {with("environment_counts", "null"), "invalid type: null, expected a map"},
        {with("environment_counts", "[]"), "invalid type: sequence, expected a map"},
        {with("environment_counts", R"({"yard":1.5})"), "invalid type: floating point `1.5`, expected i32"},
        {with("environment_counts", R"({"yard":"2"})"), "invalid type: string \"2\", expected i32"},
        // An array that ends before the counts takes them as empty, then needs `locate`.
        {R"(["t","d",null,["yard"]])", "invalid length 5, expected struct PatrolSearchRequest with 10 elements"},
        {R"(["t","d",null,["yard"],{},true,false,false,true])",
         "invalid length 9, expected struct PatrolSearchRequest with 10 elements"},
        {R"(["t","d",null,["yard"],{},true,false,false,true,null,null])",
         "invalid length 11, expected fewer elements in array"},
        {R"(["t","d",null,["yard"],null,true,false,false,true,null])", "invalid type: null, expected a map"},
    });
    // The outcome flags stand in this record's own order.
    auto r = read_ok<PatrolSearchRequest>(R"(["t","d",null,[],{},true,false,false,true,null])");
    // The array gives the flags as true, false, false, true. Read in the track request's order,
    // the last true would land on surrender and not on apprehension, so these four checks catch a
    // swapped order.
    EXPECT_TRUE(r.locate);
    EXPECT_FALSE(r.guard_and_bark);
    EXPECT_FALSE(r.surrender);
    EXPECT_TRUE(r.apprehension);
}

TEST(ActivityRequests, HandlerActivityProtectionAndMediaCases) {
    // The shared text leaves out cases_taken on purpose, so the first case can show that it is
    // required and the later ones add it.
    const std::string counts = R"("team_id":"t","activity_date":"d","arrests":0,"citations_issued":0,"vehicles_towed":0)";
    // Two cases give arrests twice, first as 0 in the shared text and then with a bad value. The
    // expected errors quote the second value, so a later duplicate must not be hidden by the
    // earlier one.
    expect_cases<HandlerActivityRequest>({
        {"{" + counts + "}", "missing field `cases_taken`"},
        {"{" + counts + R"(,"cases_taken":0})", "ok"},
        {R"({"team_id":"t","arrests":1})", "missing field `activity_date`"},
        {"{" + counts + R"(,"cases_taken":0,"arrests":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {"{" + counts + R"(,"cases_taken":0,"arrests":1.5})", "invalid type: floating point `1.5`, expected i32"},
        {"{" + counts + R"(,"cases_taken":"4"})", "invalid type: string \"4\", expected i32"},
        {R"(["t","d",0,0,0,0])", "invalid length 6, expected struct HandlerActivityRequest with 7 elements"},
    });
    // As an object the request may omit the notes, but the array form with four elements fails for
    // lack of the fifth.
    expect_cases<HandlerProtectionRequest>({
        {R"({"team_id":"t","activity_date":"d","case_number":null,"incident_description":"x"})", "ok"},
        {R"({"team_id":"t","activity_date":"d","case_number":"c","notes":"n"})", "missing field `incident_description`"},
        {R"(["t","d",null,"x"])", "invalid length 4, expected struct HandlerProtectionRequest with 5 elements"},
    });
    // The type is spelled "Patrol" here and "patrol" in the table; both are read, since the field
    // is plain text at this stage.
    const std::string media = R"("activity_type":"Patrol","activity_id":"a","file_path":"p","file_name":"n","file_type":"t")";
    // A negative size is read without complaint, so any lower limit is up to the code that uses
    // the request.
    EXPECT_EQ(read_ok<UploadActivityMediaRequest>("{" + media + R"(,"file_size":-4,"is_video":true})").file_size, -4);
    EXPECT_EQ(read_ok<UploadActivityMediaRequest>("{" + media + R"(,"file_size":9223372036854775807,"is_video":true})").file_size,
              9223372036854775807LL);
    // 9223372036854775807 passes above, and one more is refused as not fitting 64 bits. Nothing is
    // converted between types: 0 is not taken as false, nor the text "5" as a number.
    expect_cases<UploadActivityMediaRequest>({
        {"{" + media + R"(,"file_size":0,"is_video":false})", "ok"},
        {"{" + media + R"(,"file_size":9223372036854775808,"is_video":true})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"{" + media + R"(,"file_size":1,"is_video":0})", "invalid type: integer `0`, expected a boolean"},
        {R"(["patrol","a","p","n","t",5])", "invalid length 6, expected struct UploadActivityMediaRequest with 7 elements"},
        {R"(["patrol","a","p","n","t","5",true])", "invalid type: string \"5\", expected i64"},
    });
}

}  // namespace
}  // namespace halvern::records
