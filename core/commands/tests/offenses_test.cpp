// The offense-code table against a real handler.db: ordering, the merge of
// an update, the delete, and the import's skip rule.
#include "commands/offenses.hpp"

#include <gtest/gtest.h>

#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// Runs the offense commands with a session token against a real database and checks both what they
// answer and what they leave behind. Each test starts with one fundraiser and a session for them.
// Writes go through create or the command itself; listing reads back through the list command,
// while stored reads the row by plain SQL, so a wrong answer and a wrong write show up separately.
// States the commands cannot produce, such as old times, a blob or a refusing trigger, are set up
// with run. The text below is what an unknown token answers.
const std::string no_rows = "SQLite error: Query returned no rows";

class OffensesTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        user = add_user("fay", UserRole::Fundraiser);
        // The session is made from the stored user, so the user has to be added first; created_by
        // is later compared with this user's id.
        token = session_of(user);
    }

    // Leaves offense_type, sentencing_exposure and notes unset, which the table keeps as NULL. The
    // default description is not blank, so an import does not skip an element that was built from
    // a code alone.
    static CreateOffenseRequest offense(const std::string& jurisdiction, const std::string& code,
                                        const std::string& description = "something") {
        CreateOffenseRequest r;
        r.jurisdiction = jurisdiction;
        r.code = code;
        r.description = description;
        return r;
    }

    Offense create(const CreateOffenseRequest& r) {
        auto made = create_offense(token, r, *state);
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in
        // a function with a result. After a failure the test goes on with an empty record, whose
        // id matches no created row.
        EXPECT_TRUE(made) << made.error();
        return made ? *made : Offense{};
    }

    // "jurisdiction code" of every offense in list order.
    std::vector<std::string> listing() {
        auto listed = get_offenses(token, *state);
        // The error text becomes the only element, so a test can expect a failed listing with the
        // same comparison it uses for rows.
        if (!listed) return {listed.error()};
        std::vector<std::string> out;
        for (const auto& o : *listed) out.push_back(o.jurisdiction + " " + o.code);
        return out;
    }

    std::string stored(const std::string& id) {
        // In SQLite one NULL operand makes a whole || chain NULL, so the three optional columns go
        // through ifnull. A row without an exposure then reads "State|A1|Theft|felony|NULL|old
        // notes|" followed by creator and times, and NULL stays distinct from empty text.
        auto rows = column("SELECT jurisdiction || '|' || code || '|' || description || '|' || "
                           "ifnull(offense_type, 'NULL') || '|' || ifnull(sentencing_exposure, 'NULL') || '|' || "
                           "ifnull(notes, 'NULL') || '|' || created_by || '|' || created_at || '|' || updated_at "
                           "FROM offenses WHERE id = ?1",
                           {id});
        return rows.empty() ? "missing" : rows[0];
    }

    records::User user;
    std::string token;
};

TEST_F(OffensesTest, ListOrderIsJurisdictionByBytesThenCodeWithoutCase) {
    EXPECT_EQ(listing(), std::vector<std::string>{});
    for (const auto& [jurisdiction, code] : std::vector<std::pair<std::string, std::string>>{
             {"state", "b2"}, {"federal", "x"}, {"State", "b2"}, {"State", "A10"}, {"State", "a3"}, {"state", "A1"}})
        create(offense(jurisdiction, code));
    // By bytes S (0x53) comes before f (0x66) and f before s (0x73), so "State" and "state" are
    // separate groups with "federal" between them. Codes are compared as text, not as numbers: A10
    // stands before a3.
    EXPECT_EQ(listing(), (std::vector<std::string>{"State A10", "State a3", "State b2", "federal x", "state A1",
                                                   "state b2"}));
}

TEST_F(OffensesTest, CreateStoresAnyTextForTheCaller) {
    // A single create accepts three empty texts, although an import would skip the same element as
    // blank.
    Offense made = create(offense("", "", ""));
    EXPECT_EQ(made.created_by, std::optional<std::string>(user.id));
    EXPECT_EQ(made.updated_at, made.created_at);
    // 32 hexadecimal digits and 4 hyphens, the text form of a UUID.
    EXPECT_EQ(made.id.size(), 36u);
    // Three empty texts, each followed by a bar, give the leading "|||"; the unset fields after
    // them are NULL, not empty.
    EXPECT_EQ(stored(made.id), "|||NULL|NULL|NULL|" + user.id + "|" + made.created_at + "|" + made.created_at);
    // The same jurisdiction and code may be stored twice.
    create(offense("State", "1"));
    create(offense("State", "1"));
    // Two equal rows plus the blank one from the start of the test.
    EXPECT_EQ(listing().size(), 3u);
}

TEST_F(OffensesTest, UpdateMergesThePresentFields) {
    CreateOffenseRequest r = offense("State", "A1", "Theft");
    r.offense_type = "felony";
    r.notes = "old notes";
    Offense made = create(r);
    // Moves both times into the past. Without this an update within the same clock tick could
    // return the creation time, and the check that updated_at changed would fail by chance.
    run("UPDATE offenses SET created_at = '2020-01-01T00:00:00+00:00', updated_at = '2020-01-01T00:00:00+00:00'");
    const std::string at = "2020-01-01T00:00:00+00:00";

    struct Case {
        std::string what;
        UpdateOffenseRequest request;
        std::string expected;  // the stored row after it, without the two times
    };
    // The cases run in order on one row and build on each other: "new notes" from the first is
    // still expected in the last, and the "5 years" of the third survives the fourth.
    std::vector<Case> cases;
    {
        UpdateOffenseRequest u;
        u.notes = "new notes";
        cases.push_back({"only notes", u, "State|A1|Theft|felony|NULL|new notes"});
    }
    // A request with no field set leaves the texts alone but still counts as an update and moves
    // updated_at.
    cases.push_back({"nothing given", UpdateOffenseRequest{}, "State|A1|Theft|felony|NULL|new notes"});
    {
        UpdateOffenseRequest u;
        // Present but empty, so it replaces "felony" with empty text, seen as "||" in the expected
        // row. An unset field would have kept "felony".
        u.offense_type = "";
        u.sentencing_exposure = "5 years";
        cases.push_back({"empty text is a value", u, "State|A1|Theft||5 years|new notes"});
    }
    {
        UpdateOffenseRequest u;
        u.jurisdiction = "federal";
        u.code = "B2";
        u.description = "Fraud";
        cases.push_back({"the plain fields", u, "federal|B2|Fraud||5 years|new notes"});
    }
    for (const auto& c : cases) {
        auto updated = update_offense(token, made.id, c.request, *state);
        ASSERT_TRUE(updated) << c.what << ": " << updated.error();
        const std::string row = stored(made.id);
        EXPECT_EQ(updated->created_at, at) << c.what;
        EXPECT_NE(updated->updated_at, at) << c.what;
        EXPECT_EQ(updated->created_by, std::optional<std::string>(user.id));
        // Ties the answer to the table: the row must end with the unchanged creator and creation
        // time and with the very updated_at that the command returned.
        EXPECT_EQ(row, c.expected + "|" + user.id + "|" + at + "|" + updated->updated_at) << c.what;
    }
}

TEST_F(OffensesTest, UpdateOfAMissingOffenseWritesNothing) {
    Offense made = create(offense("State", "A1"));
    const std::string before = stored(made.id);
    UpdateOffenseRequest u;
    u.code = "changed";
    // There is no "SQLite error: " in front, which tells a missing offense from a failed session
    // check (see no_rows).
    EXPECT_EQ(outcome(update_offense(token, "no-such-id", u, *state)), "Query returned no rows");
    EXPECT_EQ(stored(made.id), before);
    // A stored row the record cannot hold is refused as the database text.
    run("UPDATE offenses SET notes = X'00'");
    EXPECT_EQ(outcome(update_offense(token, made.id, u, *state)), "Invalid column type Blob at index: 6, name: notes");
    // An unreadable row fails the listing instead of being left out of it.
    EXPECT_EQ(listing(), std::vector<std::string>{"Invalid column type Blob at index: 6, name: notes"});
}

TEST_F(OffensesTest, DeleteIsIdempotent) {
    Offense made = create(offense("State", "A1"));
    create(offense("State", "B1"));
    EXPECT_EQ(outcome(delete_offense(token, made.id, *state)), "ok");
    // A second delete, or one for an id that never existed, finds nothing to remove and still
    // answers ok, unlike an update of a missing id.
    EXPECT_EQ(outcome(delete_offense(token, made.id, *state)), "ok");
    EXPECT_EQ(outcome(delete_offense(token, "never-was", *state)), "ok");
    EXPECT_EQ(listing(), std::vector<std::string>{"State B1"});
}

TEST_F(OffensesTest, ImportSkipsElementsWithBlankCodeAndDescription) {
    struct Case {
        std::string what;
        std::vector<CreateOffenseRequest> elements;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"second blank", {offense("S", "1"), offense("S", "  ", ""), offense("S", "3")}, 2},
        {"Unicode blanks", {offense("S", "\u00a0", "\u3000"), offense("S", "\t\n", "\u2003\u200a")}, 0},
        {"blank code alone is kept", {offense("S", " ", "Described")}, 1},
        {"blank description alone is kept", {offense("S", "C1", "\u00a0")}, 1},
        // A zero-width space is no white space.
        {"zero width", {offense("S", "\u200b", "")}, 1},
    };
    // The table is not emptied between cases, so the expected size adds up: 0, 2, 2, 3, 4, 5.
    std::size_t total = 0;
    for (const auto& c : cases) {
        auto imported = import_offenses(token, c.elements, *state);
        ASSERT_TRUE(imported) << c.what << ": " << imported.error();
        // The answer counts stored elements, not sent ones: "second blank" sends three and gets 2.
        EXPECT_EQ(*imported, c.expected) << c.what;
        total += c.expected;
        EXPECT_EQ(listing().size(), total) << c.what;
    }
    // Texts are stored exactly as sent, white space at the ends included.
    auto kept = column("SELECT code || '|' || description FROM offenses WHERE description = 'Described'");
    // The code is one space and stays so: blankness is only tested, and the text is not trimmed
    // before it is stored.
    EXPECT_EQ(kept, std::vector<std::string>{" |Described"});
}

TEST_F(OffensesTest, ImportStopsAtAFailureAndKeepsWhatWentBefore) {
    // A trigger refuses the second element, as a failing disk or constraint would.
    run("CREATE TRIGGER refuse_bad BEFORE INSERT ON offenses WHEN NEW.code = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
    auto imported = import_offenses(token, {offense("S", "1"), offense("S", "bad"), offense("S", "3")}, *state);
    EXPECT_EQ(outcome(imported), "refused by trigger");
    // The import is not all or nothing. ABORT undoes only the failing insert, the first element
    // stays, and the third is not tried.
    EXPECT_EQ(listing(), std::vector<std::string>{"S 1"});
}

TEST_F(OffensesTest, ALargeImportLeavesTheTableWithStatistics) {
    // SQLite creates sqlite_stat1 on the first ANALYZE, and selecting from a missing table is an
    // error. The schema is therefore asked first, and && skips the second query when the table is
    // not there.
    auto analysed = [&] {
        return !column("SELECT name FROM sqlite_schema WHERE name = 'sqlite_stat1'").empty() &&
               !column("SELECT idx FROM sqlite_stat1 WHERE tbl = 'offenses'").empty();
    };
    std::vector<CreateOffenseRequest> few = {offense("S", "1"), offense("S", "2")};
    ASSERT_TRUE(import_offenses(token, few, *state));
    EXPECT_FALSE(analysed());  // a small import is left to the usual upkeep

    std::vector<CreateOffenseRequest> many;
    // Even k goes to County and odd k to State, 75 each, with codes C0 to C149, so the statistics
    // have two jurisdictions and distinct codes to describe.
    for (int k = 0; k < 150; ++k) many.push_back(offense(k % 2 ? "State" : "County", "C" + std::to_string(k)));
    auto imported = import_offenses(token, many, *state);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(*imported, 150u);
    EXPECT_TRUE(analysed());
    // The 150 new rows and the 2 from the small import.
    EXPECT_EQ(listing().size(), 152u);
}

TEST_F(OffensesTest, SessionFailuresAnswerTheCheckTextAlone) {
    Offense made = create(offense("State", "A1"));
    EXPECT_EQ(outcome(get_offenses("nope", *state)), no_rows);
    EXPECT_EQ(outcome(create_offense("nope", offense("S", "1"), *state)), no_rows);
    EXPECT_EQ(outcome(update_offense("nope", made.id, UpdateOffenseRequest{}, *state)), no_rows);
    EXPECT_EQ(outcome(delete_offense("nope", made.id, *state)), no_rows);
    // An empty import has nothing to store, yet the session is still checked.
    EXPECT_EQ(outcome(import_offenses("nope", {}, *state)), no_rows);
    // None of the refused calls added or removed a row, the delete with a valid id included.
    EXPECT_EQ(listing().size(), 1u);
    // Comes last, because the commands fail on a poisoned lock even with a good token, as the next
    // line shows.
    poison();
    EXPECT_EQ(outcome(get_offenses(token, *state)), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace halvern
