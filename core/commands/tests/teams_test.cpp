// Teams, team files and team statistics against a real handler.db.
#include "commands/teams.hpp"

#include <gtest/gtest.h>

#include "testing/command_fixture.hpp"
#include "testing/log_capture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// Fixture for the team and file tests. Each test starts with one signed-in supervisor, "sam", and
// otherwise empty user and team tables, so expectations such as a users table holding just "sam"
// depend on this setup adding no further accounts.
class TeamsTest : public CommandTest {
protected:
    void SetUp() override {
        // The base setup has to come first, because token_for stores the user in the database that
        // the base fixture prepares.
        CommandTest::SetUp();
        supervisor = token_for("sam", UserRole::Supervisor);
    }

    // Fills in just the fields a creation needs. Status, badge, breed, photo and specialties stay
    // unset, so a test that doesn't set them sees the defaults of create_team: status "training"
    // and a NULL specialties column.
    static CreateTeamRequest team_request(const std::string& username, const std::string& k9 = "Rex") {
        CreateTeamRequest request;
        request.handler_name = "Hank Hill";
        request.k9_name = k9;
        request.username = username;
        request.password = "pw1234";
        return request;
    }

    // Creates a team as the supervisor, for tests where the creation itself is not the subject.
    // The capture keeps the narrated steps apart from any log the calling test compares. A failure
    // is recorded with EXPECT, since ASSERT can't be used in a function that returns a value; the
    // caller then goes on with an empty Team, whose id matches no row.
    Team make_team(CreateTeamRequest request) {
        LogCapture log;
        auto team = create_team(supervisor, request, *state);
        EXPECT_TRUE(team) << team.error();
        return team ? *team : Team{};
    }

    // Reads the owning account from the table instead of from the Team value. For an id without a
    // row, at(0) throws, which fails the test at that point.
    std::string handler_of(const std::string& team_id) {
        return column("SELECT handler_id FROM teams WHERE id = ?1", {team_id}).at(0);
    }

    std::string supervisor;
};

// Pins the complete narration, both wording and order, so adding, dropping or moving a log line in
// create_team needs a matching change here.
TEST_F(TeamsTest, CreateTeamNarratesEveryStep) {
    LogCapture log;
    CreateTeamRequest request = team_request("hank");
    request.badge_number = "B-12";
    request.breed = "Malinois";
    auto team = create_team(supervisor, request, *state);
    // The message after << is evaluated only when the assertion fails, so error() isn't called on
    // a result that holds a team.
    ASSERT_TRUE(team) << team.error();
    // The handler id is generated during the call, so it has to be read back before the expected
    // log line can be built.
    const std::string handler_id = handler_of(team->id);
    EXPECT_EQ(lines_of(log.str()), (std::vector<std::string>{
                                       "\U0001F535 CREATE TEAM called - Handler: Hank Hill, K9: Rex, Username: hank",
                                       "\u2705 Authorization passed",
                                       "\U0001F50D Checking if username 'hank' exists...",
                                       "\u2705 Username is available",
                                       "\U0001F510 Hashing password...",
                                       "\U0001F464 Creating handler user account...",
                                       "\u2705 Handler account created",
                                       "\U0001F415 Creating team record with handler_id: " + handler_id,
                                       "\u2705 Team created successfully",
                                   }));
    // The password must not turn up anywhere in the log, whatever the wording of the lines.
    EXPECT_EQ(log.str().find("pw1234"), std::string::npos);
    // In SQL, || with a NULL operand yields NULL, so a single unset column would spoil the whole
    // joined string; the comparison therefore proves that all six columns were written.
    EXPECT_EQ(column("SELECT full_name || '|' || role || '|' || badge_number || '|' || k9_name || '|' || k9_breed || "
                     "'|' || is_active FROM users WHERE id = ?1",
                     {handler_id}),
              std::vector<std::string>{"Hank Hill|handler|B-12|Rex|Malinois|1"});
    EXPECT_EQ(team->status, "training");
    EXPECT_TRUE(team->specialties.empty());
    EXPECT_EQ(team->created_at, team->updated_at);
    // The API shows an empty list both for "not given" and for "given but empty". The column keeps
    // them apart: NULL here, "[]" for an empty list. ifnull makes the NULL readable as text.
    EXPECT_EQ(column("SELECT ifnull(specialties, 'NULL') FROM teams"), std::vector<std::string>{"NULL"});
    // Account and team carry the same timestamp, so both inserts must use one reading of the
    // clock.
    EXPECT_EQ(column("SELECT created_at FROM users WHERE id = ?1", {handler_id}),
              std::vector<std::string>{team->created_at});
}

// The account is inserted before the team, so a refused team row must take the account with it. If
// the account stayed behind, the retry with the same username would be answered with "already
// taken".
TEST_F(TeamsTest, AFailedTeamInsertLeavesNoAccountAndTheRetrySucceeds) {
    CreateTeamRequest request = team_request("hank");
    // No check ahead of the inserts catches this status; the table's CHECK constraint rejects it
    // at the last step, after the account has been created.
    request.status = "lost";
    LogCapture first;
    auto failed = create_team(supervisor, request, *state);
    // outcome reduces a result to text: "ok" on success, otherwise the error message.
    EXPECT_EQ(outcome(failed),
              "Failed to create team: CHECK constraint failed: status IN ('active', 'training', 'retired')");
    auto lines = lines_of(first.str());
    // Nine lines are the eight steps of a successful run up to the team record, plus the failure
    // in place of the success line. ASSERT stops the test here if there are fewer, because indexes
    // 7 and 8 are read next.
    ASSERT_EQ(lines.size(), 9u) << first.str();
    // rfind with start position 0 tests for a prefix. The rest of the line is the generated id,
    // which can't be looked up because no row was kept.
    EXPECT_EQ(lines[7].rfind("\U0001F415 Creating team record with handler_id: ", 0), 0u);
    EXPECT_EQ(lines[8],
              "\u274C Failed to create team: CHECK constraint failed: status IN ('active', 'training', 'retired')");
    EXPECT_TRUE(column("SELECT id FROM users WHERE username = 'hank'").empty());
    EXPECT_TRUE(column("SELECT id FROM teams").empty());

    request.status = "active";
    LogCapture retry;
    auto team = create_team(supervisor, request, *state);
    ASSERT_TRUE(team) << team.error();
    EXPECT_EQ(column("SELECT id FROM users WHERE username = 'hank'"), std::vector<std::string>{handler_of(team->id)});
    EXPECT_EQ(lines_of(retry.str()).back(), "\u2705 Team created successfully");
}

// Each case breaks one rule, so the expected answer doesn't depend on the order in which username
// and password are checked.
TEST_F(TeamsTest, NewAccountsNeedANameAndAPassword) {
    struct Case {
        std::string username;
        std::string password;
        std::string answer;
    };
    // Blank means blank in the Unicode sense: U+3000 is the ideographic space. U+0085 is a control
    // character that UTF-8 encodes as two bytes, both above 0x7F, so a check for bytes below 0x20
    // would let it through. Control characters matter because the username is written into the
    // log, where a newline would begin a line of its own.
    const Case cases[] = {
        {"", "pw", "Username is required"},
        {" \t\u3000", "pw", "Username is required"},
        {"hank\nforged", "pw", "Username must not contain control characters"},
        {"hank\x1b[2J", "pw", "Username must not contain control characters"},
        {"hank\u0085", "pw", "Username must not contain control characters"},
        {"hank", "", "Password is required"},
    };
    for (const auto& c : cases) {
        CreateTeamRequest request = team_request(c.username);
        request.password = c.password;
        LogCapture log;
        EXPECT_EQ(outcome(create_team(supervisor, request, *state)), c.answer) << c.username;
        EXPECT_EQ(lines_of(log.str()).back(), "\u274C " + c.answer);
    }
    // Just the supervisor from SetUp is left, so none of the refused requests created an account.
    EXPECT_EQ(column("SELECT username FROM users"), std::vector<std::string>{"sam"});
    EXPECT_TRUE(column("SELECT id FROM teams").empty());
    // A name with blanks around it is kept as given.
    EXPECT_EQ(outcome(create_team(supervisor, team_request(" hank "), *state)), "ok");
}

// A refused call logs two lines: the header with the request, then the reason. The header comes
// before the token is checked, so it appears even for a token that belongs to nobody.
TEST_F(TeamsTest, CreateTeamRefusalsAreNarratedAndWriteNothing) {
    const std::string handler = token_for("hal", UserRole::Handler);
    const std::string fundraiser = token_for("fran", UserRole::Fundraiser);
    const std::string header = "\U0001F535 CREATE TEAM called - Handler: Hank Hill, K9: Rex, Username: new";
    struct Case {
        std::string token;
        std::string answer;
    };
    const Case cases[] = {
        {handler, "Only supervisors can create teams"},
        {fundraiser, "Only supervisors can create teams"},
        {"bogus", "Unauthorized: SQLite error: Query returned no rows"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(outcome(create_team(c.token, team_request("new"), *state)), c.answer);
        EXPECT_EQ(lines_of(log.str()), (std::vector<std::string>{header, "\u274C " + c.answer}));
    }
    // Poisoning comes after the other cases because they need a usable database to look up their
    // tokens.
    poison();
    LogCapture log;
    // create_team puts "Database lock failed: " in front of the lock error; the other team
    // commands return the bare text, as EveryTeamCommandChecksTheLock expects.
    const std::string poisoned = "Database lock failed: poisoned lock: another task failed inside";
    EXPECT_EQ(outcome(create_team(supervisor, team_request("new"), *state)), poisoned);
    EXPECT_EQ(lines_of(log.str()), (std::vector<std::string>{header, "\u274C " + poisoned}));
}

// The name "sam" is taken by the supervisor's own account, so uniqueness spans all roles and not
// just handlers. "Hank" beside "hank" is accepted because the comparison respects case.
TEST_F(TeamsTest, UserNamesAreComparedExactly) {
    make_team(team_request("hank"));
    LogCapture log;
    EXPECT_EQ(outcome(create_team(supervisor, team_request("sam"), *state)),
              "Username 'sam' is already taken");
    EXPECT_EQ(outcome(create_team(supervisor, team_request("Hank"), *state)), "ok");
}

TEST_F(TeamsTest, StatusAndSpecialtiesAreStoredAsGiven) {
    CreateTeamRequest active = team_request("a");
    active.status = "active";
    active.specialties = std::vector<std::string>{"patrol", "narcotics"};
    CreateTeamRequest empty_list = team_request("b");
    // An engaged optional holding an empty list, as opposed to an unset one, is stored as "[]" and
    // not as NULL.
    empty_list.specialties = std::vector<std::string>{};
    const Team first = make_team(active);
    const Team second = make_team(empty_list);
    EXPECT_EQ(first.status, "active");
    EXPECT_EQ(first.specialties, (std::vector<std::string>{"patrol", "narcotics"}));
    EXPECT_EQ(column("SELECT specialties FROM teams WHERE id = ?1", {first.id}),
              std::vector<std::string>{"[\"patrol\",\"narcotics\"]"});
    EXPECT_EQ(column("SELECT specialties FROM teams WHERE id = ?1", {second.id}), std::vector<std::string>{"[]"});
    // Reading the team back checks that the stored JSON text is parsed into the same list, in the
    // same order.
    auto read = get_team_by_id(supervisor, first.id, *state);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->specialties, first.specialties);
}

// An update replaces the whole record and is no patch: optional fields left unset in the request
// clear what was stored. A caller who wants to keep the photo or the specialties has to send them
// again.
TEST_F(TeamsTest, UpdateOverwritesEveryColumnAndAnswersTheRequest) {
    CreateTeamRequest request = team_request("hank");
    request.photo_path = "photo.png";
    request.specialties = std::vector<std::string>{"patrol"};
    const Team team = make_team(request);
    const std::string handler_id = handler_of(team.id);

    UpdateTeamRequest update;
    update.handler_name = "Hank H.";
    update.k9_name = "Rex II";
    update.status = "retired";
    update.breed = "Shepherd";
    auto answer = update_team(supervisor, team.id, update, *state);
    ASSERT_TRUE(answer) << answer.error();
    // The answer is built from the request and not read back from the table, so created_at is
    // blank there; the stored value is unchanged, as the read below shows.
    EXPECT_EQ(answer->created_at, "");
    EXPECT_EQ(answer->breed, "Shepherd");
    auto stored = get_team_by_id(supervisor, team.id, *state);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->photo_path, std::nullopt);
    EXPECT_TRUE(stored->specialties.empty());
    EXPECT_EQ(stored->status, "retired");
    EXPECT_EQ(stored->created_at, team.created_at);
    EXPECT_EQ(stored->updated_at, answer->updated_at);
    // Renaming the handler on the team doesn't move the team to another account.
    EXPECT_EQ(handler_of(team.id), handler_id);

    // An unknown id is no success.
    EXPECT_EQ(outcome(update_team(supervisor, "no-such-team", update, *state)), "Team not found");
    // The same CHECK constraint guards updates, but here its message comes back without the
    // "Failed to create team: " prefix.
    update.status = "gone";
    EXPECT_EQ(outcome(update_team(supervisor, team.id, update, *state)),
              "CHECK constraint failed: status IN ('active', 'training', 'retired')");
}

TEST_F(TeamsTest, OnlySupervisorsChangeTeamsButEveryoneReadsThem) {
    const Team team = make_team(team_request("hank"));
    const std::string handler = token_for("hal", UserRole::Handler);
    // Positional initialisation follows the declared field order of UpdateTeamRequest, so a field
    // added before the one set to "active" would shift the values.
    UpdateTeamRequest update{"X", "Y", {}, {}, {}, {}, {}, "active", {}};
    EXPECT_EQ(outcome(update_team(handler, team.id, update, *state)), "Only supervisors can update teams");
    EXPECT_EQ(outcome(delete_team(handler, team.id, *state)), "Only supervisors can delete teams");
    // The name is still "Rex" and not "Y", and the team is still found, so neither refused call
    // above changed anything.
    EXPECT_EQ(get_team_by_id(handler, team.id, *state)->k9_name, "Rex");
    EXPECT_EQ(get_teams(handler, std::nullopt, *state)->size(), 1u);
    // Reading an unknown id passes on the database's own message, whereas update and delete answer
    // "Team not found".
    EXPECT_EQ(outcome(get_team_by_id(handler, "nope", *state)), "Query returned no rows");
    EXPECT_EQ(outcome(get_teams("bogus", std::nullopt, *state)), "Unauthorized: SQLite error: Query returned no rows");
}

TEST_F(TeamsTest, TeamsAreListedByHandlerNameAndFilteredByStatus) {
    struct Row {
        const char* handler_name;
        const char* status;
    };
    const Row rows[] = {{"bob", "retired"}, {"Zoe", "active"}, {"Amy", "retired"}, {"carl", "training"}};
    // The counter gives the accounts distinct usernames, u0 to u3; a repeated name would be
    // refused.
    int n = 0;
    for (const auto& row : rows) {
        CreateTeamRequest request = team_request("u" + std::to_string(n++));
        request.handler_name = row.handler_name;
        request.status = row.status;
        make_team(request);
    }
    // Returns the handler names in the order received. A failed call also gives an empty list, so
    // the EXPECT inside is what separates an error from a filter that matches nothing.
    auto names = [&](const std::optional<std::string>& status) {
        std::vector<std::string> out;
        auto teams = get_teams(supervisor, status, *state);
        EXPECT_TRUE(teams) << teams.error();
        if (teams)
            for (const auto& team : *teams) out.push_back(team.handler_name);
        return out;
    };
    // The order is by character code, so capitals precede small letters and "Zoe" comes before
    // "bob".
    EXPECT_EQ(names(std::nullopt), (std::vector<std::string>{"Amy", "Zoe", "bob", "carl"}));
    EXPECT_EQ(names("retired"), (std::vector<std::string>{"Amy", "bob"}));
    // An empty string is a filter like any other and matches no status; only nullopt lists every
    // team.
    EXPECT_TRUE(names("").empty());
    // Were this text pasted into the SQL, it would match all four rows. An empty result shows that
    // it is compared as a plain value.
    EXPECT_TRUE(names("' OR 1=1 --").empty());
}

TEST_F(TeamsTest, DeletingATeamTakesItsRowsButKeepsTheAccountAndFiles) {
    const Team team = make_team(team_request("hank"));
    const auto file = dir / "notes.pdf";
    // The temporary stream is destroyed at the end of the statement, so the content is flushed and
    // the file closed before the upload looks at it.
    std::ofstream(file) << "pdf";
    ASSERT_TRUE(upload_team_file(supervisor, {team.id, "document", file.string()}, *state));
    // The row is inserted directly to give the team a dependent record besides its file, so the
    // deletion is checked on two child tables.
    run("INSERT INTO annual_certifications (id, team_id, cert_year, cert_date, specialties_json, created_by, "
        "created_at, updated_at) VALUES ('c1', ?1, '2024', '2024-01-01', '[]', 'sam', 't', 't')",
        {team.id});
    EXPECT_EQ(outcome(delete_team(supervisor, team.id, *state)), "ok");
    EXPECT_TRUE(column("SELECT id FROM teams").empty());
    EXPECT_TRUE(column("SELECT id FROM team_files").empty());
    EXPECT_TRUE(column("SELECT id FROM annual_certifications").empty());
    // The handler's account outlives the team, so its username stays taken afterwards.
    EXPECT_EQ(column("SELECT username FROM users WHERE username = 'hank'").size(), 1u);
    // Only the path was recorded, so deleting the team drops the record and leaves the user's file
    // on disk.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(outcome(delete_team(supervisor, "no-such-team", *state)), "Team not found");
    EXPECT_EQ(outcome(delete_team(supervisor, team.id, *state)), "Team not found");
}

TEST(LastPathName, IgnoresTrailingSeparatorsAndCurrentFolderSteps) {
    // Trailing separators and "." steps are skipped, so "/home/dana/photos/." gives "photos". A
    // final ".." is not resolved against the folder before it: "/home/dana/.." gives "unknown",
    // not "home". Just the exact name ".." is treated this way, so "..jpg" is an ordinary file
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/dana/photos/rex.jpg", "rex.jpg"},
        {"rex.jpg", "rex.jpg"},
        {"/home/dana/photos/", "photos"},
        {"/home/dana//photos//", "photos"},
        {"/home/dana/photos/.", "photos"},
        {"./rex.jpg", "rex.jpg"},
        {"/", "unknown"},
        {"", "unknown"},
        {".", "unknown"},
        {"/home/dana/..", "unknown"},
        {"..", "unknown"},
        {"/home/dana/..jpg", "..jpg"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(last_path_name(path), name) << path;
}

TEST_F(TeamsTest, FilesAreRecordedByPathWithTheirSizeAndListedLatestFirst) {
    const Team team = make_team(team_request("hank"));
    const auto photo = dir / "rex.jpg";
    std::ofstream(photo) << std::string(1234, 'x');
    struct Case {
        std::string path;
        std::string filename;
        std::int64_t size;
    };
    // A path that can't be measured as a file is still recorded, with size 0; the size is
    // information and no condition for the upload.
    const Case cases[] = {
        {photo.string(), "rex.jpg", 1234},
        {(dir / "missing.pdf").string(), "missing.pdf", 0},
        {"/", "unknown", 0},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        // The file type is free text and is stored without being compared to a list of known
        // types.
        auto file = upload_team_file(supervisor, {team.id, "any label", c.path}, *state);
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(file->filename, c.filename);
        EXPECT_EQ(file->filepath, c.path);
        EXPECT_EQ(file->file_size, c.size);
        EXPECT_EQ(file->file_type, "any label");
        ids.push_back(file->id);
    }
    // Upload times are set by hand, since files uploaded within one test lie too close together to
    // order reliably. The dates give the order 1, 2, 0, which differs from both the insertion
    // order and its reverse, so neither could pass by accident.
    run("UPDATE team_files SET uploaded_at = CASE id WHEN ?1 THEN '2024-01-01' WHEN ?2 THEN '2024-03-01' "
        "ELSE '2024-02-01' END",
        {ids[0], ids[1]});
    const std::string handler = token_for("hal", UserRole::Handler);
    auto listed = get_team_files(handler, team.id, *state);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> order;
    for (const auto& file : *listed) order.push_back(file.id);
    EXPECT_EQ(order, (std::vector<std::string>{ids[1], ids[2], ids[0]}));
    // An unknown team has an empty file list here and is not reported as an error.
    EXPECT_TRUE(get_team_files(handler, "no-such-team", *state)->empty());

    // A supervisor needs no ownership of the team, so nothing stops the call before the insert and
    // the foreign key reports the unknown team.
    EXPECT_EQ(outcome(upload_team_file(supervisor, {"no-such-team", "photo", photo.string()}, *state)),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(outcome(delete_team_file(supervisor, ids[0], *state)), "ok");
    EXPECT_TRUE(std::filesystem::exists(photo));
    EXPECT_EQ(outcome(delete_team_file(supervisor, ids[0], *state)), "Query returned no rows");
    EXPECT_EQ(get_team_files(handler, team.id, *state)->size(), 2u);
}

TEST_F(TeamsTest, OnlySupervisorsAndTheTeamsOwnHandlerChangeItsFiles) {
    const Team hanks = make_team(team_request("hank"));
    const Team others = make_team(team_request("olga", "Max"));
    const auto photo = dir / "rex.jpg";
    std::ofstream(photo) << "jpg";
    const std::string hank_id = handler_of(hanks.id);
    // This account was made by create_team, which gives out no token, so a session is opened for
    // it directly. token_for is used for separate users who own no team.
    const std::string hank = with_db([&](Database& db) {
        auto session = create_session(db, hank_id);
        return session ? session->token : std::string();
    });
    const std::string other_handler = token_for("hal", UserRole::Handler);
    const std::string fundraiser = token_for("fran", UserRole::Fundraiser);
    const std::string attach = "Only supervisors and the team's own handler can attach files to a team";
    const std::string remove = "Only supervisors and the team's own handler can remove a team's files";

    auto attached = upload_team_file(hank, {hanks.id, "photo", photo.string()}, *state);
    ASSERT_TRUE(attached) << attached.error();
    auto of_others = upload_team_file(supervisor, {others.id, "photo", photo.string()}, *state);
    ASSERT_TRUE(of_others) << of_others.error();

    struct Case {
        std::string token;
        std::string team_id;
        std::string answer;
    };
    // Being a handler is not enough; the team must be the caller's own. For a handler, an unknown
    // team gets the same refusal as someone else's, unlike the foreign key error a supervisor
    // sees.
    const Case uploads[] = {
        {fundraiser, hanks.id, attach},
        {other_handler, hanks.id, attach},
        {hank, others.id, attach},
        {hank, "no-such-team", attach},
    };
    for (const auto& c : uploads)
        EXPECT_EQ(outcome(upload_team_file(c.token, {c.team_id, "photo", photo.string()}, *state)), c.answer)
            << c.team_id;
    for (const auto& token : {fundraiser, other_handler})
        EXPECT_EQ(outcome(delete_team_file(token, attached->id, *state)), remove);
    EXPECT_EQ(outcome(delete_team_file(hank, of_others->id, *state)), remove);
    // The two rows are the uploads made before the refusals, so no refused call added or removed a
    // file. The cast is there because column compares as text.
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM team_files"), std::vector<std::string>{"2"});

    EXPECT_EQ(outcome(delete_team_file(hank, attached->id, *state)), "ok");
    // The file is looked up before the role is judged, because its team decides who may remove it.
    // An unknown file therefore answers "no rows" even to a fundraiser.
    EXPECT_EQ(outcome(delete_team_file(fundraiser, "no-such-file", *state)), "Query returned no rows");
}

TEST_F(TeamsTest, APathWithANulCharacterIsRefused) {
    const Team team = make_team(team_request("hank"));
    const auto photo = dir / "rex.jpg";
    std::ofstream(photo) << std::string(99, 'x');
    // The explicit length of 5 is needed, as a string built from the bare literal would end at the
    // leading NUL and append nothing. C file functions stop at that NUL too, so they would see the
    // existing 99-byte rex.jpg while the recorded path said something else.
    const std::string path = photo.string() + std::string("\0.exe", 5);
    EXPECT_EQ(outcome(upload_team_file(supervisor, {team.id, "photo", path}, *state)),
              "The file path must not contain a NUL character");
    EXPECT_TRUE(column("SELECT id FROM team_files").empty());
}

// Adds one team and its handler's id to the fixture. Deployments, training and certifications
// belong to a handler and not to a team, so the helpers take a handler id and insert rows by SQL,
// without going through other commands.
class TeamStatsTest : public TeamsTest {
protected:
    void SetUp() override {
        // make_team uses the supervisor token, so the parent setup has to run before it.
        TeamsTest::SetUp();
        team = make_team(team_request("hank"));
        handler_id = handler_of(team.id);
    }

    void add_deployment(const std::string& handler, const std::string& date, const std::string& search_type,
                        int hit = 0, int suspect_located = 0) {
        run("INSERT INTO deployments (id, handler_id, case_number, search_type, deployment_date, location, hit, "
            "suspect_located, created_at) VALUES (?1, ?2, 'C', ?3, ?4, 'L', ?5, ?6, 't')",
            {new_uuid_v4(), handler, search_type, date, hit, suspect_located});
    }
    void add_training(const std::string& handler, int minutes) {
        run("INSERT INTO training_logs (id, handler_id, training_type, training_date, duration_minutes, description, "
            "created_at) VALUES (?1, ?2, 'obedience', '2024-01-01', ?3, 'd', 't')",
            {new_uuid_v4(), handler, minutes});
    }
    // The certification is expired and flagged as not current on purpose: the statistics are
    // expected to count it all the same.
    void add_certification(const std::string& handler) {
        run("INSERT INTO certifications (id, handler_id, certification_name, certification_type, issue_date, "
            "expiration_date, issuing_agency, is_current, created_at) VALUES (?1, ?2, 'n', 't', '2020-01-01', "
            "'2021-01-01', 'a', 0, 't')",
            {new_uuid_v4(), handler});
    }

    Team team;
    std::string handler_id;
};

TEST_F(TeamStatsTest, AHandlerWithNoRecordsGivesZeros) {
    auto stats = get_team_stats(supervisor, team.id, *state, std::nullopt);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->total_deployments, 0);
    EXPECT_EQ(stats->total_training_hours, 0.0);
    EXPECT_EQ(stats->certifications_count, 0);
    auto detailed = get_detailed_team_stats(supervisor, team.id, *state, 2024);
    ASSERT_TRUE(detailed) << detailed.error();
    // Comparing the JSON with that of a default-constructed value covers every serialised field at
    // once, including ones added later.
    EXPECT_EQ(records::to_json(*detailed), records::to_json(DetailedTeamStats{}));
}

TEST_F(TeamStatsTest, TrainingMinutesBecomeHours) {
    // Minutes are summed and then divided as floating point: 90 + 45 = 135 gives 2.25, where
    // integer division would give 2. The exact comparison for 100 minutes holds because the
    // expected value comes from the same division, 100 / 60.0.
    const std::pair<std::vector<int>, double> cases[] = {
        {{90}, 1.5}, {{90, 45}, 2.25}, {{100}, 100 / 60.0}, {{}, 0.0}};
    for (const auto& [minutes, hours] : cases) {
        // Clears the rows of the previous case, which would otherwise add to this sum.
        run("DELETE FROM training_logs");
        for (int m : minutes) add_training(handler_id, m);
        EXPECT_EQ(get_team_stats(supervisor, team.id, *state, std::nullopt)->total_training_hours, hours);
    }
}

TEST_F(TeamStatsTest, OnlyTheTeamsHandlerCountsAndTheYearNarrowsDeploymentsOnly) {
    add_deployment(handler_id, "2024-02-01", "house");
    add_deployment(handler_id, "2024-06-30", "house", 0, 1);
    add_deployment(handler_id, "2024-07-04", "yard", 1);
    add_deployment(handler_id, "2023-12-31", "House");
    // This date contains "2024" but doesn't start with it, so it counts in the total without a
    // year and not for 2024. A pattern matching anywhere in the date would give 4 instead of 3.
    add_deployment(handler_id, "12024-01-01", "vehicle");
    add_training(handler_id, 60);
    add_certification(handler_id);
    add_certification(handler_id);
    // Rows of a second handler must stay out of every figure; her 600 minutes alone would turn 1.0
    // hour into 11.0.
    auto other = add_user("olga");
    add_deployment(other.id, "2024-01-01", "house");
    add_training(other.id, 600);
    add_certification(other.id);

    struct Case {
        std::optional<std::int32_t> year;
        std::int32_t deployments;
    };
    // Of the five deployments, three start with 2024 and one with 2023. Hours and certifications
    // stay at 1.0 and 2 throughout, even for 1999, because the year isn't applied to them.
    for (const Case& c : {Case{std::nullopt, 5}, Case{2024, 3}, Case{2023, 1}, Case{1999, 0}}) {
        auto stats = get_team_stats(supervisor, team.id, *state, c.year);
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_EQ(stats->total_deployments, c.deployments);
        EXPECT_EQ(stats->total_training_hours, 1.0);
        EXPECT_EQ(stats->certifications_count, 2);
    }

    auto detailed = get_detailed_team_stats(supervisor, team.id, *state, 2024);
    ASSERT_TRUE(detailed) << detailed.error();
    DetailedTeamStats expected;
    expected.total_deployments = 3;
    expected.house_searches = 2;
    expected.yard_searches = 1;
    expected.hits = 1;
    expected.suspect_located = 1;
    // Fields not set in expected are zero, so the comparison also shows that no other search type
    // was counted.
    EXPECT_EQ(json::to_compact(records::to_json(*detailed)), json::to_compact(records::to_json(expected)));
    auto all_years = get_detailed_team_stats(supervisor, team.id, *state, std::nullopt);
    ASSERT_TRUE(all_years);
    EXPECT_EQ(all_years->total_deployments, 5);
    EXPECT_EQ(all_years->house_searches, 2);  // "House" counts in the total only
    EXPECT_EQ(all_years->vehicle_searches, 1);
}

TEST_F(TeamStatsTest, TheYearIsABoundParameter) {
    add_deployment(handler_id, "2024-01-01", "house");
    // The pattern is the year's digits and "%"; no text of the caller reaches the SQL.
    EXPECT_EQ(get_team_stats(supervisor, team.id, *state, -1)->total_deployments, 0);
    // The match is on leading digits, so a shortened year works as a prefix: 202 becomes "202%"
    // and finds 2024-01-01, as does 2 with "2%".
    EXPECT_EQ(get_team_stats(supervisor, team.id, *state, 202)->total_deployments, 1);
    EXPECT_EQ(get_team_stats(supervisor, team.id, *state, 2)->total_deployments, 1);
    EXPECT_EQ(get_detailed_team_stats(supervisor, team.id, *state, 2025)->total_deployments, 0);
}

TEST_F(TeamStatsTest, AnyRoleAsksAlikeAndUnknownTeamsAreNoRows) {
    add_deployment(handler_id, "2024-01-01", "tracking");
    for (auto role : {UserRole::Handler, UserRole::Fundraiser}) {
        const std::string token = token_for(role == UserRole::Handler ? "h2" : "f2", role);
        EXPECT_EQ(get_team_stats(token, team.id, *state, std::nullopt)->total_deployments, 1);
        EXPECT_EQ(get_detailed_team_stats(token, team.id, *state, std::nullopt)->tracking, 1);
    }
    // An unknown team is an error, whereas a known team without records gives zeros.
    EXPECT_EQ(outcome(get_team_stats(supervisor, "nope", *state, std::nullopt)), "Query returned no rows");
    EXPECT_EQ(outcome(get_detailed_team_stats(supervisor, "nope", *state, std::nullopt)), "Query returned no rows");
    EXPECT_EQ(outcome(get_team_stats("bogus", team.id, *state, std::nullopt)),
              "Unauthorized: SQLite error: Query returned no rows");
}

// A NULL handler id equals nothing in SQL, so the team still gets an answer, with zeros. The
// deployment remains in the table under its former handler and must not be attributed to the team.
TEST_F(TeamStatsTest, ATeamWithoutAHandlerCountsNothing) {
    add_deployment(handler_id, "2024-01-01", "house");
    run("UPDATE teams SET handler_id = NULL");
    auto stats = get_team_stats(supervisor, team.id, *state, std::nullopt);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->total_deployments, 0);
    EXPECT_EQ(get_detailed_team_stats(supervisor, team.id, *state, std::nullopt)->total_deployments, 0);
}

TEST_F(TeamsTest, EveryTeamCommandChecksTheLock) {
    // SetUp has already stored the supervisor and issued the token, which needs the lock in
    // working order. The ids below name no existing rows; the lock error has to come back before
    // any lookup could report them missing.
    poison();
    const std::string poisoned = "poisoned lock: another task failed inside";
    UpdateTeamRequest update{"X", "Y", {}, {}, {}, {}, {}, "active", {}};
    EXPECT_EQ(outcome(update_team(supervisor, "t", update, *state)), poisoned);
    EXPECT_EQ(outcome(delete_team(supervisor, "t", *state)), poisoned);
    EXPECT_EQ(outcome(get_team_by_id(supervisor, "t", *state)), poisoned);
    EXPECT_EQ(outcome(get_teams(supervisor, std::nullopt, *state)), poisoned);
    EXPECT_EQ(outcome(upload_team_file(supervisor, {"t", "x", "/x"}, *state)), poisoned);
    EXPECT_EQ(outcome(get_team_files(supervisor, "t", *state)), poisoned);
    EXPECT_EQ(outcome(delete_team_file(supervisor, "f", *state)), poisoned);
    EXPECT_EQ(outcome(get_team_stats(supervisor, "t", *state, std::nullopt)), poisoned);
    EXPECT_EQ(outcome(get_detailed_team_stats(supervisor, "t", *state, std::nullopt)), poisoned);
}

}  // namespace
}  // namespace halvern
