// What the database records of the stores that earlier versions kept in the
// folders they were started from: a store taken over whole, and one from
// which the takeover had to leave files, which must be kept.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "db/database.hpp"

namespace halvern::file_store {

// The app settings' keys, each followed by the earlier store's canonical path.
inline constexpr std::string_view taken_over_key_prefix = "file_store_taken_over:";
inline constexpr std::string_view takeover_left_key_prefix = "file_store_takeover_left:";

// The earlier stores that must be kept: rows may name files there that stay
// (over the size limit, another file at their place, ...), and those open
// as the store's copies do. None when the settings do not read.
std::vector<std::filesystem::path> kept_earlier_stores(Database& db);

}  // namespace halvern::file_store
