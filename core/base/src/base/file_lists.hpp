// The list forms in which a stored column names files, each with one reader
// and one writer here: the store's sections, its takeover and delete checks,
// the records that answer the page, and the commands that add to a list all
// read them so. Two readings of one format drift apart, and where they
// disagree files are lost. The page's reader (ui lib/fileLists.ts) gives the
// same items: tests/fixtures/file-lists.json is read through both.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace halvern::file_lists {

// How a column's text names its files, read as the page reads it.
enum class ListForm {
    // The whole text is one path.
    path,
    // Paths joined with ",": split at every comma, each piece trimmed of the
    // white space that the page's trim() takes off (blanks, tabs, NBSP and
    // the other Unicode spaces), empty pieces dropped. An item holds no
    // comma (the writers make one in a picked name "_") and neither begins
    // nor ends in white space (the writers take it off a picked name).
    comma_list,
    // A JSON array whose items are paths (strings), file records whose
    // "path" is one (objects), or pairs whose first item is one (arrays);
    // anything else in it names no file. Paths are kept exactly as written.
    json,
};

// One file a list names: its path, and the name the item gives it (a file
// record's "name", a pair's second item), empty when it gives none.
struct ListedFile {
    std::string path;
    std::string name;
    bool operator==(const ListedFile&) const = default;
};

// The files a column's text names, in order; an empty text names none. A
// JSON list that does not read fails as "a file list does not read: ...".
Result<std::vector<ListedFile>> decode_files(std::string_view text, ListForm form);

// The paths of decode_files.
Result<std::vector<std::string>> decode_list(std::string_view text, ListForm form);

// Every spelling by which the column's text may name a file: decode_list's
// paths and, for a comma list, each piece as written where that differs
// (an earlier version kept a picked name's blanks, so a copy may end in
// one). A check of whether any row names a copy reads these, so that no
// spelling a row holds leaves its copy unprotected.
Result<std::vector<std::string>> decode_spellings(std::string_view text, ListForm form);

// The text of `paths` in a form: the one path, the paths joined with ",",
// or a JSON array of strings.
std::string encode_list(const std::vector<std::string>& paths, ListForm form);

// The text with `path` added as its last item, every item already there
// kept exactly as written (a comma list's blanks among them).
Result<std::string> append_item(std::string_view text, const std::string& path, ListForm form);

// What a rewrite does with one item: a new path, or none to keep it.
using ItemRewrite = std::function<std::optional<std::string>(std::string_view item)>;

// The text with every item for which `rewrite` answers a new path replaced,
// encoded again in its form (a JSON list's records keep all but their path);
// none when no item changed. A comma list's piece is offered as written,
// then without the white space after its comma, then trimmed as decode_list
// gives it; one for which `rewrite` answers none is then offered again
// joined with the pieces after it, one at a time, for what an earlier
// version wrote with a comma in a folder's name ("/home/a,b/..."): the run
// that `rewrite` takes becomes one item. Pieces left alone stay as written.
Result<std::optional<std::string>> rewrite_list(std::string_view text, ListForm form, const ItemRewrite& rewrite);

// The text without the white space that the page's trim() takes off its ends.
std::string_view trimmed_as_page_trims(std::string_view text);

}  // namespace halvern::file_lists
