#include "store/takeover.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/descriptor.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "store/copies.hpp"
#include "store/earlier_stores.hpp"
#include "store/file_store.hpp"

namespace halvern::file_store {

namespace {

// What became of one entry of the earlier store.
enum class Outcome {
    taken,          // linked or copied into the store now
    already_there,  // the store's file at its place is it, or holds the same bytes (a start cut short)
    other_there,    // another file stands at its place in the store
    not_regular,    // a link, a pipe or a device: nothing to take
    unreadable,
    too_large,      // over the store's size limit
    others_file,    // another user's: it stays only where it is
    open_folder,    // in a folder that others may write into: not read
    not_read,       // named by a row, but not found by the walk (behind a link)
    failed,         // the link or the copy failed
    not_flushed,    // its copy could not be flushed to disk: not published
    not_own,        // in a folder of the store that keeps only files of its own (the models folder)
    names_left,     // a choice that names a file that stays there
};

bool is_in_store(Outcome outcome) { return outcome == Outcome::taken || outcome == Outcome::already_there; }

// Whether a file left for this reason is lost with the earlier store: a
// link or a pipe holds nothing. Another user's file is not this user's to
// take, but the user may still unlink it from a folder of theirs, so it
// keeps the store needed.
bool is_lost_with_folder(Outcome outcome) { return !is_in_store(outcome) && outcome != Outcome::not_regular; }

const char* reason_of(Outcome outcome) {
    switch (outcome) {
    case Outcome::taken:
    case Outcome::already_there:
        return "it is in the store";
    case Outcome::other_there:
        return "another file stands at its place in the store";
    case Outcome::not_regular:
        return "it is not a regular file";
    case Outcome::unreadable:
        return "it cannot be read";
    case Outcome::too_large:
        return "it is larger than the store's size limit";
    case Outcome::others_file:
        return "it belongs to another user";
    case Outcome::open_folder:
        return "its folder may be written into by others";
    case Outcome::failed:
        return "it could not be copied";
    case Outcome::not_read:
        return "it lies behind a link in that store";
    case Outcome::not_flushed:
        return "its copy could not be flushed to disk";
    case Outcome::not_own:
        return "it is not one of the files the store keeps in its folder";
    case Outcome::names_left:
        return "it names a file that stays there";
    }
    return "";
}

// A path as the takeover compares it: trimmed as the page trims a list's
// item (the codec's trim, so both take off the same spaces), and lexically
// normal ("//", "/./" and ".." taken out).
fs::path compared_path(std::string_view text) {
    return fs::path(std::string(trimmed_as_page_trims(text))).lexically_normal();
}

// Where an absolute, lexically normal path lies below `folder` (absolute,
// lexically normal): its steps there joined with "/", as the walk names
// the earlier store's entries; none when it is not below it.
std::optional<std::string> below_folder(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // the empty last step of "/a/b/"
        if (p == path.end() || *p != *f) return std::nullopt;
    }
    std::string below;
    for (; p != path.end(); ++p) {
        if (p->empty()) continue;
        if (!below.empty()) below += '/';
        below += p->native();
    }
    if (below.empty()) return std::nullopt;
    return below;
}

// The folders by which rows of an earlier version may name the earlier
// store: as it was written (absolute, lexically normal; for a linked store,
// the link) and its canonical form (for a linked store, the link's target).
std::vector<fs::path> spellings_of(const fs::path& folder) {
    std::vector<fs::path> spellings;
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (!ec) spellings.push_back(absolute);
    fs::path canonical = fs::canonical(folder, ec);
    if (!ec && (spellings.empty() || canonical != spellings.front())) spellings.push_back(canonical);
    return spellings;
}

// Where an absolute path text reaches the earlier store (see below_folder).
std::optional<std::string> below_earlier(std::string_view text, const std::vector<fs::path>& spellings) {
    const fs::path path = compared_path(text);
    if (!path.is_absolute()) return std::nullopt;
    for (const fs::path& spelling : spellings)
        if (auto below = below_folder(path, spelling)) return below;
    return std::nullopt;
}

// The store's copies are readable by their owner alone: a file of another
// mode is copied, so that its own mode (and its other names') stays.
constexpr unsigned linked_mode = 0600;

bool same_bytes(int first, int second) {
    std::vector<char> x(1 << 16), y(1 << 16);
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(first, x.data(), x.size(), at);
        if (n < 0) return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            ssize_t m = ::pread(second, y.data() + got, static_cast<std::size_t>(n) - got, at + static_cast<off_t>(got));
            if (m <= 0) return false;
            got += static_cast<std::size_t>(m);
        }
        if (n == 0) return ::pread(second, y.data(), 1, at) == 0;
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
        at += n;
    }
}

Descriptor open_folder_at(int parent, const char* name) {
    return Descriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in an open folder but "." and "..".
std::vector<std::string> names_in(int folder) {
    std::vector<std::string> names;
    int fd = ::dup(folder);
    if (fd < 0) return names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    ::rewinddir(listing);
    while (const struct dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

// A group that is the user's own: the user's primary group, of the user's
// name, that no other account has, as a listed member or as its own
// primary group.
bool is_private_group(gid_t group) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd user {};
    struct passwd* found_user = nullptr;
    if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &found_user) != 0 || !found_user) return false;
    if (user.pw_gid != group) return false;
    const std::string name = user.pw_name;
    const uid_t uid = user.pw_uid;
    long group_size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> group_buffer(static_cast<std::size_t>(group_size > 0 ? group_size : 16384));
    struct group entry {};
    struct group* found_group = nullptr;
    for (;;) {
        int failed = ::getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group);
        if (failed != ERANGE) {
            if (failed != 0 || !found_group) return false;
            break;
        }
        group_buffer.resize(group_buffer.size() * 2);
    }
    if (name != entry.gr_name) return false;
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (name != *member) return false;
    // Every account, for one that has the group as its primary group.
    bool shared = false;
    ::setpwent();
    for (;;) {
        struct passwd other {};
        struct passwd* found = nullptr;
        int failed = ::getpwent_r(&other, buffer.data(), buffer.size(), &found);
        if (failed == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failed != 0 || !found) break;
        if (other.pw_gid == group && other.pw_uid != uid) {
            shared = true;
            break;
        }
    }
    ::endpwent();
    return !shared;
}

// Why a folder of the earlier store is not read, when it is not safe to:
// another user's, or one that others may write into (a file in it could be
// swapped for another between the look and the copy).
std::optional<std::string> unsafe_folder(const struct stat& info) {
    if (info.st_uid != ::geteuid()) return "it belongs to another user";
    if ((info.st_mode & 0002) != 0) return "others may write into it";
    if ((info.st_mode & 0020) != 0 && !is_private_group(info.st_gid))
        return "a group other than your own may write into it";
    return std::nullopt;
}

// A copy staged and not yet given its name: the copies' write-back is
// started as each is written, and they are waited for together before any
// is published.
struct Pending {
    StagedCopy copy;
    std::string below;
    fs::path target;
};

// The choice file of a folder that keeps files of its own (the models
// folder), when it names a file of the earlier store: it comes over naming
// that file's copy once the copy is in the store.
struct Choice {
    std::string below;       // the choice file's own place
    std::string names;       // the place of the file it names
    std::string dir;         // its folder, below the store
    std::string name;
};

// One walk over the whole earlier store, putting each entry into the same
// place in the store, and a flush of what it wrote.
class Taking {
public:
    Taking(fs::path store, std::uint64_t limit, const std::vector<StoredSection>& sections,
           std::vector<fs::path> spellings)
        : store_(std::move(store)), limit_(limit), sections_(sections), spellings_(std::move(spellings)) {}

    std::unordered_map<std::string, Outcome> outcomes;
    std::size_t open_folders = 0;  // not read: what they hold is not known
    std::size_t flush_failures = 0;

    void take(int top) {
        walk(top, "", nullptr);
        publish_pending();
        take_choices();
        flush_folders();
    }

private:
    // The section whose folder this is, when it keeps only files of its own.
    const StoredSection* keeping_section(const std::string& name) const {
        for (const StoredSection& section : sections_)
            if (!section.record_folders && !section.own_files.empty() && section.folder == store_ / name)
                return &section;
        return nullptr;
    }

    // Every entry below `from` (whose place below the store is `dir`): a
    // folder is walked when it is safe to read, every other entry taken or
    // told. In a folder that keeps only files of its own, the others stay.
    void walk(int from, const std::string& dir, const StoredSection* keeping) {
        std::set<std::string> own;
        if (keeping) {
            own.insert(keeping->own_files.begin(), keeping->own_files.end());
            if (!keeping->pointer_file.empty()) read_choice(from, dir, *keeping, own);
        }
        for (const std::string& name : names_in(from)) {
            if (name == staging_folder_name || is_partial_file_name(name)) continue;
            const std::string below = dir.empty() ? name : dir + "/" + name;
            struct stat listed {};
            if (::fstatat(from, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) {
                outcomes[below] = Outcome::unreadable;
                continue;
            }
            if (S_ISDIR(listed.st_mode)) {
                Descriptor folder = open_folder_at(from, name.c_str());
                if (!folder || !is_safe(folder.get())) {
                    ++open_folders;
                    continue;
                }
                // Below a folder that keeps its own files, nothing is its own.
                static const StoredSection none_own = [] {
                    StoredSection section;
                    section.record_folders = false;
                    section.own_files = {""};
                    return section;
                }();
                const StoredSection* inner = keeping ? &none_own : dir.empty() ? keeping_section(name) : nullptr;
                walk(folder.get(), below, inner);
                continue;
            }
            if (keeping && !own.count(name)) {
                outcomes[below] = S_ISREG(listed.st_mode) ? Outcome::not_own : Outcome::not_regular;
                continue;
            }
            if (choice_ && choice_->below == below) continue;  // comes over once what it names has
            Outcome outcome = take_file(dir, from, name, below, listed);
            // A copy staged to be published later is told then.
            if (outcome != Outcome::taken || !outcomes.count(below)) outcomes[below] = outcome;
        }
    }

    // The choice file of a folder that keeps its own files: when it names a
    // file of the earlier store, that file is one of the folder's own (if it
    // lies there), and the choice comes over naming its copy.
    void read_choice(int from, const std::string& dir, const StoredSection& section, std::set<std::string>& own) {
        Descriptor file(::openat(from, section.pointer_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file) return;
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            info.st_size > (1 << 16))
            return;  // taken or told as any other file
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        if (::pread(file.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
        auto paths = decode_list(text, ListForm::path);
        if (!paths || paths->empty()) return;
        auto names = below_earlier(paths->front(), spellings_);
        if (!names) return;
        const std::string below = dir.empty() ? section.pointer_file : dir + "/" + section.pointer_file;
        choice_ = Choice{below, *names, dir, section.pointer_file};
        if (names->rfind('/') != std::string::npos && names->substr(0, names->rfind('/')) == dir)
            own.insert(names->substr(names->rfind('/') + 1));
    }

    // The choice comes over as a new file naming the copy of what it names,
    // once that is in the store; else it stays, as the file it names does.
    void take_choices() {
        if (!choice_) return;
        auto named = outcomes.find(choice_->names);
        if (named == outcomes.end() || !is_in_store(named->second)) {
            outcomes[choice_->below] = Outcome::names_left;
            return;
        }
        std::error_code ec;
        const fs::path copy = fs::absolute(store_, ec).lexically_normal() / choice_->names;
        std::string why;
        const int into = target_folder(choice_->dir, why);
        if (into < 0) {
            outcomes[choice_->below] = failed(choice_->below, why);
            return;
        }
        const std::string text = copy.native();
        struct stat there {};
        if (::fstatat(into, choice_->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            auto held = read_whole_file(store_ / choice_->below, 1 << 16);
            outcomes[choice_->below] = held && *held == text ? Outcome::already_there : Outcome::other_there;
            return;
        }
        auto staged = stage_bytes(text, store_ / choice_->dir);
        if (!staged) {
            outcomes[choice_->below] = failed(choice_->below, staged.error());
            return;
        }
        auto published = staged->publish(store_ / choice_->below);
        if (!published) {
            outcomes[choice_->below] = published.error() == system_text(EEXIST) ? Outcome::other_there
                                                                                  : failed(choice_->below, published.error());
            return;
        }
        changed_.insert(choice_->dir);
        outcomes[choice_->below] = Outcome::taken;
    }

    bool is_safe(int folder) {
        struct stat info {};
        return ::fstat(folder, &info) == 0 && !unsafe_folder(info);
    }

    // The store's folder at `dir` (below the store), made once with the
    // folders above it (each 0700).
    int target_folder(const std::string& dir, std::string& why) {
        auto found = targets_.find(dir);
        if (found != targets_.end()) return found->second.get();
        const fs::path folder = dir.empty() ? store_ : store_ / dir;
        if (auto made = create_folders(folder); !made) {
            why = made.error();
            return -1;
        }
        Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            why = system_text(errno);
            return -1;
        }
        return targets_.emplace(dir, std::move(fd)).first->second.get();
    }

    Outcome take_file(const std::string& dir, int from, const std::string& name, const std::string& below,
                      const struct stat& listed) {
        if (!S_ISREG(listed.st_mode)) return Outcome::not_regular;
        // Opened without following a link, and taken only when it is the
        // regular file that was listed.
        Descriptor file(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file) return errno == ELOOP ? Outcome::not_regular : Outcome::unreadable;
        struct stat info {};
        if (::fstat(file.get(), &info) != 0) return Outcome::unreadable;
        if (!S_ISREG(info.st_mode) || info.st_dev != listed.st_dev || info.st_ino != listed.st_ino)
            return Outcome::not_regular;
        if (info.st_uid != ::geteuid()) return Outcome::others_file;
        if (static_cast<std::uint64_t>(info.st_size) > limit_) return Outcome::too_large;
        if (::fcntl(file.get(), F_SETFL, 0) != 0) return Outcome::unreadable;

        std::string why;
        const int into = target_folder(dir, why);
        if (into < 0) return failed(below, why);
        struct stat there {};
        if (::fstatat(into, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(there.st_mode) || there.st_size != info.st_size) return Outcome::other_there;
            // A start cut short (or a flush that failed) published it: its
            // name is flushed again with its folder.
            if ((there.st_dev == info.st_dev && there.st_ino == info.st_ino) || [&] {
                    Descriptor copy(::openat(into, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                    return copy && same_bytes(file.get(), copy.get());
                }()) {
                changed_.insert(dir);
                return Outcome::already_there;
            }
            return Outcome::other_there;
        }
        if ((info.st_mode & 07777) == linked_mode) {
            // The open file itself gets the new name, whatever its listed
            // name names by now. A link writes no data: only its folder is
            // flushed.
            const std::string opened = "/proc/self/fd/" + std::to_string(file.get());
            if (::linkat(AT_FDCWD, opened.c_str(), into, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                changed_.insert(dir);
                return Outcome::taken;
            }
            if (errno == EEXIST) return Outcome::other_there;
            if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOENT)
                return failed(below, system_text(errno));
        }
        const fs::path target = (dir.empty() ? store_ : store_ / dir) / name;
        auto staged = stage_open_file(file.get(), target.parent_path(), limit_, Flush::caller);
        if (!staged) return failed(below, staged.error());
        pending_.push_back({std::move(*staged), below, target});
        pending_dirs_.push_back(dir);
        outcomes[below] = Outcome::taken;
        if (pending_.size() >= pending_batch) publish_pending();
        return Outcome::taken;
    }

    // The staged copies: each one's write-back (started as it was written)
    // waited for, then one flush for each file system that commits them all
    // (as git's batch mode does: one flush of the disk's cache, not one a
    // copy), then each given its name. A copy whose write-back or whose
    // file system's flush fails is not published.
    void publish_pending() {
        std::vector<std::optional<std::string>> unflushed(pending_.size());
        std::vector<dev_t> devices(pending_.size());
        std::map<dev_t, std::size_t> last_on;
        for (std::size_t k = 0; k < pending_.size(); ++k) {
            auto device = pending_[k].copy.device();
            if (!device) {
                unflushed[k] = device.error();
                continue;
            }
            devices[k] = *device;
            if (auto written = pending_[k].copy.wait_written(); !written) {
                unflushed[k] = written.error();
                continue;
            }
            last_on[*device] = k;
        }
        for (const auto& [device, last] : last_on) {
            auto flushed = pending_[last].copy.wait_flushed();
            if (flushed) continue;
            for (std::size_t k = 0; k < pending_.size(); ++k)
                if (!unflushed[k] && devices[k] == device) unflushed[k] = flushed.error();
        }
        for (std::size_t k = 0; k < pending_.size(); ++k) {
            Pending& pending = pending_[k];
            if (unflushed[k]) {
                ++flush_failures;
                log_line("\u26A0\uFE0F ", valid_utf8(pending.below),
                         " of the earlier file store was not copied into the file store: its copy could not be "
                         "flushed to disk: ", *unflushed[k]);
                outcomes[pending.below] = Outcome::not_flushed;
                continue;
            }
            auto published = pending.copy.publish(pending.target);
            if (published) {
                changed_.insert(pending_dirs_[k]);
                continue;
            }
            outcomes[pending.below] =
                published.error() == system_text(EEXIST) ? Outcome::other_there : failed(pending.below, published.error());
        }
        pending_.clear();
        pending_dirs_.clear();
    }

    // Every folder whose names changed, and the folders above it up to the
    // data folder (one made now is a new name in its parent), each on its
    // own file system: the links and the copies' names are on disk before
    // a row names them.
    void flush_folders() {
        std::set<fs::path> folders;
        for (const std::string& dir : changed_) {
            fs::path folder = dir.empty() ? store_ : store_ / dir;
            folders.insert(folder);
            for (fs::path above = folder; above != store_ && above.has_relative_path();) {
                above = above.parent_path();
                folders.insert(above);
            }
        }
        if (!folders.empty()) folders.insert(store_.parent_path().empty() ? fs::path(".") : store_.parent_path());
        for (const fs::path& folder : folders) {
            Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            int failed_with = fd ? 0 : errno;
            if (fd && ::fsync(fd.get()) != 0) failed_with = errno;
            if (failed_with == 0) continue;
            ++flush_failures;
            log_line("\u26A0\uFE0F The folder ", path_text(folder),
                     " of the file store could not be flushed to disk: ", system_text(failed_with));
        }
    }

    Outcome failed(const std::string& below, const std::string& why) {
        log_line("\u26A0\uFE0F ", valid_utf8(below), " of the earlier file store was not copied into the file store: ", why);
        return Outcome::failed;
    }

    // Enough to wait for many at once, few enough to keep their files open.
    static constexpr std::size_t pending_batch = 256;

    fs::path store_;
    std::uint64_t limit_;
    const std::vector<StoredSection>& sections_;
    std::vector<fs::path> spellings_;
    std::map<std::string, Descriptor> targets_;
    std::set<std::string> changed_;  // folders below the store whose names changed
    std::vector<Pending> pending_;
    std::vector<std::string> pending_dirs_;
    std::optional<Choice> choice_;
};

// "2 because another file stands at its place in the store, 1 because ..."
std::string counted_reasons(const std::map<Outcome, std::size_t>& counts) {
    std::string text;
    for (const auto& [outcome, count] : counts) {
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " because " + reason_of(outcome);
    }
    return text;
}

// What the rows' pass found: what it rewrote, and what rows still name in
// the earlier store.
struct RowPass {
    std::size_t rewritten = 0;
    std::set<std::string> still_named;  // items that name a file there, lexically normal
    std::map<Outcome, std::size_t> still_named_reasons;
    std::size_t unreadable_lists = 0;
};

// Reads every row of `columns`, each decoded in its column's form, in one
// write transaction; each item that reaches a file of the earlier store (in
// any spelling) names its copy relative to the store when the copy is there,
// and is counted when it is not.
Result<RowPass> pass_over_rows(Database& db, const std::vector<StoredColumn>& columns,
                               const std::vector<fs::path>& spellings,
                               const std::unordered_map<std::string, Outcome>& outcomes) {
    RowPass pass;
    const std::string relative_prefix = std::string("./") + store_name + "/";
    const ItemRewrite moved = [&](std::string_view item) -> std::optional<std::string> {
        auto below = below_earlier(item, spellings);
        if (!below) return std::nullopt;
        auto outcome = outcomes.find(*below);
        if (outcome != outcomes.end() && is_in_store(outcome->second)) return relative_prefix + *below;
        // One that names nothing there has nothing to lose.
        const fs::path path = compared_path(item);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
        if (pass.still_named.insert(path.native()).second)
            ++pass.still_named_reasons[outcome == outcomes.end() ? Outcome::not_read : outcome->second];
        return std::nullopt;
    };
    for (const StoredColumn& column : columns) {
        auto statement = prepare_statement(
            db, std::string("SELECT rowid, ") + column.column + " FROM " + column.table + " WHERE " + column.column +
                    " IS NOT NULL");
        if (!statement) return fail(statement.error().text());
        auto rows = query_rows(*statement, {}, [&](const Row& row) -> DbResult<std::pair<std::int64_t, std::string>> {
            auto rowid = row.i64(0);
            if (!rowid) return std::move(rowid).failure();
            auto text = row.stored_bytes(1);
            if (!text) return std::move(text).failure();
            return std::pair{*rowid, text->value_or(std::string())};
        });
        if (!rows) return fail(rows.error().text());
        statement->finalize();
        for (const auto& [rowid, text] : *rows) {
            auto next = rewrite_list(text, column.form, moved);
            if (!next) {
                // What a list that does not read names is not known: it may
                // name files there.
                ++pass.unreadable_lists;
                continue;
            }
            if (!*next) continue;
            auto updated = execute_statement(
                db, std::string("UPDATE ") + column.table + " SET " + column.column + " = ?1 WHERE rowid = ?2",
                {**next, rowid});
            if (!updated) return fail(updated.error().text());
            ++pass.rewritten;
        }
    }
    return pass;
}

}  // namespace

void take_over_earlier_store(Database& db, const fs::path& earlier, const fs::path& store,
                             const std::vector<StoredSection>& sections) {
    const std::string where = path_text(earlier);
    const auto refuse = [&](const std::string& why) {
        log_line("\u26A0\uFE0F The file store of an earlier run in ", where, " is not taken over: ", why);
    };
    struct stat entry {};
    if (::lstat(earlier.c_str(), &entry) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) refuse(system_text(errno));
        return;
    }
    // A store moved elsewhere and linked back is taken over when the folder
    // it links to passes the checks a folder does.
    const bool linked = S_ISLNK(entry.st_mode);
    if (!linked && !S_ISDIR(entry.st_mode)) return;  // a file of that name is no store
    Descriptor top(::open(earlier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (linked ? 0 : O_NOFOLLOW)));
    if (!top) return refuse((linked ? "the folder it links to cannot be opened: " : "") + system_text(errno));
    struct stat info {};
    if (::fstat(top.get(), &info) != 0) return refuse(system_text(errno));
    struct stat store_info {};
    if (::stat(store.c_str(), &store_info) == 0 && store_info.st_dev == info.st_dev && store_info.st_ino == info.st_ino)
        return;
    if (auto unsafe = unsafe_folder(info)) {
        if (!linked) return refuse(*unsafe);
        std::error_code ec;
        return refuse("it links to " + path_text(fs::canonical(earlier, ec)) + ", and " + *unsafe);
    }

    const std::vector<fs::path> spellings = spellings_of(earlier);
    if (spellings.empty()) return;
    // Recorded once no row names the earlier store and nothing of it would
    // be lost with it: the canonical path, as text.
    const std::string canonical = path_text(spellings.back());
    const std::string done_key = std::string(taken_over_key_prefix) + canonical;
    if (get_app_setting(db, done_key)) {
        log_line("\u2139\uFE0F The file store of an earlier run in ", where,
                 " was taken over at an earlier start; it is left as it was and may be removed by hand");
        return;
    }
    // Recorded when a takeover left files there: later starts say so again
    // and copy nothing again.
    const std::string left_key = std::string(takeover_left_key_prefix) + canonical;
    if (auto left = get_app_setting(db, left_key)) {
        log_line("\u26A0\uFE0F The file store of an earlier run in ", where,
                 " was taken over in part at an earlier start and must be kept: ", *left);
        return;
    }

    Taking taking(store, size_limit(db), sections, spellings);
    taking.take(top.get());
    // What is not known to be on disk is named by no row, and nothing is
    // recorded: the next start tries again.
    if (taking.flush_failures > 0)
        return log_line("\u26A0\uFE0F The file store of an earlier run in ", where, " is not taken over at this start, ",
                        "and that folder must be kept: ", taking.flush_failures,
                        " of the copies or folders written for it could not be flushed to disk; the next start tries again");

    std::vector<StoredColumn> columns;
    for (const StoredSection& section : sections)
        columns.insert(columns.end(), section.columns.begin(), section.columns.end());
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return refuse(transaction.error().text());
    auto pass = pass_over_rows(db, columns, spellings, taking.outcomes);
    if (!pass) return refuse(pass.error());

    std::size_t placed = 0;
    std::map<Outcome, std::size_t> lost_with_folder;  // left there, named by a row or not
    for (const auto& [below, outcome] : taking.outcomes) {
        if (outcome == Outcome::taken) ++placed;
        if (is_lost_with_folder(outcome)) ++lost_with_folder[outcome];
    }
    const bool all_taken = pass->still_named.empty() && pass->unreadable_lists == 0 && lost_with_folder.empty() &&
                           taking.open_folders == 0;
    const std::string taken_text = "Took over " + std::to_string(placed) + " files from the file store of an earlier run in " +
                                   where + " (" + std::to_string(pass->rewritten) + " records now name their files in " +
                                   path_text(store) + ")";
    std::string left_text;
    if (!all_taken) {
        std::size_t left = 0;
        for (const auto& [outcome, count] : lost_with_folder) left += count;
        left_text = std::to_string(left) + " files stay there";
        if (!lost_with_folder.empty()) left_text += " (" + counted_reasons(lost_with_folder) + ")";
        if (taking.open_folders)
            left_text += ", " + std::to_string(taking.open_folders) + " folders there were not read because " +
                         reason_of(Outcome::open_folder);
        if (!pass->still_named.empty())
            left_text += ", and records still name " + std::to_string(pass->still_named.size()) + " files there (" +
                         counted_reasons(pass->still_named_reasons) + ")";
        if (pass->unreadable_lists)
            left_text += ", and " + std::to_string(pass->unreadable_lists) + " records' file lists do not read, so what they name is not known";
    }
    if (auto recorded = all_taken ? set_app_setting(db, done_key, "1") : set_app_setting(db, left_key, left_text);
        !recorded)
        return refuse(recorded.error().text());
    if (auto committed = transaction->commit(); !committed) return refuse(committed.error().text());
    if (all_taken)
        log_line("\U0001F4C1 ", taken_text,
                 "; no record names that folder any more, so it is left as it was and may be removed by hand");
    else
        log_line("\u26A0\uFE0F ", taken_text, ", but that folder must be kept: ", left_text);
}

}  // namespace halvern::file_store
