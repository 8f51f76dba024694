// The two schemes the views load from: halvern://localhost serves the
// embedded page (with its content-security policy), asset://localhost/<path>
// serves local files the asset scope allows (403 otherwise), with single byte
// ranges answered 206 so media elements can seek.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "window_shell/shell_state.hpp"

namespace halvern::platform {

// Registers both schemes on `context`, as secure and CORS-enabled.
void register_page_schemes(WebKitWebContext* context);

// The policy every stored file is served with: no script, nothing loaded
// but its own images and media, and a sandbox.
inline constexpr const char* stored_file_policy =
    "default-src 'none'; img-src asset: data:; media-src asset:; style-src 'unsafe-inline'; sandbox";

// The local path an asset address names ("asset://localhost/<path>"), seen or not.
Result<std::filesystem::path> asset_address_path(const Shell& shell, std::string_view uri);

// The real file an asset address names, when the scope lets the page see it.
Result<std::filesystem::path> viewable_file_of(const Shell& shell, std::string_view uri);

// The media type a file's name suggests, trailing blanks aside
// ("application/octet-stream" when none).
std::string media_type_of(const std::filesystem::path& path);
// The Content-Type a stored file is served with: its media type, and for
// text kinds "; charset=utf-8".
std::string content_type_of(const std::filesystem::path& path);

}  // namespace halvern::platform
