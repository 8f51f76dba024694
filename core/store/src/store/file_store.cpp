/*
 * Turns stored path texts into places on disk and back, makes names and folders for new copies,
 * and finds, lists and removes copies. The paths of the store hang on one shared value, its parent
 * folder, which root() reads at each call, so it has to be set before paths are resolved.
 * stored_text writes a form that does not depend on that parent, and resolve_stored reads it.
 * check_inside_store finds the copy a text names, follows links and tells whether it is inside;
 * location_in_store takes section and record from that answer.
 */
#include "store/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

#include "base/file_kinds.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

namespace halvern::file_store {

namespace {

// Nothing locks this value, so set_store_parent has to run before other threads call root(). While
// it is empty, root() is relative to the working directory.
fs::path& store_parent() {
    static fs::path parent;
    return parent;
}

Failure<std::string> errno_failure() { return fail(system_text(errno)); }

bool has_control_character(std::string_view text) {
    // Read as unsigned: in a signed char the bytes of UTF-8 text from 0x80 up would be negative
    // and count as below 0x20.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
    return false;
}

// Where `path` goes on below `folder`, when it begins with the folder's steps.
std::optional<fs::path::const_iterator> steps_below(const fs::path& path, const fs::path& folder) {
    // Whole steps are compared, not characters: "/a/store2" does not begin with "/a/store". The
    // answer points into `path`, which must outlive it, and is path.end() when both are equal.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return std::nullopt;
    return p;
}


// Takes the store's name with or without one "." step before it, and leaves `rest` at the step
// after it. `rest` points into `path` and is of use only when the answer is true.
bool begins_with_store(const fs::path& path, fs::path::const_iterator& rest) {
    rest = path.begin();
    if (rest != path.end() && *rest == ".") ++rest;
    if (rest == path.end() || *rest != store_name) return false;
    ++rest;
    return true;
}

}  // namespace

// True for the folder itself too. Only the steps as written are compared; resolve_within is the
// one that follows links.
bool lies_below(const fs::path& path, const fs::path& folder) { return steps_below(path, folder).has_value(); }

void set_store_parent(const fs::path& parent) { store_parent() = parent; }

fs::path root() {
    const fs::path& parent = store_parent();
    return parent.empty() ? fs::path(".") / store_name : parent / store_name;
}

// Puts "." in place of the parent folder, so the text stays good when the store is found under
// another parent. A path outside root() is written whole.
std::string stored_text(const fs::path& path) {
    auto rest = steps_below(path, root());
    if (!rest) return path_text(path);
    fs::path below = fs::path(".") / store_name;
    for (auto p = *rest; p != path.end(); ++p) below /= *p;
    return path_text(below);
}

// The way back from stored_text. A text that does not begin with the store's name is answered as
// it stands. Steps of ".." are kept, so whether the result is inside the store is for
// resolve_within to tell.
fs::path resolve_stored(std::string_view text) {
    fs::path given{std::string(text)};
    fs::path::const_iterator rest;
    if (!begins_with_store(given, rest)) return given;
    fs::path resolved = root();
    for (; rest != given.end(); ++rest) resolved /= *rest;
    return resolved;
}

// Both must be single plain names (see check_plain_name): joining a path that begins with "/"
// would drop the root before it.
fs::path folder(std::string_view section, std::string_view record) {
    return root() / std::string(section) / std::string(record);
}

Status check_plain_name(std::string_view value, std::string_view what) {
    // The length 4 is given because the set ends in a NUL, which a plain literal would be cut at.
    bool plain = !value.empty() && value != "." && value != ".." &&
                 value.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
    if (plain) return {};
    return fail("Invalid " + std::string(what) + ": not a single plain name");
}

// The last step that is neither empty nor ".": "docs/a.pdf/." gives "a.pdf". A path that ends in
// ".." names no file, nor does an empty one or "/".
std::optional<std::string> file_name_of(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view step = path.substr(at, end - at);
        if (!step.empty() && step != ".") last = step;
        at = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return std::string(*last);
}

StoredName new_stored_name(std::string_view source_path) {
    StoredName stored;
    stored.id = new_uuid_v4();
    stored.name = stored.id;
    // Only the extension is taken from the source: "scan.pdf" gives the id and ".pdf". A source
    // without a name or an extension leaves the bare id.
    if (auto name = file_name_of(source_path)) {
        if (auto extension = file_extension(*name)) stored.name += "." + valid_utf8(*extension);
    }
    return stored;
}

// Folders that are already there keep their mode; only those made here get 0700.
Status create_folders(const fs::path& folder) {
    struct stat there {};
    if (::stat(folder.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) return {};
    // One component at a time, each made 0700 by mkdir itself, so no folder
    // of the store is ever open to others.
    fs::path made;
    for (const fs::path& step : folder) {
        made /= step;
        if (step == "." || step == "..") continue;
        if (::mkdir(made.c_str(), 0700) == 0) continue;
        // EEXIST also comes when another process made the folder first, or when a link stands
        // there: stat follows it, so a link to a folder will do.
        if (errno != EEXIST) return errno_failure();
        struct stat info {};
        if (::stat(made.c_str(), &info) != 0) return errno_failure();
        if (!S_ISDIR(info.st_mode)) return fail(system_text(ENOTDIR));
    }
    return {};
}

Status check_path_text(std::string_view path) {
    if (has_control_character(path)) return fail("Invalid file path: it holds a control character");
    return {};
}

// Without the "_", a file with a partial file's name would be left out by list_copies, and one
// named like the staging folder would collide with it.
std::string stored_name_of(std::string_view name) {
    std::string valid = valid_utf8(name);
    if (is_partial_file_name(valid) || valid == staging_folder_name) return "_" + valid;
    return valid;
}

std::optional<std::string> picked_name_of(std::string_view source_path) {
    auto name = file_name_of(source_path);
    if (!name) return std::nullopt;
    return stored_name_of(*name);
}

bool is_partial_file_name(std::string_view name) { return name.starts_with(partial_name_prefix); }
// rmdir refuses a folder that still holds something, so this may be called without looking first;
// its failure is ignored.
void remove_empty_folder(const fs::path& folder) { ::rmdir(folder.c_str()); }

// Both sides are made canonical before they are compared, so links and ".." are resolved and both
// must exist. A path outside the folder is no failure: it comes back with `inside` false. The
// folder itself counts as inside.
Result<ContainedPath> resolve_within(std::string_view path, const fs::path& folder) {
    std::error_code ec;
    auto absolute = [&](const fs::path& p) -> Result<fs::path> {
        if (p.is_absolute()) return p;
        fs::path here = fs::current_path(ec);
        if (ec) return fail("Failed to get current dir: " + ec.message());
        return here / p;
    };

    ContainedPath resolved;
    auto given = absolute(fs::path(std::string(path)));
    if (!given) return given.failure();
    // A NUL would cut the path short in every system call.
    if (path.find('\0') != std::string_view::npos) return fail("Invalid file path: " + system_text(EINVAL));
    resolved.path = fs::canonical(*given, ec);
    if (ec) return fail("Invalid file path: " + ec.message());

    auto base = absolute(folder);
    if (!base) return base.failure();
    resolved.folder = fs::canonical(*base, ec);
    if (ec) return fail("Failed to canonicalize " + folder.filename().string() + ": " + ec.message());

    auto p = resolved.path.begin();
    resolved.inside = true;
    for (auto f = resolved.folder.begin(); f != resolved.folder.end(); ++f, ++p) {
        if (p == resolved.path.end() || *p != *f) {
            resolved.inside = false;
            break;
        }
    }
    return resolved;
}

std::optional<StoreLocation> location_in_store(const ContainedPath& resolved) {
    if (!resolved.inside) return std::nullopt;
    std::vector<std::string> below;
    auto p = resolved.path.begin();
    // Both paths are canonical and one begins with the other, so skipping as many steps as the
    // folder has lands on the section. What is left of "s/r/a.pdf" gives section "s" and record
    // "r"; "s" alone gives no record.
    for (auto f = resolved.folder.begin(); f != resolved.folder.end(); ++f) ++p;
    for (; p != resolved.path.end(); ++p) below.push_back(p->string());
    if (below.empty()) return std::nullopt;
    StoreLocation location{below[0], std::nullopt};
    // A record folder holds the files; a path that stops at it is the folder itself.
    if (below.size() >= 2) location.record = below[1];
    return location;
}

// Success means only that the path resolved: the caller must still look at `inside`.
Result<ContainedPath> check_inside_store(std::string_view path) {
    // A NUL would cut the path short in every system call.
    if (path.find('\0') != std::string_view::npos) return fail("Invalid file path: " + system_text(EINVAL));
    auto found = find_stored_copy(path);
    if (!found) return fail("Invalid file path: " + found.error());
    // When no copy is found the plain path goes on all the same, so that resolve_within fails with
    // the system's own text for it.
    return resolve_within(found->value_or(resolve_stored(path)).native(), root());
}

Result<std::optional<fs::path>> find_stored_copy(std::string_view stored) {
    const fs::path path = resolve_stored(stored);
    std::error_code ec;
    // The link itself is looked at, so a link whose target is gone still counts as found.
    if (fs::exists(fs::symlink_status(path, ec))) return std::optional<fs::path>(path);
    const std::string wanted = path.filename().native();
    // A listed name holds U+FFFD where the name on disk has bytes that are not UTF-8, so the text
    // no longer matches the file. Only such names are worth a search of the folder: each invalid
    // name there is converted the same way and compared.
    if (wanted.find("\uFFFD") == std::string::npos) return std::optional<fs::path>();
    std::optional<fs::path> found;
    for (fs::directory_iterator entries(path.parent_path(), ec); !ec && entries != fs::directory_iterator();
         entries.increment(ec)) {
        const std::string name = entries->path().filename().native();
        if (is_valid_utf8(name) || valid_utf8(name) != wanted) continue;
        // Different bytes can turn into the same text, and picking one could open or remove the
        // wrong file.
        if (found) return fail("more than one stored file is listed under this name");
        found = entries->path();
    }
    return found;
}

namespace {

// The text in Unicode's composed normal form (NFC), as UTF-16; none for a
// text that is not valid UTF-8.
std::optional<std::u16string> composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status) || text.size() > INT32_MAX / 2) return std::nullopt;
    // UTF-16 never needs more units than UTF-8 has bytes ("é" is two bytes, one unit); the extra
    // one is for the closing NUL.
    std::u16string wide(text.size() + 1, u'\0');
    int32_t length = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    wide.resize(static_cast<std::size_t>(length));
    // Composing can lengthen a text, at most threefold: U+FB2C becomes three units.
    std::u16string normal(wide.size() * 3 + 1, u'\0');
    int32_t normal_length =
        unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(wide.data()), length,
                         reinterpret_cast<UChar*>(normal.data()), static_cast<int32_t>(normal.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    normal.resize(static_cast<std::size_t>(normal_length));
    return normal;
}

}  // namespace

// Finds a name that looks the same but has other bytes, as "é" written as one character or as "e"
// and a combining accent. The exact name is passed over, and names that are not UTF-8 never match.
std::optional<std::string> differently_written_copy(std::string_view stored) {
    const fs::path path = resolve_stored(stored);
    const auto wanted = composed(path.filename().native());
    if (!wanted) return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator entries(path.parent_path(), ec); !ec && entries != fs::directory_iterator();
         entries.increment(ec)) {
        const std::string name = entries->path().filename().native();
        if (name != path.filename().native() && composed(name) == wanted) return path_text(entries->path().filename());
    }
    return std::nullopt;
}

namespace {

TimePoint creation_time(const fs::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return system_now();
    // Not every file system records a creation time; the mask tells, and the last change stands in
    // for it.
    const struct statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    if (stamp.tv_sec < 0) return system_now();
    auto since_epoch = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since_epoch));
}

}  // namespace

// A folder that is not there gives no list, an empty one an empty list. Any entry that fails to
// read fails the whole listing, so a caller never takes a part for the whole.
Result<std::optional<std::vector<ListedCopy>>> list_copies(const fs::path& folder, bool folders_too) {
    std::error_code ec;
    if (!fs::exists(fs::status(folder, ec))) return std::optional<std::vector<ListedCopy>>();
    fs::directory_iterator entries(folder, ec);
    if (ec) return fail("Failed to read directory: " + ec.message());
    std::vector<ListedCopy> copies;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return fail("Failed to read entry: " + ec.message());
        const fs::directory_entry& entry = *entries;
        // Links are not followed, so a link is neither a file nor a folder here and is left out.
        auto kind = entry.symlink_status(ec);
        if (ec) return fail("Failed to read metadata: " + ec.message());
        std::string name = entry.path().filename().native();
        if (is_partial_file_name(name)) continue;
        std::uintmax_t size = 0;
        if (fs::is_regular_file(kind)) {
            size = entry.file_size(ec);
            if (ec) return fail("Failed to read metadata: " + ec.message());
        } else if (!folders_too || !fs::is_directory(kind)) {
            continue;
        }
        copies.push_back({entry.path(), std::move(name), static_cast<std::uint64_t>(size), creation_time(entry.path())});
    }
    // A failed increment turns the iterator into the end, which leaves the loop; the error is seen
    // only here.
    if (ec) return fail("Failed to read entry: " + ec.message());
    return std::optional<std::vector<ListedCopy>>(std::move(copies));
}

Status remove_copy(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(system_text(errno));
    return {};
}

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

// For showing and storing, not for opening: bytes that are not UTF-8 are replaced, and
// find_stored_copy has to search for such a file.
std::string path_text(const fs::path& path) { return valid_utf8(path.native()); }

}  // namespace halvern::file_store
