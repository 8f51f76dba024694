/*
 * Reads, writes and edits lists of file paths kept as one text, which is a single path, a comma
 * list or a JSON array depending on the ListForm given. decode_files does the reading, and
 * decode_list and decode_spellings build on what it finds. append_item and rewrite_list change a
 * stored text, and for JSON they edit the parsed tree so that whatever else the items hold is
 * kept. Empty text reads as an empty list in each form, while a JSON text that is no array is a
 * failure.
 */
#include "base/file_lists.hpp"

#include "base/json.hpp"

namespace halvern::file_lists {

namespace {

// The white space the page's trim() takes off a piece's ends: ASCII's, and
// the Unicode spaces (as UTF-8) that JavaScript counts as white space.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    static constexpr std::string_view wide[] = {
        "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF"};
    // Each wide space is two or three bytes long; substr stops at the text's end, so a sequence
    // cut short matches none.
    for (std::string_view space : wide)
        if (text.substr(at, space.size()) == space) return space.size();
    return 0;
}

// A comma list's pieces as they stand, commas left out.
std::vector<std::string_view> comma_pieces(std::string_view text) {
    // Empty pieces are kept: "a,,b" gives "a", "" and "b", and empty text gives one empty piece.
    // The views point into text, which must outlive them.
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0;;) {
        std::size_t end = text.find(',', at);
        pieces.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return pieces;
        at = end + 1;
    }
}

Failure<std::string> unreadable(const std::string& why) { return fail("a file list does not read: " + why); }

// The path an item of a JSON list holds, when it holds one.
json::Value* path_of_item(json::Value& item) {
    // An item may be a bare string, an object with a "path" string, or an array whose first
    // element is a string. The pointer leads into the item itself, so rewrite_list can replace the
    // path in place; other items give null and are passed over.
    if (item.is_string()) return &item;
    if (item.is_object()) {
        json::Value* path = item.as_object().find("path");
        return path && path->is_string() ? path : nullptr;
    }
    if (item.is_array() && !item.as_array().empty() && item.as_array().front().is_string())
        return &item.as_array().front();
    return nullptr;
}

// The name an item of a JSON list gives its file, when it gives one.
std::string name_of_item(const json::Value& item) {
    const json::Value* name = nullptr;
    if (item.is_object()) name = item.as_object().find("name");
    // In an array item the name is the second element; a missing or non-string name gives the
    // empty text.
    if (item.is_array() && item.as_array().size() > 1) name = &item.as_array()[1];
    return name && name->is_string() ? name->as_string() : std::string();
}

Result<json::Value> parsed_list(std::string_view text) {
    auto list = json::parse_text(text);
    if (!list) return unreadable(list.error());
    if (!list->is_array()) return unreadable("it is not a list");
    return std::move(*list);
}

}  // namespace

std::string_view trimmed_as_page_trims(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = white_space_at(text, 0);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    // A space's last byte is never the first of another's, so the end is
    // read back one sequence at a time.
    for (bool cut = true; cut && !text.empty();) {
        cut = false;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            // The match must span exactly the last n bytes: in "a b" the blank sits two bytes from
            // the end but is one byte long, so nothing is cut.
            if (white_space_at(text, text.size() - n) == n) {
                text.remove_suffix(n);
                cut = true;
                break;
            }
        }
    }
    return text;
}

Result<std::vector<ListedFile>> decode_files(std::string_view text, ListForm form) {
    std::vector<ListedFile> files;
    if (text.empty()) return files;
    switch (form) {
    case ListForm::path:
        // A single path is taken as it stands, with no trimming and no name.
        files.push_back({std::string(text), {}});
        break;
    case ListForm::comma_list:
        for (std::string_view piece : comma_pieces(text))
            if (std::string_view item = trimmed_as_page_trims(piece); !item.empty())
                files.push_back({std::string(item), {}});
        break;
    case ListForm::json: {
        auto list = parsed_list(text);
        if (!list) return list.failure();
        for (json::Value& item : list->as_array())
            if (const json::Value* path = path_of_item(item); path && !path->as_string().empty())
                files.push_back({path->as_string(), name_of_item(item)});
        break;
    }
    }
    return files;
}

Result<std::vector<std::string>> decode_list(std::string_view text, ListForm form) {
    auto files = decode_files(text, form);
    if (!files) return files.failure();
    std::vector<std::string> paths;
    paths.reserve(files->size());
    for (ListedFile& file : *files) paths.push_back(std::move(file.path));
    return paths;
}

Result<std::vector<std::string>> decode_spellings(std::string_view text, ListForm form) {
    auto paths = decode_list(text, form);
    // In a comma list, the pieces that trimming changed are added as written after the trimmed
    // ones: "a, b" gives "a", "b" and " b". A piece of blanks alone is added too, though
    // decode_list leaves it out.
    if (!paths || form != ListForm::comma_list) return paths;
    for (std::string_view piece : comma_pieces(text))
        if (!piece.empty() && trimmed_as_page_trims(piece).size() != piece.size()) paths->emplace_back(piece);
    return paths;
}

std::string encode_list(const std::vector<std::string>& paths, ListForm form) {
    switch (form) {
    case ListForm::path:
        // This form holds one path, so those after the first are dropped.
        return paths.empty() ? std::string() : paths.front();
    case ListForm::comma_list: {
        std::string text;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            if (k > 0) text += ',';
            // Nothing marks a comma inside a path, which is why rewrite_list has to try pieces
            // joined together.
            text += paths[k];
        }
        return text;
    }
    case ListForm::json:
        break;
    }
    json::Array items;
    for (const std::string& path : paths) items.emplace_back(path);
    return json::to_compact(json::Value(std::move(items)));
}

Result<std::string> append_item(std::string_view text, const std::string& path, ListForm form) {
    switch (form) {
    case ListForm::path:
        // The new path takes the place of the old one.
        return path;
    case ListForm::comma_list:
        return text.empty() ? path : std::string(text) + ',' + path;
    case ListForm::json:
        break;
    }
    // Empty text is not valid JSON, so it is handled before parsing and starts a new list.
    if (text.empty()) return encode_list({path}, form);
    auto list = parsed_list(text);
    if (!list) return list.failure();
    list->as_array().emplace_back(path);
    return json::to_compact(*list);
}

// Asks rewrite about the paths and puts its answers in place. A success holding no text means that
// nothing changed, which callers must tell apart from a failure; an answer equal to the old path
// counts as no change.
Result<std::optional<std::string>> rewrite_list(std::string_view text, ListForm form, const ItemRewrite& rewrite) {
    bool changed = false;
    switch (form) {
    case ListForm::path: {
        if (text.empty()) return std::optional<std::string>();
        auto next = rewrite(text);
        if (!next || *next == text) return std::optional<std::string>();
        return std::optional<std::string>(std::move(*next));
    }
    case ListForm::comma_list: {
        const std::vector<std::string_view> pieces = comma_pieces(text);
        std::vector<std::string> items;
        for (std::size_t first = 0; first < pieces.size();) {
            // A piece alone, then runs of it and the pieces after it.
            std::size_t last = first;
            // With "a,b.pdf, c" and a known path "a,b.pdf", "a" is asked first and gets no answer,
            // then "a,b.pdf" does, and the scan goes on at " c". The shortest run that gets an
            // answer wins, so rewrite must give none for text that is not a path it knows.
            std::optional<std::string> next;
            std::string run(pieces[first]);
            for (;;) {
                // As written first, then without the blanks after a
                // separator's comma, then as the page shows it.
                std::string_view written = run;
                std::string_view after_comma = written;
                while (!after_comma.empty() && white_space_at(after_comma, 0) > 0)
                    after_comma.remove_prefix(white_space_at(after_comma, 0));
                // The first answer ends the asking; where two spellings are equal, rewrite may be
                // asked the same text again.
                for (std::string_view item : {written, after_comma, trimmed_as_page_trims(written)})
                    if (!next && !item.empty()) next = rewrite(item);
                if (next || last + 1 == pieces.size()) break;
                ++last;
                run += ',';
                run += pieces[last];
            }
            if (next) {
                // Compared with the run as written, so an answer that just drops blanks still
                // counts as a change.
                changed = changed || *next != run;
                items.push_back(std::move(*next));
                first = last + 1;
                continue;
            }
            // No run from this piece got an answer, so it alone is kept, blanks included, and the
            // next piece starts a new run. Empty pieces are left out, yet that alone is no change:
            // "a,,b" becomes "x,b" if "a" turns into "x", and stays as stored if nothing is
            // rewritten.
            if (!pieces[first].empty()) items.emplace_back(pieces[first]);
            ++first;
        }
        if (!changed) return std::optional<std::string>();
        return std::optional<std::string>(encode_list(items, form));
    }
    case ListForm::json:
        break;
    }
    if (text.empty()) return std::optional<std::string>();
    auto list = parsed_list(text);
    if (!list) return list.failure();
    for (json::Value& item : list->as_array()) {
        json::Value* path = path_of_item(item);
        if (!path || path->as_string().empty()) continue;
        // Just the path value is replaced, so an item's name and other members stay as they were.
        auto next = rewrite(path->as_string());
        if (!next || *next == path->as_string()) continue;
        *path = json::Value(std::move(*next));
        changed = true;
    }
    if (!changed) return std::optional<std::string>();
    return std::optional<std::string>(json::to_compact(*list));
}

}  // namespace halvern::file_lists
