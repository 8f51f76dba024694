// The store as one thing the program holds: where the copies of the user's
// files live (`halvern_files` in the data folder, and the shell's
// `task_files` and `team_photos`), the sections the command areas declare
// with what their rows name, and the only steps that put copies in place or
// take them away:
//   - copies come in through publish_and_record: the bytes are staged in a
//     locked partial file outside the database lock, and the copy takes its
//     name inside the same write transaction that writes the row naming it;
//   - copies go through delete_then_remove: the rows' delete commits first,
//     and only then are the copies those rows named removed;
//   - at start, only the staging folders are read, and only partial files
//     whose writer is gone are removed there; a copy that no row names stays;
//   - an earlier version's store in the launch folder is taken over whole,
//     once, by linking or copying its files, never by moving them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "db/database.hpp"
#include "store/copies.hpp"
#include "store/file_store.hpp"
#include "store/sections.hpp"

namespace halvern {

namespace fs = std::filesystem;

class Store {
public:
    // The store in `data_dir` (empty: the one in the working folder, for
    // tests of single commands) and the shell's folders in `app_data` (empty
    // when the shell has none). It is the program's store: the stored texts
    // "./halvern_files/..." that rows hold name its copies from then on.
    Store(fs::path data_dir, fs::path app_data);

    const fs::path& root() const { return root_; }
    const fs::path& app_data() const { return app_data_; }
    // Every folder that holds copies: the store and the shell's two.
    std::vector<fs::path> folders() const;

    // A section's rows and folder, declared by the area that writes both:
    // its folder is named relative to the store's root (an absolute one,
    // the shell's `task_files`, stands as it is).
    void declare(file_store::StoredSection section);
    const std::vector<file_store::StoredSection>& sections() const { return sections_; }

    // ---- At start ----

    // Once for a data folder, before anything is taken over: what earlier
    // versions left readable to others becomes its owner's alone (see
    // tighten_modes), and an app setting records that it was done.
    void tighten_modes_once(Database& db) const;
    // Takes over the store an earlier version left in `earlier` (the launch
    // folder's `halvern_files`): see take_over_earlier_store.
    void take_over_earlier(Database& db, const fs::path& earlier) const;
    // Removes the partial files no writer holds (this program's or
    // another's) from the staging folders, and reads nothing else, so a
    // start takes as long with ten thousand copies as with none. Never
    // removes a copy.
    void tidy_at_start() const;

    // ---- Copies in and out ----

    // How a staged copy takes its name: the name the user picked in its
    // folder, numbered ("name (2).ext", ...) when that is taken, or exactly
    // the destination given (a fresh name made for it).
    enum class Naming { numbered, exact };
    struct Publication {
        file_store::StagedCopy* copy = nullptr;
        fs::path name;  // numbered: a file name in the copy's folder; exact: the destination
        Naming naming = Naming::numbered;
    };
    // What writes the rows naming the published copies (their paths, in the
    // order given).
    using RecordWrite = std::function<Status(const std::vector<fs::path>&)>;

    // Publishes `copies` and runs `write(paths)` in one write transaction:
    // `write` inserts or updates the rows naming them. When a copy can't be
    // published or `write` fails, nothing is committed and no copy stays
    // published (those published just before are taken back). Copies that
    // no row names (a record's folder listed as it is) pass no `write` and
    // take no transaction. A failure to begin or commit is answered after
    // `database_error` ("Database error: "). Answers the copies' paths.
    static Result<std::vector<fs::path>> publish_and_record(Database& db, const std::vector<Publication>& copies,
                                                            const RecordWrite& write,
                                                            std::string_view database_error = {});
    // The same for one copy.
    static Result<fs::path> publish_and_record(Database& db, file_store::StagedCopy& copy, const fs::path& name,
                                               Naming naming, const std::function<Status(const fs::path&)>& write);

    // A copy that a deleted row named: its stored text, and the folder it
    // must lie in to be that row's own (the record's folder, or the folder
    // of a section whose copies are each one row's).
    struct OwnedCopy {
        std::string stored;
        fs::path folder;
    };
    // Runs `delete_rows` in one write transaction; it answers the copies the
    // deleted rows named. Only after the commit are those that lie inside
    // their folder removed (see remove_owned); paths elsewhere (a file the
    // user keeps outside the store) are left alone. A failed delete leaves
    // every file as it is.
    Status delete_then_remove(Database& db, const std::function<Result<std::vector<OwnedCopy>>()>& delete_rows) const;
    // Removes a copy that the caller resolved inside the store, unless a row
    // of any section names it (a record may name any copy of the store, as a
    // certification keeps a path picked there): that copy goes with its
    // record, and is refused as "This file belongs to <kind>; delete it
    // there". Checked and removed inside one write transaction, so no
    // program names it in between. Failures: "Failed to delete file: ", then
    // the database's text or the system's.
    Status remove_unnamed_copy(Database& db, const fs::path& copy) const;
    // Removes those of `copies` that lie inside their folder, as
    // delete_then_remove does once its delete has committed (the caller's
    // own transaction has), except a copy that a row of any section still
    // names (another record may name a copy in this one's folder): that one
    // stays with the record naming it. Asked and removed inside one write
    // transaction, as remove_unnamed_copy does; when the rows cannot be
    // asked, every copy stays (and a line says so).
    void remove_owned(Database& db, const std::vector<OwnedCopy>& copies) const;

private:
    // The section one of whose rows names `copy` (by file identity), or none.
    Result<const file_store::StoredSection*> section_naming(Database& db, const fs::path& copy) const;

    fs::path root_;
    fs::path app_data_;
    std::vector<file_store::StoredSection> sections_;
};

// The program's store. Every state that runs commands has one, with its
// sections declared: a delete under a store that knows no rows would refuse
// nothing, so a state without one is a fault of the program, which stops.
const Store& store_of(const AppState& state);

}  // namespace halvern
