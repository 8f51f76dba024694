// Run-time settings: text values by text key in app_settings. Callers hold
// the AppState lock and pass the connection in.
#pragma once

#include <optional>
#include <string>

#include "db/database.hpp"

namespace halvern {

// The value, or absent; every failure reads as absent.
std::optional<std::string> get_app_setting(Database& db, const std::string& key);
CoreResult<void> set_app_setting(Database& db, const std::string& key, const std::string& value);
// Succeeds also when the key has no row.
CoreResult<void> delete_app_setting(Database& db, const std::string& key);

}  // namespace halvern
