// Fundraisers, donors, costs, donations, tasks, files and the money totals
// against a real handler.db, with the file store in a temporary working
// folder. The orderings, the cascade and the entering user's name are also
// covered through the real program (apps/handler/tests).
#include "commands/fundraising.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using namespace halvern::testing;
using namespace halvern::commands;
using records::User;
using records::UserRole;

// The two texts tell two failures apart: the bare one means that the row asked for is missing, the
// prefixed one that the session was not found or has expired.
const std::string no_rows = "Query returned no rows";
const std::string no_session = "SQLite error: Query returned no rows";

// The status and the contact fields stay unset here, so a test that uses this request as it stands
// also covers what the command does without them.
CreateFundraiserRequest fundraiser_request(const std::string& name, const std::string& date) {
    CreateFundraiserRequest request;
    request.fundraiser_name = name;
    request.fundraiser_type = "Dinner";
    request.fundraiser_date = date;
    request.location = "Hall";
    return request;
}

CreateDonorRequest donor_request(const std::string& business_name) {
    CreateDonorRequest request;
    request.business_name = business_name;
    return request;
}

// The donation names its donor by business name alone and is not tied to a donor's record.
CreateFundraiserDonationRequest donation_request(const std::string& fundraiser_id, double amount, bool received) {
    CreateFundraiserDonationRequest request;
    request.fundraiser_id = fundraiser_id;
    request.date = "2025-05-01";
    request.amount = amount;
    request.received = received;
    request.business_name = "Acme";
    return request;
}

class FundraisingTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Copies are stored and named relative to the working folder, so it is entered before a
        // command runs.
        here.emplace(dir.path());
        fran = add_user("fran", UserRole::Fundraiser, "Fran Funds");
        token = session_of(fran);
    }

    // A failed creation is recorded as a test failure and an empty record is returned, since
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    Fundraiser fundraiser(const std::string& name = "Gala", const std::string& date = "2025-05-01") {
        auto made = create_fundraiser(token, fundraiser_request(name, date), *state);
        EXPECT_TRUE(made) << made.error();
        return made ? *made : Fundraiser{};
    }

    // Originals lie outside the store, so a test can tell the file the user picked from the stored
    // copy. Parent folders are made here because names such as "deep/report.txt" have one.
    fs::path source(const std::string& name, const std::string& bytes) {
        fs::path path = dir / "originals" / name;
        fs::create_directories(path.parent_path());
        write_file(path, bytes);
        return path;
    }

    // Works like fundraiser(): a failure is recorded and an empty record returned.
    FundraiserFile attach(const std::string& fundraiser_id, const std::string& path, const std::string& title = "Docs") {
        auto file = upload_fundraiser_file(token, {fundraiser_id, title, path}, *state);
        EXPECT_TRUE(file) << file.error();
        return file ? *file : FundraiserFile{};
    }

    std::optional<WorkingFolder> here;
    User fran;
    std::string token;
};

TEST_F(FundraisingTest, EveryCommandAnswersTheSessionCheckAndTheLockAsTheyAre) {
    auto f = fundraiser();
    // Every role may use the commands alike.
    for (UserRole role : {UserRole::Supervisor, UserRole::Handler}) {
        // These are new users with sessions of their own, working on a fundraiser that someone
        // else created.
        std::string other = token_for(role == UserRole::Supervisor ? "sam" : "hal", role);
        EXPECT_EQ(outcome(get_fundraiser_by_id(other, f.id, *state)), "ok");
        EXPECT_EQ(outcome(create_donor(other, donor_request("Acme"), *state)), "ok");
    }

    // Each entry takes the token as its argument, so the same calls can be repeated with an
    // expired and an unknown one. Several are given a missing file or an unknown id. The session's
    // answer coming back instead shows that it is checked first.
    std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> calls = {
        {"get_fundraisers", [&](const std::string& t) { return outcome(get_fundraisers(t, *state)); }},
        {"delete_fundraiser", [&](const std::string& t) { return outcome(delete_fundraiser(t, f.id, *state)); }},
        {"get_fundraiser_stats", [&](const std::string& t) { return outcome(get_fundraiser_stats(t, f.id, *state)); }},
        {"import_donors", [&](const std::string& t) { return outcome(import_donors(t, "/nowhere.csv", *state)); }},
        {"get_user_tasks", [&](const std::string& t) { return outcome(get_user_tasks(t, fran.id, *state)); }},
        {"create_fundraiser_cost",
         [&](const std::string& t) {
             return outcome(create_fundraiser_cost(t, {f.id, "Food", "Rolls", 5, "2025-05-01"}, *state));
         }},
        {"update_fundraiser_donation",
         [&](const std::string& t) { return outcome(update_fundraiser_donation(t, "x", {}, *state)); }},
        {"delete_fundraiser_file", [&](const std::string& t) { return outcome(delete_fundraiser_file(t, "x", *state)); }},
    };
    // Moves the end of the stored sessions into the past, so the token used below is known but
    // expired.
    run("UPDATE sessions SET expires_at = '2000-01-01T00:00:00+00:00'");
    for (const auto& [name, call] : calls) EXPECT_EQ(call(token), no_session) << name;
    for (const auto& [name, call] : calls) EXPECT_EQ(call("never-issued"), no_session) << name;
    // delete_fundraiser was among the refused calls, so the row still being there shows that
    // nothing ran before the check.
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM fundraisers"), std::vector<std::string>{"1"});

    // The token is still expired at this point, yet the answer is about the lock: the lock is
    // taken before the session is looked up. This step comes last because the commands keep giving
    // that answer once the lock is poisoned.
    poison();
    for (const auto& [name, call] : calls) EXPECT_EQ(call(token), poisoned_lock_text) << name;
}

TEST_F(FundraisingTest, CreatingAFundraiserTakesTheStatusGivenOrPlanning) {
    CreateFundraiserRequest with_empty_status = fundraiser_request("Golf", "2025-06-01");
    // An empty status is a value that was given and is kept. The default "planning" applies when
    // no status is given at all.
    with_empty_status.status = "";
    auto planned = fundraiser();
    auto empty = create_fundraiser(token, with_empty_status, *state);
    ASSERT_TRUE(empty);
    EXPECT_EQ(planned.status, "planning");
    EXPECT_EQ(empty->status, "");
    EXPECT_FALSE(planned.image_path);
    // A new record gets the same time in both fields.
    EXPECT_EQ(planned.created_at, planned.updated_at);
    // The default date of the helper, 1 May, sorts before 1 June, so the row with the default
    // status comes first.
    EXPECT_EQ(column("SELECT status FROM fundraisers ORDER BY fundraiser_date"),
              (std::vector<std::string>{"planning", ""}));
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM fundraisers WHERE image_path IS NULL"), std::vector<std::string>{"2"});
}

TEST_F(FundraisingTest, UpdatesMergeTheFieldsTheyGive) {
    CreateFundraiserRequest request = fundraiser_request("Gala", "2025-05-01");
    request.location_contact_name = "Pat";
    request.location_contact_email = "pat@example.org";
    auto made = create_fundraiser(token, request, *state);
    ASSERT_TRUE(made);
    // A fixed creation time in the past lets the check after the update compare it with an exact
    // value.
    run("UPDATE fundraisers SET created_at = '2020-01-01T00:00:00+00:00', updated_at = created_at");

    // A request holds just the fields to change. Those left unset keep what is stored.
    UpdateFundraiserRequest close;
    close.status = "completed";
    auto closed = update_fundraiser(token, made->id, close, *state);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, "completed");
    EXPECT_EQ(closed->fundraiser_name, "Gala");
    EXPECT_EQ(closed->location_contact_name, "Pat");
    EXPECT_EQ(closed->created_at, "2020-01-01T00:00:00+00:00");
    EXPECT_NE(closed->updated_at, closed->created_at);

    // An empty string counts as given and overwrites the stored email. It is not the same as
    // leaving the field unset.
    UpdateFundraiserRequest blank;
    blank.location_contact_email = "";
    blank.image_path = "/pictures/gala.png";
    auto blanked = update_fundraiser(token, made->id, blank, *state);
    ASSERT_TRUE(blanked);
    EXPECT_EQ(blanked->location_contact_email, "");
    EXPECT_EQ(blanked->image_path, "/pictures/gala.png");
    // Reading the row again shows that both updates were stored and add up: the status comes from
    // the first, the blank email from the second, and the contact name from the creation.
    auto stored = get_fundraiser_by_id(token, made->id, *state);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->location_contact_name, "Pat");
    EXPECT_EQ(stored->location_contact_email, "");
    EXPECT_EQ(stored->status, "completed");
    EXPECT_FALSE(stored->location_contact_phone);

    EXPECT_EQ(outcome(update_fundraiser(token, "no-such-id", close, *state)), no_rows);
    EXPECT_EQ(outcome(get_fundraiser_by_id(token, "no-such-id", *state)), no_rows);
    // Deleting an unknown id succeeds without doing anything, whereas updating or reading one
    // fails.
    EXPECT_EQ(outcome(delete_fundraiser(token, "no-such-id", *state)), "ok");

    // Donors merge the same way.
    CreateDonorRequest donor{"Acme", "Ann", std::nullopt, std::nullopt, "ann@acme.test", std::nullopt};
    auto acme = create_donor(token, donor, *state);
    ASSERT_TRUE(acme);
    EXPECT_EQ(acme->created_at, acme->updated_at);
    UpdateDonorRequest notes;
    // Again one field is given, so the email and the creation time have to come through unchanged.
    notes.notes = "Gives every year";
    auto noted = update_donor(token, acme->id, notes, *state);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->email, "ann@acme.test");
    EXPECT_EQ(noted->created_at, acme->created_at);
    UpdateDonorRequest empty_email;
    empty_email.email = "";
    EXPECT_EQ(update_donor(token, acme->id, empty_email, *state)->email, "");
    EXPECT_EQ(outcome(update_donor(token, "no-such-id", notes, *state)), no_rows);
}

TEST_F(FundraisingTest, RowsThatCannotBeReadFailTheWholeList) {
    auto f = fundraiser();
    fundraiser("Second", "2025-06-01");
    // A blob stays a blob in a text column of SQLite, so reading this status as text fails. The
    // second fundraiser is still readable, but the command gives an error for the whole list and
    // does not skip the bad row.
    run("UPDATE fundraisers SET status = X'01' WHERE id = ?1", {f.id});
    auto listed = get_fundraisers(token, *state);
    ASSERT_FALSE(listed);
    // Just the start of the message is compared, as what follows it depends on the column.
    EXPECT_EQ(listed.error().rfind("Invalid column type", 0), 0u) << listed.error();

    // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. Cut to its low 32 bits
    // it would be 0 and pass for a donation not received, so the list has to fail instead.
    run("INSERT INTO fundraiser_donations (id, fundraiser_id, date, amount, received, business_name, entered_by, "
        "created_at, updated_at) VALUES ('d1', ?1, '2025-01-01', 10, 4294967296, 'Acme', ?2, 'now', 'now')",
        {f.id, fran.id});
    EXPECT_FALSE(get_fundraiser_donations(token, f.id, *state));
}

TEST_F(FundraisingTest, MoneyIsSummedAsSixtyFourBitFloats) {
    auto f = fundraiser();
    struct Donation {
        double amount;
        int received;
    };
    // Sums past the 32-bit range, cents, and a stored `received` of 2 (written
    // by another program), which counts in neither sum.
    for (Donation d : {Donation{3e9, 1}, Donation{3e9, 1}, Donation{0.25, 1}, Donation{1234.5, 0}, Donation{99, 2}}) {
        // The donation marked 2 is created as not received, because a request can hold only true
        // or false. The 2 is then written straight into the row.
        auto made = create_fundraiser_donation(token, donation_request(f.id, d.amount, d.received == 1), *state);
        ASSERT_TRUE(made) << made.error();
        if (d.received == 2) run("UPDATE fundraiser_donations SET received = 2 WHERE id = ?1", {made->id});
    }
    for (double amount : {2.5e9, 0.75})
        ASSERT_TRUE(create_fundraiser_cost(token, {f.id, "Venue Rental", "Hall", amount, "2025-05-01"}, *state));

    auto stats = get_fundraiser_stats(token, f.id, *state);
    ASSERT_TRUE(stats) << stats.error();
    // Two times 3e9 plus 0.25. The sum of 6e9 is past even the unsigned 32-bit limit of
    // 4294967295, and a 32-bit float could not keep the quarter.
    EXPECT_DOUBLE_EQ(stats->money_received, 6e9 + 0.25);
    // The pledge of 1234.5 stands alone here. The 99 marked 2 is missing from this sum and from
    // the one above.
    EXPECT_DOUBLE_EQ(stats->outstanding, 1234.5);
    EXPECT_DOUBLE_EQ(stats->total_overhead, 2.5e9 + 0.75);
    // Money received less the costs: 6000000000.25 - 2500000000.75 = 3499999999.5. Outstanding
    // pledges do not count towards it.
    EXPECT_DOUBLE_EQ(stats->net_proceeds, 3.5e9 - 0.5);

    auto listed = get_fundraiser_donations(token, f.id, *state);
    ASSERT_TRUE(listed);
    int received = 0;
    for (const auto& d : *listed) received += d.received ? 1 : 0;
    // Of the five rows, the three stored as 1 read as received. The 0 and the 2 both read as not
    // received.
    EXPECT_EQ(received, 3);

    // An unknown fundraiser has no rows to add up, and the command answers with zeros and not with
    // an error.
    auto none = get_fundraiser_stats(token, "no-such-id", *state);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->money_received + none->outstanding + none->total_overhead + none->net_proceeds, 0.0);
}

TEST_F(FundraisingTest, TaskListsAndTheirAssignees) {
    auto f = fundraiser();
    auto task = [&](const std::string& title, std::optional<std::string> due, std::vector<std::string> assigned) {
        CreateFundraiserTaskRequest request{f.id, title, std::nullopt, std::move(assigned), std::move(due)};
        auto made = create_fundraiser_task(token, request, *state);
        EXPECT_TRUE(made) << made.error();
        return made ? *made : FundraiserTask{};
    };
    // The tasks are created out of the order of their due dates, so the list below cannot come out
    // right by insertion order.
    auto later = task("later", "2025-05-02", {"u-1", "u-2"});
    auto undated = task("undated", std::nullopt, {});
    // The empty due date and the capital "U-1" are both deliberate: one tests the sorting, the
    // other the match on the assignee.
    auto blank = task("blank", "", {"U-1"});
    auto sooner = task("sooner", "2025-05-01", {"u-1"});
    EXPECT_EQ(undated.status, "pending");
    // A task without assignees stores an empty JSON list, not a null.
    EXPECT_EQ(column("SELECT assigned_to FROM fundraiser_tasks WHERE id = ?1", {undated.id}),
              std::vector<std::string>{"[]"});
    // The creator is taken from the session, as the request has no field for it.
    EXPECT_EQ(column("SELECT created_by FROM fundraiser_tasks WHERE id = ?1", {later.id}),
              std::vector<std::string>{fran.id});

    auto titles = [](const Result<std::vector<FundraiserTask>>& tasks) {
        std::vector<std::string> out;
        // A failed list gives no titles and so shows up as a mismatch wherever titles are
        // expected.
        if (tasks)
            for (const auto& t : *tasks) out.push_back(t.title);
        return out;
    };
    // Ascending order in SQLite puts a null first, then the empty text, then the dates from the
    // earliest on.
    EXPECT_EQ(titles(get_fundraiser_tasks(token, f.id, *state)),
              (std::vector<std::string>{"undated", "blank", "sooner", "later"}));
    // Whole ids, byte for byte.
    EXPECT_EQ(titles(get_user_tasks(token, "u-1", *state)), (std::vector<std::string>{"sooner", "later"}));
    EXPECT_EQ(titles(get_user_tasks(token, "u-3", *state)), std::vector<std::string>{});

    // A stored list that does not read is an empty list, and is written back as "[]".
    run("UPDATE fundraiser_tasks SET assigned_to = '[\"a\"] x', description = 'kept' WHERE id = ?1", {later.id});
    // Even an update that gives no field writes the row back, which is how the unreadable list
    // gets replaced.
    UpdateFundraiserTaskRequest nothing;
    auto touched = update_fundraiser_task(token, later.id, nothing, *state);
    ASSERT_TRUE(touched);
    EXPECT_TRUE(touched->assigned_to.empty());
    EXPECT_EQ(touched->description, "kept");
    EXPECT_EQ(touched->due_date, "2025-05-02");
    EXPECT_EQ(touched->created_at, later.created_at);
    EXPECT_EQ(column("SELECT assigned_to FROM fundraiser_tasks WHERE id = ?1", {later.id}),
              std::vector<std::string>{"[]"});

    UpdateFundraiserTaskRequest change;
    change.description = "";
    change.status = "in_progress";
    // The same id given twice is stored twice: the list is written as it was given, without
    // removing duplicates.
    change.assigned_to = std::vector<std::string>{"u-9", "u-9"};
    auto changed = update_fundraiser_task(token, later.id, change, *state);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->description, "");
    EXPECT_EQ(changed->status, "in_progress");
    EXPECT_EQ(column("SELECT assigned_to FROM fundraiser_tasks WHERE id = ?1", {later.id}),
              std::vector<std::string>{"[\"u-9\",\"u-9\"]"});

    // As with fundraisers, updating an unknown task fails while deleting one succeeds.
    EXPECT_EQ(outcome(update_fundraiser_task(token, "no-such-id", change, *state)), no_rows);
    EXPECT_EQ(outcome(delete_fundraiser_task(token, "no-such-id", *state)), "ok");
    // The database's foreign key refuses a task for a fundraiser that does not exist, and its
    // message comes back as the error.
    EXPECT_EQ(outcome(create_fundraiser_task(token, {"no-such-id", "t", std::nullopt, {}, std::nullopt}, *state)),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(outcome(delete_fundraiser_task(token, blank.id, *state)), "ok");
    EXPECT_EQ(titles(get_fundraiser_tasks(token, f.id, *state)),
              (std::vector<std::string>{"undated", "sooner", "later"}));
    (void)sooner;
}

TEST_F(FundraisingTest, AttachedFilesTakeTheSourcesNameAndType) {
    auto f = fundraiser();
    struct Case {
        std::string path;  // below the originals folder
        std::string file_name;
        std::string file_type;
    };
    // The type is the text after the last dot, in its own case. A name without a dot, or with just
    // a leading one, has the type "unknown", while a trailing dot gives an empty type.
    const Case cases[] = {
        {"flyer.PDF", "flyer.PDF", "PDF"},
        {"README", "README", "unknown"},
        {".env", ".env", "unknown"},
        {"archive.tar.gz", "archive.tar.gz", "gz"},
        {"draft.", "draft.", ""},
        {"deep/report.txt", "report.txt", "txt"},
    };
    for (const auto& c : cases) {
        // Ten bytes, which the recorded size of each file is checked against.
        fs::path original = source(c.path, "0123456789");
        auto file = attach(f.id, original.string());
        EXPECT_EQ(file.file_name, c.file_name) << c.path;
        EXPECT_EQ(file.file_type, c.file_type) << c.path;
        EXPECT_EQ(file.file_size, 10) << c.path;
        EXPECT_EQ(file.uploaded_by_name, "Fran Funds");
        // The copy lies in the fundraiser's folder of the store, named relative to it.
        EXPECT_EQ(fs::path(file.file_path).parent_path(), fs::path("./halvern_files/fundraisers") / f.id);
        // The stored path is relative, and it opens here because the fixture made the temporary
        // folder the working folder.
        EXPECT_EQ(read_file(file.file_path), "0123456789");
    }
    // A folder exists, so it is refused for its kind and not reported as missing.
    EXPECT_EQ(outcome(upload_fundraiser_file(token, {f.id, "Docs", (dir / "originals").string()}, *state)),
              "Source is not a regular file");
    EXPECT_EQ(outcome(upload_fundraiser_file(token, {f.id, "Docs", (dir / "missing.pdf").string()}, *state)),
              "Source file does not exist");
    // The source is a real file, so the refusal comes from the id, which would lead out of the
    // fundraisers folder.
    EXPECT_EQ(outcome(upload_fundraiser_file(token, {"../escape", "Docs", source("a.pdf", "a").string()}, *state)),
              "Invalid fundraiser id: not a single plain name");
    // Six rows for the six cases: the three refused uploads added none.
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM fundraiser_files"), std::vector<std::string>{"6"});
}

TEST_F(FundraisingTest, AFailedAttachLeavesNeitherACopyNorARow) {
    fs::path original = source("flyer.pdf", std::string(2048, 'p'));
    // The source can be read and the id is a plain name, so it is the database that refuses the
    // row.
    EXPECT_EQ(outcome(upload_fundraiser_file(token, {"no-such-fundraiser", "Docs", original.string()}, *state)),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM fundraiser_files"), std::vector<std::string>{"0"});
    // The failed attach leaves no folder for the unknown fundraiser behind either.
    EXPECT_FALSE(fs::exists(dir / "halvern_files" / "fundraisers" / "no-such-fundraiser"));

    // A copy that cannot be written (the fundraiser's folder is a file here)
    // leaves no row either.
    auto f = fundraiser();
    fs::create_directories(dir / "halvern_files" / "fundraisers");
    // A file now has the name that the fundraiser's folder needs, so making that folder fails.
    write_file(dir / "halvern_files" / "fundraisers" / f.id, "in the way");
    auto blocked = upload_fundraiser_file(token, {f.id, "Docs", original.string()}, *state);
    ASSERT_FALSE(blocked);
    // The system's own error text follows this prefix, so just the prefix is compared.
    EXPECT_EQ(blocked.error().rfind("Failed to create directory: ", 0), 0u) << blocked.error();
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM fundraiser_files"), std::vector<std::string>{"0"});
}

TEST_F(FundraisingTest, RemovingAnAttachmentKeepsTheOriginal) {
    auto f = fundraiser();
    fs::path original = source("flyer.pdf", std::string(2048, 'p'));
    auto first = attach(f.id, original.string(), "First");
    // The same original is attached twice. Each attachment gets a copy of its own, so removing one
    // must not touch the other.
    auto second = attach(f.id, original.string(), "Second");
    EXPECT_EQ(first.file_size, 2048);
    // Changing the original afterwards changes neither the record nor the copy.
    write_file(original, "changed");
    auto listed = get_fundraiser_files(token, f.id, *state);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    // The latest attachment is listed first, so index 1 is the first one.
    EXPECT_EQ((*listed)[0].title, "Second");
    // The size was recorded when the file was attached and is not read from the changed original.
    EXPECT_EQ((*listed)[1].file_size, 2048);
    EXPECT_EQ(read_file((*listed)[1].file_path), std::string(2048, 'p'));

    EXPECT_EQ(outcome(delete_fundraiser_file(token, first.id, *state)), "ok");
    // Deleting the same attachment again is an error, unlike deleting an unknown fundraiser or
    // task, which answers "ok".
    EXPECT_EQ(outcome(delete_fundraiser_file(token, first.id, *state)), no_rows);
    EXPECT_FALSE(fs::exists(first.file_path));
    EXPECT_TRUE(fs::exists(second.file_path));
    // The original still has its changed text: removing an attachment deletes the stored copy
    // alone.
    EXPECT_EQ(read_file(original), "changed");

    // Deleting the fundraiser takes its rows and the rest of its copies.
    EXPECT_EQ(outcome(delete_fundraiser(token, f.id, *state)), "ok");
    // The files of a deleted fundraiser read as an empty list, not as an error.
    EXPECT_TRUE(get_fundraiser_files(token, f.id, *state)->empty());
    EXPECT_FALSE(fs::exists(second.file_path));
    EXPECT_TRUE(fs::exists(original));
}

}  // namespace
}  // namespace halvern
