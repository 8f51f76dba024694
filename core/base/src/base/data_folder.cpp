/*
 * Picks the data folder by trying three environment variables in turn and then the system's
 * temporary folder. A variable that is unset or not valid UTF-8 passes the choice on to the next
 * one. The temporary folder alone goes through check_private_folder before it is returned, as the
 * other choices lie under a path the environment names.
 */
#include "base/data_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/text.hpp"

namespace halvern {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> temp_data_dir() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return temp / "halvern";
}

}  // namespace

std::optional<std::string> data_folder_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string text(value);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

Result<void> check_private_folder(const fs::path& folder) {
    struct stat info{};
    // lstat looks at the entry itself, so a link to a folder is not taken for a folder and fails
    // the next test.
    if (lstat(folder.c_str(), &info) != 0) return {};  // missing: created later
    if (!S_ISDIR(info.st_mode)) return fail("the data folder " + folder.string() + " is not a folder");
    if (info.st_uid != geteuid()) return fail("the data folder " + folder.string() + " belongs to another user");
    return {};
}

Result<fs::path> resolve_data_dir() {
    if (auto local = data_folder_environment("LOCALAPPDATA")) return fs::path(*local) / "Halvern";
    if (auto home = data_folder_environment("HOME")) return fs::path(*home) / ".halvern";
    if (auto profile = data_folder_environment("USERPROFILE")) return fs::path(*profile) / ".halvern";
    auto temp = temp_data_dir();
    if (!temp) return fail("the system's temporary folder cannot be determined");
    if (auto owned = check_private_folder(*temp); !owned) return owned.failure();
    return *temp;
}

}  // namespace halvern
