// The program's updater: asks the update server whether a newer release
// exists, and installs a release's package once its signature checks out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern::platform {

struct UpdaterSettings {
    // The update server's address (an https origin); empty: not configured.
    std::string server;
    // Base64 of the minisign public-key file the packages are signed for.
    std::string public_key;
    std::string ca_file;  // trusted authorities in place of the system's (tests)
};

// HALVERN_UPDATE_SERVER and HALVERN_UPDATE_PUBLIC_KEY, else the build's settings.
UpdaterSettings updater_settings_from_environment();

struct Release {
    std::string version;
    std::string body;  // release notes
    std::string date;
    std::string url;        // the package
    std::string signature;  // Base64 of its minisign signature file
};

// The address asked: <server>/update/linux/<arch>/<current version>.
std::string update_check_address(const UpdaterSettings& settings, std::string_view current_version);

// GET of the check address: 204 (or a release not newer than this one) is no
// update; 200 carries {"version", "notes", "pub_date", "url", "signature"}.
Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings, std::string_view current_version);

// Downloads the package, verifies its signature, and only then replaces the
// program file `target` with it (through a file beside it, renamed over).
Status install_update(const UpdaterSettings& settings, const Release& release, const std::filesystem::path& target);

// Compares dotted version numbers ("1.10.0" > "1.9.2"); a pre-release suffix
// after "-" sorts before the plain version.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace halvern::platform
