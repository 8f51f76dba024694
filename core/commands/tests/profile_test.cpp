// The signed-in user's own K9s and profile against a real handler.db.
#include "commands/profile.hpp"

#include <gtest/gtest.h>

#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// Checks that users manage only their own K9s and profile. SetUp signs in one handler, and the
// tests act with that token; rows of other handlers, or of none, are inserted by SQL because the
// add command always gives the new team to the caller. Each team keeps a copy of its handler's
// full name, so a profile change has to reach the teams as well. Results are read partly from the
// answers and partly from the tables, which shows what a refused or partial change left untouched.
class ProfileTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        dana = add_user("dana", UserRole::Handler, "Dana Reyes");
        token = session_of(dana);
    }

    // A team row of another handler (or of none), as a supervisor makes it.
    std::string add_foreign_team(const std::optional<std::string>& handler_id, const std::string& k9_name) {
        const std::string id = new_uuid_v4();
        // An absent handler_id is bound as NULL, which makes a team without a handler. The times
        // are mere fillers.
        run("INSERT INTO teams (id, handler_id, handler_name, k9_name, status, created_at, updated_at) "
            "VALUES (?1, ?2, 'Someone', ?3, 'active', 't', 't')",
            {id, handler_id, k9_name});
        return id;
    }

    records::User dana;
    std::string token;
};

// Keeps the order of the teams, so it can be used to check sorting.
std::vector<std::string> names_of(const std::vector<Team>& teams) {
    std::vector<std::string> names;
    for (const auto& team : teams) names.push_back(team.k9_name);
    return names;
}

TEST_F(ProfileTest, OnlyTheCallersOwnK9sAreListedByNameInByteOrder) {
    // A user without K9s gets an empty list, not an error.
    EXPECT_TRUE(get_my_k9s(token, *state)->empty());
    auto other = add_user("olga");
    add_foreign_team(other.id, "Aardvark");
    add_foreign_team(std::nullopt, "Abel");
    for (const char* name : {"rex", "Zeus", "Ajax", "bolt"}) ASSERT_TRUE(add_my_k9(token, {name, std::nullopt, std::nullopt}, *state));
    auto mine = get_my_k9s(token, *state);
    ASSERT_TRUE(mine) << mine.error();
    // Capitals come before small letters by bytes, so Zeus (Z is 0x5A) stands before bolt (b is
    // 0x62). Aardvark and Abel would open the list if rows of others were let in.
    EXPECT_EQ(names_of(*mine), (std::vector<std::string>{"Ajax", "Zeus", "bolt", "rex"}));
    // Taken from the user's full name, not from the login name "dana".
    for (const auto& team : *mine) EXPECT_EQ(team.handler_name, "Dana Reyes");
}

TEST_F(ProfileTest, AddingAK9TakesTheStatusOrActive) {
    struct Case {
        std::optional<std::string> status;
        std::string answer;  // the stored status or the error
    };
    // Only an absent status becomes "active". Empty text counts as given and goes to the table's
    // CHECK, which also compares case, so "Active" is refused too.
    const Case cases[] = {
        {std::nullopt, "active"},
        {"training", "training"},
        {"retired", "retired"},
        {"Active", "Failed to add K9: CHECK constraint failed: status IN ('active', 'training', 'retired')"},
        {"", "Failed to add K9: CHECK constraint failed: status IN ('active', 'training', 'retired')"},
    };
    for (const auto& c : cases) {
        auto added = add_my_k9(token, {"Rex", std::string("Malinois"), c.status}, *state);
        EXPECT_EQ(added ? added->status : added.error(), c.answer);
        if (added) {
            EXPECT_EQ(added->breed, "Malinois");
            EXPECT_EQ(added->created_at, added->updated_at);
            EXPECT_EQ(added->id.size(), 36u);
            EXPECT_TRUE(added->specialties.empty());
        }
    }
    // Three of the five cases were stored; the two refused ones left no row.
    EXPECT_EQ(column("SELECT id FROM teams").size(), 3u);
}

TEST_F(ProfileTest, EditingAK9RewritesNameBreedAndStatusOnly) {
    // Starts with a breed and a status other than the default, so that leaving both out in the
    // edit below has a visible effect.
    auto added = add_my_k9(token, {"Rex", std::string("Malinois"), std::string("training")}, *state);
    ASSERT_TRUE(added);
    // Fills columns that the edit must not touch and sets an old updated_at, so that a new time
    // can be told from the old one.
    run("UPDATE teams SET photo_path = 'p.jpg', specialties = '[\"patrol\"]', updated_at = '2000' WHERE id = ?1",
        {added->id});
    // An edit replaces and does not merge: the absent breed clears "Malinois", and the absent
    // status turns "training" back into "active". A caller that wants to keep them must send them
    // again.
    auto updated = update_my_k9(token, added->id, {"Rexy", std::nullopt, std::nullopt}, *state);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->k9_name, "Rexy");
    EXPECT_EQ(updated->breed, std::nullopt);
    EXPECT_EQ(updated->status, "active");
    EXPECT_EQ(updated->photo_path, "p.jpg");
    EXPECT_EQ(updated->specialties, std::vector<std::string>{"patrol"});
    EXPECT_EQ(updated->handler_name, "Dana Reyes");
    EXPECT_EQ(updated->created_at, added->created_at);
    EXPECT_NE(updated->updated_at, "2000");
    // The status is checked by the table on an edit as well; only the prefix names the other
    // command.
    EXPECT_EQ(outcome(update_my_k9(token, added->id, {"Rexy", std::nullopt, std::string("lost")}, *state)),
              "Failed to update K9: CHECK constraint failed: status IN ('active', 'training', 'retired')");
}

TEST_F(ProfileTest, OthersK9sAreNeitherEditedNorDeleted) {
    auto other = add_user("olga");
    const std::string theirs = add_foreign_team(other.id, "Bruno");
    const std::string nobodys = add_foreign_team(std::nullopt, "Ghost");
    struct Case {
        std::string team_id;
        std::string edit;
        std::string remove;
    };
    // A team without a handler is nobody's own, so it is refused like another handler's. An
    // unknown id has its own text, which shows that the row is looked up before its owner is
    // compared.
    const Case cases[] = {
        {theirs, "You can only edit your own K9s", "You can only delete your own K9s"},
        {nobodys, "You can only edit your own K9s", "You can only delete your own K9s"},
        {"no-such-id", "K9 not found: Query returned no rows", "K9 not found: Query returned no rows"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(update_my_k9(token, c.team_id, {"Mine", std::nullopt, std::nullopt}, *state)), c.edit);
        EXPECT_EQ(outcome(delete_my_k9(token, c.team_id, *state)), c.remove);
    }
    // Both rows are still there under their old names, so the refused calls neither renamed nor
    // removed them.
    EXPECT_EQ(column("SELECT k9_name FROM teams ORDER BY k9_name"), (std::vector<std::string>{"Bruno", "Ghost"}));
}

TEST_F(ProfileTest, DeletingAK9TakesItsRowsButNotItsFiles) {
    auto added = add_my_k9(token, {"Rex", std::nullopt, std::nullopt}, *state);
    ASSERT_TRUE(added);
    const auto file = dir / "rex.jpg";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the delete. Its 4 bytes match the file_size stored below.
    std::ofstream(file) << "jpeg";
    run("INSERT INTO team_files (id, team_id, file_type, filename, filepath, file_size, uploaded_at) "
        "VALUES ('f1', ?1, 'photo', 'rex.jpg', ?2, 4, 't')",
        {added->id, file.string()});
    EXPECT_EQ(outcome(delete_my_k9(token, added->id, *state)), "ok");
    EXPECT_TRUE(column("SELECT id FROM teams").empty());
    // The row of the attached file goes with the team, while the file on disk stays, as the next
    // check shows.
    EXPECT_TRUE(column("SELECT id FROM team_files").empty());
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ProfileTest, AK9WithUnreadableSpecialtiesIsListedWithNone) {
    auto added = add_my_k9(token, {"Rex", std::nullopt, std::nullopt}, *state);
    ASSERT_TRUE(added);
    // The JSON array is cut off after its comma and cannot be parsed.
    run("UPDATE teams SET specialties = '[\"patrol\",' WHERE id = ?1", {added->id});
    auto mine = get_my_k9s(token, *state);
    ASSERT_TRUE(mine);
    // Broken specialties cost only that field: the team is still listed, with an empty list.
    EXPECT_TRUE(mine->at(0).specialties.empty());
}

TEST_F(ProfileTest, TheProfileNameIsCarriedIntoEveryOwnTeam) {
    auto added = add_my_k9(token, {"Rex", std::nullopt, std::nullopt}, *state);
    ASSERT_TRUE(added);
    // Backdated before the profile change, so a new updated_at can only come from update_profile.
    run("UPDATE teams SET updated_at = '2000'");
    auto other = add_user("olga");
    add_foreign_team(other.id, "Bruno");
    // Gives the user an address, so that its removal by the next call can be seen.
    run("UPDATE users SET email = 'old@example.org' WHERE id = ?1", {dana.id});

    // Like a K9 edit, this replaces the values: an absent email clears the stored one.
    auto user = update_profile(token, {"Dana Quinn", std::nullopt}, *state);
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(user->full_name, "Dana Quinn");
    EXPECT_EQ(user->email, std::nullopt);
    EXPECT_EQ(column("SELECT handler_name FROM teams WHERE handler_id = ?1", {dana.id}),
              std::vector<std::string>{"Dana Quinn"});
    EXPECT_NE(column("SELECT updated_at FROM teams WHERE handler_id = ?1", {dana.id})[0], "2000");
    // The copied name changes only in teams whose handler_id is the caller; the other handler's
    // team keeps "Someone".
    EXPECT_EQ(column("SELECT handler_name FROM teams WHERE handler_id = ?1", {other.id}),
              std::vector<std::string>{"Someone"});

    user = update_profile(token, {"Dana Quinn", std::string("dq@example.org")}, *state);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, "dq@example.org");
}

TEST_F(ProfileTest, EveryRoleKeepsItsOwnK9s) {
    for (auto role : {UserRole::Supervisor, UserRole::Fundraiser}) {
        // Both users live in the same database, so the second list would hold two entries called
        // Pal if it were not limited to its caller.
        const std::string own = token_for(role == UserRole::Supervisor ? "sam" : "fran", role);
        ASSERT_TRUE(add_my_k9(own, {"Pal", std::nullopt, std::nullopt}, *state));
        auto mine = get_my_k9s(own, *state);
        ASSERT_TRUE(mine);
        EXPECT_EQ(names_of(*mine), std::vector<std::string>{"Pal"});
    }
}

TEST_F(ProfileTest, EveryCommandChecksTheSessionAndTheLock) {
    const std::string no_rows = "Unauthorized: SQLite error: Query returned no rows";
    auto added = add_my_k9(token, {"Rex", std::nullopt, std::nullopt}, *state);
    ASSERT_TRUE(added);
    // Calls all five commands with one token and collects their outcomes, so a command that skips
    // the check stands out by its position. The team id is a real one, so a refusal cannot come
    // from a missing row.
    auto all = [&](const std::string& t) {
        return std::vector<std::string>{
            outcome(get_my_k9s(t, *state)),
            outcome(add_my_k9(t, {"X", std::nullopt, std::nullopt}, *state)),
            outcome(update_my_k9(t, added->id, {"X", std::nullopt, std::nullopt}, *state)),
            outcome(delete_my_k9(t, added->id, *state)),
            outcome(update_profile(t, {"X", std::nullopt}, *state)),
        };
    };
    EXPECT_EQ(all("bogus"), std::vector<std::string>(5, no_rows));
    // Poisoned only after the session checks. The token is valid this time, and the lock text
    // comes without the "Unauthorized: " prefix.
    poison();
    EXPECT_EQ(all(token), std::vector<std::string>(5, "poisoned lock: another task failed inside"));
}

}  // namespace
}  // namespace halvern
