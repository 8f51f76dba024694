// End-to-end tests of the field activities through the real halvern-headless:
// the five kinds logged and corrected as the page sends them, the owner rule,
// media, the feed, the analytics with an approved linked report, the trends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_process.hpp"
#include "base/json.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

const std::string not_own_team = "Handlers can only log activities for their own team";

// Keeps the members in the order the answer has them, so a comparison checks the order of the keys
// too. A value that is no object yields one made-up key holding its JSON, which matches no
// expected list and shows the answer in the failure.
std::vector<std::string> keys_of(const json::Value& value) {
    std::vector<std::string> keys;
    if (!value.is_object()) return {"<not an object: " + json::to_compact(value) + ">"};
    for (const auto& [key, member] : value.as_object()) keys.push_back(key);
    return keys;
}

// One kind of activity: its two command names, a request that is accepted, and the keys of its
// answer in order. The log name must begin with "log_", since the expected error text is cut from
// it.
struct KindCase {
    std::string log;
    std::string update;
    json::Value request;
    std::vector<std::string> keys;
};

// GoogleTest builds this fixture anew for each test, so the second test can expect a feed of
// exactly its own five records.
class ActivitiesEndToEnd : public ::testing::Test {
protected:
    // The order matters: the supervisor's token creates the teams, and creating Dana's team makes
    // the account she then signs in with. Erik never signs in; his is the other team that Dana may
    // not touch.
    void SetUp() override {
        supervisor = app.sign_in("admin");
        json::Value dana = json::Object{{"handler_name", "Dana Reyes"}, {"k9_name", "Rex"}, {"username", "dana"},
                                        {"password", "dana-pass"}, {"status", "active"}};
        json::Value erik = json::Object{{"handler_name", "Erik Moss"}, {"k9_name", "Nova"}, {"username", "erik"},
                                        {"password", "erik-pass"}, {"status", "active"}};
        dana_team = text_of(app.ok("create_team", json::Object{{"token", supervisor}, {"request", dana}}), "id");
        erik_team = text_of(app.ok("create_team", json::Object{{"token", supervisor}, {"request", erik}}), "id");
        handler = app.sign_in("dana", "dana-pass");
        fundraiser = app.sign_in("fundraiser");
    }

    json::Value log(const std::string& cmd, const std::string& token, json::Value request) {
        return app.call(cmd, json::Object{{"token", token}, {"request", std::move(request)}});
    }

    // An answer without an error text becomes a text that equals no expected error, so a call that
    // wrongly succeeds fails the comparison and shows what it returned.
    static std::string error_of(const json::Value& answer) {
        const json::Value* err = answer.find("err");
        return err && err->is_string() ? err->as_string() : "<no error: " + json::to_compact(answer) + ">";
    }

    // The tests rely on this order: entry 1 is the track, and the lists of two teams are paired by
    // index. The feed order and the daily counts follow from the dates: patrol and track share
    // March 15, the others fall on March 4, 3 and 2.
    std::vector<KindCase> kinds(const std::string& team) const {
        const std::vector<std::string> common{"id", "team_id", "handler_id", "activity_date"};
        // Puts a kind's own keys between the shared ones and created_at: protection gives id,
        // team_id, handler_id, activity_date, case_number, incident_description, notes,
        // created_at.
        auto with = [&](std::vector<std::string> own) {
            std::vector<std::string> keys = common;
            keys.insert(keys.end(), own.begin(), own.end());
            keys.push_back("created_at");
            return keys;
        };
        // The expected keys include members the requests leave out, such as case_number or the
        // patrol's total_areas: the answer must name them even when nothing was sent.
        return {
            {"log_patrol_search", "update_patrol_search",
             json::Object{{"team_id", team}, {"activity_date", "2025-03-15"}, {"environment", json::Array{"yard"}},
                          {"environment_counts", json::Object{{"yard", 2}, {"house", 0}}}, {"locate", true},
                          {"guard_and_bark", false}, {"surrender", false}, {"apprehension", true}},
             with({"case_number", "environment", "environment_counts", "total_areas", "locate", "guard_and_bark",
                   "surrender", "apprehension", "notes"})},
            {"log_track", "update_track",
             json::Object{{"team_id", team}, {"activity_date", "2025-03-15T22:10"}, {"subject_type", "suspect"},
                          {"locate", true}, {"apprehension", false}, {"guard_and_bark", false}, {"surrender", false},
                          {"notes", "north field"}},
             with({"case_number", "subject_type", "locate", "apprehension", "guard_and_bark", "surrender", "notes"})},
            {"log_detection", "update_detection",
             json::Object{{"team_id", team}, {"activity_date", "2025-03-02"}, {"specialty", "narcotics"},
                          {"environment", json::Array{"vehicle"}}, {"quantity", 1}, {"traffic_stop", true},
                          {"search_warrant", false}, {"alerts", true}, {"alert_count", 3},
                          {"contraband_located", true}},
             with({"case_number", "specialty", "environment", "quantity", "traffic_stop", "search_warrant", "alerts",
                   "alert_count", "contraband_located", "contraband_description", "notes"})},
            {"log_handler_activity", "update_handler_activity",
             json::Object{{"team_id", team}, {"activity_date", "2025-03-03"}, {"arrests", 1}, {"cases_taken", 2},
                          {"citations_issued", 3}, {"vehicles_towed", 4}},
             with({"arrests", "cases_taken", "citations_issued", "vehicles_towed", "notes"})},
            {"log_handler_protection", "update_handler_protection",
             json::Object{{"team_id", team}, {"activity_date", "2025-03-04"}, {"incident_description", "pushed"}},
             with({"case_number", "incident_description", "notes"})},
        };
    }

    // Must stand before app: members are built in this order and destroyed in reverse, so the home
    // is there before the program gets its path and outlasts it.
    TempHome home;
    Headless app{home.path()};
    std::string supervisor, handler, fundraiser, dana_team, erik_team;
};

// Each kind goes through a log, refused logs, refused corrections, an accepted correction and a
// move. The move comes last because the record then belongs to Erik's team, where Dana may no
// longer correct it.
TEST_F(ActivitiesEndToEnd, EachKindLogsAndCorrectsWithinItsOwnersTeam) {
    const auto erik_kinds = kinds(erik_team);
    const auto dana_kinds = kinds(dana_team);
    for (std::size_t k = 0; k < dana_kinds.size(); ++k) {
        const KindCase& kind = dana_kinds[k];
        SCOPED_TRACE(kind.log);
        json::Value logged = app.ok(kind.log, json::Object{{"token", handler}, {"request", kind.request}});
        EXPECT_EQ(keys_of(logged), kind.keys);
        EXPECT_EQ(text_of(logged, "team_id"), dana_team);
        const std::string id = text_of(logged, "id");

        EXPECT_EQ(error_of(log(kind.log, handler, erik_kinds[k].request)), not_own_team);
        EXPECT_EQ(error_of(log(kind.log, fundraiser, kind.request)), not_own_team);
        // A handler is told that the team is unknown. The supervisor is not stopped there, so the
        // write itself fails on the foreign key, and that message carries the kind's prefix.
        json::Value unknown = kind.request;
        unknown.as_object().set("team_id", "no-such-team");
        EXPECT_EQ(error_of(log(kind.log, handler, unknown)), "Team not found");
        // Dropping the four characters of "log_" and turning underscores into spaces makes
        // "log_patrol_search" into "Failed to log patrol search: ".
        std::string prefix = "Failed to log " + kind.log.substr(4) + ": ";
        std::replace(prefix.begin(), prefix.end(), '_', ' ');
        EXPECT_EQ(error_of(log(kind.log, supervisor, unknown)), prefix + "FOREIGN KEY constraint failed");

        // Corrections: never another team's record, never into another team.
        json::Value erik_record = app.ok(kind.log, json::Object{{"token", supervisor}, {"request", erik_kinds[k].request}});
        auto update = [&](const std::string& token, const std::string& record, const json::Value& request) {
            return app.call(kind.update, json::Object{{"token", token}, {"id", record}, {"request", request}});
        };
        // The first call names an allowed team but Erik's record, the second Dana's record but
        // Erik's team: both the stored team and the requested one must be checked.
        EXPECT_EQ(error_of(update(handler, text_of(erik_record, "id"), kind.request)), not_own_team);
        EXPECT_EQ(error_of(update(handler, id, erik_kinds[k].request)), not_own_team);
        EXPECT_EQ(error_of(update(fundraiser, id, kind.request)), not_own_team);
        // With no record there is no stored team to compare, so an unknown id ends in the lookup's
        // error, not in the ownership text.
        EXPECT_EQ(error_of(update(handler, "no-such-id", kind.request)), "Database error: Query returned no rows");

        json::Value corrected = kind.request;
        corrected.as_object().set("activity_date", "2025-03-20");
        json::Value fixed = update(handler, id, corrected);
        ASSERT_NE(fixed.find("ok"), nullptr) << json::to_compact(fixed);
        EXPECT_EQ(keys_of(*fixed.find("ok")), kind.keys);
        EXPECT_EQ(text_of(*fixed.find("ok"), "created_at"), text_of(logged, "created_at"));
        EXPECT_EQ(text_of(*fixed.find("ok"), "handler_id"), text_of(logged, "handler_id"));
        EXPECT_EQ(text_of(*fixed.find("ok"), "activity_date"), "2025-03-20");
        // A supervisor may move a record to any team.
        json::Value moved = update(supervisor, id, erik_kinds[k].request);
        ASSERT_NE(moved.find("ok"), nullptr) << json::to_compact(moved);
        EXPECT_EQ(text_of(*moved.find("ok"), "team_id"), erik_team);
    }

    // A missing request and, below, a wrong type inside it are both refused as invalid arguments,
    // with an error that names the argument and the command.
    EXPECT_EQ(error_of(app.call("log_track", json::Object{{"token", handler}})),
              "invalid args `request` for command `log_track`: command log_track missing required key request");
    json::Value no_subject = dana_kinds[1].request;
    no_subject.as_object().set("subject_type", 7);
    EXPECT_EQ(error_of(log("log_track", handler, no_subject)),
              "invalid args `request` for command `log_track`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(error_of(log("log_track", "not-a-session", dana_kinds[1].request)),
              "Unauthorized: SQLite error: Query returned no rows");
}

// The steps build on each other: Dana's five records, media on the track, a linked report, then
// the figures. Another record or another date in kinds() changes the feed, the sums and the trends
// expected here.
TEST_F(ActivitiesEndToEnd, MediaFeedAnalyticsAndTrends) {
    for (const auto& kind : kinds(dana_team)) app.ok(kind.log, json::Object{{"token", handler}, {"request", kind.request}});

    json::Value feed = app.ok("get_recent_activities", json::Object{{"token", fundraiser}});
    ASSERT_TRUE(feed.is_array());
    ASSERT_EQ(feed.as_array().size(), 5u);
    std::vector<std::string> types, dates;
    for (const auto& entry : feed.as_array()) {
        types.push_back(text_of(entry, "type"));
        dates.push_back(text_of(entry, "activity_date"));
    }
    // Latest activity date first, not the order of logging. Track and patrol share a day, but
    // "2025-03-15T22:10" sorts after "2025-03-15" as text, so the track leads.
    EXPECT_EQ(types, (std::vector<std::string>{"track", "patrol", "protection", "handler", "detection"}));
    EXPECT_EQ(keys_of(feed.as_array()[1]),
              (std::vector<std::string>{"id", "type", "team_id", "activity_date", "case_number", "environment",
                                        "locate", "guard_and_bark", "surrender", "apprehension", "notes",
                                        "created_at", "handler_name", "k9_name", "environment_counts",
                                        "total_areas"}));
    EXPECT_EQ(text_of(feed.as_array()[1], "environment_counts"), R"({"house":0,"yard":2})");
    EXPECT_EQ(text_of(feed.as_array()[0], "handler_name"), "Dana Reyes");
    const std::string track_id = text_of(feed.as_array()[0], "id");
    // The null value stands for leaving the limit out. Zero gives an empty feed, 2 cuts it to two,
    // and -1, like the largest 32-bit value, gives all five.
    for (auto limit : {json::Value(0), json::Value(2), json::Value(-1), json::Value(2147483647), json::Value()}) {
        json::Object args{{"token", handler}};
        if (!limit.is_null()) args.set("limit", limit);
        json::Value cut = app.ok("get_recent_activities", args);
        std::size_t expected = limit.is_null() ? 5 : limit.as_i64() == 0 ? 0 : limit.as_i64() == 2 ? 2 : 5;
        EXPECT_EQ(cut.is_array() ? cut.as_array().size() : 99u, expected) << json::to_compact(limit);
    }
    // One more than 2147483647, which was accepted above: the value must be refused, not wrapped
    // or clamped.
    EXPECT_EQ(error_of(app.call("get_recent_activities", json::Object{{"token", handler}, {"limit", 2147483648LL}})),
              "invalid args `limit` for command `get_recent_activities`: invalid value: integer `2147483648`, "
              "expected i32");

    // Media of the track, in the order they were recorded.
    for (const char* name : {"first.jpg", "second.mp4"}) {
        json::Value request = json::Object{{"activity_type", "track"}, {"activity_id", track_id},
                                           {"file_path", std::string("/media/") + name}, {"file_name", name},
                                           {"file_type", "image/jpeg"}, {"file_size", 4096},
                                           {"is_video", std::string(name).ends_with(".mp4")}};
        json::Value media = app.ok("upload_activity_media", json::Object{{"token", handler}, {"request", request}});
        EXPECT_EQ(keys_of(media), (std::vector<std::string>{"id", "activity_type", "activity_id", "file_path",
                                                             "file_name", "file_type", "file_size", "is_video",
                                                             "uploaded_by", "created_at"}));
    }
    // Apart from its capital T the type is the accepted one, so activity types are matched by
    // case.
    json::Value bad = json::Object{{"activity_type", "Track"}, {"activity_id", track_id}, {"file_path", "/x"},
                                   {"file_name", "x"}, {"file_type", "image/png"}, {"file_size", 1},
                                   {"is_video", false}};
    EXPECT_EQ(app.err("upload_activity_media", json::Object{{"token", handler}, {"request", bad}}),
              "Invalid activity type");
    // This command takes its own arguments in camel case, while the members inside a request are
    // in snake case.
    json::Value listed = app.ok("get_activity_media",
                                json::Object{{"token", handler}, {"activityType", "track"}, {"activityId", track_id}});
    ASSERT_TRUE(listed.is_array());
    std::vector<std::string> names;
    for (const auto& m : listed.as_array()) names.push_back(text_of(m, "file_name"));
    EXPECT_EQ(names, (std::vector<std::string>{"first.jpg", "second.mp4"}));

    // An approved review from a linked machine counts with the local records.
    json::Object metrics;
    // Each key starts at 0, so the two values set afterwards are all the report adds. Its
    // total_deployments stays 0 despite ten patrols, which shows below whether that total is
    // worked out from the sums.
    for (const char* key :
         {"total_patrol_searches", "total_tracks", "total_detections", "total_deployments", "total_locates",
          "total_apprehensions", "total_surrenders", "total_guard_and_bark", "total_alerts", "total_contraband",
          "total_arrests", "total_citations", "total_cases_taken", "total_vehicles_towed", "total_protection",
          "detection_business", "detection_residence", "detection_vehicle", "success_rate", "detection_accuracy",
          "patrol_efficiency", "total_training_minutes", "patrol_tracking_deployments", "patrol_success_rate",
          "detection_callouts", "total_searches", "contraband_hit_rate", "alert_accuracy"})
        metrics.append(key, 0);
    metrics.set("total_patrol_searches", 10);
    metrics.set("patrol_efficiency", 25);
    write_rows(app.database(),
               "INSERT INTO linked_reports (id, source_device_id, handler_name, month, metrics_json, approved_at) "
               "VALUES ('r1', 'device-1', 'Remote', '2025-03', '" + json::to_compact(metrics) + "', 'now')");
    json::Value march = app.ok("get_activity_analytics", json::Object{{"token", supervisor}, {"month", "2025-03"}});
    // Counts are summed: 1 local patrol and 10 reported make 11, and with one track and one
    // detection 13 deployments, although the report has 0 there. Rates fit the sums: success_rate
    // is (2 locates + 1 apprehension + 1 contraband) / 13 = 30.77, patrol_success_rate (2 + 1) /
    // 12 = 25, alert_accuracy 1 / 3 = 33.33. The patrol_efficiency of 36.36 is 4 / 11, so the
    // report's 25 does not carry over unchanged.
    EXPECT_EQ(json::to_compact(march),
              R"({"total_patrol_searches":11,"total_tracks":1,"total_detections":1,"total_deployments":13,)"
              R"("total_locates":2,"total_apprehensions":1,"total_surrenders":0,"total_guard_and_bark":0,)"
              R"("total_alerts":3,"total_contraband":1,"total_arrests":1,"total_citations":3,"total_cases_taken":2,)"
              R"("total_vehicles_towed":4,"total_protection":1,"detection_business":0,"detection_residence":0,)"
              R"("detection_vehicle":1,"success_rate":30.76923076923077,"detection_accuracy":33.33333333333333,)"
              R"("patrol_efficiency":36.36363636363637,"total_training_minutes":0,"patrol_tracking_deployments":12,)"
              R"("patrol_success_rate":25.0,"detection_callouts":1,"total_searches":1,"contraband_hit_rate":100.0,)"
              R"("alert_accuracy":33.33333333333333})");
    json::Value team = app.ok("get_team_activity_stats",
                              json::Object{{"token", fundraiser}, {"teamId", dana_team}, {"month", "2025-03"}});
    // The team's own patrol alone, without the ten of the linked report. Arrests are 0 although
    // Dana's handler record has one, so these figures leave it out.
    EXPECT_EQ(json::to_compact(*team.find("total_patrol_searches")), "1");
    EXPECT_EQ(json::to_compact(*team.find("total_arrests")), "0");

    json::Value trends = app.ok("get_activity_trends", json::Object{{"token", handler}, {"month", "2025-03"}});
    EXPECT_EQ(keys_of(trends), (std::vector<std::string>{"monthly", "daily"}));
    const auto& monthly = trends.find("monthly")->as_array();
    ASSERT_EQ(monthly.size(), 12u);
    // The twelve months end with the one asked for. The linked report is not counted here: patrol
    // is 1, not 11, and deployments are 1 + 1 + 1 = 3.
    EXPECT_EQ(json::to_compact(monthly.back()),
              R"({"month":"2025-03","patrol":1,"tracks":1,"detections":1,"deployments":3,"locates":2,)"
              R"("apprehensions":1,"contraband":1})");
    const auto& daily = trends.find("daily")->as_array();
    ASSERT_EQ(daily.size(), 31u);
    // Index 14 is the 15th. The track counts for that day despite its time of day; the detection
    // falls on the 2nd, so deployments are 1 + 1.
    EXPECT_EQ(json::to_compact(daily[14]), R"({"day":"2025-03-15","patrol":1,"tracks":1,"detections":0,"deployments":2})");
    // February of a leap year has 29 days, and they are all listed although no record falls in
    // that month.
    json::Value leap = app.ok("get_activity_trends", json::Object{{"token", handler}, {"month", "2024-02"}});
    EXPECT_EQ(leap.find("daily")->as_array().size(), 29u);
    // A month that is not YYYY-MM is refused, not echoed into every day's key.
    json::Value refused = app.call("get_activity_trends",
                                   json::Object{{"token", handler}, {"month", std::string(1'000'000, 'x')}});
    EXPECT_EQ(text_of(refused, "err"), "Invalid month: expected YYYY-MM, such as 2025-03");
}

}  // namespace
}  // namespace halvern
