#include "db/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "db/database.hpp"

namespace halvern {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string text(value);
    if (utf8_error(text)) return std::nullopt;
    return text;
}

std::optional<fs::path> temp_data_dir() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return temp / "halvern";
}

// The temporary folder is shared by every user of the machine: the data
// folder there must be a real folder that we own and that nobody else can
// enter.
Result<void> check_private_folder(const fs::path& folder) {
    struct stat info{};
    if (lstat(folder.c_str(), &info) != 0) return {};  // missing: created later
    if (!S_ISDIR(info.st_mode)) return fail("the data folder " + folder.string() + " is not a folder");
    if (info.st_uid != geteuid()) return fail("the data folder " + folder.string() + " belongs to another user");
    return {};
}

Result<void> create_private_folder(const fs::path& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("the data folder " + folder.string() + " cannot be created");
    if (auto owned = check_private_folder(folder); !owned) return owned;
    if (chmod(folder.c_str(), 0700) != 0) return fail("the data folder " + folder.string() + " cannot be protected");
    return {};
}

bool uses_temp_fallback() {
    return !env_text("LOCALAPPDATA") && !env_text("HOME") && !env_text("USERPROFILE");
}

std::optional<fs::path> executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

bool same_path(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    if (ec) return false;
    fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    if (ec) return false;
    return ca == cb;
}

}  // namespace

Result<fs::path> resolve_data_dir() {
    if (auto local = env_text("LOCALAPPDATA")) return fs::path(*local) / "Halvern";
    if (auto home = env_text("HOME")) return fs::path(*home) / ".halvern";
    if (auto profile = env_text("USERPROFILE")) return fs::path(*profile) / ".halvern";
    auto temp = temp_data_dir();
    if (!temp) return fail("the system's temporary folder cannot be determined");
    if (auto owned = check_private_folder(*temp); !owned) return owned.failure();
    return *temp;
}

Result<fs::path> database_path(const std::string& file_name) {
    auto dir = resolve_data_dir();
    if (!dir) return dir;
    std::error_code ec;
    if (uses_temp_fallback()) {
        if (auto created = create_private_folder(*dir); !created) return created.failure();
    } else {
        fs::create_directories(*dir, ec);  // a failure shows when the database is opened
    }

    fs::path target = *dir / file_name;
    if (fs::exists(fs::symlink_status(target, ec))) return target;

    std::vector<fs::path> candidates;
    if (auto exe = executable_dir()) candidates.push_back(*exe / file_name);
    if (fs::path cwd = fs::current_path(ec); !ec) candidates.push_back(cwd / file_name);
    for (const auto& candidate : candidates) {
        if (same_path(candidate, target)) continue;
        if (!fs::exists(candidate, ec)) continue;
        if (fs::copy_file(candidate, target, fs::copy_options::none, ec) && !ec) break;
        // A copy that failed part-way must not pass for the database.
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    return target;
}

fs::path app_data_dir() {
    if (auto data_home = env_text("XDG_DATA_HOME"); data_home && fs::path(*data_home).is_absolute())
        return fs::path(*data_home) / bundle_identifier;
    fs::path home;
    if (auto from_env = env_text("HOME")) {
        home = *from_env;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    return home / ".local" / "share" / bundle_identifier;
}

}  // namespace halvern
