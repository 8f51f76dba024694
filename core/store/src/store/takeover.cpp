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
#include "store/file_store.hpp"

namespace halvern::file_store {

namespace {

// What became of one file of the earlier store.
enum class Outcome {
    taken,          // linked or copied into the store now
    already_there,  // the store's file at its place is it, or holds the same bytes (a start cut short)
    other_there,    // another file stands at its place in the store
    not_regular,    // a link, a folder, a pipe or a device: nothing to take
    unreadable,
    too_large,      // over the store's size limit
    others_file,    // another user's: it stays only where it is
    open_folder,    // in a folder that others may write into: not read
    not_read,       // named by a row, but not where the takeover looks (below a record folder, behind a link)
    failed,         // the link or the copy failed
};

bool is_in_store(Outcome outcome) { return outcome == Outcome::taken || outcome == Outcome::already_there; }

// Whether a file left for this reason is lost with the earlier store: a
// link or a pipe holds nothing, and another user's file is not this user's
// to take or to remove.
bool is_lost_with_folder(Outcome outcome) {
    return !is_in_store(outcome) && outcome != Outcome::not_regular && outcome != Outcome::others_file;
}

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
        return "it is not in a record folder of that store";
    }
    return "";
}

// The texts by which rows of an earlier version may name the earlier store:
// as it was written (absolute, lexically normal) and its canonical form.
std::vector<std::string> spellings_of(const fs::path& folder) {
    std::vector<std::string> spellings;
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    if (!ec) spellings.push_back(absolute.string());
    fs::path canonical = fs::canonical(folder, ec);
    if (!ec && (spellings.empty() || canonical.string() != spellings.front())) spellings.push_back(canonical.string());
    return spellings;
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

// A copy staged and not yet given its name: the copies are flushed to disk
// together before any is published.
struct Pending {
    StagedCopy copy;
    std::string below;
    fs::path target;
    int section_folder;  // where its file system is flushed
};

// One pass over the earlier store's files, putting each into the store.
class Taking {
public:
    Taking(fs::path store, std::uint64_t limit) : store_(std::move(store)), limit_(limit) {}

    std::unordered_map<std::string, Outcome> outcomes;
    std::size_t open_folders = 0;  // not read: what they hold is not known

    void take(int top) {
        for (const std::string& section : names_in(top)) {
            if (section == staging_folder_name) continue;
            Descriptor from = open_folder_at(top, section.c_str());
            if (!from) continue;  // a link or a file at the top is no section of the store
            if (!is_safe(from.get())) continue;
            for (const std::string& record : names_in(from.get())) {
                if (record == staging_folder_name) continue;
                Descriptor record_from = open_folder_at(from.get(), record.c_str());
                if (!record_from) continue;
                if (!is_safe(record_from.get())) continue;
                take_record(section, record, record_from.get());
            }
        }
        publish_pending();
        // Once for every file system written to: the links and the names
        // of the copies are on disk before a row names them.
        for (const auto& [section, fd] : section_targets_)
            if (fd) ::syncfs(fd.get());
    }

private:
    bool is_safe(int folder) {
        struct stat info {};
        if (::fstat(folder, &info) != 0 || unsafe_folder(info)) {
            ++open_folders;
            return false;
        }
        return true;
    }

    // The store's folder for a record, made once.
    int target_folder(const std::string& section, const std::string& record, std::string& why) {
        auto& section_fd = section_targets_[section];
        if (!section_fd) {
            if (auto made = create_folders(store_ / section); !made) {
                why = made.error();
                return -1;
            }
            section_fd = Descriptor(::open((store_ / section).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!section_fd) {
                why = system_text(errno);
                return -1;
            }
        }
        if (record != current_record_) {
            current_record_ = record;
            if (::mkdirat(section_fd.get(), record.c_str(), 0700) != 0 && errno != EEXIST) {
                why = system_text(errno);
                record_fd_ = Descriptor();
                return -1;
            }
            record_fd_ = Descriptor(::openat(section_fd.get(), record.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!record_fd_) {
                why = system_text(errno);
                return -1;
            }
        }
        return record_fd_.get();
    }

    void take_record(const std::string& section, const std::string& record, int from) {
        current_record_.clear();
        for (const std::string& name : names_in(from)) {
            if (is_partial_file_name(name) || name == staging_folder_name) continue;
            const std::string below = section + "/" + record + "/" + name;
            Outcome outcome = take_file(section, record, from, name, below);
            // A copy staged to be published later is told then.
            if (outcome != Outcome::taken || !outcomes.count(below)) outcomes[below] = outcome;
        }
    }

    Outcome take_file(const std::string& section, const std::string& record, int from, const std::string& name,
                      const std::string& below) {
        struct stat listed {};
        if (::fstatat(from, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) return Outcome::unreadable;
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
        const int into = target_folder(section, record, why);
        if (into < 0) return failed(below, why);
        struct stat there {};
        if (::fstatat(into, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            if (there.st_dev == info.st_dev && there.st_ino == info.st_ino) return Outcome::already_there;
            if (!S_ISREG(there.st_mode) || there.st_size != info.st_size) return Outcome::other_there;
            Descriptor copy(::openat(into, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            return copy && same_bytes(file.get(), copy.get()) ? Outcome::already_there : Outcome::other_there;
        }
        if ((info.st_mode & 07777) == linked_mode) {
            // The open file itself gets the new name, whatever its listed
            // name names by now.
            const std::string opened = "/proc/self/fd/" + std::to_string(file.get());
            if (::linkat(AT_FDCWD, opened.c_str(), into, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return Outcome::taken;
            if (errno == EEXIST) return Outcome::other_there;
            if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOENT)
                return failed(below, system_text(errno));
        }
        const fs::path target = store_ / section / record / name;
        auto staged = stage_open_file(file.get(), target.parent_path(), limit_, Flush::caller);
        if (!staged) return failed(below, staged.error());
        pending_.push_back({std::move(*staged), below, target, section_targets_[section].get()});
        outcomes[below] = Outcome::taken;
        if (pending_.size() >= pending_batch) publish_pending();
        return Outcome::taken;
    }

    // The staged copies, flushed with one call for each file system, then
    // each given its name.
    void publish_pending() {
        if (pending_.empty()) return;
        std::set<int> flushed;
        for (const Pending& pending : pending_)
            if (flushed.insert(pending.section_folder).second) ::syncfs(pending.section_folder);
        for (Pending& pending : pending_) {
            auto published = pending.copy.publish(pending.target);
            if (published) continue;
            outcomes[pending.below] =
                published.error() == system_text(EEXIST) ? Outcome::other_there : failed(pending.below, published.error());
        }
        pending_.clear();
    }

    Outcome failed(const std::string& below, const std::string& why) {
        log_line("\u26A0\uFE0F ", valid_utf8(below), " of the earlier file store was not copied into the file store: ", why);
        return Outcome::failed;
    }

    // Enough to flush rarely, few enough to keep their files open.
    static constexpr std::size_t pending_batch = 256;

    fs::path store_;
    std::uint64_t limit_;
    std::map<std::string, Descriptor> section_targets_;
    std::string current_record_;
    Descriptor record_fd_;
    std::vector<Pending> pending_;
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
    std::set<std::string> still_named;  // items that name a file there
    std::map<Outcome, std::size_t> still_named_reasons;
    std::size_t unreadable_lists = 0;
};

// Reads every row of `columns` that may name the earlier store, in one write
// transaction; each item that names a file now in the store names it
// relative to the store.
Result<RowPass> pass_over_rows(Database& db, const std::vector<StoredColumn>& columns,
                               const std::vector<std::string>& spellings,
                               const std::unordered_map<std::string, Outcome>& outcomes) {
    RowPass pass;
    const std::string relative_prefix = std::string("./") + store_name + "/";
    const ItemRewrite moved = [&](std::string_view item) -> std::optional<std::string> {
        for (const std::string& spelling : spellings) {
            if (item.size() <= spelling.size() || !item.starts_with(spelling) || item[spelling.size()] != '/') continue;
            const std::string below(item.substr(spelling.size() + 1));
            auto outcome = outcomes.find(below);
            if (outcome != outcomes.end() && is_in_store(outcome->second)) return relative_prefix + below;
            // One that names nothing there has nothing to lose.
            struct stat info {};
            if (::lstat(std::string(item).c_str(), &info) != 0) continue;
            if (pass.still_named.insert(std::string(item)).second)
                ++pass.still_named_reasons[outcome == outcomes.end() ? Outcome::not_read : outcome->second];
        }
        return std::nullopt;
    };
    for (const StoredColumn& column : columns) {
        std::string sql = std::string("SELECT rowid, ") + column.column + " FROM " + column.table + " WHERE ";
        SqlValues values;
        for (std::size_t k = 0; k < spellings.size(); ++k) {
            if (k > 0) sql += " OR ";
            sql += "instr(" + std::string(column.column) + ", ?" + std::to_string(k + 1) + ") > 0";
            values.push_back(spellings[k] + "/");
        }
        auto statement = prepare_statement(db, sql);
        if (!statement) return fail(statement.error().text());
        auto rows = query_rows(*statement, values, [&](const Row& row) -> DbResult<std::pair<std::int64_t, std::string>> {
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
                // A list that does not read may still name files there.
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

void take_over_earlier_store(Database& db, const fs::path& earlier, const std::vector<StoredColumn>& columns) {
    Descriptor top(::open(earlier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top) return;
    struct stat info {};
    if (::fstat(top.get(), &info) != 0) return;
    const fs::path store = root();
    const std::string where = path_text(earlier);
    struct stat store_info {};
    if (::stat(store.c_str(), &store_info) == 0 && store_info.st_dev == info.st_dev && store_info.st_ino == info.st_ino)
        return;
    const auto refuse = [&](const std::string& why) {
        log_line("\u26A0\uFE0F The file store of an earlier run in ", where, " is not taken over: ", why);
    };
    if (auto unsafe = unsafe_folder(info)) return refuse(*unsafe);

    const std::vector<std::string> spellings = spellings_of(earlier);
    if (spellings.empty()) return;
    // Recorded once no row names the earlier store and nothing of it would
    // be lost with it: the canonical path, as text.
    const std::string canonical = valid_utf8(spellings.back());
    const std::string done_key = "file_store_taken_over:" + canonical;
    if (get_app_setting(db, done_key)) {
        log_line("\u2139\uFE0F The file store of an earlier run in ", where,
                 " was taken over at an earlier start; it is left as it was and may be removed by hand");
        return;
    }
    // Recorded when a takeover left files there: later starts say so again
    // and copy nothing again.
    const std::string left_key = "file_store_takeover_left:" + canonical;
    if (auto left = get_app_setting(db, left_key)) {
        log_line("\u26A0\uFE0F The file store of an earlier run in ", where,
                 " was taken over in part at an earlier start and must be kept: ", *left);
        return;
    }

    Taking taking(store, size_limit(db));
    taking.take(top.get());

    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return refuse(transaction.error().text());
    auto pass = pass_over_rows(db, columns, spellings, taking.outcomes);
    if (!pass) return refuse(pass.error());

    std::size_t placed = 0;
    std::size_t others = 0;
    std::map<Outcome, std::size_t> lost_with_folder;  // left there, named by a row or not
    for (const auto& [below, outcome] : taking.outcomes) {
        if (outcome == Outcome::taken) ++placed;
        if (outcome == Outcome::others_file) ++others;
        if (is_lost_with_folder(outcome)) ++lost_with_folder[outcome];
    }
    const bool all_taken = pass->still_named.empty() && pass->unreadable_lists == 0 && lost_with_folder.empty() &&
                           taking.open_folders == 0;
    const std::string taken_text = "Took over " + std::to_string(placed) + " files from the file store of an earlier run in " +
                                   where + " (" + std::to_string(pass->rewritten) + " records now name their files in " +
                                   path_text(store) + ")";
    const std::string others_text = others ? " (" + std::to_string(others) + " files of other users stay there)" : "";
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
            left_text += ", and " + std::to_string(pass->unreadable_lists) + " records' file lists that name it do not read";
        left_text += others_text;
    }
    if (auto recorded = all_taken ? set_app_setting(db, done_key, "1") : set_app_setting(db, left_key, left_text);
        !recorded)
        return refuse(recorded.error().text());
    if (auto committed = transaction->commit(); !committed) return refuse(committed.error().text());
    if (all_taken)
        log_line("\U0001F4C1 ", taken_text,
                 "; no record names that folder any more, so it is left as it was and may be removed by hand", others_text);
    else
        log_line("\u26A0\uFE0F ", taken_text, ", but that folder must be kept: ", left_text);
}

}  // namespace halvern::file_store
