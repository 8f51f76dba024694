// Fundraisers, donors, donations, costs, fundraiser tasks and files.
#include "commands/fundraising.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/clock.hpp"
#include "base/file_kinds.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "store/file_store.hpp"
#include "store/store.hpp"
#include "db/queries.hpp"
#include "records/stored_lists.hpp"

namespace halvern::commands {

// Keeps fundraisers and what belongs to them (tasks, costs, donations, files), and a separate list
// of donors, as rows read back by one reader per type. Commands first take access; list_rows,
// one_row and run carry their SQL and turn database failures into the command's own. Updates read
// the row, merge the given fields and write it back under one access. SELECT lists and readers are
// tied by position, so they change together. Files also have a copy in the store: it takes its
// name together with its row and is removed after the row's delete.
void register_fundraising_commands(CommandTable& t) {
    t.sync("create_fundraiser", record_result("Fundraiser"), create_fundraiser, text("token"), record<records::CreateFundraiserRequest>("request"), app_state());
    t.sync("update_fundraiser", record_result("Fundraiser"), update_fundraiser, text("token"), text("fundraiserId"), record<records::UpdateFundraiserRequest>("request"), app_state());
    t.sync("delete_fundraiser", no_result, delete_fundraiser, text("token"), text("fundraiserId"), app_state());
    t.sync("get_fundraisers", list_result("Fundraiser"), get_fundraisers, text("token"), app_state());
    t.sync("get_fundraiser_by_id", record_result("Fundraiser"), get_fundraiser_by_id, text("token"), text("fundraiserId"), app_state());
    t.sync("get_fundraiser_stats", record_result("FundraiserStats"), get_fundraiser_stats, text("token"), text("fundraiserId"), app_state());
    t.sync("create_donor", record_result("Donor"), create_donor, text("token"), record<records::CreateDonorRequest>("request"), app_state());
    t.sync("update_donor", record_result("Donor"), update_donor, text("token"), text("donorId"), record<records::UpdateDonorRequest>("request"), app_state());
    t.sync("delete_donor", no_result, delete_donor, text("token"), text("donorId"), app_state());
    t.sync("get_donors", list_result("Donor"), get_donors, text("token"), app_state());
    t.sync("import_donors", json_result, import_donors, text("token"), text("filePath"), app_state());
    t.sync("create_fundraiser_task", record_result("FundraiserTask"), create_fundraiser_task, text("token"), record<records::CreateFundraiserTaskRequest>("request"), app_state());
    t.sync("update_fundraiser_task", record_result("FundraiserTask"), update_fundraiser_task, text("token"), text("taskId"), record<records::UpdateFundraiserTaskRequest>("request"), app_state());
    t.sync("delete_fundraiser_task", no_result, delete_fundraiser_task, text("token"), text("taskId"), app_state());
    t.sync("get_fundraiser_tasks", list_result("FundraiserTask"), get_fundraiser_tasks, text("token"), text("fundraiserId"), app_state());
    t.sync("get_user_tasks", list_result("FundraiserTask"), get_user_tasks, text("token"), text("userId"), app_state());
    t.sync("create_fundraiser_cost", record_result("FundraiserCost"), create_fundraiser_cost, text("token"), record<records::CreateFundraiserCostRequest>("request"), app_state());
    t.sync("update_fundraiser_cost", record_result("FundraiserCost"), update_fundraiser_cost, text("token"), text("costId"), record<records::UpdateFundraiserCostRequest>("request"), app_state());
    t.sync("delete_fundraiser_cost", no_result, delete_fundraiser_cost, text("token"), text("costId"), app_state());
    t.sync("get_fundraiser_costs", list_result("FundraiserCost"), get_fundraiser_costs, text("token"), text("fundraiserId"), app_state());
    t.sync("create_fundraiser_donation", record_result("FundraiserDonation"), create_fundraiser_donation, text("token"), record<records::CreateFundraiserDonationRequest>("request"), app_state());
    t.sync("update_fundraiser_donation", record_result("FundraiserDonation"), update_fundraiser_donation, text("token"), text("donationId"), record<records::UpdateFundraiserDonationRequest>("request"), app_state());
    t.sync("delete_fundraiser_donation", no_result, delete_fundraiser_donation, text("token"), text("donationId"), app_state());
    t.sync("get_fundraiser_donations", list_result("FundraiserDonation"), get_fundraiser_donations, text("token"), text("fundraiserId"), app_state());
    t.sync("upload_fundraiser_file", record_result("FundraiserFile"), upload_fundraiser_file, text("token"), record<records::UploadFundraiserFileRequest>("request"), app_state()).off_window_thread();
    t.sync("get_fundraiser_files", list_result("FundraiserFile"), get_fundraiser_files, text("token"), text("fundraiserId"), app_state());
    t.sync("delete_fundraiser_file", no_result, delete_fundraiser_file, text("token"), text("fileId"), app_state());
}

namespace {

namespace fs = std::filesystem;

// The file store's section that holds one folder per fundraiser.
constexpr const char* fundraiser_files_section = "fundraisers";

// The name of the account that entered a row, when it still exists.
constexpr const char* unknown_user_name = "Unknown";

// The order is fixed by read_fundraiser_row: 0 to 4 are texts, 5 to 8 may be NULL, 9 to 11 are
// texts again. A column put in the middle shifts the numbers behind it, so new ones are simplest
// at the end.
constexpr const char* fundraiser_columns =
    "id, fundraiser_name, fundraiser_type, fundraiser_date, location, location_contact_name, "
    "location_contact_phone, location_contact_email, image_path, status, created_at, updated_at";

// Read by position in read_donor_row: 0 and 1 are texts, 2 to 6 may be NULL, 7 and 8 are the two
// stamps.
constexpr const char* donor_columns =
    "id, business_name, contact_name, address, phone_number, email, notes, created_at, updated_at";

// Positions as read_task_row counts them, with assigned_to, a JSON list in one text column, at 4.
// created_by is written at creation but not selected, so the record does not carry it.
constexpr const char* task_columns =
    "id, fundraiser_id, title, description, assigned_to, due_date, status, created_at, updated_at";

// Callers append their own WHERE and ORDER BY, using the alias c. The LEFT JOIN keeps a cost whose
// account is gone, with NULL at position 7; an inner join would drop the cost from the list.
constexpr const char* select_costs =
    "SELECT c.id, c.fundraiser_id, c.cost_type, c.description, c.amount, c.date, "
    "c.entered_by, u.full_name, c.created_at FROM fundraiser_costs c LEFT JOIN users u ON c.entered_by = u.id";

// Thirteen columns, 0 to 12, in the order of read_donation_row. The joined full_name sits at 11,
// between entered_by and created_at, and is NULL when the account no longer exists.
constexpr const char* select_donations =
    "SELECT d.id, d.fundraiser_id, d.date, d.amount, d.received, d.business_name, "
    "d.contact_name, d.address, d.contact_phone, d.contact_email, "
    "d.entered_by, u.full_name, d.created_at FROM fundraiser_donations d LEFT JOIN users u ON d.entered_by = u.id";

// Here the joined name is at 8 and uploaded_at at 9. As with costs, the LEFT JOIN keeps files
// whose uploader has been removed.
constexpr const char* select_files =
    "SELECT f.id, f.fundraiser_id, f.title, f.file_name, f.file_path, f.file_size, f.file_type, "
    "f.uploaded_by, u.full_name, f.uploaded_at FROM fundraiser_files f LEFT JOIN users u ON f.uploaded_by = u.id";

// Stamps are kept as RFC 3339 text. A new record calls this once and uses the value for both
// created_at and updated_at, so that the two are equal.
std::string now_text() { return format_rfc3339(system_now()); }

// Reads the columns at `first`, `first + 1`, ... into the fields, in order.
DbResult<void> read_texts(const Row& row, int first, std::initializer_list<std::string*> fields) {
    // The position advances with each field: first = 5 with two fields reads columns 5 and 6. The
    // list must therefore follow the SELECT's order without gaps. After a failure the remaining
    // fields are untouched, and the readers discard the half-filled record.
    int index = first;
    for (std::string* field : fields) {
        auto value = row.text(index++);
        if (!value) return std::move(value).failure();
        *field = std::move(*value);
    }
    return {};
}

// The counterpart of read_texts for columns that may be NULL: NULL becomes an empty optional,
// which is kept apart from an empty text.
DbResult<void> read_optional_texts(const Row& row, int first, std::initializer_list<std::optional<std::string>*> fields) {
    int index = first;
    for (std::optional<std::string>* field : fields) {
        auto value = row.optional_text(index++);
        if (!value) return std::move(value).failure();
        *field = std::move(*value);
    }
    return {};
}

// The joined full name of the entering account, or "Unknown" without one.
DbResult<std::string> read_user_name(const Row& row, int index) {
    auto name = row.optional_text(index);
    if (!name) return std::move(name).failure();
    // NULL arises when the LEFT JOIN found no account, and also when the account has no full name;
    // both show as "Unknown".
    return name->value_or(unknown_user_name);
}

// Three runs cover positions 0 to 11 without a gap. They are split where columns that may be NULL
// begin and end, because each helper reads one kind only.
DbResult<Fundraiser> read_fundraiser_row(const Row& row) {
    Fundraiser f;
    if (auto read = read_texts(row, 0, {&f.id, &f.fundraiser_name, &f.fundraiser_type, &f.fundraiser_date, &f.location});
        !read)
        return std::move(read).failure();
    if (auto read = read_optional_texts(row, 5, {&f.location_contact_name, &f.location_contact_phone,
                                                 &f.location_contact_email, &f.image_path});
        !read)
        return std::move(read).failure();
    if (auto read = read_texts(row, 9, {&f.status, &f.created_at, &f.updated_at}); !read)
        return std::move(read).failure();
    return f;
}

// Same pattern as for fundraisers: required texts, optional texts, then stamps. A column that
// becomes optional has to move from one helper's list to the other's.
DbResult<Donor> read_donor_row(const Row& row) {
    Donor d;
    if (auto read = read_texts(row, 0, {&d.id, &d.business_name}); !read) return std::move(read).failure();
    if (auto read = read_optional_texts(row, 2, {&d.contact_name, &d.address, &d.phone_number, &d.email, &d.notes});
        !read)
        return std::move(read).failure();
    if (auto read = read_texts(row, 7, {&d.created_at, &d.updated_at}); !read) return std::move(read).failure();
    return d;
}

// An assignee list that does not read as a JSON array of texts reads as empty.
DbResult<FundraiserTask> read_task_row(const Row& row) {
    FundraiserTask t;
    if (auto read = read_texts(row, 0, {&t.id, &t.fundraiser_id, &t.title}); !read) return std::move(read).failure();
    if (auto read = read_optional_texts(row, 3, {&t.description}); !read) return std::move(read).failure();
    // Read apart from its neighbours because it is not taken over as text: the JSON list is
    // unpacked into separate ids.
    auto assigned = row.optional_text(4);
    if (!assigned) return std::move(assigned).failure();
    t.assigned_to = records::string_list_or_empty(*assigned);
    if (auto read = read_optional_texts(row, 5, {&t.due_date}); !read) return std::move(read).failure();
    if (auto read = read_texts(row, 6, {&t.status, &t.created_at, &t.updated_at}); !read)
        return std::move(read).failure();
    return t;
}

DbResult<FundraiserCost> read_cost_row(const Row& row) {
    FundraiserCost c;
    if (auto read = read_texts(row, 0, {&c.id, &c.fundraiser_id, &c.cost_type, &c.description}); !read)
        return std::move(read).failure();
    // The amount is a number, so the texts are read in two runs around it: 0 to 3 before, 5 and 6
    // after. The joined name at 7 needs its own fallback and splits off created_at at 8.
    auto amount = row.number(4);
    if (!amount) return std::move(amount).failure();
    c.amount = *amount;
    if (auto read = read_texts(row, 5, {&c.date, &c.entered_by}); !read) return std::move(read).failure();
    auto name = read_user_name(row, 7);
    if (!name) return std::move(name).failure();
    c.entered_by_name = std::move(*name);
    if (auto read = read_texts(row, 8, {&c.created_at}); !read) return std::move(read).failure();
    return c;
}

// `received` is true only for a stored 1; a value beyond 32 bits makes the
// row unreadable.
DbResult<FundraiserDonation> read_donation_row(const Row& row) {
    FundraiserDonation d;
    if (auto read = read_texts(row, 0, {&d.id, &d.fundraiser_id, &d.date}); !read) return std::move(read).failure();
    auto amount = row.number(3);
    if (!amount) return std::move(amount).failure();
    d.amount = *amount;
    auto received = row.i32(4);
    if (!received) return std::move(received).failure();
    // A stored 2 reads as false, and get_fundraiser_stats counts it in neither sum. Once
    // update_fundraiser_donation has written such a row back it holds 0, and from then on it
    // counts as outstanding.
    d.received = *received == 1;
    if (auto read = read_texts(row, 5, {&d.business_name}); !read) return std::move(read).failure();
    if (auto read = read_optional_texts(row, 6, {&d.contact_name, &d.address, &d.contact_phone, &d.contact_email});
        !read)
        return std::move(read).failure();
    if (auto read = read_texts(row, 10, {&d.entered_by}); !read) return std::move(read).failure();
    auto name = read_user_name(row, 11);
    if (!name) return std::move(name).failure();
    d.entered_by_name = std::move(*name);
    if (auto read = read_texts(row, 12, {&d.created_at}); !read) return std::move(read).failure();
    return d;
}

// Texts as stored, also bytes that are not UTF-8 (a row an earlier version
// wrote from a file name): such a row is read, never failing the list; what
// is shown gets U+FFFD for those bytes when it is written out.
DbResult<void> read_stored_texts(const Row& row, int first, std::initializer_list<std::string*> fields) {
    int index = first;
    for (std::string* field : fields) {
        // Three outcomes are told apart: the column could not be read, it holds NULL, or it holds
        // bytes, which are taken over unchecked.
        auto value = row.stored_bytes(index);
        if (!value) return std::move(value).failure();
        // stored_bytes passes NULL on as an empty value, so these required columns refuse it by
        // hand. The message names the column: a NULL title in read_file_row is index 2.
        if (!*value) return fail(DatabaseError{DatabaseError::Kind::ColumnType,
                                               "Invalid column type Null at index: " + std::to_string(index)});
        *field = std::move(**value);
        // Advanced only after the field is filled, so that the message above still names the
        // column just read.
        ++index;
    }
    return {};
}

// Names and paths come from the user's file system and go through the lenient reader, as do the
// other texts before position 8. uploaded_at is made by this program and is read as ordinary text.
DbResult<FundraiserFile> read_file_row(const Row& row) {
    FundraiserFile f;
    if (auto read = read_stored_texts(row, 0, {&f.id, &f.fundraiser_id, &f.title, &f.file_name, &f.file_path}); !read)
        return std::move(read).failure();
    // Signed 64-bit, the type to which stored_size limits the value before it is written.
    auto size = row.i64(5);
    if (!size) return std::move(size).failure();
    f.file_size = *size;
    if (auto read = read_stored_texts(row, 6, {&f.file_type, &f.uploaded_by}); !read) return std::move(read).failure();
    auto name = read_user_name(row, 8);
    if (!name) return std::move(name).failure();
    f.uploaded_by_name = std::move(*name);
    if (auto read = read_texts(row, 9, {&f.uploaded_at}); !read) return std::move(read).failure();
    return f;
}

// Every row of `sql` through `read_row`; the first failure is the answer.
template <class F>
auto list_rows(Database& db, const std::string& sql, const SqlValues& values, F read_row)
    -> Result<std::vector<std::decay_t<decltype(std::declval<RowValue<F>>().value())>>> {
    // The element type follows from the reader: with read_cost_row the answer is a vector of
    // FundraiserCost. A new list command needs only its SQL and a reader.
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail_step(statement);
    // No matching row is a success with an empty list, so a fundraiser id that does not exist
    // looks the same as one that has no entries.
    auto rows = query_rows(*statement, values, read_row);
    if (!rows) return fail_step(rows);
    return std::move(*rows);
}

// The one row of `sql`; no row is "Query returned no rows".
template <class F>
auto one_row(Database& db, const std::string& sql, const SqlValues& values, F read_row)
    -> Result<std::decay_t<decltype(std::declval<RowValue<F>>().value())>> {
    // Also serves the sums in get_fundraiser_stats: an aggregate without GROUP BY gives one row
    // even when nothing matches.
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail_step(statement);
    auto row = query_one_row(*statement, values, read_row);
    if (!row) return fail_step(row);
    return std::move(*row);
}

// Only failures are reported, not how many rows were touched. An UPDATE or DELETE that matches
// nothing therefore succeeds, and a command that must refuse an unknown id has to look for it
// first.
Status run(Database& db, std::string_view sql, const SqlValues& values) {
    if (auto done = execute_statement(db, sql, values); !done) return fail_step(done);
    return {};
}

// For required fields: an absent value leaves the stored one, a given one replaces it whole.
// Presence is what is tested, so false, 0 and an empty text all count as given.
template <class T>
void merge(T& stored, const std::optional<T>& given) {
    if (given) stored = *given;
}
// For fields that may be NULL. An absent value means "leave as it is", so an update can set or
// replace such a field but cannot turn it back to NULL; an empty text is the nearest a caller can
// get.
template <class T>
void merge(std::optional<T>& stored, const std::optional<T>& given) {
    if (given) stored = *given;
}

// The copy's size as the column keeps it.
std::int64_t stored_size(std::uint64_t size) {
    // A plain cast of a size above INT64_MAX would come out negative, so it is held at the
    // maximum: 2^63 is stored as 2^63 - 1.
    return size > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(size);
}

// The name of a file as a path on Windows names it: the backslash and the
// slash both separate; a drive ("C:") or share ("\\server\share") prefix is
// no component; empty and "." components are passed over. None when no
// component is left or the last is "..".
std::optional<std::string> windows_file_name_of(std::string_view path) {
    // Both characters count, whichever system the program runs on, so "C:\docs\a.pdf" and
    // "/home/u/a.pdf" both give "a.pdf". A backslash that belongs to a file name is cut at as
    // well: "a\b.pdf" gives "b.pdf".
    auto is_separator = [](char c) { return c == '\\' || c == '/'; };
    std::size_t at = 0;
    // Two leading separators of either kind mark a share.
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // \\server\share: both names belong to the prefix.
        at = 2;
        // Each round skips one name and the separators behind it. "\\server\share\a.pdf" goes past
        // "server", then "share", and leaves "a.pdf"; "\\server\share" alone is used up and ends
        // with no name.
        for (int names = 0; names < 2 && at < path.size(); ++names) {
            while (at < path.size() && !is_separator(path[at])) ++at;
            while (at < path.size() && is_separator(path[at])) ++at;
        }
    } else if (path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        // Skips the letter and colon even when no separator follows: "C:a.pdf" gives "a.pdf",
        // where the plain split would keep "C:a.pdf" as the name.
        at = 2;
    }
    // A view into `path`, replaced at each usable component; it is copied into a string only when
    // it is returned.
    std::optional<std::string_view> last;
    while (at < path.size()) {
        // From position 2 of "C:\docs\a.pdf" the steps are "", "docs" and "a.pdf". The empty one,
        // which also appears behind a trailing separator, does not replace `last`, so "docs\"
        // still gives "docs".
        std::size_t end = at;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string_view step = path.substr(at, end - at);
        if (!step.empty() && step != ".") last = step;
        at = end + 1;
    }
    // Only a final ".." is refused: "a/.." gives none, while "../b.pdf" gives "b.pdf" because the
    // later component has replaced it.
    if (!last || *last == "..") return std::nullopt;
    return std::string(*last);
}

// The copies that the fundraiser_files rows matching `condition` name, each
// the row's own when it lies in its fundraiser's folder of the store.
Result<std::vector<Store::OwnedCopy>> owned_copies(Database& db, const std::string& condition, const std::string& key) {
    // `condition` is joined into the SQL as it stands, so it must be a fixed text of this program
    // with ?1 where `key` goes. The callers pass "fundraiser_id = ?1" and "id = ?1".
    auto statement = prepare_statement(db, "SELECT fundraiser_id, file_path FROM fundraiser_files WHERE " + condition);
    if (!statement) return fail(statement.error().text());
    auto rows = query_rows(*statement, {key}, [](const Row& row) -> DbResult<std::pair<std::string, std::string>> {
        // Raw bytes, as in read_file_row: a path that is not UTF-8 must still lead to its copy.
        // NULL in either column becomes an empty text.
        auto fundraiser = row.stored_bytes(0);
        if (!fundraiser) return std::move(fundraiser).failure();
        auto path = row.stored_bytes(1);
        if (!path) return std::move(path).failure();
        return std::pair{fundraiser->value_or(""), path->value_or("")};
    });
    if (!rows) return fail(rows.error().text());
    std::vector<Store::OwnedCopy> owned;
    for (auto& [fundraiser, path] : *rows) {
        // folder() expects a checked name. A row whose fundraiser id is not one has no folder that
        // could be built from it, so it is passed over; its row is still deleted, and its copy is
        // not listed for removal.
        if (!file_store::check_plain_name(fundraiser, "fundraiser id")) continue;
        owned.push_back({std::move(path), file_store::folder(fundraiser_files_section, fundraiser)});
    }
    return owned;
}

}  // namespace

// ---- Fundraisers ----

Result<std::vector<Fundraiser>> get_fundraisers(const std::string& token, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // The order is that of the stored text, which runs from newest to oldest as long as dates are
    // written year first.
    return list_rows(access->db(),
                     std::string("SELECT ") + fundraiser_columns + " FROM fundraisers ORDER BY fundraiser_date DESC",
                     {}, read_fundraiser_row);
}

Result<Fundraiser> get_fundraiser_by_id(const std::string& token, const std::string& fundraiser_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // An unknown id fails here, unlike in the list commands, where it gives an empty list.
    return one_row(access->db(), std::string("SELECT ") + fundraiser_columns + " FROM fundraisers WHERE id = ?1",
                   {fundraiser_id}, read_fundraiser_row);
}

Result<Fundraiser> create_fundraiser(const std::string& token, const CreateFundraiserRequest& request,
                                     AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // The record is built here, inserted, and returned as built without being read back, so each
    // field set must match what the INSERT stores. image_path is in neither the request copy nor
    // the INSERT; update_fundraiser is where it gets a value.
    Fundraiser f;
    f.id = new_uuid_v4();
    // One reading of the clock for both stamps; two calls could differ and make a new record look
    // edited.
    f.created_at = f.updated_at = now_text();
    f.fundraiser_name = request.fundraiser_name;
    f.fundraiser_type = request.fundraiser_type;
    f.fundraiser_date = request.fundraiser_date;
    f.location = request.location;
    f.location_contact_name = request.location_contact_name;
    f.location_contact_phone = request.location_contact_phone;
    f.location_contact_email = request.location_contact_email;
    // An empty status is a given status.
    f.status = request.status.value_or("planning");
    auto inserted = run(access->db(),
                        "INSERT INTO fundraisers (id, fundraiser_name, fundraiser_type, fundraiser_date, location, "
                        "location_contact_name, location_contact_phone, location_contact_email, status, created_at, "
                        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                        {f.id, f.fundraiser_name, f.fundraiser_type, f.fundraiser_date, f.location,
                         f.location_contact_name, f.location_contact_phone, f.location_contact_email, f.status,
                         f.created_at, f.updated_at});
    if (!inserted) return inserted.failure();
    return f;
}

Result<Fundraiser> update_fundraiser(const std::string& token, const std::string& fundraiser_id,
                                     const UpdateFundraiserRequest& request, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    std::string now = now_text();
    // The UPDATE below writes all editable columns, so the present values are needed for those the
    // request leaves out. An unknown id already fails here, which matters because the UPDATE
    // itself would succeed without touching a row.
    auto stored = one_row(db, std::string("SELECT ") + fundraiser_columns + " FROM fundraisers WHERE id = ?1",
                          {fundraiser_id}, read_fundraiser_row);
    if (!stored) return stored.failure();
    Fundraiser f = std::move(*stored);
    // With only a status given, the other eight fields keep their stored values and are written
    // back unchanged.
    merge(f.fundraiser_name, request.fundraiser_name);
    merge(f.fundraiser_type, request.fundraiser_type);
    merge(f.fundraiser_date, request.fundraiser_date);
    merge(f.location, request.location);
    merge(f.location_contact_name, request.location_contact_name);
    merge(f.location_contact_phone, request.location_contact_phone);
    merge(f.location_contact_email, request.location_contact_email);
    merge(f.image_path, request.image_path);
    merge(f.status, request.status);
    f.id = fundraiser_id;
    f.updated_at = now;
    // created_at is not among the columns, so it keeps its first value. The placeholders are
    // filled by position: updated_at is ?10 and the id ?11.
    auto updated = run(db,
                       "UPDATE fundraisers SET fundraiser_name = ?1, fundraiser_type = ?2, fundraiser_date = ?3, "
                       "location = ?4, location_contact_name = ?5, location_contact_phone = ?6, "
                       "location_contact_email = ?7, image_path = ?8, status = ?9, updated_at = ?10 WHERE id = ?11",
                       {f.fundraiser_name, f.fundraiser_type, f.fundraiser_date, f.location, f.location_contact_name,
                        f.location_contact_phone, f.location_contact_email, f.image_path, f.status, f.updated_at,
                        fundraiser_id});
    if (!updated) return updated.failure();
    return f;
}

Status delete_fundraiser(const std::string& token, const std::string& fundraiser_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // Tasks, costs, donations and file rows go in the same statement (ON
    // DELETE CASCADE); the copies its file rows named follow once that has
    // committed. Anything else in its folder stays.
    return store_of(state).delete_then_remove(db, [&]() -> Result<std::vector<Store::OwnedCopy>> {
        // The names must be read before the DELETE: the cascade takes the file rows along, and
        // afterwards this query would find none.
        auto owned = owned_copies(db, "fundraiser_id = ?1", fundraiser_id);
        if (!owned) return owned.failure();
        // An id without a row deletes nothing and owns nothing, so the command succeeds. A failure
        // here returns before any list of copies is handed over.
        if (auto deleted = run(db, "DELETE FROM fundraisers WHERE id = ?1", {fundraiser_id}); !deleted)
            return deleted.failure();
        return owned;
    });
}

// Computes the figures from the rows at each call. Donations of 100 (received 1), 50 (received 0)
// and 25 (received 2) with costs of 30 give money_received 100, outstanding 50, total_overhead 30
// and net_proceeds 70. An unknown fundraiser gives zeros, not an error.
Result<FundraiserStats> get_fundraiser_stats(const std::string& token, const std::string& fundraiser_id,
                                             AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // Donations whose `received` is neither 0 nor 1 count in neither sum.
    auto donations = one_row(db,
                             "SELECT SUM(CASE WHEN received = 1 THEN amount ELSE 0 END) as money_received, "
                             "SUM(CASE WHEN received = 0 THEN amount ELSE 0 END) as outstanding "
                             "FROM fundraiser_donations WHERE fundraiser_id = ?1",
                             {fundraiser_id}, [](const Row& row) -> DbResult<std::pair<double, double>> {
                                 // SUM over no rows is NULL, not 0, so both sums are read as
                                 // optional and fall back to 0.0. A plain number read would not
                                 // fit a fundraiser without donations.
                                 auto received = row.optional_number(0);
                                 if (!received) return std::move(received).failure();
                                 auto outstanding = row.optional_number(1);
                                 if (!outstanding) return std::move(outstanding).failure();
                                 return std::pair{received->value_or(0.0), outstanding->value_or(0.0)};
                             });
    if (!donations) return donations.failure();
    // A second query instead of a join with the donations: joined, each cost would be counted once
    // per donation. Both run under the same access.
    auto costs = one_row(db, "SELECT SUM(amount) FROM fundraiser_costs WHERE fundraiser_id = ?1", {fundraiser_id},
                         [](const Row& row) -> DbResult<double> {
                             auto total = row.optional_number(0);
                             if (!total) return std::move(total).failure();
                             return total->value_or(0.0);
                         });
    if (!costs) return costs.failure();
    FundraiserStats stats;
    stats.money_received = donations->first;
    stats.outstanding = donations->second;
    stats.total_overhead = *costs;
    // Outstanding money is left out, so the result is below zero while costs exceed what has come
    // in.
    stats.net_proceeds = stats.money_received - stats.total_overhead;
    return stats;
}

// ---- Donors ----

Result<std::vector<Donor>> get_donors(const std::string& token, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // The whole donor list, independent of fundraisers: these queries hold no link between the
    // two.
    return list_rows(access->db(), std::string("SELECT ") + donor_columns + " FROM donors ORDER BY business_name ASC",
                     {}, read_donor_row);
}

Result<Donor> create_donor(const std::string& token, const CreateDonorRequest& request, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Donations hold their own business and contact texts and no donor id, so what is entered,
    // changed or deleted here leaves existing donations as they are.
    Donor d;
    d.id = new_uuid_v4();
    // As for fundraisers, one clock reading fills both stamps.
    d.created_at = d.updated_at = now_text();
    d.business_name = request.business_name;
    d.contact_name = request.contact_name;
    d.address = request.address;
    d.phone_number = request.phone_number;
    d.email = request.email;
    d.notes = request.notes;
    auto inserted = run(access->db(),
                        "INSERT INTO donors (id, business_name, contact_name, address, phone_number, email, notes, "
                        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                        {d.id, d.business_name, d.contact_name, d.address, d.phone_number, d.email, d.notes,
                         d.created_at, d.updated_at});
    if (!inserted) return inserted.failure();
    return d;
}

Result<Donor> update_donor(const std::string& token, const std::string& donor_id, const UpdateDonorRequest& request,
                           AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    std::string now = now_text();
    // Same course as update_fundraiser: the missing id is refused by this read, and the stored row
    // supplies what the request leaves out.
    auto stored = one_row(db, std::string("SELECT ") + donor_columns + " FROM donors WHERE id = ?1", {donor_id},
                          read_donor_row);
    if (!stored) return stored.failure();
    Donor d = std::move(*stored);
    // business_name uses the overload for required fields, the next five the one for fields that
    // may be NULL; those five can be emptied to "" but not set back to NULL.
    merge(d.business_name, request.business_name);
    merge(d.contact_name, request.contact_name);
    merge(d.address, request.address);
    merge(d.phone_number, request.phone_number);
    merge(d.email, request.email);
    merge(d.notes, request.notes);
    d.id = donor_id;
    d.updated_at = now;
    // Only updated_at moves; created_at is left out of the statement and the record returns the
    // value read above.
    auto updated = run(db,
                       "UPDATE donors SET business_name = ?1, contact_name = ?2, address = ?3, phone_number = ?4, "
                       "email = ?5, notes = ?6, updated_at = ?7 WHERE id = ?8",
                       {d.business_name, d.contact_name, d.address, d.phone_number, d.email, d.notes, d.updated_at,
                        donor_id});
    if (!updated) return updated.failure();
    return d;
}

Status delete_donor(const std::string& token, const std::string& donor_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // An id that is already gone is a success, since run does not look at the number of deleted
    // rows.
    return run(access->db(), "DELETE FROM donors WHERE id = ?1", {donor_id});
}

Result<json::Value> import_donors(const std::string& token, const std::string& /*file_path*/, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    return json::Value(json::Object{{"imported", 0}, {"errors", json::Array{"CSV/Excel import not yet implemented"}}});
}

// ---- Fundraiser tasks ----

Result<std::vector<FundraiserTask>> get_fundraiser_tasks(const std::string& token, const std::string& fundraiser_id,
                                                         AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Tasks without a due date are listed too; their place before or after the dated ones is left
    // to the database.
    return list_rows(access->db(),
                     std::string("SELECT ") + task_columns +
                         " FROM fundraiser_tasks WHERE fundraiser_id = ?1 ORDER BY due_date ASC",
                     {fundraiser_id}, read_task_row);
}

Result<std::vector<FundraiserTask>> get_user_tasks(const std::string& token, const std::string& user_id,
                                                   AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // All tasks are read and then filtered here, because the assignees of a task are a JSON list
    // inside one text column and not rows that a WHERE could match directly. The cost grows with
    // the whole table, not with the user's share.
    auto tasks = list_rows(access->db(), std::string("SELECT ") + task_columns + " FROM fundraiser_tasks ORDER BY due_date ASC",
                           {}, read_task_row);
    if (!tasks) return tasks;
    // Filled in the order of the query, so the due-date order carries over to the answer.
    std::vector<FundraiserTask> assigned;
    for (auto& task : *tasks) {
        for (const auto& id : task.assigned_to) {
            if (id == user_id) {
                // Moving the task empties the very list that the inner loop walks through, so the
                // break has to follow at once. It also keeps a task whose list names the user
                // twice from being returned twice.
                assigned.push_back(std::move(task));
                break;
            }
        }
    }
    return assigned;
}

Result<FundraiserTask> create_fundraiser_task(const std::string& token, const CreateFundraiserTaskRequest& request,
                                              AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    FundraiserTask t;
    t.id = new_uuid_v4();
    t.created_at = t.updated_at = now_text();
    t.fundraiser_id = request.fundraiser_id;
    t.title = request.title;
    t.description = request.description;
    t.assigned_to = request.assigned_to;
    t.due_date = request.due_date;
    // A new task starts as "pending" whatever the caller intends; another status takes an update.
    t.status = "pending";
    // The assignees go in as one JSON text, for instance ["u1","u2"], the form read_task_row
    // unpacks. created_by takes the signed-in account's id and is not part of the returned record.
    auto inserted = run(access->db(),
                        "INSERT INTO fundraiser_tasks (id, fundraiser_id, title, description, assigned_to, due_date, "
                        "status, created_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                        {t.id, t.fundraiser_id, t.title, t.description, records::string_list_json_text(t.assigned_to),
                         t.due_date, t.status, access->caller.id, t.created_at, t.updated_at});
    if (!inserted) return inserted.failure();
    return t;
}

Result<FundraiserTask> update_fundraiser_task(const std::string& token, const std::string& task_id,
                                              const UpdateFundraiserTaskRequest& request, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    std::string now = now_text();
    // Reading first also unpacks the stored assignees, so that they can be kept when the request
    // gives none.
    auto stored = one_row(db, std::string("SELECT ") + task_columns + " FROM fundraiser_tasks WHERE id = ?1",
                          {task_id}, read_task_row);
    if (!stored) return stored.failure();
    FundraiserTask t = std::move(*stored);
    merge(t.title, request.title);
    merge(t.description, request.description);
    // The list is replaced as a whole, not added to: stored u1 and u2 with u3 given leaves u3
    // alone, and an empty list given removes all assignees.
    merge(t.assigned_to, request.assigned_to);
    merge(t.due_date, request.due_date);
    merge(t.status, request.status);
    // fundraiser_id is neither merged nor written, so a task stays with the fundraiser it was
    // created for.
    t.id = task_id;
    t.updated_at = now;
    // Written back in compact form even when unchanged; an unreadable stored
    // list becomes "[]".
    auto updated = run(db,
                       "UPDATE fundraiser_tasks SET title = ?1, description = ?2, assigned_to = ?3, due_date = ?4, "
                       "status = ?5, updated_at = ?6 WHERE id = ?7",
                       {t.title, t.description, records::string_list_json_text(t.assigned_to), t.due_date, t.status,
                        t.updated_at, task_id});
    if (!updated) return updated.failure();
    return t;
}

Status delete_fundraiser_task(const std::string& token, const std::string& task_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Succeeds for an unknown id as well, like the other deletes that go straight through run.
    return run(access->db(), "DELETE FROM fundraiser_tasks WHERE id = ?1", {task_id});
}

// ---- Costs ----

Result<std::vector<FundraiserCost>> get_fundraiser_costs(const std::string& token, const std::string& fundraiser_id,
                                                         AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // The column is written with its alias because the joined query has two tables. The order
    // follows the stored date text, latest first when dates start with the year.
    return list_rows(access->db(), std::string(select_costs) + " WHERE c.fundraiser_id = ?1 ORDER BY c.date DESC",
                     {fundraiser_id}, read_cost_row);
}

Result<FundraiserCost> create_fundraiser_cost(const std::string& token, const CreateFundraiserCostRequest& request,
                                              AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    FundraiserCost c;
    c.id = new_uuid_v4();
    c.created_at = now_text();
    c.fundraiser_id = request.fundraiser_id;
    c.cost_type = request.cost_type;
    c.description = request.description;
    c.amount = request.amount;
    c.date = request.date;
    // The account comes from the session and not from the request, so a caller cannot enter a cost
    // in another's name.
    c.entered_by = access->caller.id;
    // Not stored with the cost: the INSERT takes the id alone. It is set here because the answer
    // is not read back; later reads join the users table and so show the account's name at that
    // time.
    c.entered_by_name = access->caller.full_name;
    auto inserted = run(access->db(),
                        "INSERT INTO fundraiser_costs (id, fundraiser_id, cost_type, description, amount, date, "
                        "entered_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                        {c.id, c.fundraiser_id, c.cost_type, c.description, c.amount, c.date, c.entered_by,
                         c.created_at});
    if (!inserted) return inserted.failure();
    return c;
}

Result<FundraiserCost> update_fundraiser_cost(const std::string& token, const std::string& cost_id,
                                              const UpdateFundraiserCostRequest& request, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The alias is needed: costs and users both have an id column, and a bare "id" would be
    // ambiguous in the joined query.
    auto stored = one_row(db, std::string(select_costs) + " WHERE c.id = ?1", {cost_id}, read_cost_row);
    if (!stored) return stored.failure();
    // entered_by and its name come from the stored row and are not merged, so whoever edits a cost
    // does not become the one who entered it.
    FundraiserCost c = std::move(*stored);
    merge(c.cost_type, request.cost_type);
    merge(c.description, request.description);
    merge(c.amount, request.amount);
    merge(c.date, request.date);
    c.id = cost_id;
    // Four columns are written; the fundraiser, the account and created_at stay as they were.
    // Costs have no updated_at here, so an edit leaves no stamp.
    auto updated = run(db, "UPDATE fundraiser_costs SET cost_type = ?1, description = ?2, amount = ?3, date = ?4 WHERE id = ?5",
                       {c.cost_type, c.description, c.amount, c.date, cost_id});
    if (!updated) return updated.failure();
    return c;
}

Status delete_fundraiser_cost(const std::string& token, const std::string& cost_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Stats are summed from the rows at each call, so the deleted cost is gone from total_overhead
    // the next time they are asked for.
    return run(access->db(), "DELETE FROM fundraiser_costs WHERE id = ?1", {cost_id});
}

// ---- Donations ----

Result<std::vector<FundraiserDonation>> get_fundraiser_donations(const std::string& token,
                                                                 const std::string& fundraiser_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Takes received and outstanding donations alike; the record's `received` tells them apart.
    return list_rows(access->db(), std::string(select_donations) + " WHERE d.fundraiser_id = ?1 ORDER BY d.date DESC",
                     {fundraiser_id}, read_donation_row);
}

Result<FundraiserDonation> create_fundraiser_donation(const std::string& token,
                                                      const CreateFundraiserDonationRequest& request,
                                                      AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Filled from the request and the session, then returned as built. The donor's details are
    // copied in as texts, so each donation stands by itself.
    FundraiserDonation d;
    d.id = new_uuid_v4();
    d.created_at = now_text();
    d.fundraiser_id = request.fundraiser_id;
    d.date = request.date;
    d.amount = request.amount;
    d.received = request.received;
    d.business_name = request.business_name;
    d.contact_name = request.contact_name;
    d.address = request.address;
    d.contact_phone = request.contact_phone;
    d.contact_email = request.contact_email;
    d.entered_by = access->caller.id;
    d.entered_by_name = access->caller.full_name;
    // `received` is written as 1 or 0, the two values that the sums in get_fundraiser_stats look
    // for. created_at is given twice, the second time for updated_at at ?13.
    auto inserted = run(access->db(),
                        "INSERT INTO fundraiser_donations (id, fundraiser_id, date, amount, received, business_name, "
                        "contact_name, address, contact_phone, contact_email, entered_by, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                        {d.id, d.fundraiser_id, d.date, d.amount, d.received ? 1 : 0, d.business_name, d.contact_name,
                         d.address, d.contact_phone, d.contact_email, d.entered_by, d.created_at, d.created_at});
    if (!inserted) return inserted.failure();
    return d;
}

Result<FundraiserDonation> update_fundraiser_donation(const std::string& token, const std::string& donation_id,
                                                      const UpdateFundraiserDonationRequest& request,
                                                      AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The whole donation is read, with the joined name, so that the answer is complete although
    // the UPDATE touches only some columns.
    auto stored = one_row(db, std::string(select_donations) + " WHERE d.id = ?1", {donation_id}, read_donation_row);
    if (!stored) return stored.failure();
    FundraiserDonation d = std::move(*stored);
    merge(d.date, request.date);
    merge(d.amount, request.amount);
    // A given false differs from an absent value: it turns a received donation of 100 back into an
    // outstanding one, and the stats move the 100 from one sum to the other.
    merge(d.received, request.received);
    merge(d.business_name, request.business_name);
    merge(d.contact_name, request.contact_name);
    merge(d.address, request.address);
    merge(d.contact_phone, request.contact_phone);
    merge(d.contact_email, request.contact_email);
    // The fundraiser and the account that entered the donation are not merged, so an update
    // changes neither.
    d.id = donation_id;
    // updated_at keeps its creation value.
    auto updated = run(db,
                       "UPDATE fundraiser_donations SET date = ?1, amount = ?2, received = ?3, business_name = ?4, "
                       "contact_name = ?5, address = ?6, contact_phone = ?7, contact_email = ?8 WHERE id = ?9",
                       {d.date, d.amount, d.received ? 1 : 0, d.business_name, d.contact_name, d.address,
                        d.contact_phone, d.contact_email, donation_id});
    if (!updated) return updated.failure();
    return d;
}

Status delete_fundraiser_donation(const std::string& token, const std::string& donation_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Removes the row alone, and an unknown id is no failure; a donation owns no copy in the
    // store, so no further step is needed.
    return run(access->db(), "DELETE FROM fundraiser_donations WHERE id = ?1", {donation_id});
}

// ---- Files ----

Result<std::vector<FundraiserFile>> get_fundraiser_files(const std::string& token, const std::string& fundraiser_id,
                                                         AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    // Newest upload first. The stamps come from now_text in one format, which lets the text order
    // stand for the order in time.
    return list_rows(access->db(), std::string(select_files) + " WHERE f.fundraiser_id = ?1 ORDER BY f.uploaded_at DESC",
                     {fundraiser_id}, read_file_row);
}

Result<FundraiserFile> upload_fundraiser_file(const std::string& token, const UploadFundraiserFileRequest& request,
                                              AppState& state) {
    // Checked under the database lock, copied outside it, and the copy takes
    // its name and the row its path under the lock again.
    FundraiserFile f;
    // Carried out of the checking block for the copy, which runs after that block's access has
    // ended.
    fs::path source;
    fs::path folder;
    std::uint64_t limit = 0;
    {
        auto access = access_session_unprefixed(state, token);
        if (!access) return access.failure();
        f.id = new_uuid_v4();
        f.fundraiser_id = request.fundraiser_id;
        f.title = request.title;
        // The name is shown and names the copy: text, whatever bytes the path holds.
        f.file_name = valid_utf8(windows_file_name_of(request.file_path).value_or("unknown"));
        // Taken from the cleaned name, so type and shown name agree. A name without an extension
        // is accepted with the type "unknown", unlike one without a usable name.
        f.file_type = file_extension(f.file_name).value_or("unknown");
        f.uploaded_by = access->caller.id;
        f.uploaded_by_name = access->caller.full_name;

        // The id becomes a folder name below, so it is checked before a path is built from it and
        // before anything is made on disk.
        if (auto plain = file_store::check_plain_name(request.fundraiser_id, "fundraiser id"); !plain)
            return plain.failure();
        // Needs the database, so it is read before this access ends; the copy below is held to the
        // same number.
        limit = file_store::size_limit(access->db());
        auto checked = file_store::check_source_file(request.file_path, limit, "Source file does not exist");
        if (!checked) return checked.failure();
        source = std::move(*checked);
        // "unknown" is the fallback set above, so a file really called that is refused too. A name
        // in the form of the store's temporary files is refused because listings skip such files
        // and the tidying at start removes them.
        if (f.file_name == "unknown" || file_store::is_partial_file_name(f.file_name)) return fail("Invalid filename");

        // The record keeps a copy of its own, under the name the user picked, so
        // it does not depend on where the user keeps the original, and the page
        // may show it from the store.
        folder = file_store::folder(fundraiser_files_section, request.fundraiser_id);
        // Made before the copy, since the staged bytes go into this same folder; it may exist
        // already from an earlier upload.
        if (auto made = file_store::create_folders(folder); !made)
            return fail("Failed to create directory: " + made.error());
    }
    // The slow step, done between the two accesses so that other commands are not held up by a
    // large file.
    auto staged = file_store::stage_copy(source, folder, limit);
    if (!staged) return fail("Failed to copy file: " + staged.error());

    // A new access with a new look at the session. Much can have changed during the copy, the
    // fundraiser's deletion included, so the row is written only from here on.
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The size of the staged copy, not of the source as first seen: the source may have changed in
    // the meantime, and the row describes the copy.
    f.file_size = stored_size(staged->size());
    f.uploaded_at = now_text();
    // With numbered naming the final path is known only once the name is taken: a second
    // "Warrant.pdf" may become "Warrant (2).pdf". The function passed in receives that path and
    // writes the row with it, so file_path holds the numbered name while file_name stays as the
    // user picked it.
    auto copy = Store::publish_and_record(db, *staged, file_store::stored_name_of(f.file_name), Store::Naming::numbered, [&](const fs::path& path) -> Status {
        f.file_path = file_store::stored_text(path);
        return run(db,
                   "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, "
                   "file_type, uploaded_by, uploaded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                   {f.id, f.fundraiser_id, f.title, f.file_name, f.file_path, f.file_size, f.file_type,
                    f.uploaded_by, f.uploaded_at});
    });
    if (!copy) {
        // No fundraiser, no folder either: one that holds files stays.
        file_store::remove_empty_folder(folder);
        return copy.failure();
    }
    return f;
}

Status delete_fundraiser_file(const std::string& token, const std::string& file_id, AppState& state) {
    auto access = access_session_unprefixed(state, token);
    if (!access) return access.failure();
    Database& db = access->db();
    // The value read is not used; the query is there for its failure, which ends the command
    // before the delete. The plain deletes above have no such step.
    if (auto found = query_text(db, "SELECT id FROM fundraiser_files WHERE id = ?1", file_id); !found)
        return fail_step(found);
    // The copy goes once the row's delete has committed.
    return store_of(state).delete_then_remove(db, [&]() -> Result<std::vector<Store::OwnedCopy>> {
        // Read before the DELETE, as in delete_fundraiser: the row is the only place that tells
        // where the copy lies.
        auto owned = owned_copies(db, "id = ?1", file_id);
        if (!owned) return owned.failure();
        // When this fails, the failure is returned in place of the list, so no copy is handed over
        // for removal while its row remains.
        if (auto deleted = run(db, "DELETE FROM fundraiser_files WHERE id = ?1", {file_id}); !deleted)
            return deleted.failure();
        return owned;
    });
}

// Describes to the store where fundraiser copies lie and which column names them;
// declare_stored_sections in files.cpp hands it over at start.
file_store::StoredSection fundraiser_stored_section() {
    file_store::StoredSection section;
    section.name = "fundraiser files";
    section.kind = "a fundraiser";
    // The same constant that upload_fundraiser_file and owned_copies build their folders from, so
    // a change of the section's name reaches all three.
    section.folder = fundraiser_files_section;
    // The column that holds the copies' paths. Another column or table that came to name copies in
    // this section would have to be listed here too.
    section.columns = {{"fundraiser_files", "file_path"}};
    return section;
}

}  // namespace halvern::commands
