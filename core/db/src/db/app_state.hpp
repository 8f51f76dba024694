// The shared application state handed to commands as `state`.
#pragma once

#include <filesystem>

#include "base/guarded.hpp"
#include "db/database.hpp"

namespace halvern {

struct AppState {
    // The one connection for the whole run; every use goes through its lock.
    Guarded<Database> db;
    // The data folder that holds handler.db.
    std::filesystem::path data_dir;
};

}  // namespace halvern
