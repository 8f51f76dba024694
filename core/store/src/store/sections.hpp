// The sections of the store: the command areas declare, for each, where its
// copies are and which columns of which rows name them. A column holds its
// paths in one of three list forms, and each form has one reader and one
// writer here, used by every command that reads or writes such a column, by
// the takeover of an earlier store and by the delete checks: two readings of
// one format drift apart, and where they disagree files are lost.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/database.hpp"

namespace halvern::file_store {

namespace fs = std::filesystem;

// How a column's text names its copies, read as the page reads it.
enum class ListForm {
    // The whole text is one path.
    path,
    // Paths joined with ",": split at every comma, as the page splits it,
    // empty pieces dropped. A piece is kept as written (a picked name may
    // end in a blank); a rewrite also offers it trimmed of white space as
    // the page's trim() does, for an item written after ", ". An item holds
    // no comma (the writers make one in a picked name "_").
    comma_list,
    // A JSON array whose items are paths (strings), file records whose
    // "path" is one (objects), or pairs whose first item is one (arrays);
    // anything else in it names no file.
    json,
};

// The paths a column's text names, in order; an empty text names none. A
// JSON list that does not read fails as "a file list does not read: ...".
Result<std::vector<std::string>> decode_list(std::string_view text, ListForm form);

// The text of `paths` in a form: the one path, the paths joined with ",",
// or a JSON array of strings.
std::string encode_list(const std::vector<std::string>& paths, ListForm form);

// What a rewrite does with one item: a new path, or none to keep it.
using ItemRewrite = std::function<std::optional<std::string>(std::string_view item)>;

// The text with every item for which `rewrite` answers a new path replaced,
// encoded again in its form (a JSON list's records keep all but their path);
// none when no item changed. Every item is offered, decoded as decode_list
// decodes it. A comma list's piece for which `rewrite` answers none is then
// offered again joined with the pieces after it, one at a time, for what an
// earlier version wrote with a comma in a folder's name ("/home/a,b/..."):
// the run that `rewrite` takes becomes one item.
Result<std::optional<std::string>> rewrite_list(std::string_view text, ListForm form, const ItemRewrite& rewrite);

// A column whose texts name stored copies.
struct StoredColumn {
    const char* table;
    const char* column;
    ListForm form = ListForm::path;
};

// A section whose copies exist for the rows that name them, declared by the
// area that writes both: what takes over an earlier store rewrites its
// columns, and delete_file leaves the copies its rows name to their records.
struct StoredSection {
    std::string name;  // for log lines ("fundraiser files")
    std::string kind;  // the record its rows are, for reasons ("a fundraiser")
    // Where its copies are: one folder per record below it, or the copies
    // themselves directly inside it.
    fs::path folder;
    bool record_folders = true;
    // Every path text the rows name; a failure (of the query or of any one
    // row) answers that the section's copies can't be told apart. When not
    // given, the texts of `columns`, each read in its form.
    std::function<Result<std::vector<std::string>>(Database&)> named_paths;
    // The folder's name in a path text that a row may hold ("halvern_files",
    // "task_files"): what follows it also names the copy in `tail_root` (the
    // store's root when declared empty), so a row whose path names a folder
    // that is gone still keeps its copy.
    std::string tail_folder_name = "halvern_files";
    fs::path tail_root;
    // The columns that hold the texts, for moving the store (and, unless
    // `named_paths` says otherwise, for telling which copies rows name).
    std::vector<StoredColumn> columns;
    // For a section whose copies lie directly in its folder: the names of
    // its own files there (the speech model and the choice of it); empty:
    // every file there is one of its copies. What an earlier store holds
    // there under other names is the user's, and stays where it is.
    std::vector<std::string> own_files;
    // The one of its own files whose text is one path (ListForm::path), the
    // choice of a file: when it names a file of an earlier store, it names
    // that file's copy in the store once taken over.
    std::string pointer_file;
};

// Every path that column 0 of a statement's rows names (valid UTF-8 or not;
// NULL as none), each text read by decode_list in `form`.
Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, ListForm form,
                                                  const SqlValues& values = {});

// The paths the section's rows name: `named_paths`, else its columns read
// in their forms.
Result<std::vector<std::string>> paths_named_by(Database& db, const StoredSection& section);

// Whether a row of the section names the file at `copy`, comparing file
// identities (never path text); a failure when its rows cannot all be read.
Result<bool> section_names(Database& db, const StoredSection& section, const fs::path& copy);

}  // namespace halvern::file_store
