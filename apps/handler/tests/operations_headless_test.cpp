// End-to-end tests of the deployments log, the offense codes and route
// parsing through the real halvern-headless on a fresh data folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "headless_process.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

// Drives one headless program per test through commands and compares the answers with exact JSON
// or error text, so key order, number format and wording are all pinned. Each test opens its own
// TempHome. The deployment and offense tests sign in first and pass the tokens on in later
// commands, while route parsing needs no token. Small helpers build the request objects and boil
// answered lists down to short strings. The steps inside a test build on each other: rows created
// early are what later lists and statistics count, so adding or moving a create changes the
// expected figures further down.
json::Value deployment(const std::string& date, const std::string& search_type, bool hit = false) {
    return json::Object{{"case_number", "C-" + date}, {"search_type", search_type}, {"deployment_date", date},
                        {"location", "Main St"},     {"suspect_located", false},   {"give_up", false},
                        {"apprehension", hit},       {"hit", hit},                 {"assist_by_presence", false},
                        {"physical_deployment", false}};
}

// Takes the object by value and changes that copy, so one base request can be varied inline
// without touching the caller's object. The value passed in must already be a JSON object.
json::Value with(json::Value object, const std::string& key, json::Value value) {
    object.as_object().set(key, std::move(value));
    return object;
}

std::vector<std::string> texts_of(const json::Value& list, const char* key) {
    std::vector<std::string> out;
    // An answer of the wrong kind becomes a single marker string holding its text, so the
    // comparison in the test fails and shows what came back.
    if (!list.is_array()) return {"<not a list: " + json::to_compact(list) + ">"};
    for (const auto& item : list.as_array()) out.push_back(text_of(item, key));
    return out;
}

TEST(OperationsHeadless, DeploymentsByRoleWithFilesAndStatistics) {
    TempHome home;
    Headless app(home.path());
    const std::string admin = app.sign_in("admin");
    const std::string handler = app.sign_in("handler");
    const std::string fundraiser = app.sign_in("fundraiser");
    const std::string handler_id = text_of(app.ok("get_current_user", token_args(handler)), "id");

    // The file list answers as the stored JSON text, or null without one.
    json::Value plain = app.ok("create_deployment", json::Object{{"token", handler}, {"request", deployment("2024-04-30", "vehicle", true)}});
    // This first row is the only one with the hit flag, which the helper also copies into
    // `apprehension`. That is why every later apprehension count is 1 or 0.
    EXPECT_TRUE(plain.find("files")->is_null());
    EXPECT_EQ(text_of(plain, "handler_id"), handler_id);
    // An empty list is kept apart from a missing one: it comes back as the text [] and not as
    // null.
    json::Value empty = app.ok("create_deployment", json::Object{{"token", handler}, {"request", with(deployment("2024-05-01", "vehicle"), "files", json::Array{})}});
    EXPECT_EQ(text_of(empty, "files"), "[]");
    json::Value listed = app.ok("create_deployment", json::Object{{"token", handler}, {"request", with(deployment("2023-12-31", "house"), "files", json::Array{"a.pdf", "b.jpg"})}});
    EXPECT_EQ(text_of(listed, "files"), R"(["a.pdf","b.jpg"])");
    // The id and the creation time differ on each run, so they are taken from the answer itself;
    // everything else is compared literally. The optional fields that were never sent appear as
    // null, and `files` is a string with escaped quotes, not a nested array.
    EXPECT_EQ(json::to_compact(listed),
              R"({"id":")" + text_of(listed, "id") + R"(","handler_id":")" + handler_id +
                  R"(","case_number":"C-2023-12-31","search_type":"house","detection_type":null,)"
                  R"("deployment_date":"2023-12-31","location":"Main St","suspect_located":false,"give_up":false,)"
                  R"("apprehension":false,"hit":false,"assist_by_presence":false,"physical_deployment":false,)"
                  R"("notes":null,"files":"[\"a.pdf\",\"b.jpg\"]","created_at":")" + text_of(listed, "created_at") + R"("})");
    // A date in another form is accepted as it stands. As text it sorts below the others, since 0
    // comes before 2, so it ends the newest-first list. The statistics for 2024 leave it out too:
    // they count 2 rows, not 3.
    app.ok("create_deployment", json::Object{{"token", admin}, {"request", deployment("03/01/2024", "yard")}});

    // A request without a flag never reaches the body.
    const json::Value full = deployment("2024-01-01", "house");
    // Copies every member but one, so the request is valid apart from `hit` and the error can only
    // be about that field.
    json::Object no_hit;
    for (const auto& [key, value] : full.as_object())
        if (key != "hit") no_hit.append(key, value);
    EXPECT_EQ(app.err("create_deployment", json::Object{{"token", handler}, {"request", no_hit}}),
              "invalid args `request` for command `create_deployment`: missing field `hit`");

    // Who sees what: newest first; anyone but a supervisor their own only.
    const std::vector<std::string> everyone = {"C-2024-05-01", "C-2024-04-30", "C-2023-12-31", "C-03/01/2024"};
    // The same order without the row the admin created.
    const std::vector<std::string> handlers = {"C-2024-05-01", "C-2024-04-30", "C-2023-12-31"};
    struct ListCase {
        std::string token;
        json::Value handler_id;  // null: the key left out
        std::vector<std::string> expected;
    };
    // For a supervisor an empty handlerId means no filter here, while the statistics below take it
    // as an id that matches nobody and count 0. For the other roles the handlerId changes nothing:
    // the handler asking for someone else still gets their own three rows, and the fundraiser gets
    // none.
    const std::vector<ListCase> list_cases = {
        {admin, nullptr, everyone},         {admin, "", everyone},
        {admin, handler_id, handlers},      {handler, nullptr, handlers},
        {handler, "someone-else", handlers}, {fundraiser, nullptr, {}},
        {fundraiser, handler_id, {}},
    };
    for (const auto& c : list_cases) {
        json::Object args{{"token", c.token}};
        // Leaving the key out and sending it as null are two different requests. The loop covers
        // the first, and the check after it covers an explicit null.
        if (!c.handler_id.is_null()) args.append("handlerId", c.handler_id);
        EXPECT_EQ(texts_of(app.ok("get_deployments", args), "case_number"), c.expected) << json::to_compact(args);
    }
    EXPECT_EQ(texts_of(app.ok("get_deployments", json::Object{{"token", admin}, {"handlerId", nullptr}}), "case_number"),
              everyone);

    // Statistics: the pairs in search-type order, the hit rate unrounded.
    struct StatsCase {
        json::Object args;
        std::string expected;
    };
    // The hit rate is hits divided by deployments, times 100: 1 of 4 gives 25.0, 1 of 2 gives
    // 50.0. The digits for 1 of 3 also pin the order of the arithmetic, as 100.0 / 3 would end in
    // ...336. No deployments must give 0.0 and an empty list of pairs, not a failed division.
    const std::vector<StatsCase> stats_cases = {
        {{{"token", admin}},
         R"({"total_deployments":4,"by_search_type":[["house",1],["vehicle",2],["yard",1]],"suspect_located_count":0,"apprehension_count":1,"hit_rate":25.0})"},
        {{{"token", handler}},
         R"({"total_deployments":3,"by_search_type":[["house",1],["vehicle",2]],"suspect_located_count":0,"apprehension_count":1,"hit_rate":33.33333333333333})"},
        {{{"token", handler}, {"year", 2024}},
         R"({"total_deployments":2,"by_search_type":[["vehicle",2]],"suspect_located_count":0,"apprehension_count":1,"hit_rate":50.0})"},
        {{{"token", admin}, {"year", 2024}},
         R"({"total_deployments":2,"by_search_type":[["vehicle",2]],"suspect_located_count":0,"apprehension_count":1,"hit_rate":50.0})"},
        {{{"token", admin}, {"handlerId", handler_id}, {"year", 2023}},
         R"({"total_deployments":1,"by_search_type":[["house",1]],"suspect_located_count":0,"apprehension_count":0,"hit_rate":0.0})"},
        {{{"token", admin}, {"handlerId", ""}},
         R"({"total_deployments":0,"by_search_type":[],"suspect_located_count":0,"apprehension_count":0,"hit_rate":0.0})"},
        // A fundraiser's figures are their own, with or without a handlerId.
        {{{"token", fundraiser}},
         R"({"total_deployments":0,"by_search_type":[],"suspect_located_count":0,"apprehension_count":0,"hit_rate":0.0})"},
        {{{"token", fundraiser}, {"handlerId", handler_id}},
         R"({"total_deployments":0,"by_search_type":[],"suspect_located_count":0,"apprehension_count":0,"hit_rate":0.0})"},
    };
    // Comparing the compact text also fixes the number types: counts have no decimal point, while
    // the rate keeps one even when it is whole.
    for (const auto& c : stats_cases)
        EXPECT_EQ(json::to_compact(app.ok("get_deployment_stats", c.args)), c.expected) << json::to_compact(c.args);
    // A year sent as a string is refused, not converted. Searching backwards from position 0 can
    // only match at the start, so this tests the prefix and leaves the rest of the message open.
    EXPECT_EQ(app.err("get_deployment_stats", json::Object{{"token", admin}, {"year", "2024"}}).rfind("invalid args `year`", 0), 0u);
    // An unknown token shows up as a session lookup without a row. This command puts
    // "Unauthorized: " before that error; the offense commands below answer it without the prefix.
    EXPECT_EQ(app.err("get_deployments", token_args("not-a-session")),
              "Unauthorized: SQLite error: Query returned no rows");
}

// Leaves the optional fields out; a test that needs one adds it through `with`.
json::Value offense(const std::string& jurisdiction, const std::string& code, const std::string& description) {
    return json::Object{{"jurisdiction", jurisdiction}, {"code", code}, {"description", description}};
}

// All steps run as the fundraiser, so the test also holds that listing, importing, changing and
// deleting offenses do not need a supervisor.
TEST(OperationsHeadless, OffenseCodes) {
    TempHome home;
    Headless app(home.path());
    const std::string fundraiser = app.sign_in("fundraiser");
    const std::string fundraiser_id = text_of(app.ok("get_current_user", token_args(fundraiser)), "id");
    // Asks the program anew on every call, so each check sees what is stored at that moment.
    // Jurisdiction and code are joined by one space, so a code that is itself a space shows as
    // "State" followed by two.
    auto listing = [&] {
        std::vector<std::string> out;
        json::Value list = app.ok("get_offenses", token_args(fundraiser));
        for (const auto& item : list.as_array()) out.push_back(text_of(item, "jurisdiction") + " " + text_of(item, "code"));
        return out;
    };
    EXPECT_EQ(listing(), std::vector<std::string>{});

    // The import skips elements whose code and description are both blank,
    // Unicode white space included, and counts the rest.
    json::Value elements = json::Array{
        offense("state", "b2", "Theft"),
        offense("State", "\u00a0 ", "\u3000"),
        offense("federal", "x1", "Fraud"),
        offense("State", "b2", "Burglary"),
        json::Array{"State", "A10", "Arson", "felony", nullptr, "array form"},
        offense("State", " ", "Blank code, kept"),
        offense("State", "a3", "Assault"),
    };
    // Seven elements go in and one is dropped. The blank code with a description stays, the array
    // form is read by position, and the two b2 entries both stay because nothing merges them.
    EXPECT_EQ(json::to_compact(app.ok("import_offenses", json::Object{{"token", fundraiser}, {"offenses", elements}})), "6");
    // Jurisdictions by bytes (upper case first), then codes without case.
    EXPECT_EQ(listing(), (std::vector<std::string>{"State  ", "State A10", "State a3", "State b2", "federal x1", "state b2"}));
    // One bad element refuses the whole list; nothing is stored.
    json::Value bad = json::Array{offense("S", "1", "One"), json::Object{{"jurisdiction", "S"}, {"code", "2"}}};
    // The first element is valid on purpose. If elements were stored while the list was still
    // being read, the next listing would have 7 entries instead of 6.
    EXPECT_EQ(app.err("import_offenses", json::Object{{"token", fundraiser}, {"offenses", bad}}).rfind("invalid args `offenses` for command `import_offenses`: ", 0), 0u);
    EXPECT_EQ(listing().size(), 6u);
    EXPECT_EQ(json::to_compact(app.ok("import_offenses", json::Object{{"token", fundraiser}, {"offenses", json::Array{}}})), "0");
    // The list is empty, so only the session can be the cause: the token is checked even when
    // there is nothing to import.
    EXPECT_EQ(app.err("import_offenses", json::Object{{"token", "nope"}, {"offenses", json::Array{}}}),
              "SQLite error: Query returned no rows");

    // Create, then merge an update: only the given fields change.
    json::Value made = app.ok("create_offense", json::Object{{"token", fundraiser}, {"request", with(offense("Town", "T1", "Noise"), "notes", "first")}});
    const std::string id = text_of(made, "id");
    EXPECT_EQ(text_of(made, "created_by"), fundraiser_id);
    // A new offense starts with both times equal.
    EXPECT_EQ(text_of(made, "updated_at"), text_of(made, "created_at"));
    // An empty string is a value and replaces the null in `offense_type`, but null counts as not
    // given, so `notes` keeps "first". Only `code` and `offense_type` change.
    json::Value changed = app.ok("update_offense", json::Object{{"token", fundraiser}, {"offenseId", id}, {"request", json::Object{{"offense_type", ""}, {"notes", nullptr}, {"code", "T2"}}}});
    // The update time is read from the changed answer and not compared with the old one, so the
    // test does not depend on the clock having moved on between the two commands.
    EXPECT_EQ(json::to_compact(changed),
              R"({"id":")" + id + R"(","jurisdiction":"Town","code":"T2","description":"Noise","offense_type":"",)"
                  R"("sentencing_exposure":null,"notes":"first","created_by":")" + fundraiser_id +
                  R"(","created_at":")" + text_of(made, "created_at") + R"(","updated_at":")" +
                  text_of(changed, "updated_at") + R"("})");
    // An unknown offense is an error for an update, unlike for the delete below. The text lacks
    // the "SQLite error: " that a failed session lookup carries, which tells the two apart.
    EXPECT_EQ(app.err("update_offense", json::Object{{"token", fundraiser}, {"offenseId", "missing"}, {"request", json::Object{{"code", "X"}}}}),
              "Query returned no rows");

    // The delete answers null whether or not the offense was there.
    EXPECT_TRUE(app.ok("delete_offense", json::Object{{"token", fundraiser}, {"offenseId", id}}).is_null());
    EXPECT_TRUE(app.ok("delete_offense", json::Object{{"token", fundraiser}, {"offenseId", id}}).is_null());
    // The created offense is gone again and the six imported ones are untouched.
    EXPECT_EQ(listing().size(), 6u);
    EXPECT_EQ(app.err("get_offenses", token_args("nope")), "SQLite error: Query returned no rows");
}

// Uses `call` because both outcomes are expected answers. Folding them into one string, with
// errors marked by a prefix, lets a case table hold a single expected column. An answer without
// `err` must have `ok`, which is dereferenced unchecked.
std::string route(Headless& app, const std::string& destination) {
    json::Value answer = app.call("parse_and_route", json::Object{{"payload", json::Object{{"destination_raw", destination}}}});
    if (const json::Value* error = answer.find("err")) return "error: " + error->as_string();
    return json::to_compact(*answer.find("ok"));
}

TEST(OperationsHeadless, RouteParsingWithAndWithoutTheHomePosition) {
    TempHome home;
    {
        // Must come before the program starts, because a value set in the shell that runs the
        // tests would otherwise reach it. Only the latitude is removed here, yet the message names
        // all three variables.
        unsetenv("HALVERN_HOME_LATITUDE");
        Headless app(home.path());
        EXPECT_EQ(route(app, "Oak / Elm"),
                  "error: The home position is not configured: set HALVERN_HOME_LATITUDE, HALVERN_HOME_LONGITUDE and "
                  "HALVERN_HOME_TURN_INSTRUCTION");
        // Coordinates are answered without a home position; only an intersection needs one.
        EXPECT_EQ(route(app, " 12.5,-45.25 "),
                  R"({"status":"COORDINATES_DETECTED","latitude":12.5,"longitude":-45.25,"instructions":["Proceed to coordinate drop"]})");
    }
    // The child takes the home position from its environment.
    setenv("HALVERN_HOME_LATITUDE", "40.25", 1);
    setenv("HALVERN_HOME_LONGITUDE", "-111.5", 1);
    setenv("HALVERN_HOME_TURN_INSTRUCTION", "Turn left onto Center St", 1);
    // Created after the variables are set, since a running child does not see later changes. The
    // block above has already ended the first Headless, so the two do not share the folder at the
    // same time.
    Headless app(home.path());
    const std::string unrecognized = "error: Unrecognized input format. Provide cross-streets or lat/long numbers.";
    struct Case {
        std::string input;
        std::string expected;
    };
    // A pair needs a comma and a decimal point in both numbers, or it is unrecognized. Digits of
    // other scripts do match as a pair but then fail to convert, so the error names the latitude
    // or longitude; so does a number too large to hold, here over 400 digits. White space around
    // the input is dropped, Unicode kinds included. The range is not checked: 91.5 and 200.25 come
    // back as given.
    const std::vector<Case> cases = {
        {"12.5, -45.25", R"({"status":"COORDINATES_DETECTED","latitude":12.5,"longitude":-45.25,"instructions":["Proceed to coordinate drop"]})"},
        {"\u3000 91.5,200.25\n", R"({"status":"COORDINATES_DETECTED","latitude":91.5,"longitude":200.25,"instructions":["Proceed to coordinate drop"]})"},
        {"12.5, -\u0664\u0665.\u0662\u0665", "error: Invalid longitude"},
        {"\uff11.5, 2.5", "error: Invalid latitude"},
        {"1" + std::string(400, '9') + ".0, 2.5", "error: Invalid latitude"},
        {"12, -45", unrecognized},
        {"12.5 -45.25", unrecognized},
        {" \u00a0 ", unrecognized},
        {"Main St & 5th Ave", R"({"status":"INTERSECTION_DETECTED","latitude":40.25,"longitude":-111.5,"instructions":["Approach intersection of Main St and 5th Ave","Turn left onto Center St"]})"},
        {"  Oak at Elm ", R"({"status":"INTERSECTION_DETECTED","latitude":40.25,"longitude":-111.5,"instructions":["Approach intersection of Oak and Elm","Turn left onto Center St"]})"},
        {"Plateau Rd / Main St", R"({"status":"INTERSECTION_DETECTED","latitude":40.25,"longitude":-111.5,"instructions":["Approach intersection of Pl and eau Rd / Main St","Turn left onto Center St"]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(route(app, c.input), c.expected) << c.input;
    EXPECT_EQ(app.err("parse_and_route", json::Object{{"payload", json::Object{}}}),
              "invalid args `payload` for command `parse_and_route`: missing field `destination_raw`");
    // The variables belong to the whole test process, so a program started by a later test would
    // inherit them if they stayed set.
    unsetenv("HALVERN_HOME_LATITUDE");
    unsetenv("HALVERN_HOME_LONGITUDE");
    unsetenv("HALVERN_HOME_TURN_INSTRUCTION");
}

}  // namespace
}  // namespace halvern
