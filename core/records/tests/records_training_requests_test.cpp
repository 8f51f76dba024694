// Requests of training: training logs and certifications, K9 training logs,
// annual certifications with their element records, and training sites.
#include "records/training.hpp"
#include "testing/request_cases.hpp"

namespace halvern::records {
namespace {

using testing::check_record_table;
using testing::expect_cases;
using testing::read_ok;
using testing::RecordTable;

// Each row gives a member's name, a sample JSON value and two marks. Here 'T' rows hold strings,
// 'I' integers, 'S' string lists and 'R' lists of records. Members marked 'r' must be present; 'o'
// members may be absent or null; 'd' members may be absent but not null. Rows stand in positional
// order, as the array cases below show.
const RecordTable k9_training_log = {"K9TrainingLogRequest",
                                     {{"team_id", "\"t1\"", 'T', 'r'},
                                      {"training_date", "\"2025-03-01\"", 'T', 'r'},
                                      {"training_site_id", "\"s1\"", 'T', 'o'},
                                      {"training_types", "[\"tracking\",\"obedience\"]", 'S', 'r'},
                                      {"scenario_description", "\"s\"", 'T', 'o'},
                                      {"performance_rating", "\"good\"", 'T', 'r'},
                                      {"skills_demonstrated", "\"s\"", 'T', 'o'},
                                      {"areas_for_improvement", "\"a\"", 'T', 'o'},
                                      {"remediation_notes", "\"r\"", 'T', 'o'},
                                      {"trainer_name", "\"T\"", 'T', 'o'},
                                      {"trainer_organization", "\"O\"", 'T', 'o'},
                                      {"duration_minutes", "45", 'I', 'o'},
                                      {"weather_conditions", "\"rain\"", 'T', 'o'},
                                      {"temperature", "\"72F\"", 'T', 'o'},
                                      {"notes", "\"n\"", 'T', 'o'}},
                                     15};

// The last number is 4 although two members are optional, because the array form wants a null in
// place of a value that is absent.
const RecordTable specialty_entry = {"SpecialtyEntry",
                                     {{"specialty", "\"patrol\"", 'T', 'r'},
                                      {"result", "\"pass\"", 'T', 'r'},
                                      {"score", "\"95\"", 'T', 'o'},
                                      {"notes", "\"n\"", 'T', 'o'}},
                                     4};

// The name is marked required in this table, unlike in the stored file lists, where a missing name
// is taken from the path.
const RecordTable cert_file = {"CertFile", {{"path", "\"/c/1.pdf\"", 'T', 'r'}, {"name", "\"one\"", 'T', 'r'}}, 2};

// Eleven members, but the last number is 8: the three file lists at the end fall back to empty
// lists, so an array may stop after overall_notes. The samples mix object and positional records
// to cover both forms within one list.
const RecordTable annual_certification = {
    "AnnualCertificationRequest",
    {{"team_id", "\"t1\"", 'T', 'r'},
     {"cert_year", "\"2025\"", 'T', 'r'},
     {"cert_date", "\"2025-02-01\"", 'T', 'r'},
     {"expiration_date", "\"2026-02-01\"", 'T', 'o'},
     {"issuing_agency", "\"NAPWDA\"", 'T', 'o'},
     {"evaluator_name", "\"E\"", 'T', 'o'},
     {"specialties", R"([{"specialty":"patrol","result":"pass"},["narcotics","pass","90",null]])", 'R', 'r'},
     {"overall_notes", "\"n\"", 'T', 'o'},
     {"certificate_files", R"([{"path":"/c.pdf","name":"c"}])", 'R', 'd'},
     {"evaluation_files", R"([["/e.pdf","e"]])", 'R', 'd'},
     {"video_files", "[]", 'R', 'd'}},
    8};

// A site's images are a plain list of path strings, marked 'o', so null is accepted for them. The
// export record below uses the same member name for a list of records and refuses null.
const RecordTable create_site = {"CreateTrainingSiteRequest",
                                 {{"site_name", "\"Yard\"", 'T', 'r'},
                                  {"address", "\"1 Rd\"", 'T', 'r'},
                                  {"contact_name", "\"C\"", 'T', 'o'},
                                  {"contact_phone", "\"555\"", 'T', 'o'},
                                  {"contact_email", "\"c@x\"", 'T', 'o'},
                                  {"training_types", "[\"tracking\"]", 'S', 'r'},
                                  {"notes", "\"n\"", 'T', 'o'},
                                  {"images", "[\"training_sites/s/a.jpg\"]", 'S', 'o'},
                                  {"featured_image", "\"training_sites/s/a.jpg\"", 'T', 'o'}},
                                 9};

// Has the members and order of the create request, but with every row optional, so an empty object
// is a valid update. The array form still takes nine elements.
const RecordTable update_site = {"UpdateTrainingSiteRequest",
                                 {{"site_name", "\"Yard\"", 'T', 'o'},
                                  {"address", "\"1 Rd\"", 'T', 'o'},
                                  {"contact_name", "\"C\"", 'T', 'o'},
                                  {"contact_phone", "\"555\"", 'T', 'o'},
                                  {"contact_email", "\"c@x\"", 'T', 'o'},
                                  {"training_types", "[\"tracking\"]", 'S', 'o'},
                                  {"notes", "\"n\"", 'T', 'o'},
                                  {"images", "[\"training_sites/s/a.jpg\"]", 'S', 'o'},
                                  {"featured_image", "\"training_sites/s/a.jpg\"", 'T', 'o'}},
                                 9};

// The array form puts source_path before site_id. Both are strings, so exchanging the rows or the
// fields would not show up as a type error.
const RecordTable upload_site_image = {
    "UploadTrainingSiteImageRequest", {{"source_path", "\"/tmp/a.jpg\"", 'T', 'r'}, {"site_id", "\"s1\"", 'T', 'r'}}, 2};

// The element record of ExportSite's images; there it may also be written as a pair of filename
// and data.
const RecordTable export_image = {"ExportImage", {{"filename", "\"a.jpg\"", 'T', 'r'}, {"data_base64", "\"AAAA\"", 'T', 'r'}}, 2};

// The images may be absent, yet the last number stays 9: featured_image_filename comes after them
// and has no default in the array form, so an array cannot end early.
const RecordTable export_site = {"ExportSite",
                                 {{"site_name", "\"Yard\"", 'T', 'r'},
                                  {"address", "\"1 Rd\"", 'T', 'r'},
                                  {"contact_name", "\"C\"", 'T', 'o'},
                                  {"contact_phone", "\"555\"", 'T', 'o'},
                                  {"contact_email", "\"c@x\"", 'T', 'o'},
                                  {"training_types", "[\"tracking\"]", 'S', 'r'},
                                  {"notes", "\"n\"", 'T', 'o'},
                                  {"images", R"([{"filename":"a.jpg","data_base64":"AAAA"},["b.png","AAAA"]])", 'R', 'd'},
                                  {"featured_image_filename", "\"a.jpg\"", 'T', 'o'}},
                                 9};

// The duration is required here and optional in K9TrainingLogRequest. It stands third in the array
// form, between the date and the description.
const RecordTable create_training_log = {"CreateTrainingLogRequest",
                                         {{"training_type", "\"obedience\"", 'T', 'r'},
                                          {"training_date", "\"2025-03-01\"", 'T', 'r'},
                                          {"duration_minutes", "90", 'I', 'r'},
                                          {"description", "\"d\"", 'T', 'r'},
                                          {"skills_practiced", "[\"heel\"]", 'S', 'o'},
                                          {"notes", "\"n\"", 'T', 'o'},
                                          {"video_files", "[\"v.mp4\"]", 'S', 'o'}},
                                         7};

// Both dates are plain strings to the reader, which does not look at their format; the cases at
// the end of the file read "2025/01/01" without complaint.
const RecordTable create_certification = {"CreateCertificationRequest",
                                          {{"certification_name", "\"Patrol\"", 'T', 'r'},
                                           {"certification_type", "\"state\"", 'T', 'r'},
                                           {"issue_date", "\"2025-01-01\"", 'T', 'r'},
                                           {"expiration_date", "\"2026-01-01\"", 'T', 'r'},
                                           {"issuing_agency", "\"POST\"", 'T', 'r'},
                                           {"certificate_file", "\"/c.pdf\"", 'T', 'o'}},
                                          6};

// The type comes from the template argument and the expectations from the table, and nothing but
// these lines pairs them. A new member of a request needs a row at its own position and, where it
// applies, a new last number.
TEST(TrainingRequests, RecordTables) {
    check_record_table<K9TrainingLogRequest>(k9_training_log);
    check_record_table<SpecialtyEntry>(specialty_entry);
    check_record_table<CertFile>(cert_file);
    check_record_table<AnnualCertificationRequest>(annual_certification);
    check_record_table<CreateTrainingSiteRequest>(create_site);
    check_record_table<UpdateTrainingSiteRequest>(update_site);
    check_record_table<UploadTrainingSiteImageRequest>(upload_site_image);
    check_record_table<ExportImage>(export_image);
    check_record_table<ExportSite>(export_site);
    check_record_table<CreateTrainingLogRequest>(create_training_log);
    check_record_table<CreateCertificationRequest>(create_certification);
}

// Covers what the table cannot express: ranges, number forms, wrong kinds inside lists, and which
// error is reported when several members are at fault.
TEST(TrainingRequests, K9TrainingLogCases) {
    // Holds the members without braces, so a case can append another member that starts with a
    // comma and then close the object itself.
    const std::string required = R"("team_id":"t","training_date":"d","training_types":[],"performance_rating":"")";
    auto log = read_ok<K9TrainingLogRequest>("{" + required + "}");
    // Required means present, not filled in: an empty list and an empty rating are both accepted.
    EXPECT_TRUE(log.training_types.empty());
    EXPECT_EQ(log.performance_rating, "");
    EXPECT_FALSE(log.duration_minutes || log.training_site_id || log.temperature || log.notes);
    // A negative duration reads as it is. The reader checks only that the number fits an i32, so
    // any sense check on minutes has to happen elsewhere.
    EXPECT_EQ(read_ok<K9TrainingLogRequest>("{" + required + R"(,"duration_minutes":-5})").duration_minutes, -5);
    // Null and absence give the same result for an optional number.
    EXPECT_FALSE(read_ok<K9TrainingLogRequest>("{" + required + R"(,"duration_minutes":null})").duration_minutes);
    // The temperature is free text, so "72 and sunny" is kept whole, while the bare number 72 is
    // refused in the cases below.
    EXPECT_EQ(read_ok<K9TrainingLogRequest>("{" + required + R"(,"temperature":"72 and sunny"})").temperature, "72 and sunny");
    // Each case pairs a text with its message, or with "ok" when it should read. Whole-valued 45.0
    // is still a floating point number and is refused. An object lacking both training_date and
    // performance_rating reports the earlier one, and "teamId" does not count as team_id. In the
    // array form even the last optional note must be there as null, so 14 elements are one too
    // few.
    expect_cases<K9TrainingLogRequest>({
        {"{" + required + R"(,"duration_minutes":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {"{" + required + R"(,"duration_minutes":45.5})", "invalid type: floating point `45.5`, expected i32"},
        {"{" + required + R"(,"duration_minutes":45.0})", "invalid type: floating point `45.0`, expected i32"},
        {"{" + required + R"(,"duration_minutes":"45"})", "invalid type: string \"45\", expected i32"},
        {"{" + required + R"(,"temperature":72})", "invalid type: integer `72`, expected a string"},
        {R"({"team_id":"t","training_date":"d","training_types":[],"performance_rating":4})",
         "invalid type: integer `4`, expected a string"},
        {R"({"team_id":"t","training_date":"d","training_types":null,"performance_rating":""})",
         "invalid type: null, expected a sequence"},
        {R"({"team_id":"t","training_date":"d","training_types":{},"performance_rating":""})",
         "invalid type: map, expected a sequence"},
        {R"({"team_id":"t","training_date":"d","training_types":[1],"performance_rating":""})",
         "invalid type: integer `1`, expected a string"},
        {R"({"team_id":"t","training_types":[]})", "missing field `training_date`"},
        {R"({"teamId":"t","training_date":"d","training_types":[],"performance_rating":""})", "missing field `team_id`"},
        {R"(["t","d",null,[],null,"",null,null,null,null,null,null,null,null,null])", "ok"},
        {R"(["t","d",null,[],null,"",null,null,null,null,null,null,null,null])",
         "invalid length 14, expected struct K9TrainingLogRequest with 15 elements"},
        {"\"log\"", "invalid type: string \"log\", expected struct K9TrainingLogRequest"},
    });
}

// Checks the request on its own and the records nested in it. An error inside a nested record
// comes out with that record's own wording, without the name of the list it was in.
TEST(TrainingRequests, AnnualCertificationCases) {
    // The fragment has to end with the empty specialties list, because the mixed case below cuts
    // its last two characters off.
    const std::string required = R"("team_id":"t","cert_year":"2024","cert_date":"d","specialties":[])";
    auto cert = read_ok<AnnualCertificationRequest>("{" + required + "}");
    // Lists that were left out read as empty vectors, while the text members left out read as no
    // value.
    EXPECT_TRUE(cert.specialties.empty() && cert.certificate_files.empty() && cert.evaluation_files.empty() &&
                cert.video_files.empty());
    EXPECT_FALSE(cert.expiration_date || cert.issuing_agency || cert.evaluator_name || cert.overall_notes);
    // Eight elements are enough because the three file lists have defaults. The result must equal
    // the object form in which they are absent.
    EXPECT_EQ(read_ok<AnnualCertificationRequest>(R"(["t","2024","d",null,null,null,[],null])"), cert);

    // Removing the final "[]" leaves the text ending in "specialties":, so a filled list can
    // follow it. Both lists then mix objects with positional records.
    auto mixed = read_ok<AnnualCertificationRequest>(
        "{" + required.substr(0, required.size() - 2) +
        R"([{"specialty":"patrol","result":"pass","score":null},["narcotics","fail","70","retest"]],)"
        R"("video_files":[["/v.mp4","test"],{"name":"n","path":"/w.mp4"}]})");
    // The size is asserted because the next line reads index 1.
    ASSERT_EQ(mixed.specialties.size(), 2u);
    EXPECT_EQ(mixed.specialties[1], (SpecialtyEntry{"narcotics", "fail", "70", "retest"}));
    // The second file names its members in reverse and still ends up with "/w.mp4" as the path;
    // only the positional form depends on order.
    EXPECT_EQ(mixed.video_files, (std::vector<CertFile>{{"/v.mp4", "test"}, {"/w.mp4", "n"}}));

    // Appends one member to a request that is otherwise valid, so an error can only come from that
    // member.
    auto with = [&](const std::string& member) { return "{" + required + "," + member + "}"; };
    // Length errors come in two forms. Seven elements are too few, and the message names all 11
    // even though 8 would do; twelve are too many and give "expected fewer elements". An element
    // that is present is never replaced by a default, so a null in ninth place is refused as not
    // being a sequence. The year is text, so the number 2024 fails.
    expect_cases<AnnualCertificationRequest>({
        {with(R"("certificate_files":null)"), "invalid type: null, expected a sequence"},
        {with(R"("certificate_files":[])"), "ok"},
        {R"({"team_id":"t","cert_year":"2024","cert_date":"d"})", "missing field `specialties`"},
        {R"({"team_id":"t","cert_year":"2024","cert_date":"d","specialties":null})", "invalid type: null, expected a sequence"},
        {R"({"team_id":"t","cert_year":2024,"cert_date":"d","specialties":[]})", "invalid type: integer `2024`, expected a string"},
        {R"({"team_id":"t","cert_year":"2024"})", "missing field `cert_date`"},
        {R"({"team_id":"t","cert_year":"y","cert_date":"d","specialties":[{"specialty":"patrol"}]})", "missing field `result`"},
        {R"({"team_id":"t","cert_year":"y","cert_date":"d","specialties":[{"specialty":"p","result":"r","score":95}]})",
         "invalid type: integer `95`, expected a string"},
        {R"({"team_id":"t","cert_year":"y","cert_date":"d","specialties":[["p","r","s"]]})",
         "invalid length 3, expected struct SpecialtyEntry with 4 elements"},
        {R"({"team_id":"t","cert_year":"y","cert_date":"d","specialties":["patrol"]})",
         "invalid type: string \"patrol\", expected struct SpecialtyEntry"},
        {with(R"("evaluation_files":["/e.pdf"])"), "invalid type: string \"/e.pdf\", expected struct CertFile"},
        {with(R"("evaluation_files":[["/e.pdf","e","x"]])"), "invalid length 3, expected fewer elements in array"},
        {with(R"("evaluation_files":[{"name":"e"}])"), "missing field `path`"},
        {R"(["t","2024","d",null,null,null,[]])",
         "invalid length 7, expected struct AnnualCertificationRequest with 11 elements"},
        {R"(["t","2024","d",null,null,null,[],null,[],[],[],null])", "invalid length 12, expected fewer elements in array"},
        {R"(["t","2024","d",null,null,null,[],null,null])", "invalid type: null, expected a sequence"},
        {"\"cert\"", "invalid type: string \"cert\", expected struct AnnualCertificationRequest"},
    });
}

// The create, update and export records of a site share member names but not their rules for
// absent and null values; this test sets them side by side.
TEST(TrainingRequests, TrainingSiteCases) {
    // A null images member reads as no list at all, and the positional form with nulls in the
    // optional places must give an equal request.
    auto site = read_ok<CreateTrainingSiteRequest>(R"({"site_name":"Y","address":"A","training_types":[],"images":null})");
    EXPECT_FALSE(site.images || site.featured_image);
    EXPECT_EQ(read_ok<CreateTrainingSiteRequest>(R"(["Y","A",null,null,null,[],null,null,null])"), site);
    // Here featured_image_filename is an unknown member, as it belongs to the export record. It is
    // ignored, so the value does not end up in featured_image.
    EXPECT_FALSE(read_ok<CreateTrainingSiteRequest>(R"({"site_name":"Y","address":"A","training_types":[],)"
                                                   R"("featured_image_filename":"a.jpg"})")
                     .featured_image);
    EXPECT_EQ(read_ok<UpdateTrainingSiteRequest>("{}"), UpdateTrainingSiteRequest{});
    // Null reads the same as a member left out. Code that applies an update therefore cannot tell
    // "clear this" from "leave this alone" by looking at the request.
    EXPECT_FALSE(read_ok<UpdateTrainingSiteRequest>(R"({"site_name":null})").site_name);
    // A list passed as JSON text inside a string is not parsed a second time and is refused as a
    // string. For arrays and objects in the wrong place the message names only the kind, without
    // quoting the content.
    expect_cases<CreateTrainingSiteRequest>({
        {"{}", "missing field `site_name`"},
        {R"({"site_name":"Y","address":"A"})", "missing field `training_types`"},
        {R"({"site_name":"Y","address":"A","training_types":null})", "invalid type: null, expected a sequence"},
        {R"({"site_name":"Y","address":"A","training_types":"[\"tracking\"]"})",
         R"(invalid type: string "[\"tracking\"]", expected a sequence)"},
        {R"({"site_name":["Y"],"address":"A","training_types":[]})", "invalid type: sequence, expected a string"},
        {R"({"site_name":{},"address":"A","training_types":[]})", "invalid type: map, expected a string"},
    });
    expect_cases<UploadTrainingSiteImageRequest>({
        {R"({"site_id":"s"})", "missing field `source_path`"},
    });

    // The reverse of the create case: featured_image is unknown to the export record and is
    // skipped, leaving featured_image_filename without a value. Absent images become an empty
    // list.
    auto exported = read_ok<ExportSite>(R"({"site_name":"Y","address":"A","training_types":[],"featured_image":"x"})");
    EXPECT_TRUE(exported.images.empty());
    EXPECT_FALSE(exported.featured_image_filename);
    // The image is given as a pair, so this also fixes the order of filename before data.
    auto with_images = read_ok<ExportSite>(R"({"site_name":"Y","address":"A","training_types":[],"images":[["a.jpg","QQ=="]]})");
    ASSERT_EQ(with_images.images.size(), 1u);
    EXPECT_EQ(with_images.images[0], (ExportImage{"a.jpg", "QQ=="}));
    // The length in an error is the place where reading stopped, not always the number of
    // elements. With seven elements the missing images take their default, and the read stops at
    // the absent ninth member, so the message says 8. With eight elements it also says 8; with six
    // the absent notes, which have no default, give 6.
    expect_cases<ExportSite>({
        {R"({"site_name":"Y","address":"A","training_types":[],"images":null})", "invalid type: null, expected a sequence"},
        {R"({"site_name":"Y","address":"A","training_types":[],"images":[]})", "ok"},
        {R"({"site_name":"Y","address":"A","training_types":[],"images":[{"filename":"a.jpg"}]})",
         "missing field `data_base64`"},
        {R"({"site_name":"Y","address":"A","training_types":[],"images":[7]})",
         "invalid type: integer `7`, expected struct ExportImage"},
        {R"(["Y","A",null,null,null,[],null])", "invalid length 8, expected struct ExportSite with 9 elements"},
        {R"(["Y","A",null,null,null,[],null,[]])", "invalid length 8, expected struct ExportSite with 9 elements"},
        {R"(["Y","A",null,null,null,[]])", "invalid length 6, expected struct ExportSite with 9 elements"},
        {R"(["Y","A",null,null,null,[],null,[],null])", "ok"},
    });
}

// Covers the two requests that carry no nested records, where the open questions are null against
// absent, integer limits and array length.
TEST(TrainingRequests, TrainingLogAndCertificationCases) {
    // The duration is left out so that each case can supply its own; closing the fragment as it
    // stands gives the missing field case.
    const std::string log = R"("training_type":"o","training_date":"d","description":"x")";
    auto plain = read_ok<CreateTrainingLogRequest>("{" + log + R"(,"duration_minutes":90})");
    EXPECT_FALSE(plain.skills_practiced || plain.notes || plain.video_files);
    // Explicit nulls for the optional members must give a request equal to the one where they were
    // never mentioned.
    EXPECT_EQ(read_ok<CreateTrainingLogRequest>("{" + log + R"(,"duration_minutes":90,"skills_practiced":null,"notes":null,)"
                                                R"("video_files":null})"),
              plain);
    // The lowest i32 is accepted, and the expected value is written as a subtraction so that it
    // stays an int.
    EXPECT_EQ(read_ok<CreateTrainingLogRequest>("{" + log + R"(,"duration_minutes":-2147483648})").duration_minutes,
              -2147483647 - 1);
    // An empty list is kept as a list that is present, which is different from the no value that
    // null gives.
    EXPECT_EQ(read_ok<CreateTrainingLogRequest>("{" + log + R"(,"duration_minutes":0,"skills_practiced":[]})").skills_practiced,
              std::vector<std::string>{});
    // The duration is required, so null is refused here, whereas K9TrainingLogRequest accepts it.
    // The range check works as there: 3000000000 is an integer but does not fit an i32. The
    // positional "90" fails by type at the third place, and six elements fail because the optional
    // video_files still needs its null.
    expect_cases<CreateTrainingLogRequest>({
        {R"({"training_type":"o","duration_minutes":1})", "missing field `training_date`"},
        {"{" + log + "}", "missing field `duration_minutes`"},
        {"{" + log + R"(,"duration_minutes":90.5})", "invalid type: floating point `90.5`, expected i32"},
        {"{" + log + R"(,"duration_minutes":3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {"{" + log + R"(,"duration_minutes":"90"})", "invalid type: string \"90\", expected i32"},
        {"{" + log + R"(,"duration_minutes":null})", "invalid type: null, expected i32"},
        {"{" + log + R"(,"duration_minutes":1,"skills_practiced":"heel"})", "invalid type: string \"heel\", expected a sequence"},
        {"{" + log + R"(,"duration_minutes":1,"skills_practiced":[5]})", "invalid type: integer `5`, expected a string"},
        {R"(["o","d","90","x",null,null,null])", "invalid type: string \"90\", expected i32"},
        {R"(["o","d",90,"x",null,null])", "invalid length 6, expected struct CreateTrainingLogRequest with 7 elements"},
    });
    // The date in the first case is never objected to; the error concerns the absent issue_date.
    // The five-element array lacks a place for certificate_file, which is optional in an object
    // but needs a null in an array.
    expect_cases<CreateCertificationRequest>({
        {R"({"certification_name":"n","certification_type":"t","expiration_date":"2025/01/01"})", "missing field `issue_date`"},
        {R"(["n","t","i","2025/01/01","a",null])", "ok"},
        {R"(["n","t","i","e","a"])", "invalid length 5, expected struct CreateCertificationRequest with 6 elements"},
    });
}

}  // namespace
}  // namespace halvern::records
