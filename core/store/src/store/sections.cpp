#include "store/sections.hpp"

#include <sys/stat.h>

#include <set>

#include "base/json.hpp"
#include "store/file_store.hpp"

namespace halvern::file_store {

namespace {

// The white space the page's trim() takes off a piece's ends: ASCII's, and
// the Unicode spaces (as UTF-8) that JavaScript counts as white space.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    static constexpr std::string_view wide[] = {
        "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF"};
    for (std::string_view space : wide)
        if (text.substr(at, space.size()) == space) return space.size();
    return 0;
}

std::string_view trimmed(std::string_view text) {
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
            if (white_space_at(text, text.size() - n) == n) {
                text.remove_suffix(n);
                cut = true;
                break;
            }
        }
    }
    return text;
}

// A comma list's pieces as they stand, commas left out.
std::vector<std::string_view> comma_pieces(std::string_view text) {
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
    if (item.is_string()) return &item;
    if (item.is_object()) {
        json::Value* path = item.as_object().find("path");
        return path && path->is_string() ? path : nullptr;
    }
    if (item.is_array() && !item.as_array().empty() && item.as_array().front().is_string())
        return &item.as_array().front();
    return nullptr;
}

Result<json::Value> parsed_list(std::string_view text) {
    auto list = json::parse_text(text);
    if (!list) return unreadable(list.error());
    if (!list->is_array()) return unreadable("it is not a list");
    return std::move(*list);
}

}  // namespace

Result<std::vector<std::string>> decode_list(std::string_view text, ListForm form) {
    std::vector<std::string> paths;
    if (text.empty()) return paths;
    switch (form) {
    case ListForm::path:
        paths.emplace_back(text);
        break;
    case ListForm::comma_list:
        for (std::string_view piece : comma_pieces(text))
            if (!piece.empty()) paths.emplace_back(piece);
        break;
    case ListForm::json: {
        auto list = parsed_list(text);
        if (!list) return list.failure();
        for (json::Value& item : list->as_array())
            if (const json::Value* path = path_of_item(item); path && !path->as_string().empty())
                paths.push_back(path->as_string());
        break;
    }
    }
    return paths;
}

std::string encode_list(const std::vector<std::string>& paths, ListForm form) {
    switch (form) {
    case ListForm::path:
        return paths.empty() ? std::string() : paths.front();
    case ListForm::comma_list: {
        std::string text;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            if (k > 0) text += ',';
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
            std::optional<std::string> next;
            std::string run(pieces[first]);
            for (;;) {
                // As written first (a picked name may end in a blank), then
                // without the blanks after a separator's comma, then as the
                // page shows it.
                std::string_view written = run;
                std::string_view after_comma = written;
                while (!after_comma.empty() && white_space_at(after_comma, 0) > 0)
                    after_comma.remove_prefix(white_space_at(after_comma, 0));
                for (std::string_view item : {written, after_comma, trimmed(written)})
                    if (!next && !item.empty()) next = rewrite(item);
                if (next || last + 1 == pieces.size()) break;
                ++last;
                run += ',';
                run += pieces[last];
            }
            if (next) {
                changed = changed || *next != run;
                items.push_back(std::move(*next));
                first = last + 1;
                continue;
            }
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
        auto next = rewrite(path->as_string());
        if (!next || *next == path->as_string()) continue;
        *path = json::Value(std::move(*next));
        changed = true;
    }
    if (!changed) return std::optional<std::string>();
    return std::optional<std::string>(json::to_compact(*list));
}

Result<std::vector<std::string>> read_named_paths(Database& db, const std::string& sql, ListForm form,
                                                  const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return fail(statement.error().text());
    auto texts = query_rows(*statement, values, [](const Row& row) { return row.stored_bytes(0); });
    if (!texts) return fail(texts.error().text());
    std::vector<std::string> paths;
    for (const auto& text : *texts) {
        if (!text) continue;
        auto listed = decode_list(*text, form);
        if (!listed) return listed;
        paths.insert(paths.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
    }
    return paths;
}

Result<std::vector<std::string>> paths_named_by(Database& db, const StoredSection& section) {
    if (section.named_paths) return section.named_paths(db);
    std::vector<std::string> paths;
    for (const StoredColumn& column : section.columns) {
        auto listed = read_named_paths(db, std::string("SELECT ") + column.column + " FROM " + column.table,
                                       column.form);
        if (!listed) return listed;
        paths.insert(paths.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
    }
    return paths;
}

namespace {

// A file's identity: the same file under any path (a link, a bind mount, an
// automounted alias) has the same one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// The identity of what the path names, links followed; none when it names nothing.
std::optional<FileIdentity> identity_of(const fs::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// The identities of the files a section's rows name: each path as the row
// spells it (a relative one below the store), and what follows the section's
// own folder name in it, in the folder where that lies now.
std::set<FileIdentity> named_identities(const StoredSection& section, const std::vector<std::string>& paths) {
    std::set<FileIdentity> named;
    for (const std::string& text : paths) {
        if (auto identity = identity_of(resolve_stored(text))) named.insert(*identity);
        if (section.tail_folder_name.empty()) continue;
        fs::path given(text);
        std::optional<fs::path> tail;
        for (const fs::path& step : given) {
            if (tail) *tail /= step;
            if (step == section.tail_folder_name) tail.emplace();
        }
        if (tail && !tail->empty() && !section.tail_root.empty())
            if (auto identity = identity_of(section.tail_root / *tail))
                named.insert(*identity);
    }
    return named;
}

}  // namespace

Result<bool> section_names(Database& db, const StoredSection& section, const fs::path& copy) {
    if (!section.named_paths && section.columns.empty()) return false;
    auto identity = identity_of(copy);
    if (!identity) return false;
    auto paths = paths_named_by(db, section);
    if (!paths) return paths.failure();
    return named_identities(section, *paths).count(*identity) > 0;
}

}  // namespace halvern::file_store
