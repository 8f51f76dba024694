// The sections of the store: the command areas declare, for each, where its
// copies are and which columns of which rows name them. A column holds its
// paths in one of three list forms (base/file_lists.hpp), each read and
// written by its one reader and writer, by every command that reads or
// writes such a column, by the takeover of an earlier store and by the
// delete checks.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_lists.hpp"
#include "base/result.hpp"
#include "db/database.hpp"

namespace halvern::file_store {

namespace fs = std::filesystem;

// The list forms and their one reader and writer (base/file_lists.hpp),
// under the names the store's callers use.
using file_lists::append_item;
using file_lists::decode_files;
using file_lists::decode_list;
using file_lists::decode_spellings;
using file_lists::encode_list;
using file_lists::ItemRewrite;
using file_lists::ListedFile;
using file_lists::ListForm;
using file_lists::rewrite_list;
using file_lists::trimmed_as_page_trims;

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
// NULL as none), each text read by decode_spellings in `form`: what checks
// whether a row names a copy reads, so every spelling a row holds counts.
Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, ListForm form,
                                                  const SqlValues& values = {});

// The paths the section's rows name: `named_paths`, else its columns read
// in their forms.
Result<std::vector<std::string>> paths_named_by(Database& db, const StoredSection& section);

// Whether a row of the section names the file at `copy`, comparing file
// identities (never path text); a failure when its rows cannot all be read.
Result<bool> section_names(Database& db, const StoredSection& section, const fs::path& copy);

}  // namespace halvern::file_store
