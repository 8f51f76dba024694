// Which local files the page may reach: through the asset protocol (to show
// them) and through the text-file operations (to read or write them).
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace halvern::platform {

// The local path that an asset address names: the address's path without its
// leading "/", percent-decoded, which must be absolute ("/%2Fhome%2Fa.png" and
// "/home/a.png" both name /home/a.png). A relative path inside the file store
// ("./halvern_files/..." or "halvern_files/...", as earlier versions kept
// them) names that path in `store_parent`, when one is given.
Result<std::filesystem::path> asset_path_from_url_path(std::string_view url_path,
                                                       const std::filesystem::path& store_parent = {});

class AssetScope {
public:
    // Folders whose files the page may always show (with everything below them).
    void allow_folder(const std::filesystem::path& folder);

    // A path the user has just picked in a dialog: the page may show it, and
    // read it (open dialog) or write it (save dialog) once.
    void grant_picked(const std::filesystem::path& path, bool for_writing);

    // The real file behind `path` when the page may show it; symbolic links
    // and ".." are resolved first, so no spelling of a path leaves the scope.
    Result<std::filesystem::path> resolve_for_viewing(const std::filesystem::path& path) const;

    // Takes the one-time grant of a picked path for reading or writing.
    Status take_read_grant(const std::filesystem::path& path);
    Status take_write_grant(const std::filesystem::path& path);

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;     // canonical
    std::set<std::filesystem::path> picked_;        // canonical
    std::set<std::filesystem::path> read_grants_;   // canonical
    std::set<std::filesystem::path> write_grants_;  // normalised (the file may not exist yet)
};

// Lexically normal absolute form, with symbolic links of the existing part resolved.
std::filesystem::path resolved_path(const std::filesystem::path& path);

}  // namespace halvern::platform
