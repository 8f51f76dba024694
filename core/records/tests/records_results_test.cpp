// Result records as the page receives them: compact JSON, keys in the
// record's order, every key present, absent values as null.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/activities.hpp"
#include "records/dictation.hpp"
#include "records/fundraising.hpp"
#include "records/operations.hpp"
#include "records/reports.hpp"
#include "records/resources.hpp"
#include "records/tasks_files.hpp"
#include "records/training.hpp"
#include "records/users.hpp"

namespace halvern::records {
namespace {

// Checks the JSON text written for result records and the arithmetic behind the activity
// analytics. empty_records pairs converted records with their exact text, and further tests cover
// roles, floats, list forms, nesting and escapes through to_json and json::to_compact. The
// analytics tests fill ActivityCounts and pass them to analytics_from_counts; one first adds
// stored analytics back into the counts with add_linked_report_metrics. The last test covers the
// stored form of patrol environments. The tests build their own values, so they do not depend on
// each other's order.
struct WrittenCase {
    // Printed when a comparison fails, to show which record differs.
    const char* name;
    // Converted before it is stored, which lets records of different types share one list.
    json::Value value;
    const char* text;
};

// The texts are compared as a whole, so adding, renaming or reordering a key in a record means
// changing its text here. Default values show through: a User starts as an active Handler, and
// ModelStatus writes its expected_bytes although the case does not set it. Some cases are filled
// to show a special value: -3 days until expiration stays negative, -74 is written as -74.0, and
// the file size 18446744073709551615 is the largest unsigned 64-bit number, which a signed integer
// or a double could not hold exactly.
std::vector<WrittenCase> empty_records() {
    return {
        {"User", to_json(User{}),
         R"({"id":"","username":"","full_name":"","role":"Handler","badge_number":null,"k9_name":null,"k9_breed":null,)"
         R"("k9_certification":null,"email":null,"created_at":"","is_active":true})"},
        {"Team", to_json(Team{}),
         R"({"id":"","handler_name":"","k9_name":"","photo_path":null,"breed":null,"k9_birthdate":null,)"
         R"("k9_purchase_date":null,"supplier_info":null,"status":"","specialties":[],"created_at":"","updated_at":""})"},
        {"TeamFile", to_json(TeamFile{}),
         R"({"id":"","team_id":"","file_type":"","filename":"","filepath":"","file_size":0,"uploaded_at":""})"},
        {"TeamStats", to_json(TeamStats{}),
         R"({"total_deployments":0,"total_training_hours":0.0,"certifications_count":0})"},
        {"DetailedTeamStats", to_json(DetailedTeamStats{}),
         R"({"total_deployments":0,"suspect_located":0,"give_ups":0,"apprehensions":0,"hits":0,"assist_by_presence":0,)"
         R"("physical_deployments":0,"house_searches":0,"vehicle_searches":0,"yard_searches":0,"tracking":0,)"
         R"("article_searches":0,"detection_searches":0})"},
        {"SecurityStatus", to_json(SecurityStatus{}), R"({"password_protection_enabled":false,"protected_username":null})"},
        {"EnableProtectionResult", to_json(EnableProtectionResult{"AB"}), R"({"recovery_key":"AB"})"},
        {"PatrolSearch", to_json(PatrolSearch{}),
         R"({"id":"","team_id":"","handler_id":"","activity_date":"","case_number":null,"environment":"",)"
         R"("environment_counts":null,"total_areas":0,"locate":false,"guard_and_bark":false,"surrender":false,)"
         R"("apprehension":false,"notes":null,"created_at":""})"},
        {"Track", to_json(Track{}),
         R"({"id":"","team_id":"","handler_id":"","activity_date":"","case_number":null,"subject_type":"",)"
         R"("locate":false,"apprehension":false,"guard_and_bark":false,"surrender":false,"notes":null,"created_at":""})"},
        {"Detection", to_json(Detection{}),
         R"({"id":"","team_id":"","handler_id":"","activity_date":"","case_number":null,"specialty":"",)"
         R"("environment":"","quantity":0,"traffic_stop":false,"search_warrant":false,"alerts":false,"alert_count":0,)"
         R"("contraband_located":false,"contraband_description":null,"notes":null,"created_at":""})"},
        {"HandlerActivity", to_json(HandlerActivity{}),
         R"({"id":"","team_id":"","handler_id":"","activity_date":"","arrests":0,"cases_taken":0,)"
         R"("citations_issued":0,"vehicles_towed":0,"notes":null,"created_at":""})"},
        {"HandlerProtection", to_json(HandlerProtection{}),
         R"({"id":"","team_id":"","handler_id":"","activity_date":"","case_number":null,)"
         R"("incident_description":"","notes":null,"created_at":""})"},
        {"ActivityMediaResponse", to_json(ActivityMediaResponse{}),
         R"({"id":"","activity_type":"","activity_id":"","file_path":"","file_name":"","file_type":"",)"
         R"("file_size":0,"is_video":false,"uploaded_by":"","created_at":""})"},
        {"ActivityAnalytics", to_json(ActivityAnalytics{}),
         R"({"total_patrol_searches":0,"total_tracks":0,"total_detections":0,"total_deployments":0,)"
         R"("total_locates":0,"total_apprehensions":0,"total_surrenders":0,"total_guard_and_bark":0,)"
         R"("total_alerts":0,"total_contraband":0,"total_arrests":0,"total_citations":0,"total_cases_taken":0,)"
         R"("total_vehicles_towed":0,"total_protection":0,"detection_business":0,"detection_residence":0,)"
         R"("detection_vehicle":0,"success_rate":0.0,"detection_accuracy":0.0,"patrol_efficiency":0.0,)"
         R"("total_training_minutes":0,"patrol_tracking_deployments":0,"patrol_success_rate":0.0,)"
         R"("detection_callouts":0,"total_searches":0,"contraband_hit_rate":0.0,"alert_accuracy":0.0})"},
        {"ActivityTrends", to_json(ActivityTrends{{MonthlyTrendPoint{"2025-01"}}, {DailyTrendPoint{"2025-01-01"}}}),
         R"({"monthly":[{"month":"2025-01","patrol":0,"tracks":0,"detections":0,"deployments":0,"locates":0,)"
         R"("apprehensions":0,"contraband":0}],"daily":[{"day":"2025-01-01","patrol":0,"tracks":0,"detections":0,)"
         R"("deployments":0}]})"},
        {"Report", to_json(Report{}),
         R"({"id":"","case_number":"","report_types":[],"description":null,"content":null,"images":null,)"
         R"("handler_id":"","handler_name":null,"created_at":"","updated_at":""})"},
        {"UploadedReportImageInfo", to_json(UploadedReportImageInfo{"p", "f"}), R"({"path":"p","filename":"f"})"},
        {"ModelStatus", to_json(ModelStatus{false, "/m/ggml-base.en.bin"}),
         R"({"present":false,"path":"/m/ggml-base.en.bin","size_bytes":0,"expected_bytes":147951465})"},
        {"TranscriptResult", to_json(TranscriptResult{"hello"}), R"({"text":"hello"})"},
        {"TrainingLog", to_json(TrainingLog{}),
         R"({"id":"","handler_id":"","training_type":"","training_date":"","duration_minutes":0,"description":"",)"
         R"("skills_practiced":null,"notes":null,"video_files":null,"created_at":""})"},
        {"ExpiringCertification", to_json(ExpiringCertification{{}, "Ann", -3}),
         R"({"certification":{"id":"","handler_id":"","certification_name":"","certification_type":"",)"
         R"("issue_date":"","expiration_date":"","issuing_agency":"","certificate_file":null,"is_current":false,)"
         R"("created_at":""},"handler_name":"Ann","days_until_expiration":-3})"},
        {"K9TrainingLog", to_json(K9TrainingLog{}),
         R"({"id":"","team_id":"","training_date":"","training_site_id":null,"training_types":"",)"
         R"("scenario_description":null,"performance_rating":"","skills_demonstrated":null,)"
         R"("areas_for_improvement":null,"remediation_notes":null,"trainer_name":null,"trainer_organization":null,)"
         R"("duration_minutes":null,"weather_conditions":null,"temperature":null,"notes":null,)"
         R"("document_files":null,"photo_files":null,"video_files":null,"imported_from":null,"created_by":"",)"
         R"("created_at":"","updated_at":""})"},
        {"AnnualCertification", to_json(AnnualCertification{}),
         R"({"id":"","team_id":"","cert_year":"","cert_date":"","expiration_date":null,"issuing_agency":null,)"
         R"("evaluator_name":null,"specialties":[],"overall_notes":null,"certificate_files":[],)"
         R"("evaluation_files":[],"video_files":[],"created_by":"","created_at":"","updated_at":""})"},
        {"SpecialtyEntry", to_json(SpecialtyEntry{"Narcotics", "Pass", std::nullopt, std::nullopt}),
         R"({"specialty":"Narcotics","result":"Pass","score":null,"notes":null})"},
        {"CertFile", to_json(CertFile{"/a.pdf", "a"}), R"({"path":"/a.pdf","name":"a"})"},
        {"TrainingSite", to_json(TrainingSite{}),
         R"({"id":"","site_name":"","address":"","contact_name":null,"contact_phone":null,"contact_email":null,)"
         R"("training_types":[],"notes":null,"images":null,"featured_image":null,"created_at":"","updated_at":""})"},
        {"UploadedImageInfo", to_json(UploadedImageInfo{"p", "f"}), R"({"path":"p","filename":"f"})"},
        {"Fundraiser", to_json(Fundraiser{}),
         R"({"id":"","fundraiser_name":"","fundraiser_type":"","fundraiser_date":"","location":"",)"
         R"("location_contact_name":null,"location_contact_phone":null,"location_contact_email":null,)"
         R"("image_path":null,"status":"","created_at":"","updated_at":""})"},
        {"FundraiserStats", to_json(FundraiserStats{150, 25, 30, 120}),
         R"({"money_received":150.0,"outstanding":25.0,"total_overhead":30.0,"net_proceeds":120.0})"},
        {"Donor", to_json(Donor{}),
         R"({"id":"","business_name":"","contact_name":null,"address":null,"phone_number":null,"email":null,)"
         R"("notes":null,"created_at":"","updated_at":""})"},
        {"FundraiserTask", to_json(FundraiserTask{}),
         R"({"id":"","fundraiser_id":"","title":"","description":null,"assigned_to":[],"due_date":null,)"
         R"("status":"","created_at":"","updated_at":""})"},
        {"FundraiserCost", to_json(FundraiserCost{}),
         R"({"id":"","fundraiser_id":"","cost_type":"","description":"","amount":0.0,"date":"","entered_by":"",)"
         R"("entered_by_name":"","created_at":""})"},
        {"FundraiserDonation", to_json(FundraiserDonation{}),
         R"({"id":"","fundraiser_id":"","date":"","amount":0.0,"received":false,"business_name":"",)"
         R"("contact_name":null,"address":null,"contact_phone":null,"contact_email":null,"entered_by":"",)"
         R"("entered_by_name":"","created_at":""})"},
        {"FundraiserFile", to_json(FundraiserFile{}),
         R"({"id":"","fundraiser_id":"","title":"","file_name":"","file_path":"","file_size":0,"file_type":"",)"
         R"("uploaded_by":"","uploaded_by_name":"","uploaded_at":""})"},
        {"Deployment", to_json(Deployment{}),
         R"({"id":"","handler_id":"","case_number":"","search_type":"","detection_type":null,)"
         R"("deployment_date":"","location":"","suspect_located":false,"give_up":false,"apprehension":false,)"
         R"("hit":false,"assist_by_presence":false,"physical_deployment":false,"notes":null,"files":null,)"
         R"("created_at":""})"},
        {"DeploymentStats", to_json(DeploymentStats{}),
         R"({"total_deployments":0,"by_search_type":[],"suspect_located_count":0,"apprehension_count":0,)"
         R"("hit_rate":0.0})"},
        {"Offense", to_json(Offense{}),
         R"({"id":"","jurisdiction":"","code":"","description":"","offense_type":null,"sentencing_exposure":null,)"
         R"("notes":null,"created_by":null,"created_at":"","updated_at":""})"},
        {"NavigationResult", to_json(NavigationResult{"COORDINATES_DETECTED", 40.5, -74, {"Proceed to coordinate drop"}}),
         R"({"status":"COORDINATES_DETECTED","latitude":40.5,"longitude":-74.0,)"
         R"("instructions":["Proceed to coordinate drop"]})"},
        {"TaskWithDetails", to_json(TaskWithDetails{}),
         R"({"id":"","assigned_to":"","assigned_to_name":"","assigned_to_type":"","assigned_by":"",)"
         R"("assigned_by_name":"","title":"","description":null,"due_date":"","is_completed":false,)"
         R"("completed_at":null,"created_at":"","files":[]})"},
        {"TaskFile", to_json(TaskFile{}),
         R"({"id":"","task_id":"","file_name":"","file_path":"","file_size":0,"uploaded_at":""})"},
        {"AssigneeOption", to_json(AssigneeOption{"u1", "Ann & Rex", "team"}),
         R"({"id":"u1","name":"Ann & Rex","assignee_type":"team"})"},
        {"FileInfo", to_json(FileInfo{"a", "b.pdf", "/s/b.pdf", 18446744073709551615ULL, "t"}),
         R"({"id":"a","filename":"b.pdf","filepath":"/s/b.pdf","size":18446744073709551615,"uploaded_at":"t"})"},
        {"ResourceCredentialStatus", to_json(ResourceCredentialStatus{}), R"({"has_credentials":false,"email":null})"},
    };
}

TEST(ResultRecords, EveryKeyInOrderWithNullForAbsentValues) {
    // One comparison of the compact text covers key order, presence and null together.
    for (const auto& c : empty_records()) EXPECT_EQ(json::to_compact(c.value), c.text) << c.name;
}

TEST(ResultRecords, FilledUserAndAuthResponse) {
    // The values are given in member order, so a new member in the middle of User would shift the
    // ones after it. nullopt falls on k9_certification, and the closing false replaces the default
    // true of is_active.
    User user{"u1", "ann", "Ann Lee", UserRole::Fundraiser, "B-7", "Rex", "Malinois", std::nullopt, "a@x.org",
              "2025-01-02T03:04:05Z", false};
    // The user is nested as an object of its own, and its role is written with a capital letter.
    EXPECT_EQ(json::to_compact(to_json(AuthResponse{user, "tok"})),
              R"({"user":{"id":"u1","username":"ann","full_name":"Ann Lee","role":"Fundraiser","badge_number":"B-7",)"
              R"("k9_name":"Rex","k9_breed":"Malinois","k9_certification":null,"email":"a@x.org",)"
              R"("created_at":"2025-01-02T03:04:05Z","is_active":false},"token":"tok"})");
}

TEST(ResultRecords, RoleNames) {
    // Letter case is ignored, but spaces are not trimmed. Empty or unknown text gives nullopt and
    // does not fall back to the Handler that a new User starts with.
    struct Case {
        const char* text;
        std::optional<UserRole> role;
    } cases[] = {
        {"supervisor", UserRole::Supervisor}, {"HANDLER", UserRole::Handler}, {"FundRaiser", UserRole::Fundraiser},
        {" handler", std::nullopt},           {"", std::nullopt},             {"admin", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_role(c.text), c.role) << c.text;
    // A role has two spellings, capitalised for display and lower case for storage. parse_role
    // ignores case, so it can read both.
    EXPECT_EQ(role_display_name(UserRole::Supervisor), "Supervisor");
    EXPECT_EQ(role_stored_name(UserRole::Fundraiser), "fundraiser");
}

TEST(ResultRecords, FloatsInShortestTextAndNullWhenNotFinite) {
    // The text has as few digits as are needed to read the same double back: 1.5 stays short,
    // while 0.1 + 0.2 needs 17 digits because it is not the double nearest to 0.3. Zero keeps its
    // ".0", so it still looks like a float. JSON has no form for NaN or infinity, so they become
    // null.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.0"},
        {1.5, "1.5"},
        {100.0 / 60.0, "1.6666666666666667"},
        {100.0 / 3.0, "33.333333333333336"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e16, "1e+16"},
        {1.5e-7, "1.5e-7"},
        {-0.5, "-0.5"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        // The double stands between two integers in this record, so the expected text also shows
        // that the integers get no ".0".
        TeamStats stats{0, c.value, 0};
        EXPECT_EQ(json::to_compact(to_json(stats)),
                  std::string(R"({"total_deployments":0,"total_training_hours":)") + c.text +
                      R"(,"certifications_count":0})");
    }
}

TEST(ResultRecords, ThreeListForms) {
    // A real list is an array; a list kept as JSON text or as comma-joined
    // text is a string holding that text unchanged.
    TrainingSite site;
    // The repeated entry must appear twice in the output, as the writer does not merge duplicates.
    site.training_types = {"tracking", "tracking"};
    // images is an optional list that is present and empty, so it is written as [] and not as the
    // null of an untouched site.
    site.images = std::vector<std::string>{};
    auto site_json = to_json(site);
    EXPECT_EQ(json::to_compact(*site_json.find("training_types")), R"(["tracking","tracking"])");
    EXPECT_EQ(json::to_compact(*site_json.find("images")), "[]");

    TrainingLog log;
    // This field is text that happens to contain JSON. It is written as a string with its quotes
    // escaped, so a reader of the page data has to parse it a second time to get the list.
    log.skills_practiced = R"(["bite","heel"])";
    // The converted record is a temporary. It lives until the whole expression ends, so the value
    // returned by find can still be read.
    EXPECT_EQ(json::to_compact(*to_json(log).find("skills_practiced")), R"("[\"bite\",\"heel\"]")");

    K9TrainingLog k9_log;
    // A comma-joined field passes through as one string; it is not split into an array.
    k9_log.training_types = "tracking,obedience";
    k9_log.photo_files = "/p/1.jpg,/p/2.jpg";
    auto k9_json = to_json(k9_log);
    EXPECT_EQ(json::to_compact(*k9_json.find("training_types")), R"("tracking,obedience")");
    EXPECT_EQ(json::to_compact(*k9_json.find("photo_files")), R"("/p/1.jpg,/p/2.jpg")");

    Deployment deployment;
    // CreateDeploymentRequest takes files as a real list, while the result record holds it as JSON
    // text. Code that handles both must not mix up the two forms.
    deployment.files = R"(["a.pdf","b.pdf"])";
    EXPECT_EQ(json::to_compact(*to_json(deployment).find("files")), R"("[\"a.pdf\",\"b.pdf\"]")");
}

TEST(ResultRecords, NestedListsAndPairs) {
    // A pair of search type and count becomes a two-element array and not an object, and the pairs
    // keep the order given. The rate 100.0 / 3.0 is written with 17 digits.
    DeploymentStats stats{3, {{"house", 2}, {"vehicle", 1}}, 1, 0, 100.0 / 3.0};
    EXPECT_EQ(json::to_compact(to_json(stats)),
              R"({"total_deployments":3,"by_search_type":[["house",2],["vehicle",1]],"suspect_located_count":1,)"
              R"("apprehension_count":0,"hit_rate":33.333333333333336})");

    TaskWithDetails task;
    // f2 stands before f1, so the check on the first element below shows that the writer keeps the
    // given order and does not sort by id.
    task.files = {TaskFile{"f2", "t", "b.pdf", "/d/task_t_b.pdf", 20, "2"}, TaskFile{"f1", "t", "a.pdf", "/d/a", 10, "1"}};
    auto task_json = to_json(task);
    auto files = task_json.find("files");
    // These two ASSERT lines guard the reads that follow: without an array of two files, element 0
    // must not be touched.
    ASSERT_TRUE(files && files->is_array());
    ASSERT_EQ(files->as_array().size(), 2u);
    EXPECT_EQ(*files->as_array()[0].find("id"), json::Value("f2"));

    AnnualCertification cert;
    // score is text, so 95 is written in quotes, while the absent notes become null.
    cert.specialties = {{"Patrol", "Pass", "95", std::nullopt}};
    cert.video_files = {{"/v.mp4", "test"}};
    auto cert_json = to_json(cert);
    EXPECT_EQ(json::to_compact(*cert_json.find("specialties")),
              R"([{"specialty":"Patrol","result":"Pass","score":"95","notes":null}])");
    EXPECT_EQ(json::to_compact(*cert_json.find("video_files")), R"([{"path":"/v.mp4","name":"test"}])");
}

TEST(ResultRecords, TextEscapes) {
    // A hex escape in a C++ literal takes in as many hex digits as follow it, and c, a and f are
    // hex digits. The space after \x01 ends that escape; without it the literal would mean
    // something else.
    TranscriptResult r{"say \"hi\"\\ now\nthen\ttab\x01 caf\xC3\xA9 a/b"};
    EXPECT_EQ(json::to_compact(to_json(r)), "{\"text\":\"say \\\"hi\\\"\\\\ now\\nthen\\ttab\\u0001 caf\xC3\xA9 a/b\"}");
}

// ---- Analytics computed from counts ----

TEST(ActivityAnalyticsCounts, NoRecordsGiveZeroEverywhere) {
    // The rates divide by counts that are zero here. They must come out as 0, and a NaN from 0 / 0
    // would not compare equal.
    EXPECT_EQ(analytics_from_counts(ActivityCounts{}), ActivityAnalytics{});
}

TEST(ActivityAnalyticsCounts, RatesAndDerivedCounts) {
    ActivityCounts c;
    c.patrol_searches = 4;
    c.tracks = 4;
    c.detections = 2;
    c.locates = 2;
    c.apprehensions = 3;
    // A separate count used for patrol_efficiency. It is not added to the 3 apprehensions,
    // otherwise success_rate would be 70 and not 60.
    c.patrol_apprehensions = 1;
    c.alerts = 5;
    c.contraband = 1;
    c.contraband_alerts = 1;
    auto a = analytics_from_counts(c);
    // 4 searches + 4 tracks + 2 detections.
    EXPECT_EQ(a.total_deployments, 10);
    // The same sum without the detections: 4 + 4.
    EXPECT_EQ(a.patrol_tracking_deployments, 8);
    EXPECT_EQ(a.detection_callouts, 2);
    // 2 locates + 3 apprehensions + 1 contraband make 6 successes in 10 deployments.
    EXPECT_DOUBLE_EQ(a.success_rate, 60.0);
    // 1 patrol apprehension in 4 patrol searches.
    EXPECT_DOUBLE_EQ(a.patrol_efficiency, 25.0);
    // 2 locates + 3 apprehensions in 8 patrol and tracking deployments; contraband plays no part
    // here.
    EXPECT_DOUBLE_EQ(a.patrol_success_rate, 62.5);
    // 1 contraband find in 2 detections.
    EXPECT_DOUBLE_EQ(a.contraband_hit_rate, 50.0);
    // 1 contraband alert in 5 alerts.
    EXPECT_DOUBLE_EQ(a.alert_accuracy, 20.0);
    // The same rate is given under two names, so a change to one must be made to the other.
    EXPECT_EQ(a.detection_accuracy, a.alert_accuracy);
}

TEST(ActivityAnalyticsCounts, AlertsWithoutContrabandGiveZeroAccuracy) {
    // contraband_alerts stays at 0, so the accuracy is 0 of 4. The alerts themselves must still
    // appear in the total.
    ActivityCounts c;
    c.detections = 3;
    c.alerts = 4;
    auto a = analytics_from_counts(c);
    EXPECT_EQ(a.total_alerts, 4);
    EXPECT_EQ(a.alert_accuracy, 0.0);
}

TEST(ActivityAnalyticsCounts, SumsBeyond32BitsSaturate) {
    ActivityCounts c;
    // The counts are wider than 32 bits but the totals are not, so a total that does not fit is
    // held at the nearest limit and does not wrap round. Here 2147483647 + 2147483647 + 1 =
    // 4294967295 becomes 2147483647.
    c.patrol_searches = 2147483647;
    c.tracks = 2147483647;
    c.detections = 1;
    c.training_minutes = -5000000000LL;
    auto a = analytics_from_counts(c);
    EXPECT_EQ(a.total_deployments, 2147483647);
    EXPECT_EQ(a.patrol_tracking_deployments, 2147483647);
    // The lower limit applies too: -5000000000 becomes the smallest 32-bit integer. It is written
    // as a subtraction because 2147483648 does not fit in an int, so negating that literal would
    // give a wider type.
    EXPECT_EQ(a.total_training_minutes, -2147483647 - 1);
}

TEST(ActivityAnalyticsCounts, LinkedReportsAddTheirCountsAndRecoverHiddenOnes) {
    ActivityAnalytics stored;
    stored.total_patrol_searches = 3;
    stored.patrol_efficiency = 50.0;  // 1.5 patrol apprehensions: rounds away from zero to 2
    stored.total_alerts = 2147483647;
    stored.alert_accuracy = 200.0;  // beyond 32 bits: clamped before it is added
    stored.total_deployments = 99;  // derived, never added
    stored.success_rate = 99.0;
    ActivityCounts c;
    c.patrol_searches = 1;
    // Stored analytics hold rates but not the counts behind them, so patrol apprehensions and
    // contraband alerts are worked out again from rate and total. Adding the same report twice
    // shows that the call accumulates into c and does not overwrite it.
    add_linked_report_metrics(c, stored);
    add_linked_report_metrics(c, stored);
    // 1 of its own + 3 + 3 from the two reports.
    EXPECT_EQ(c.patrol_searches, 7);
    // Rounding happens in each call: 1.5 becomes 2, and 2 + 2 = 4. Rounding the sum of 1.5 + 1.5
    // would give 3.
    EXPECT_EQ(c.patrol_apprehensions, 4);
    // The counts may pass the 32-bit limit while they are being added up. The LL keeps the
    // expected product from overflowing an int.
    EXPECT_EQ(c.alerts, 2 * 2147483647LL);
    // 200 percent of 2147483647 is 4294967294, which is clamped to 2147483647 in each of the two
    // calls.
    EXPECT_EQ(c.contraband_alerts, 2 * 2147483647LL);
    auto a = analytics_from_counts(c);
    // The total is computed afresh from the 7 patrol searches, so the stored 99 has no effect.
    EXPECT_EQ(a.total_deployments, 7);
    // The alerts are cut to the 32-bit limit only now, when the totals are made.
    EXPECT_EQ(a.total_alerts, 2147483647);

    ActivityAnalytics nan_rate;
    nan_rate.total_patrol_searches = 1;
    // A NaN rate must count as no apprehensions. Converting NaN to an integer is undefined in C++,
    // so it has to be caught before the conversion.
    nan_rate.patrol_efficiency = std::nan("");
    ActivityCounts d;
    add_linked_report_metrics(d, nan_rate);
    EXPECT_EQ(d.patrol_apprehensions, 0);
}

TEST(PatrolEnvironmentSummary, CountsOrListDecideTheStoredForm) {
    // A map with entries decides the result, and the list is then ignored, even if no count is
    // positive, as with yard at 0. Names with a positive count are joined by commas, and
    // total_areas adds up those counts: vehicle 2, business 0 and Yard -3 give "vehicle" and 2.
    // The counts text still keeps the zero and negative entries. With an empty map the list is
    // joined as given, its length is the total, and the counts text is {}.
    struct Case {
        std::vector<std::string> environment;
        // std::map sorts its keys by byte value, which fixes the order in both texts: capitals
        // come before small letters and a prefix before the longer word, hence Yard, yar, yard.
        std::map<std::string, std::int32_t> counts;
        const char* text;
        const char* counts_text;
        // The sum is held at the 32-bit limit: twice 2147483647 gives 2147483647.
        std::int32_t areas;
    } cases[] = {
        {{"vehicle", "business"}, {}, "vehicle,business", "{}", 2},
        {{}, {}, "", "{}", 0},
        {{"ignored"}, {{"vehicle", 2}, {"business", 0}, {"Yard", -3}}, "vehicle",
         R"({"Yard":-3,"business":0,"vehicle":2})", 2},
        {{}, {{"a", 2147483647}, {"b", 2147483647}}, "a,b", R"({"a":2147483647,"b":2147483647})", 2147483647},
        {{"yard", "house"}, {{"yard", 0}}, "", R"({"yard":0})", 0},
        {{}, {{"yard", 1}, {"Yard", 1}, {"yar", 2}}, "Yard,yar,yard", R"({"Yard":1,"yar":2,"yard":1})", 4},
    };
    for (const auto& c : cases) {
        auto s = summarize_patrol_environment(c.environment, c.counts);
        EXPECT_EQ(s.environment, c.text);
        EXPECT_EQ(s.environment_counts, c.counts_text);
        EXPECT_EQ(s.total_areas, c.areas);
    }
}

}  // namespace
}  // namespace halvern::records
