// The shared application state handed to commands as `state`.
#pragma once

#include <filesystem>
#include <memory>

#include "base/guarded.hpp"
#include "db/database.hpp"

namespace halvern {

class Store;

struct AppState {
    // The one connection for the whole run; every use goes through its lock.
    Guarded<Database> db;
    // The data folder that holds handler.db.
    std::filesystem::path data_dir;
    // The file store (store/store.hpp): set at start; tests of single
    // commands run without one, on the working folder's store.
    std::shared_ptr<Store> store = {};
};

}  // namespace halvern
