// Field activities against a real handler.db: the five kinds logged and
// corrected with the owner rule, their media, the feed, the analytics with
// the approved linked reports, and the trends.
#include "commands/activities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "testing/command_fixture.hpp"
#include "commands/activity_rows.hpp"
#include "commands/linked_reports.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// The kernel of this text is the same as in no_record below, since both come from a query that
// found nothing. Only the prefix tells a missing session from a missing record, so the tests
// compare whole texts.
const std::string no_session = "Unauthorized: SQLite error: Query returned no rows";
const std::string not_own_team = "Handlers can only log activities for their own team";
// Corrections answer this for an unknown record id, to a handler and to a supervisor alike.
const std::string no_record = "Database error: Query returned no rows";

// Goes through the record's own to_json, so the expected strings in these tests fix the key order,
// the nulls and the escaping along with the values.
template <class R>
std::string compact(const R& record) {
    return json::to_compact(records::to_json(record));
}

// Holds one supervisor, two handlers with a team each and a fundraiser with none, so a test can
// set the owner rule against an own team, another's team and a role without a team. A third team
// has no handler at all.
class ActivitiesTest : public CommandTest {
protected:
    // The order matters: the base fixture comes first, then the accounts, whose ids the sessions
    // and teams take. A team added before its account would be given an empty handler id.
    void SetUp() override {
        CommandTest::SetUp();
        supervisor_user = account("sam", "supervisor");
        handler_user = account("hank", "handler");
        other_user = account("olga", "handler");
        fundraiser_user = account("fay", "fundraiser");
        supervisor = session_of(supervisor_user);
        handler = session_of(handler_user);
        other = session_of(other_user);
        fundraiser = session_of(fundraiser_user);
        add_team("team-hank", handler_user.id, "Hank Hill", "Rex");
        add_team("team-olga", other_user.id, "Olga Berg", "Nova");
        // The nullopt is stored as a NULL handler. The team exists, yet the handler Hank gets
        // "Team not found" for it, just as for an id that is in no row.
        add_team("team-nobody", std::nullopt, "Vacant", "Ghost");
    }

    // An account without a usable password: these commands only need its session.
    records::User account(const std::string& username, const std::string& role) {
        // Only id and username are filled in. The role goes to the database alone, so a test that
        // reads role from the returned struct gets the default and not the role asked for.
        records::User user;
        user.id = new_uuid_v4();
        user.username = username;
        // ?2 is used twice, so the full name equals the username. The time is the plain word
        // 'then', which is enough because no test here reads it as a date.
        run("INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
            "VALUES (?1, ?2, 'no hash', ?2, ?3, 'then')",
            {user.id, username, role});
        return user;
    }

    void add_team(const std::string& id, const std::optional<std::string>& handler_id, const std::string& name,
                  const std::string& k9) {
        run("INSERT INTO teams (id, handler_id, handler_name, k9_name, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, 'then', 'then')",
            {id, handler_id, name, k9});
    }

    // Rows that no command could write (or that name a missing team).
    void run_unchecked(const std::string& sql) {
        with_db([&](Database& db) {
            exec(db, "PRAGMA foreign_keys = OFF");
            exec_script(db, sql);
            exec(db, "PRAGMA foreign_keys = ON");
        });
    }

    // A table name cannot be bound as a parameter, so it is joined into the SQL. Callers pass
    // fixed names, either literals or the table field of a Kind.
    std::int64_t rows_in(const std::string& table) {
        return with_db([&](Database& db) { return *row_count(db, "SELECT COUNT(*) FROM " + table); });
    }

    // The user records serve for their ids, which are compared with handler_id and uploaded_by.
    // The strings below with the shorter names are the session tokens of the same four people and
    // are what the commands take.
    records::User supervisor_user, handler_user, other_user, fundraiser_user;
    std::string supervisor, handler, other, fundraiser;
};

// ---- Logging and correcting ----

TrackRequest track(const std::string& team, const std::string& date = "2025-03-01") {
    TrackRequest r;
    r.team_id = team;
    r.activity_date = date;
    // The tracks table has a CHECK that takes 'suspect' or 'missing_person' and refuses any other
    // text, so a default outside these two would make every log and update built on this request
    // fail.
    r.subject_type = "suspect";
    r.locate = true;
    return r;
}

// The specialty and quantity set here turn up again in the exact JSON of the test on every field,
// so a change to them must be made in both places.
DetectionRequest detection(const std::string& team, const std::string& date = "2025-03-01") {
    DetectionRequest r;
    r.team_id = team;
    r.activity_date = date;
    r.specialty = "narcotics";
    r.environment = {"vehicle", "business"};
    r.quantity = 1;
    return r;
}

// Leaves environment_counts empty, so the environment list decides what is stored: "yard" with one
// area. A test that fills in the counts makes this list irrelevant.
PatrolSearchRequest patrol(const std::string& team, const std::string& date = "2025-03-01") {
    PatrolSearchRequest r;
    r.team_id = team;
    r.activity_date = date;
    r.environment = {"yard"};
    return r;
}

// Sets arrests to 2 and leaves the other counts at their defaults. Both the 2 and the null notes
// are written out in the expected JSON further down.
HandlerActivityRequest handler_activity(const std::string& team, const std::string& date = "2025-03-01") {
    HandlerActivityRequest r;
    r.team_id = team;
    r.activity_date = date;
    r.arrests = 2;
    return r;
}

// Leaves case_number and notes unset, so a test that needs them adds them to the returned request.
HandlerProtectionRequest protection(const std::string& team, const std::string& date = "2025-03-01") {
    HandlerProtectionRequest r;
    r.team_id = team;
    r.activity_date = date;
    r.incident_description = "bite on the arm";
    return r;
}

// One kind's two commands, reduced to their outcome texts.
struct Kind {
    // Names the kind in SCOPED_TRACE, so a failure inside the shared loops says which of the five
    // it belongs to.
    std::string name;
    std::string table;
    // Stands before database errors from logging only. The corrections of all five kinds share the
    // prefix "Database error: " instead, which is why there is no second field for it.
    std::string log_prefix;
    // Yields the new record's id on success, which the correction tests then pass to update.
    std::function<Result<std::string>(AppState&, const std::string& token, const std::string& team)> log;
    // Yields "ok" or the error text, as outcome_of builds it.
    std::function<std::string(AppState&, const std::string& token, const std::string& id, const std::string& team)>
        update;
};

// Five commands return five record types. Cutting each down to its id lets them share the one
// function type in Kind, while an error passes through unchanged.
template <class R>
Result<std::string> id_of(const Result<R>& logged) {
    if (!logged) return fail(logged.error());
    return logged->id;
}

// Turns any result into one string, so success and failure can stand in the same table column and
// a wrong outcome prints the real error text.
template <class R>
std::string outcome_of(const Result<R>& result) {
    return result ? std::string("ok") : result.error();
}

// The log commands take the token first and the state last, the corrections take the state first.
// The lambdas hide this behind one order, so a sixth kind needs only another entry here to run
// through both owner rule tests.
std::vector<Kind> kinds() {
    return {
        {"patrol search", "patrol_searches", "Failed to log patrol search: ",
         [](AppState& s, const std::string& t, const std::string& team) { return id_of(log_patrol_search(t, patrol(team), s)); },
         [](AppState& s, const std::string& t, const std::string& id, const std::string& team) {
             return outcome_of(update_patrol_search(s, t, id, patrol(team)));
         }},
        {"track", "tracks", "Failed to log track: ",
         [](AppState& s, const std::string& t, const std::string& team) { return id_of(log_track(t, track(team), s)); },
         [](AppState& s, const std::string& t, const std::string& id, const std::string& team) {
             return outcome_of(update_track(s, t, id, track(team)));
         }},
        {"detection", "detections", "Failed to log detection: ",
         [](AppState& s, const std::string& t, const std::string& team) { return id_of(log_detection(t, detection(team), s)); },
         [](AppState& s, const std::string& t, const std::string& id, const std::string& team) {
             return outcome_of(update_detection(s, t, id, detection(team)));
         }},
        {"handler activity", "handler_activities", "Failed to log handler activity: ",
         [](AppState& s, const std::string& t, const std::string& team) {
             return id_of(log_handler_activity(t, handler_activity(team), s));
         },
         [](AppState& s, const std::string& t, const std::string& id, const std::string& team) {
             return outcome_of(update_handler_activity(s, t, id, handler_activity(team)));
         }},
        {"handler protection", "handler_protections", "Failed to log handler protection: ",
         [](AppState& s, const std::string& t, const std::string& team) {
             return id_of(log_handler_protection(t, protection(team), s));
         },
         [](AppState& s, const std::string& t, const std::string& id, const std::string& team) {
             return outcome_of(update_handler_protection(s, t, id, protection(team)));
         }},
    };
}

// A supervisor is not held to a team, so an unknown team gets as far as the insert and fails on
// the foreign key. A handler's team is looked up first, so the same unknown id gives "Team not
// found". A fundraiser is refused as not being on the own team.
TEST_F(ActivitiesTest, LogCommandsKeepToTheCallersOwnTeam) {
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        struct Case {
            // A reference to the fixture's token. For "not-a-session" the literal becomes a
            // temporary string, and brace initialisation of the array keeps that temporary alive
            // as long as the array itself.
            const std::string& token;
            std::string team;
            std::string expected;  // "ok" or the error text
        } cases[] = {
            {handler, "team-hank", "ok"},
            {supervisor, "team-olga", "ok"},
            {supervisor, "no-such-team", kind.log_prefix + "FOREIGN KEY constraint failed"},
            {handler, "team-olga", not_own_team},
            {handler, "team-nobody", "Team not found"},
            {handler, "no-such-team", "Team not found"},
            {fundraiser, "team-hank", not_own_team},
            {"not-a-session", "team-hank", no_session},
        };
        const std::int64_t before = rows_in(kind.table);
        std::int64_t stored = 0;
        for (const auto& c : cases) {
            auto logged = kind.log(*state, c.token, c.team);
            EXPECT_EQ(logged ? std::string("ok") : logged.error(), c.expected) << c.team;
            if (logged) ++stored;
        }
        // Two of the eight cases succeed, so the table must have grown by exactly two. A refused
        // command that still left a row behind would show up here.
        EXPECT_EQ(rows_in(kind.table), before + stored);
    }
    // A supervisor who logs for a team is the record's handler.
    auto logged = log_track(supervisor, track("team-hank"), *state);
    ASSERT_TRUE(logged) << logged.error();
    EXPECT_EQ(logged->handler_id, supervisor_user.id);
    // The answer and the stored row are checked apart, because an answer could name the supervisor
    // while the table held the team's own handler.
    EXPECT_EQ(column("SELECT handler_id FROM tracks WHERE id = ?1", {logged->id}),
              std::vector<std::string>{supervisor_user.id});

    // Kept for the end of the test, because commands called after it answer poisoned_lock_text
    // instead of their usual result.
    poison();
    EXPECT_EQ(outcome_of(log_track(handler, track("team-hank"), *state)), poisoned_lock_text);
}

// Two teams count in a correction: the one the stored record belongs to and the one the request
// names. For a handler both must be his own, and the table breaks each side in turn.
TEST_F(ActivitiesTest, CorrectionsKeepToTheCallersOwnTeamOnBothSides) {
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto hanks = kind.log(*state, handler, "team-hank");
        auto olgas = kind.log(*state, other, "team-olga");
        // Both ids are dereferenced in the table below, so the test has to stop here if either
        // record was not logged.
        ASSERT_TRUE(hanks && olgas);
        struct Case {
            const std::string& token;
            std::string id;
            std::string team;
            std::string expected;
        } cases[] = {
            {handler, *olgas, "team-olga", not_own_team},     // another team's record
            {handler, *hanks, "team-olga", not_own_team},     // moving one's own into another team
            {handler, *olgas, "team-hank", not_own_team},     // taking another team's record
            {handler, *hanks, "team-nobody", "Team not found"},
            {fundraiser, *hanks, "team-hank", not_own_team},
            {handler, "no-such-id", "team-hank", no_record},
            {supervisor, "no-such-id", "team-hank", no_record},
            {"not-a-session", *hanks, "team-hank", no_session},
            {supervisor, *hanks, "no-such-team", "Database error: FOREIGN KEY constraint failed"},
        };
        // The whole table runs against the same two records, which works only because each case is
        // refused. A case that succeeded would move a record and change the meaning of those after
        // it.
        for (const auto& c : cases) EXPECT_EQ(kind.update(*state, c.token, c.id, c.team), c.expected) << c.id;
        // After all the refusals each record is still in its first team. The ids are generated, so
        // sorting by team_id is what gives a fixed order: "team-hank" comes before "team-olga".
        EXPECT_EQ(column("SELECT team_id FROM " + kind.table + " WHERE id IN (?1, ?2) ORDER BY team_id",
                         {*hanks, *olgas}),
                  (std::vector<std::string>{"team-hank", "team-olga"}));

        EXPECT_EQ(kind.update(*state, handler, *hanks, "team-hank"), "ok");
        // This is the move that Hank was refused in the table above. It has to come before the
        // last correction, which depends on the record being in his team although Olga logged it.
        EXPECT_EQ(kind.update(*state, supervisor, *olgas, "team-hank"), "ok");
        EXPECT_EQ(column("SELECT team_id FROM " + kind.table + " WHERE id = ?1", {*olgas}),
                  std::vector<std::string>{"team-hank"});
        // Now Hank's team holds it, so Hank may correct it.
        EXPECT_EQ(kind.update(*state, handler, *olgas, "team-hank"), "ok");
    }
}

TEST_F(ActivitiesTest, TheFiveLogAnswersAndCorrectionsCarryEveryField) {
    PatrolSearchRequest p = patrol("team-hank", "2025-03-04");
    p.case_number = "C-1";
    // All three counts are kept in the stored text, in key order: house, lot, yard. Only positive
    // ones count for the rest, so the environment is "yard" and total_areas is 2, not 2 + 0 - 1 =
    // 1.
    p.environment_counts = {{"yard", 2}, {"house", 0}, {"lot", -1}};
    p.locate = p.surrender = true;
    p.notes = "gate open";
    auto logged = log_patrol_search(handler, p, *state);
    ASSERT_TRUE(logged) << logged.error();
    // Begins with the quote that closes the notes text, so it fits only after notes that are a
    // string. Where notes are null, as in the correction below, the expected text has to start at
    // the comma instead.
    const std::string tail = R"(","created_at":")" + logged->created_at + "\"}";
    EXPECT_EQ(compact(*logged), R"({"id":")" + logged->id + R"(","team_id":"team-hank","handler_id":")" +
                                    handler_user.id +
                                    R"(","activity_date":"2025-03-04","case_number":"C-1","environment":"yard",)"
                                    R"("environment_counts":"{\"house\":0,\"lot\":-1,\"yard\":2}","total_areas":2,)"
                                    R"("locate":true,"guard_and_bark":false,"surrender":true,"apprehension":false,)"
                                    R"("notes":"gate open)" + tail);
    // The id is generated, so just its length is checked: a UUID written with hyphens has 32 hex
    // digits and 4 hyphens.
    EXPECT_EQ(logged->id.size(), 36u);
    EXPECT_EQ(logged->created_at.substr(0, 2), "20");

    // The correction answers the stored row: the logging handler and time stay.
    PatrolSearchRequest fix = patrol("team-hank", "2025-03-05");
    // Repeated and empty entries are neither merged nor dropped. The three entries join to
    // "vehicle,vehicle," and total_areas is 3, with the last comma standing before the empty name.
    fix.environment = {"vehicle", "vehicle", ""};
    auto fixed = update_patrol_search(*state, supervisor, logged->id, fix);
    ASSERT_TRUE(fixed) << fixed.error();
    // A correction replaces the record and does not merge into it. The case number, notes, flags
    // and counts set when logging are missing from this request, so they come back as null, false
    // and "{}".
    EXPECT_EQ(compact(*fixed), R"({"id":")" + logged->id + R"(","team_id":"team-hank","handler_id":")" +
                                   handler_user.id +
                                   R"(","activity_date":"2025-03-05","case_number":null,"environment":"vehicle,vehicle,",)"
                                   R"("environment_counts":"{}","total_areas":3,"locate":false,"guard_and_bark":false,)"
                                   R"("surrender":false,"apprehension":false,"notes":null)" +
                                   std::string(R"(,"created_at":")") + logged->created_at + "\"}");

    TrackRequest t = track("team-hank");
    t.subject_type = "missing_person";
    t.guard_and_bark = true;
    auto logged_track = log_track(handler, t, *state);
    ASSERT_TRUE(logged_track);
    t.apprehension = true;
    t.notes = "found at the creek";
    auto fixed_track = update_track(*state, handler, logged_track->id, t);
    ASSERT_TRUE(fixed_track) << fixed_track.error();
    // The request is the logged one with two additions, so the answer must hold the earlier fields
    // next to the new apprehension and notes.
    EXPECT_EQ(compact(*fixed_track), R"({"id":")" + logged_track->id + R"(","team_id":"team-hank","handler_id":")" +
                                         handler_user.id +
                                         R"(","activity_date":"2025-03-01","case_number":null,"subject_type":"missing_person",)"
                                         R"("locate":true,"apprehension":true,"guard_and_bark":true,"surrender":false,)"
                                         R"("notes":"found at the creek","created_at":")" +
                                         logged_track->created_at + "\"}");
    // SQLite puts the text of the constraint into its message, so a change to the CHECK in the
    // schema changes both strings below. The prefix before it shows whether a log or a correction
    // failed.
    t.subject_type = "dog";
    EXPECT_EQ(outcome_of(update_track(*state, handler, logged_track->id, t)),
              "Database error: CHECK constraint failed: subject_type IN ('suspect', 'missing_person')");
    EXPECT_EQ(outcome_of(log_track(handler, t, *state)),
              "Failed to log track: CHECK constraint failed: subject_type IN ('suspect', 'missing_person')");

    DetectionRequest d = detection("team-hank");
    // An empty list is stored as empty text and not as null.
    d.environment = {};
    d.alert_count = 4;  // stored whatever `alerts` says
    d.contraband_description = "none found";
    d.traffic_stop = true;
    auto logged_detection = log_detection(handler, d, *state);
    ASSERT_TRUE(logged_detection);
    auto fixed_detection = update_detection(*state, handler, logged_detection->id, d);
    ASSERT_TRUE(fixed_detection) << fixed_detection.error();
    EXPECT_EQ(compact(*fixed_detection),
              R"({"id":")" + logged_detection->id + R"(","team_id":"team-hank","handler_id":")" + handler_user.id +
                  R"(","activity_date":"2025-03-01","case_number":null,"specialty":"narcotics","environment":"",)"
                  R"("quantity":1,"traffic_stop":true,"search_warrant":false,"alerts":false,"alert_count":4,)"
                  R"("contraband_located":false,"contraband_description":"none found","notes":null,"created_at":")" +
                  logged_detection->created_at + "\"}");
    // The same request was used to log and to correct, so the two answers must match in every
    // field, id and created_at included. This covers the log answer without a second long string.
    EXPECT_EQ(compact(*logged_detection), compact(*fixed_detection));

    HandlerActivityRequest a = handler_activity("team-hank");
    a.cases_taken = 3;
    a.citations_issued = -1;
    // The largest 32-bit value, next to a negative citation count above. Both must come back as
    // they went in, neither clamped nor refused.
    a.vehicles_towed = 2147483647;
    auto logged_activity = log_handler_activity(handler, a, *state);
    ASSERT_TRUE(logged_activity);
    auto fixed_activity = update_handler_activity(*state, handler, logged_activity->id, a);
    ASSERT_TRUE(fixed_activity) << fixed_activity.error();
    EXPECT_EQ(compact(*fixed_activity),
              R"({"id":")" + logged_activity->id + R"(","team_id":"team-hank","handler_id":")" + handler_user.id +
                  R"(","activity_date":"2025-03-01","arrests":2,"cases_taken":3,"citations_issued":-1,)"
                  R"("vehicles_towed":2147483647,"notes":null,"created_at":")" +
                  logged_activity->created_at + "\"}");
    EXPECT_EQ(compact(*logged_activity), compact(*fixed_activity));

    HandlerProtectionRequest h = protection("team-hank");
    h.case_number = "P-7";
    auto logged_protection = log_handler_protection(handler, h, *state);
    ASSERT_TRUE(logged_protection);
    // Added between the two commands, so the stored row has to take over a note that the logged
    // record did not have.
    h.notes = "treated on scene";
    auto fixed_protection = update_handler_protection(*state, handler, logged_protection->id, h);
    ASSERT_TRUE(fixed_protection) << fixed_protection.error();
    EXPECT_EQ(compact(*fixed_protection),
              R"({"id":")" + logged_protection->id + R"(","team_id":"team-hank","handler_id":")" + handler_user.id +
                  R"(","activity_date":"2025-03-01","case_number":"P-7","incident_description":"bite on the arm",)"
                  R"("notes":"treated on scene","created_at":")" +
                  logged_protection->created_at + "\"}");
}

TEST_F(ActivitiesTest, ThePatrolEnvironmentFollowsTheCountsWhenThereAreAny) {
    // With counts, names go in byte order, capitals first, and those not above 0 drop out: Attic
    // 0, Yard 1, house 3 gives "Yard,house" and 1 + 3 = 4 areas. Counts that are all zero or less
    // give empty text and 0, without falling back to the list. Only an empty map lets the list
    // through, repeats included.
    struct Case {
        std::vector<std::string> environment;
        std::map<std::string, std::int32_t> counts;
        std::string text;
        std::int32_t areas;
    } cases[] = {
        {{"yard"}, {{"Yard", 1}, {"house", 3}, {"Attic", 0}}, "Yard,house", 4},
        {{"yard", "house"}, {{"yard", 0}, {"house", -2}}, "", 0},
        {{"yard", "house", "yard"}, {}, "yard,house,yard", 3},
    };
    for (const auto& c : cases) {
        PatrolSearchRequest p = patrol("team-hank");
        p.environment = c.environment;
        p.environment_counts = c.counts;
        auto logged = log_patrol_search(handler, p, *state);
        ASSERT_TRUE(logged) << logged.error();
        EXPECT_EQ(logged->environment, c.text);
        EXPECT_EQ(logged->total_areas, c.areas);
        // In SQLite a join with NULL is NULL, so this also relies on environment_counts being
        // stored as text. With no counts it is "{}", not NULL.
        auto stored = column("SELECT environment || '|' || total_areas || '|' || environment_counts FROM "
                             "patrol_searches WHERE id = ?1",
                             {logged->id});
        EXPECT_EQ(stored, std::vector<std::string>{c.text + "|" + std::to_string(c.areas) + "|" +
                                                   *logged->environment_counts});
    }
}

// The readers are called directly on rows put in by hand. This reaches stored values that the
// request types cannot carry, such as text in a number column or an integer beyond 32 bits.
TEST_F(ActivitiesTest, RowReadersTakeFlagsAsNonZeroAndRefuseWhatTheRecordCannotHold) {
    // Without column names the values follow the table's own column order, so a new or moved
    // column breaks these inserts. For 't2' the four flags are 2, -1, 0 and 1, which must read as
    // true, true, false and true.
    run_unchecked(
        "INSERT INTO tracks VALUES ('t2', 'team-hank', 'u', 'd', NULL, 'suspect', 2, -1, 0, 1, NULL, 'c');"
        "INSERT INTO tracks VALUES ('t-big', 'team-hank', 'u', 'd', NULL, 'suspect', 2147483648, 0, 0, 0, NULL, 'c');"
        "INSERT INTO handler_activities VALUES ('a-max', 'team-hank', 'u', 'd', 2147483647, -2147483648, 0, 0, NULL, 'c');"
        "INSERT INTO handler_activities VALUES ('a-text', 'team-hank', 'u', 'd', 'many', 0, 0, 0, NULL, 'c');"
        "INSERT INTO handler_protections VALUES ('p-null', 'team-hank', 'u', 'd', NULL, NULL, NULL, 'c');"
        "INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, environment_counts, "
        "locate, created_at) VALUES ('p-old', 'team-hank', 'u', 'd', 'yard', NULL, 1, 'c');"
        "INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, environment_counts, "
        "total_areas, locate, created_at) VALUES ('p-kept', 'team-hank', 'u', 'd', '', '{\"b\":1, \"a\":2}', 3, 0, 'c');");
    // Takes the query and its matching reader as a pair and gives the JSON or the bare error. No
    // command is involved, so the errors lack the "Database error: " prefix seen elsewhere.
    auto read = [&](const char* sql, const std::string& id, auto reader) -> std::string {
        return with_db([&](Database& db) {
            auto statement = prepare_statement(db, sql);
            EXPECT_TRUE(statement);
            auto row = reader(*statement, id);
            return row ? compact(*row) : row.error().text();
        });
    };
    EXPECT_EQ(read(track_row_sql, "t2", query_track_row),
              R"({"id":"t2","team_id":"team-hank","handler_id":"u","activity_date":"d","case_number":null,)"
              R"("subject_type":"suspect","locate":true,"apprehension":true,"guard_and_bark":false,"surrender":true,)"
              R"("notes":null,"created_at":"c"})");
    // Columns are counted from 0, which makes locate number 6. The value is one more than a 32-bit
    // integer holds and must be refused, even though a flag needs only zero or non-zero.
    EXPECT_EQ(read(track_row_sql, "t-big", query_track_row), "Integer 2147483648 out of range at index 6");
    EXPECT_EQ(read(track_row_sql, "nothing", query_track_row), "Query returned no rows");
    EXPECT_EQ(read(handler_activity_row_sql, "a-max", query_handler_activity_row),
              R"({"id":"a-max","team_id":"team-hank","handler_id":"u","activity_date":"d","arrests":2147483647,)"
              R"("cases_taken":-2147483648,"citations_issued":0,"vehicles_towed":0,"notes":null,"created_at":"c"})");
    // SQLite keeps text that is no number as text even in an integer column, so the reader has to
    // report the type and may not take it for 0.
    EXPECT_EQ(read(handler_activity_row_sql, "a-text", query_handler_activity_row),
              "Invalid column type Text at index: 4, name: arrests");
    EXPECT_EQ(read(handler_protection_row_sql, "p-null", query_handler_protection_row),
              "Invalid column type Null at index: 5, name: incident_description");
    // A row may have no counts text at all. It reads as null, which differs from the "{}" that a
    // logged patrol without counts gets.
    EXPECT_EQ(read(patrol_search_row_sql, "p-old", query_patrol_search_row),
              R"({"id":"p-old","team_id":"team-hank","handler_id":"u","activity_date":"d","case_number":null,)"
              R"("environment":"yard","environment_counts":null,"total_areas":0,"locate":true,"guard_and_bark":false,)"
              R"("surrender":false,"apprehension":false,"notes":null,"created_at":"c"})");
    // The stored counts text comes back byte for byte.
    EXPECT_NE(read(patrol_search_row_sql, "p-kept", query_patrol_search_row)
                  .find(R"("environment_counts":"{\"b\":1, \"a\":2}","total_areas":3)"),
              std::string::npos);
    // A correction rewrites the column, and the row reads again.
    EXPECT_EQ(outcome_of(update_handler_protection(*state, supervisor, "p-null", protection("team-hank"))), "ok");
}

// ---- Media ----

UploadActivityMediaRequest media(const std::string& type, const std::string& activity, const std::string& name) {
    // No file is put at the path, and the uploads succeed all the same. Tests that care about the
    // size or the video flag overwrite them.
    UploadActivityMediaRequest r;
    r.activity_type = type;
    r.activity_id = activity;
    r.file_path = "/photos/" + name;
    r.file_name = name;
    r.file_type = "image/jpeg";
    r.file_size = 2048;
    return r;
}

TEST_F(ActivitiesTest, MediaListInRecordingOrderUnderTheirKindTag) {
    auto logged = log_handler_activity(handler, handler_activity("team-hank"), *state);
    ASSERT_TRUE(logged);
    std::vector<std::string> ids;
    // The names are out of alphabetical order and "c.jpg" comes twice, so a listing sorted by
    // name, or one that kept a single row per name, would fail below.
    for (const char* name : {"c.jpg", "a.jpg", "c.jpg", "b.mp4"}) {
        UploadActivityMediaRequest r = media("handler", logged->id, name);
        // The flag is the caller's word and is not worked out from file_type: b.mp4 is a video
        // here while its type stays "image/jpeg", and the expected JSON below shows both.
        r.is_video = std::string(name).ends_with(".mp4");
        r.file_size = r.is_video ? -1 : 0;  // stored as the caller states it
        auto uploaded = upload_activity_media(*state, fundraiser, r);
        ASSERT_TRUE(uploaded) << uploaded.error();
        // The uploader is taken from the session. It is the fundraiser, who may add media to the
        // record of a team that is not hers, so the owner rule of the activities does not apply
        // here.
        EXPECT_EQ(uploaded->uploaded_by, fundraiser_user.id);
        ids.push_back(uploaded->id);
    }
    EXPECT_NE(ids[0], ids[2]);
    auto listed = get_activity_media(*state, handler, "handler", logged->id);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> listed_ids, names;
    for (const auto& m : *listed) {
        listed_ids.push_back(m.id);
        names.push_back(m.file_name);
    }
    EXPECT_EQ(listed_ids, ids);
    EXPECT_EQ(names, (std::vector<std::string>{"c.jpg", "a.jpg", "c.jpg", "b.mp4"}));
    EXPECT_EQ(compact(listed->back()), R"({"id":")" + ids[3] + R"(","activity_type":"handler","activity_id":")" +
                                           logged->id +
                                           R"(","file_path":"/photos/b.mp4","file_name":"b.mp4","file_type":"image/jpeg",)"
                                           R"("file_size":-1,"is_video":true,"uploaded_by":")" +
                                           fundraiser_user.id + R"(","created_at":")" + listed->back().created_at +
                                           "\"}");

    // Media of an activity that is not there are kept all the same.
    ASSERT_TRUE(upload_activity_media(*state, handler, media("track", "no-such-track", "x.jpg")));
    EXPECT_EQ(get_activity_media(*state, handler, "track", "no-such-track")->size(), 1u);
    // Kind and id must both match. The id exists under "handler", and asking for it under "track"
    // finds nothing.
    EXPECT_TRUE(get_activity_media(*state, handler, "track", logged->id)->empty());
    // Listing compares the tag exactly but does not judge it: an unknown tag gives an empty list,
    // while the upload below refuses it with an error.
    EXPECT_TRUE(get_activity_media(*state, handler, "Handler", logged->id)->empty());

    // The kind must match to the letter. A capital, a plural, an empty text and a trailing space
    // are each refused, so nothing is trimmed or folded first.
    for (const char* bad : {"Patrol", "patrols", "", "handler "}) {
        EXPECT_EQ(outcome_of(upload_activity_media(*state, handler, media(bad, logged->id, "y.jpg"))),
                  "Invalid activity type")
            << bad;
        // Both the session and the kind are wrong here, and the session error wins, so the session
        // is checked first.
        EXPECT_EQ(outcome_of(upload_activity_media(*state, "not-a-session", media(bad, logged->id, "y.jpg"))),
                  no_session);
    }
    // Four uploads for the logged activity and one for the missing track. The refused ones left no
    // row.
    EXPECT_EQ(rows_in("activity_media"), 5);
    EXPECT_EQ(outcome_of(get_activity_media(*state, "not-a-session", "handler", logged->id)), no_session);

    run("UPDATE activity_media SET is_video = 2 WHERE id = ?1", {ids[0]});
    EXPECT_TRUE(get_activity_media(*state, handler, "handler", logged->id)->front().is_video);
    // This is 2 to the power of 32, whose low 32 bits are all zero. Cut down to 32 bits it would
    // read as false, so the reader must refuse it. The one bad row fails the whole listing.
    run("UPDATE activity_media SET is_video = 4294967296 WHERE id = ?1", {ids[0]});
    EXPECT_EQ(outcome_of(get_activity_media(*state, handler, "handler", logged->id)),
              "Database error: Integer 4294967296 out of range at index 7");
}

// ---- The feed ----

std::vector<std::string> feed_ids(const Result<json::Array>& feed) {
    // An error becomes a single entry with its text, so a comparison with expected ids fails and
    // shows the reason instead of reading a feed that is not there.
    std::vector<std::string> ids;
    if (!feed) return {"error: " + feed.error()};
    for (const auto& entry : *feed) ids.push_back(entry.find("id")->as_string());
    return ids;
}

TEST_F(ActivitiesTest, TheFeedWritesEachKindWithItsOwnKeys) {
    // One row of each kind, a day apart, so the order of the feed is fixed. The track names a team
    // that does not exist and must still be listed, with null names. The protection's team has no
    // handler account but does have its stored names.
    run_unchecked(
        "INSERT INTO patrol_searches VALUES ('p', 'team-hank', 'u', '2025-03-05', 'C1', 'yard,house', "
        "'{\"yard\":1}', 1, 2, 0, 1, 0, NULL, 'c1');"
        "INSERT INTO tracks VALUES ('t', 'gone-team', 'u', '2025-03-04', NULL, 'suspect', 0, 1, 0, 0, NULL, 'c2');"
        "INSERT INTO detections VALUES ('d', 'team-olga', 'u', '2025-03-03', NULL, 'explosives', 'vehicle', 3, 1, 1, "
        "1, 2, 0, NULL, 'n', 'c3');"
        "INSERT INTO handler_activities VALUES ('a', 'team-hank', 'u', '2025-03-02', 1, 2, 3, 4, NULL, 'c4');"
        "INSERT INTO handler_protections VALUES ('r', 'team-nobody', 'u', '2025-03-01', 'X', 'pushed', NULL, 'c5');");
    auto feed = get_recent_activities(*state, fundraiser, std::nullopt);
    ASSERT_TRUE(feed) << feed.error();
    std::vector<std::string> entries;
    for (const auto& entry : *feed) entries.push_back(json::to_compact(entry));
    // Key order counts here too, and it differs from the records' own: no entry has a handler_id,
    // and a patrol's counts and areas, like a detection's stop and warrant flags, come after
    // k9_name.
    EXPECT_EQ(entries,
              (std::vector<std::string>{
                  R"({"id":"p","type":"patrol","team_id":"team-hank","activity_date":"2025-03-05","case_number":"C1",)"
                  R"("environment":"yard,house","locate":true,"guard_and_bark":false,"surrender":true,)"
                  R"("apprehension":false,"notes":null,"created_at":"c1","handler_name":"Hank Hill","k9_name":"Rex",)"
                  R"("environment_counts":"{\"yard\":1}","total_areas":1})",
                  R"({"id":"t","type":"track","team_id":"gone-team","activity_date":"2025-03-04","case_number":null,)"
                  R"("subject_type":"suspect","locate":false,"apprehension":true,"guard_and_bark":false,)"
                  R"("surrender":false,"notes":null,"created_at":"c2","handler_name":null,"k9_name":null})",
                  R"({"id":"d","type":"detection","team_id":"team-olga","activity_date":"2025-03-03",)"
                  R"("case_number":null,"specialty":"explosives","environment":"vehicle","quantity":3,"alerts":true,)"
                  R"("alert_count":2,"contraband_located":false,"contraband_description":null,"notes":"n",)"
                  R"("created_at":"c3","handler_name":"Olga Berg","k9_name":"Nova","traffic_stop":true,"search_warrant":true})",
                  R"({"id":"a","type":"handler","team_id":"team-hank","activity_date":"2025-03-02","arrests":1,)"
                  R"("cases_taken":2,"citations_issued":3,"vehicles_towed":4,"notes":null,"created_at":"c4",)"
                  R"("handler_name":"Hank Hill","k9_name":"Rex"})",
                  R"({"id":"r","type":"protection","team_id":"team-nobody","activity_date":"2025-03-01",)"
                  R"("case_number":"X","incident_description":"pushed","notes":null,"created_at":"c5",)"
                  R"("handler_name":"Vacant","k9_name":"Ghost"})",
              }));

    EXPECT_EQ(outcome_of(get_recent_activities(*state, "not-a-session", std::nullopt)), no_session);
    // One unreadable row fails the whole feed instead of being left out. The error says index 4
    // where the row reader above says 5, because each query numbers its own columns and the feed
    // does not select handler_id.
    run("UPDATE handler_protections SET incident_description = NULL");
    EXPECT_EQ(outcome_of(get_recent_activities(*state, supervisor, std::nullopt)),
              "Database error: Invalid column type Null at index: 4, name: incident_description");
}

TEST_F(ActivitiesTest, TheFeedMergesByDateTextWithTiesInKindOrder) {
    auto insert_track = [&](const std::string& id, const std::string& date) {
        run("INSERT INTO tracks VALUES (?1, 'team-hank', ?2, ?3, NULL, 'suspect', 0, 0, 0, 0, NULL, 'c')",
            {id, handler_user.id, date});
    };
    auto insert_patrol = [&](const std::string& id, const std::string& date) {
        run("INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, locate, created_at) "
            "VALUES (?1, 'team-hank', ?2, ?3, '', 0, 'c')",
            {id, handler_user.id, date});
    };
    auto insert_detection = [&](const std::string& id, const std::string& date) {
        run("INSERT INTO detections (id, team_id, handler_id, activity_date, specialty, environment, alerts, "
            "created_at) VALUES (?1, 'team-hank', ?2, ?3, 's', '', 0, 'c')",
            {id, handler_user.id, date});
    };
    auto insert_protection = [&](const std::string& id, const std::string& date) {
        run("INSERT INTO handler_protections VALUES (?1, 'team-hank', ?2, ?3, NULL, 'x', NULL, 'c')",
            {id, handler_user.id, date});
    };
    EXPECT_TRUE(get_recent_activities(*state, handler, std::nullopt)->empty());

    // Inserted so that insertion order would give the wrong answer. On equal dates patrol comes
    // before track and detection before protection. "2024-05-01T08:00" is newer than "2024-05-01"
    // because dates compare as text and a longer text follows its own prefix.
    insert_protection("r-tie", "2024-05-02");
    insert_detection("d-tie", "2024-05-02");
    insert_track("t-tie", "2024-05-03");
    insert_patrol("p-tie", "2024-05-03");
    insert_patrol("p-day", "2024-05-01");
    insert_track("t-time", "2024-05-01T08:00");
    EXPECT_EQ(feed_ids(get_recent_activities(*state, handler, std::nullopt)),
              (std::vector<std::string>{"p-tie", "t-tie", "d-tie", "r-tie", "t-time", "p-day"}));
    // The limit applies after the kinds are merged, so 1 gives one entry in all and not one of
    // each kind.
    EXPECT_EQ(feed_ids(get_recent_activities(*state, handler, 1)), std::vector<std::string>{"p-tie"});
    // Zero is a real limit and gives nothing. It must not be taken for an absent one, which means
    // 50.
    EXPECT_TRUE(get_recent_activities(*state, handler, 0)->empty());

    // 30 tracks newer than everything else: a limit of 20 is 20 tracks.
    for (int k = 0; k < 30; ++k) insert_track("new-" + std::to_string(k), "2025-01-" + std::to_string(10 + k / 2) + "T" + std::to_string(10 + k % 2));
    auto newest = get_recent_activities(*state, handler, 20);
    ASSERT_TRUE(newest);
    ASSERT_EQ(newest->size(), 20u);
    for (const auto& entry : *newest) EXPECT_EQ(entry.find("type")->as_string(), "track");
    // Two tracks fall on each of 15 days. The last one, k = 29, has the day 10 + 14 = 24 and the
    // hour 10 + 1 = 11, which makes it the newest.
    EXPECT_EQ(newest->front().find("activity_date")->as_string(), "2025-01-24T11");

    // 56 rows in all: absent is 50, negative and huge cut nothing.
    for (int k = 0; k < 20; ++k) insert_patrol("old-" + std::to_string(k), "2020-01-01");
    // The 56 rows are the 6 from the start of the test, 30 tracks and 20 old patrols.
    EXPECT_EQ(get_recent_activities(*state, handler, std::nullopt)->size(), 50u);
    EXPECT_EQ(get_recent_activities(*state, handler, -1)->size(), 56u);
    EXPECT_EQ(get_recent_activities(*state, handler, 2147483647)->size(), 56u);
    auto everything = get_recent_activities(*state, handler, -5);
    ASSERT_TRUE(everything);
    EXPECT_EQ(everything->back().find("activity_date")->as_string(), "2020-01-01");
}

// A team's month is answered whole, however many newer records the unit
// has, and read as the team's statistics read the month.
TEST_F(ActivitiesTest, TheFeedOfOneTeamsMonthHoldsAllOfItsRecords) {
    // Each branch names only the columns its table needs, but all of them use ?1 to ?4 for id,
    // team, handler and date, so one parameter list serves all five. A table name that is not
    // listed falls to the last branch, the protections.
    auto insert = [&](const char* table, const std::string& id, const std::string& team, const std::string& date) {
        const std::string columns = std::string(table) == "patrol_searches"
                                        ? "(id, team_id, handler_id, activity_date, environment, locate, created_at) VALUES (?1, ?2, ?3, ?4, '', 0, 'c')"
                                    : std::string(table) == "tracks"
                                        ? "(id, team_id, handler_id, activity_date, subject_type, locate, created_at) VALUES (?1, ?2, ?3, ?4, 'suspect', 0, 'c')"
                                    : std::string(table) == "detections"
                                        ? "(id, team_id, handler_id, activity_date, specialty, environment, alerts, created_at) VALUES (?1, ?2, ?3, ?4, 's', '', 0, 'c')"
                                    : std::string(table) == "handler_activities"
                                        ? "(id, team_id, handler_id, activity_date, created_at) VALUES (?1, ?2, ?3, ?4, 'c')"
                                        : "(id, team_id, handler_id, activity_date, incident_description, created_at) VALUES (?1, ?2, ?3, ?4, 'x', 'c')";
        run(std::string("INSERT INTO ") + table + " " + columns, {id, team, handler_user.id, date});
    };
    // June 2024 of Hank's team, every kind, and its neighbours just outside.
    insert("patrol_searches", "p-first", "team-hank", "2024-06-01T00:00");
    // The rows around here sit right at the edges: midnight on June 1 and 23:59 on June 30 belong
    // to the month, 23:59 on May 31 and midnight on July 1 do not.
    insert("tracks", "t-mid", "team-hank", "2024-06-15T12:00");
    insert("detections", "d-mid", "team-hank", "2024-06-15T09:00");
    insert("handler_activities", "a-mid", "team-hank", "2024-06-10");
    insert("handler_protections", "r-mid", "team-hank", "2024-06-11");
    insert("tracks", "t-last", "team-hank", "2024-06-30T23:59");
    insert("patrol_searches", "before", "team-hank", "2024-05-31T23:59");
    insert("detections", "after", "team-hank", "2024-07-01T00:00");
    insert("tracks", "olga-june", "team-olga", "2024-06-20");
    // 120 newer records of the unit.
    for (int k = 0; k < 120; ++k)
        insert(k % 2 ? "tracks" : "patrol_searches", "new-" + std::to_string(k), k % 3 ? "team-olga" : "team-hank",
               "2025-02-" + std::to_string(10 + k % 18));

    // Newest first across the kinds. On June 15 the track at 12:00 stands before the detection at
    // 09:00, so the time in the text decides and the order of kinds does not.
    const std::vector<std::string> hanks_june = {"t-last", "t-mid", "d-mid", "r-mid", "a-mid", "p-first"};
    EXPECT_EQ(feed_ids(get_recent_activities(*state, handler, std::nullopt, "team-hank", "2024-06")), hanks_june);
    EXPECT_EQ(feed_ids(get_recent_activities(*state, supervisor, 2, "team-hank", "2024-06")),
              (std::vector<std::string>{"t-last", "t-mid"}));
    auto junes = feed_ids(get_recent_activities(*state, handler, std::nullopt, std::nullopt, "2024-06"));
    // Hank's six records and Olga's one: without a team the month covers the whole unit.
    EXPECT_EQ(junes.size(), 7u);
    EXPECT_NE(std::find(junes.begin(), junes.end(), "olga-june"), junes.end());
    EXPECT_TRUE(get_recent_activities(*state, handler, std::nullopt, "team-nobody", "2024-06")->empty());
    // A team without a month is its newest, 50 unless told otherwise.
    auto hanks = get_recent_activities(*state, handler, std::nullopt, "team-hank", std::nullopt);
    ASSERT_TRUE(hanks);
    // Hank's team has 8 of the rows inserted by name, six in June and two just outside, and 40 of
    // the 120 newer ones, those where k is divisible by 3. That makes 48, just under the default
    // limit of 50.
    EXPECT_EQ(hanks->size(), 48u);
    for (const auto& entry : *hanks) EXPECT_EQ(entry.find("team_id")->as_string(), "team-hank");
    EXPECT_EQ(get_recent_activities(*state, handler, std::nullopt)->size(), 50u) << "the unit's feed as before";

    // The month must be exactly four digits, a hyphen and a real two-digit month. A full date is
    // refused as well, although it begins with a valid month.
    for (const char* month : {"2024-6", "2024-13", "June", "", "2024-06-01"})
        EXPECT_EQ(outcome_of(get_recent_activities(*state, handler, std::nullopt, "team-hank", std::string(month))),
                  "Invalid month: expected YYYY-MM, such as 2025-03")
            << month;
    EXPECT_EQ(outcome_of(get_recent_activities(*state, "not-a-session", std::nullopt, "team-hank", "2024-06")),
              no_session);
}


// ---- Analytics ----

namespace analytics_cases {

// The metrics as JSON with every count zero unless named.
std::string metrics_json(std::initializer_list<std::pair<const char*, double>> values) {
    // Walks the record's own member list, so the keys come in the order the record is written and
    // a new member appears here by itself with zero. The same text serves as an expected answer
    // and as the stored metrics of a linked report.
    json::Object o;
    for (const auto& member : records::activity_analytics_members) {
        double v = 0;
        // A name that matches no member has no effect, so a misspelt key leaves its figure at
        // zero. If a key is given twice, the later value wins.
        for (const auto& [key, given] : values)
            if (member.key == key) v = given;
        // Counts are written as integers and rates as floating point, so a zero is 0 for one and
        // 0.0 for the other. Exact comparison depends on this difference.
        if (member.count)
            o.append(std::string(member.key), static_cast<std::int64_t>(v));
        else
            o.append(std::string(member.key), v);
    }
    return json::to_compact(o);
}

}  // namespace analytics_cases

// Inserts rows directly and not through the log commands, so a test can choose dates and flag
// values freely, including a flag of 2 or a date that is none.
class AnalyticsTest : public ActivitiesTest {
protected:
    // The flags are plain integers in the order locate, apprehension, surrender, guard. The first
    // two have no default because most figures depend on them.
    void patrol_row(const std::string& team, const std::string& date, int locate, int apprehension,
                    int surrender = 0, int guard = 0) {
        run("INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, locate, apprehension, "
            "surrender, guard_and_bark, created_at) VALUES (?1, ?2, ?3, ?4, '', ?5, ?6, ?7, ?8, 'c')",
            {new_uuid_v4(), team, handler_user.id, date, locate, apprehension, surrender, guard});
    }
    void track_row(const std::string& team, const std::string& date, int locate, int apprehension,
                   int surrender = 0, int guard = 0) {
        run("INSERT INTO tracks (id, team_id, handler_id, activity_date, subject_type, locate, apprehension, "
            "surrender, guard_and_bark, created_at) VALUES (?1, ?2, ?3, ?4, 'suspect', ?5, ?6, ?7, ?8, 'c')",
            {new_uuid_v4(), team, handler_user.id, date, locate, apprehension, surrender, guard});
    }
    // The flag alerts and the number alert_count are separate columns, and a test can set them
    // independently. Quantity and alert_count are 64-bit, so their sums can be pushed past the
    // 32-bit range.
    void detection_row(const std::string& team, const std::string& date, const std::string& environment,
                       std::int64_t quantity, int alerts, std::int64_t alert_count, int contraband) {
        run("INSERT INTO detections (id, team_id, handler_id, activity_date, specialty, environment, quantity, alerts, "
            "alert_count, contraband_located, created_at) VALUES (?1, ?2, ?3, ?4, 's', ?5, ?6, ?7, ?8, ?9, 'c')",
            {new_uuid_v4(), team, handler_user.id, date, environment, quantity, alerts, alert_count, contraband});
    }
    // The metrics are stored exactly as given, so text that is not JSON or lacks keys can stand in
    // the table as an approved report.
    void linked_report(const std::string& device, const std::string& month, const std::string& metrics) {
        run("INSERT INTO linked_reports (id, source_device_id, handler_name, month, metrics_json, approved_at) "
            "VALUES (?1, ?2, 'Remote Handler', ?3, ?4, 'now')",
            {new_uuid_v4(), device, month, metrics});
    }

    // Gives the unit's figures as JSON, or the error text, so a failed command shows its reason in
    // the comparison.
    std::string analytics(const std::optional<std::string>& month = std::nullopt) {
        auto a = get_activity_analytics(supervisor, month, *state);
        return a ? compact(*a) : a.error();
    }
    // Asks with Hank's session whatever the team. Reading another team's figures is allowed,
    // unlike logging for it.
    std::string team_stats(const std::string& team, const std::optional<std::string>& month = std::nullopt) {
        auto a = get_team_activity_stats(handler, team, month, *state);
        return a ? compact(*a) : a.error();
    }
};

std::string zeros_with(std::initializer_list<std::pair<const char*, double>> values) {
    return analytics_cases::metrics_json(values);
}

TEST_F(AnalyticsTest, EmptyDatabaseAndFirstRecordsGiveExactFigures) {
    EXPECT_EQ(analytics(), zeros_with({}));
    EXPECT_EQ(analytics("2024-05"), zeros_with({}));

    patrol_row("team-hank", "2024-05-10", 1, 0);
    // The one patrol has one locate, so 1 of 1 gives 100 for both success rates. Patrol efficiency
    // stays 0, as it goes by apprehensions and there is none.
    EXPECT_EQ(analytics(), zeros_with({{"total_patrol_searches", 1}, {"total_deployments", 1}, {"total_locates", 1},
                                       {"success_rate", 100}, {"patrol_tracking_deployments", 1},
                                       {"patrol_success_rate", 100}}));

    // The environment names are capitalised and still count under detection_business and
    // detection_residence, so case does not matter. One detection with two places adds to both.
    detection_row("team-olga", "2024-05-11", "Business,Residence", 4, 1, 3, 1);
    // This one has contraband but no alert. It counts in total_contraband, yet it adds nothing to
    // the contraband found through alerts, so the accuracy stays at 1 of 3.
    detection_row("team-olga", "2024-05-12", "vehicle", 1, 0, 0, 1);
    const std::string with_detections = analytics();
    // 1 of 3 alerts led to contraband: 1 / 3 * 100, in that order.
    EXPECT_NE(with_detections.find(R"("detection_accuracy":33.33333333333333,)"), std::string::npos) << with_detections;
    // total_searches adds the quantities, 4 + 1 = 5, while detection_callouts counts the two rows.
    // The hit rate is 2 finds in 2 callouts. The success rate of 100 agrees with 1 locate and 2
    // finds over 3 deployments.
    EXPECT_EQ(with_detections,
              zeros_with({{"total_patrol_searches", 1}, {"total_detections", 2}, {"total_deployments", 3},
                          {"total_locates", 1}, {"total_alerts", 3}, {"total_contraband", 2},
                          {"detection_business", 1}, {"detection_residence", 1}, {"detection_vehicle", 1},
                          {"success_rate", 100}, {"detection_accuracy", 1.0 / 3.0 * 100.0},
                          {"patrol_tracking_deployments", 1}, {"patrol_success_rate", 100},
                          {"detection_callouts", 2}, {"total_searches", 5}, {"contraband_hit_rate", 100},
                          {"alert_accuracy", 1.0 / 3.0 * 100.0}}));

    // A fundraiser sees what a supervisor sees.
    auto as_fundraiser = get_activity_analytics(fundraiser, std::nullopt, *state);
    ASSERT_TRUE(as_fundraiser);
    EXPECT_EQ(compact(*as_fundraiser), analytics());
    EXPECT_EQ(outcome_of(get_activity_analytics("not-a-session", std::nullopt, *state)), no_session);
    EXPECT_EQ(outcome_of(get_team_activity_stats("not-a-session", "team-hank", std::nullopt, *state)), no_session);
}

TEST_F(AnalyticsTest, MonthsMatchTheDateTextExactly) {
    patrol_row("team-hank", "2024-05-31", 0, 1);
    patrol_row("team-hank", "2024-06-01T07:30", 0, 0);
    // Belongs to no month, but it must still count when no month is asked for.
    patrol_row("team-hank", "not a date", 0, 0);
    track_row("team-hank", "2024-05-02", 1, 1, 1, 1);
    // The locate value of 2 reads as true in the row readers and in the feed, but it is left out
    // of the sums. In May total_locates is therefore 1, from the other track alone.
    track_row("team-hank", "2024-05-03", 2, 0, 0, 0);  // a flag counts only as 1
    run("INSERT INTO handler_activities VALUES ('a1', 'team-hank', ?1, '2024-05-04', 2, 3, 4, 5, NULL, 'c')",
        {handler_user.id});
    run("INSERT INTO handler_activities VALUES ('a2', 'team-hank', ?1, '2024-06-04', 10, 10, 10, 10, NULL, 'c')",
        {handler_user.id});
    run("INSERT INTO handler_protections VALUES ('r1', 'team-hank', ?1, '2024-05-05', NULL, 'x', NULL, 'c')",
        {handler_user.id});
    // One training log in May with 45 minutes and one in July with 15, so May shows 45 and the
    // figures without a month show 60.
    run("INSERT INTO k9_training_logs (id, team_id, training_date, training_types, performance_rating, "
        "duration_minutes, created_by, created_at, updated_at) VALUES ('k1', 'team-hank', '2024-05-06', 'obedience', "
        "'good', 45, ?1, 'c', 'c'), ('k2', 'team-hank', '2024-07-06', 'obedience', 'good', 15, ?1, 'c', 'c')",
        {handler_user.id});

    // One patrol and two tracks make 3 deployments. The patrol and the first track each have an
    // apprehension, and that track also has the only locate that counts. Patrol efficiency is 1
    // apprehension in 1 patrol search, so the track's apprehension stays out of it.
    const std::string may = zeros_with(
        {{"total_patrol_searches", 1}, {"total_tracks", 2}, {"total_deployments", 3}, {"total_locates", 1},
         {"total_apprehensions", 2}, {"total_surrenders", 1}, {"total_guard_and_bark", 1}, {"total_arrests", 2},
         {"total_citations", 4}, {"total_cases_taken", 3}, {"total_vehicles_towed", 5}, {"total_protection", 1},
         {"success_rate", 100}, {"patrol_efficiency", 100}, {"total_training_minutes", 45},
         {"patrol_tracking_deployments", 3}, {"patrol_success_rate", 100}});
    EXPECT_EQ(analytics("2024-05"), may);
    // Unlike the feed and the trends, the analytics do not refuse a malformed month. The text
    // simply matches no record, and every figure is zero.
    EXPECT_EQ(analytics("2024-5"), zeros_with({}));
    EXPECT_EQ(analytics(""), zeros_with({}));
    EXPECT_EQ(analytics("2024-05' OR '1'='1"), zeros_with({}));
    const std::string all = analytics();
    EXPECT_NE(all.find(R"("total_patrol_searches":3,"total_tracks":2,"total_detections":0,"total_deployments":5,)"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find(R"("total_training_minutes":60,)"), std::string::npos) << all;
    // Over all dates there are 3 patrol searches and still just 1 apprehension among them.
    EXPECT_NE(all.find(R"("patrol_efficiency":33.33333333333333,)"), std::string::npos) << all;

    // One team's figures leave out its handler activities, protections and training.
    const std::string team_may = team_stats("team-hank", "2024-05");
    // The patrol and track figures equal those in may, since all the rows are this team's.
    // Arrests, citations, cases, vehicles, protections and training minutes fall to zero.
    EXPECT_EQ(team_may, zeros_with({{"total_patrol_searches", 1}, {"total_tracks", 2}, {"total_deployments", 3},
                                    {"total_locates", 1}, {"total_apprehensions", 2}, {"total_surrenders", 1},
                                    {"total_guard_and_bark", 1}, {"success_rate", 100}, {"patrol_efficiency", 100},
                                    {"patrol_tracking_deployments", 3}, {"patrol_success_rate", 100}}));
    EXPECT_EQ(team_stats("team-olga", "2024-05"), zeros_with({}));
    EXPECT_EQ(team_stats("no-such-team"), zeros_with({}));
}

TEST_F(AnalyticsTest, ApprovedLinkedReportsAddTheirCountsAndRebuildTheHiddenOnes) {
    using analytics_cases::metrics_json;
    // 10 patrol searches at 25 % efficiency: 2.5 apprehensions, rounded away from zero.
    linked_report("device-a", "2025-03", metrics_json({{"total_patrol_searches", 10}, {"patrol_efficiency", 25}}));
    // 10 searches at 25 % give 2.5, which becomes 3, and 3 of 10 is 30 %, not the 25 % of the
    // report. The rebuilt number is used for the efficiency alone: total_apprehensions and the
    // success rate stay at zero.
    EXPECT_EQ(analytics("2025-03"),
              zeros_with({{"total_patrol_searches", 10}, {"total_deployments", 10}, {"patrol_efficiency", 30},
                          {"patrol_tracking_deployments", 10}}));

    // Derived figures and rates of a review are not added.
    linked_report("device-b", "2025-03",
                  metrics_json({{"total_alerts", 5}, {"alert_accuracy", 50}, {"total_detections", 2},
                                {"total_contraband", 1}, {"total_deployments", 99}, {"success_rate", 99},
                                {"total_arrests", 7}, {"total_training_minutes", 30}, {"total_searches", 4},
                                {"detection_vehicle", 1}, {"detection_callouts", 50}}));
    linked_report("device-c", "2025-03", R"({"total_patrol_searches":100})");  // lacks 27 keys: adds nothing
    // Text that does not parse is passed over without an error, so one bad report cannot take the
    // figures of the others away.
    linked_report("device-d", "2025-03", "not json");
    linked_report("device-e", "2025-04", metrics_json({{"total_tracks", 4}}));
    detection_row("team-hank", "2025-03-09", "", 1, 1, 1, 1);
    const std::string march = analytics("2025-03");
    // Reports and the local detection are added, then the rates are worked out anew. Detections
    // are 2 + 1, deployments 10 + 3 = 13 and not the 99 reported, searches 4 + 1. The report's 5
    // alerts at 50 % give 2.5, rounded to 3, and with the local one that is 4 of 6 alerts.
    EXPECT_EQ(march, zeros_with({{"total_patrol_searches", 10}, {"total_detections", 3}, {"total_deployments", 13},
                                 {"total_alerts", 6}, {"total_contraband", 2}, {"total_arrests", 7},
                                 {"detection_vehicle", 1}, {"success_rate", 2.0 / 13.0 * 100.0},
                                 {"detection_accuracy", 4.0 / 6.0 * 100.0}, {"patrol_efficiency", 30},
                                 {"total_training_minutes", 30}, {"patrol_tracking_deployments", 10},
                                 {"detection_callouts", 3}, {"total_searches", 5},
                                 {"contraband_hit_rate", 2.0 / 3.0 * 100.0}, {"alert_accuracy", 4.0 / 6.0 * 100.0}}));
    EXPECT_NE(analytics().find(R"("total_tracks":4,)"), std::string::npos);
    // Linked reports count for the unit, never for one team.
    EXPECT_NE(team_stats("team-hank", "2025-03").find(R"("total_patrol_searches":0,)"), std::string::npos);
}

TEST_F(AnalyticsTest, SumsBeyondThirtyTwoBitsCountZeroOrSaturate) {
    // Together with the next row both sums reach 2147483648, one more than a 32-bit integer holds.
    detection_row("team-hank", "2025-01-01", "", 2147483647, 1, 2147483647, 0);
    detection_row("team-hank", "2025-01-02", "", 1, 1, 1, 0);
    const std::string a = analytics();
    // Neither sum can be read as a 32-bit integer: both count 0.
    EXPECT_NE(a.find(R"("total_alerts":0,)"), std::string::npos) << a;
    EXPECT_NE(a.find(R"("total_searches":0,)"), std::string::npos) << a;
    // The number of rows does not depend on the sums that could not be read, so it stays right.
    EXPECT_NE(a.find(R"("total_detections":2,)"), std::string::npos) << a;

    // Two reviews at the top of the range add up in 64 bits and are written saturated.
    const std::string big = analytics_cases::metrics_json({{"total_tracks", 2147483647}});
    // The two reports add up to 4294967294, which is written as 2147483647. This differs from the
    // local sums above, which fall to 0 when they pass the same limit.
    linked_report("device-a", "2025-02", big);
    linked_report("device-b", "2025-02", big);
    const std::string february = analytics("2025-02");
    EXPECT_NE(february.find(R"("total_tracks":2147483647,"total_detections":0,"total_deployments":2147483647,)"),
              std::string::npos)
        << february;
}

TEST_F(AnalyticsTest, LinkedReportTotalsSkipWhatDoesNotRead) {
    using analytics_cases::metrics_json;
    // 3 searches at 33.3 % give 0.999 apprehensions. Cutting off the fraction would give 0, so
    // this tells rounding from truncation.
    linked_report("device-a", "2025-03", metrics_json({{"total_patrol_searches", 3}, {"patrol_efficiency", 33.3}}));
    linked_report("device-b", "2025-03", metrics_json({{"total_alerts", 5}, {"alert_accuracy", 50}}));
    // The positional form of the same record reads too.
    json::Array positional;
    // An array has no keys, so each value counts by its place in the member list. Every place is
    // filled, and only the one of total_locates is not zero.
    for (const auto& member : records::activity_analytics_members)
        positional.push_back(member.key == "total_locates" ? json::Value(2) : json::Value(0));
    linked_report("device-c", "2025-03", json::to_compact(positional));
    std::string missing_rate = metrics_json({{"total_tracks", 9}});
    // Takes out 21 characters, the leading comma included, so what is left is still valid JSON and
    // lacks just this one rate. The report is skipped for the missing key, not for broken text.
    missing_rate.replace(missing_rate.find(R"(,"alert_accuracy":0.0)"), 21, "");
    linked_report("device-d", "2025-03", missing_rate);
    // Puts a second total_tracks right after the opening brace. Both hold the same value, and the
    // report is skipped all the same, so a repeated key is enough.
    linked_report("device-e", "2025-03", metrics_json({{"total_tracks", 1}}).replace(1, 0, R"("total_tracks":1,)"));
    linked_report("device-f", "2025-04", metrics_json({{"total_tracks", 1}}));
    // The bytes stay the same and only the stored type changes, so this checks that metrics are
    // read from text columns and not from blobs.
    run("UPDATE linked_reports SET metrics_json = CAST(metrics_json AS BLOB) WHERE source_device_id = 'device-f'");

    auto sums = with_db([](Database& db) { return sum_linked_report_metrics(db, std::string("2025-03")); });
    EXPECT_EQ(sums.patrol_searches, 3);
    EXPECT_EQ(sums.patrol_apprehensions, 1);  // 0.999 rounds to 1
    EXPECT_EQ(sums.alerts, 5);
    EXPECT_EQ(sums.contraband_alerts, 3);  // 2.5 rounds away from zero
    EXPECT_EQ(sums.locates, 2);
    // Neither the 9 tracks of the report without a rate nor the 1 of the report with a repeated
    // key was added.
    EXPECT_EQ(sums.tracks, 0);
    auto every_month = with_db([](Database& db) { return sum_linked_report_metrics(db, std::nullopt); });
    EXPECT_EQ(every_month.tracks, 0);  // the only April review is no text
    EXPECT_EQ(every_month.patrol_searches, 3);
    auto none = with_db([](Database& db) { return sum_linked_report_metrics(db, std::string("2025-05")); });
    EXPECT_EQ(none.patrol_searches + none.alerts + none.locates, 0);
    // A missing table gives zero sums and no error, and the analytics as a whole still answer.
    // This has to come last, because the table is gone for the rest of the test.
    run("DROP TABLE linked_reports");
    auto no_table = with_db([](Database& db) { return sum_linked_report_metrics(db, std::nullopt); });
    EXPECT_EQ(no_table.patrol_searches, 0);
    EXPECT_EQ(analytics(), zeros_with({}));
}

// ---- Trends ----

TEST(TrendPeriods, MonthKeysAndDayCountsFollowTheMonthText) {
    // The month text is split at its hyphens. A year that does not read as a 32-bit number becomes
    // 2026 and such a month becomes 1, so "abc" ends at 2026-01 and "2025" at 2025-01. A plus sign
    // is accepted, and a third part is ignored, as "+2025-+04-17" shows.
    struct Case {
        std::string month;
        // The keys are the twelve months up to the chosen one, written anew from the numbers read:
        // "2025-3" gives keys from 2024-04 to 2025-03. A month of 13 or 14 runs on into the next
        // year and 0 goes back to December.
        std::string first_key;
        std::string last_key;
        // February follows the full leap year rule, with 29 days in 2000 and 28 in 1900. A month
        // number outside 1 to 12 gets 30 days, so "2025-13" has 30 although its last key is a
        // January.
        std::size_t days;
        // Day keys repeat the month text as given and add the day, in contrast to the month keys.
        // "2025-3" therefore gives "2025-3-01", and "2025" gives "2025-01", which is a day key
        // although it looks like a month.
        std::string first_day;
    } cases[] = {
        {"2025-03", "2024-04", "2025-03", 31, "2025-03-01"},
        {"2025-12", "2025-01", "2025-12", 31, "2025-12-01"},
        {"2025-01", "2024-02", "2025-01", 31, "2025-01-01"},
        {"2024-02", "2023-03", "2024-02", 29, "2024-02-01"},
        {"2025-02", "2024-03", "2025-02", 28, "2025-02-01"},
        {"2000-02", "1999-03", "2000-02", 29, "2000-02-01"},
        {"1900-02", "1899-03", "1900-02", 28, "1900-02-01"},
        {"2025-3", "2024-04", "2025-03", 31, "2025-3-01"},
        {"abc", "2025-02", "2026-01", 31, "abc-01"},
        {"", "2025-02", "2026-01", 31, "-01"},
        {"+2025-+04-17", "2024-05", "2025-04", 30, "+2025-+04-17-01"},
        {"2025", "2024-02", "2025-01", 31, "2025-01"},
        {"2025-00", "2024-01", "2024-12", 30, "2025-00-01"},
        {"2025-13", "2025-02", "2026-01", 30, "2025-13-01"},
        {"0-01", "-001-02", "0000-01", 31, "0-01-01"},
        {"12-11", "0011-12", "0012-11", 30, "12-11-01"},
        // Year arithmetic in 64 bits at both ends of the 32-bit range.
        {"2147483647-14", "2147483647-03", "2147483648-02", 30, "2147483647-14-01"},
        {"2147483648-03", "2025-04", "2026-03", 31, "2147483648-03-01"},
        {"-2147483648-03", "2026-2147483637", "2027-11", 30, "-2147483648-03-01"},
        {"2025-4294967295", "2025-4294967284", "2026-11", 30, "2025-4294967295-01"},
        {"2025-4294967296", "2024-02", "2025-01", 31, "2025-4294967296-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        TrendPeriods periods = trend_periods(c.month);
        // Stops the test if the window has the wrong length, because the lines below read its
        // first and last key.
        ASSERT_EQ(periods.months.size(), 12u);
        EXPECT_EQ(periods.months.front(), c.first_key);
        EXPECT_EQ(periods.months.back(), c.last_key);
        EXPECT_EQ(periods.days.size(), c.days);
        EXPECT_EQ(periods.days.front(), c.first_day);
    }
    // The second to last key, where the year steps from 2147483647 to 2147483648. In 32 bits this
    // step would overflow.
    EXPECT_EQ(trend_periods("2147483647-14").months[10], "2147483648-01");
    EXPECT_EQ(trend_periods("2025-4294967295").months[1], "2026-01");
    EXPECT_EQ(trend_periods("2025-02").days.back(), "2025-02-28");
}

class TrendsTest : public AnalyticsTest {
protected:
    // Uses EXPECT because ASSERT can only be used in a function that returns nothing. On an error
    // the caller gets empty trends, so callers that read points by place check the sizes first or
    // would have nothing to read.
    ActivityTrends trends(const std::optional<std::string>& month) {
        auto t = get_activity_trends(supervisor, month, *state);
        EXPECT_TRUE(t) << t.error();
        return t ? *t : ActivityTrends{};
    }
};

TEST_F(TrendsTest, PointsCountEachPeriodOfTheWindow) {
    ActivityTrends empty = trends("2025-03");
    // Periods without any record still get a point with zeros, so there are always 12 months and
    // as many days as the chosen month has.
    ASSERT_EQ(empty.monthly.size(), 12u);
    ASSERT_EQ(empty.daily.size(), 31u);
    EXPECT_EQ(json::to_compact(records::to_json(empty.monthly.front())),
              R"({"month":"2024-04","patrol":0,"tracks":0,"detections":0,"deployments":0,"locates":0,)"
              R"("apprehensions":0,"contraband":0})");
    EXPECT_EQ(json::to_compact(records::to_json(empty.daily.back())),
              R"({"day":"2025-03-31","patrol":0,"tracks":0,"detections":0,"deployments":0})");

    // This patrol and the track on the next line share a day, though the track's date has a time.
    // Both must land on the point for March 15.
    patrol_row("team-hank", "2025-03-15", 1, 1);
    track_row("team-olga", "2025-03-15T22:10", 1, 0);
    track_row("team-olga", "2024-04-01", 0, 1);
    track_row("team-olga", "2024-03-31", 1, 1);  // before the window
    patrol_row("team-hank", "2025-04-01", 1, 1);  // after the chosen month
    patrol_row("team-hank", "15/03/2025", 1, 1);  // no date SQLite reads
    detection_row("team-hank", "2025-03-02", "", 1, 1, 1, 1);
    detection_row("team-hank", "2025-03-02", "", 1, 0, 0, 0);

    ActivityTrends t = trends("2025-03");
    // The patrol, the track and the two detections make 4 deployments. Locates come from the
    // patrol and the track, the apprehension from the patrol alone, and contraband from one of the
    // two detections.
    EXPECT_EQ(json::to_compact(records::to_json(t.monthly.back())),
              R"({"month":"2025-03","patrol":1,"tracks":1,"detections":2,"deployments":4,"locates":2,)"
              R"("apprehensions":1,"contraband":1})");
    // The first month of the window is April of the year before, so March 2024 lies just outside
    // and its track appears nowhere.
    EXPECT_EQ(json::to_compact(records::to_json(t.monthly.front())),
              R"({"month":"2024-04","patrol":0,"tracks":1,"detections":0,"deployments":1,"locates":0,)"
              R"("apprehensions":1,"contraband":0})");
    // Days are counted from 0, so place 14 is the 15th of the month.
    EXPECT_EQ(json::to_compact(records::to_json(t.daily[14])),
              R"({"day":"2025-03-15","patrol":1,"tracks":1,"detections":0,"deployments":2})");
    EXPECT_EQ(json::to_compact(records::to_json(t.daily[1])),
              R"({"day":"2025-03-02","patrol":0,"tracks":0,"detections":2,"deployments":2})");
    // 4 deployments in March 2025 and 1 in April 2024 make 5. The three rows before, after and
    // without a readable date are therefore in no other point either.
    std::int64_t counted = 0;
    for (const auto& point : t.monthly) counted += point.deployments;
    EXPECT_EQ(counted, 5);

    // Only a real month is taken: each day's key would repeat any other text.
    const std::string refused = "Invalid month: expected YYYY-MM, such as 2025-03";
    // trend_periods itself copes with such texts, as the table further up shows, so the command
    // has to refuse them before it gets there. The million digits would otherwise be repeated in
    // the key of each day.
    for (const std::string& month : std::vector<std::string>{"2025-3", "abc", "", "2025-00", "2025-13", "+2025-03",
                                                             "2025-03-01", "20250-01", std::string(1'000'000, '9')}) {
        // Cuts the trace short, so that a failure on the longest text does not print a million
        // digits.
        SCOPED_TRACE(month.substr(0, 20));
        EXPECT_EQ(outcome_of(get_activity_trends(supervisor, month, *state)), refused);
    }
    EXPECT_EQ(trends("2025-12").daily.size(), 31u);
    // Eleven months before January of year 1 is February of year 0, and the key keeps four digits.
    EXPECT_EQ(trends("0001-01").monthly.front().month, "0000-02");

    // Without a month: the current UTC month, last.
    ActivityTrends now = trends(std::nullopt);
    // The first seven characters of an RFC 3339 time are the year and month, the same form as a
    // month key.
    EXPECT_EQ(now.monthly.back().month, format_rfc3339(system_now()).substr(0, 7));
    EXPECT_EQ(outcome_of(get_activity_trends("not-a-session", std::nullopt, *state)), no_session);
    poison();
    EXPECT_EQ(outcome_of(get_activity_trends(supervisor, std::nullopt, *state)), poisoned_lock_text);
}

// The trend queries give a map from period to count, and a failure shows as missing entries and
// not as an error.
TEST_F(TrendsTest, CollectTrendRowsNeverFails) {
    patrol_row("team-hank", "2025-03-15", 1, 1);
    // strftime gives NULL for this text, so the query returns a group without a key. That row is
    // left out, and the count for March must stay.
    patrol_row("team-hank", "garbage", 1, 1);
    auto counts = with_db([](Database& db) {
        return collect_trend_rows(
            db, "SELECT strftime('%Y-%m', activity_date) AS ym, COUNT(*) FROM patrol_searches GROUP BY ym", {});
    });
    EXPECT_EQ(counts, (std::map<std::string, std::int32_t>{{"2025-03", 1}}));
    // A query on a table that does not exist gives an empty map.
    auto broken = with_db([](Database& db) { return collect_trend_rows(db, "SELECT nothing FROM nowhere", {}); });
    EXPECT_TRUE(broken.empty());
    // Two parameters but one value: this too has to end in an empty map and not in an error.
    auto unbound = with_db([](Database& db) {
        return collect_trend_rows(db, "SELECT 'x', 1 WHERE ?1 = ?2", {std::string("only one")});
    });
    EXPECT_TRUE(unbound.empty());
}

}  // namespace
}  // namespace halvern
