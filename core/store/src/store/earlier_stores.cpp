/*
 * Reads the earlier stores' paths out of the app settings' keys, not their values; a query that
 * fails gives an empty list.
 */
#include "store/earlier_stores.hpp"

#include <string>

namespace halvern::file_store {

std::vector<std::filesystem::path> kept_earlier_stores(Database& db) {
    std::vector<std::filesystem::path> kept;
    // Compared with substr, since LIKE would take the underscores in the prefix for wildcards.
    auto statement = prepare_statement(db, "SELECT key FROM app_settings WHERE substr(key, 1, length(?1)) = ?1");
    if (!statement) return kept;
    auto keys = query_rows(*statement, {std::string(takeover_left_key_prefix)}, [](const Row& row) { return row.text(0); });
    if (!keys) return kept;
    for (const std::string& key : *keys) {
        const std::filesystem::path store(key.substr(takeover_left_key_prefix.size()));
        // Only an absolute path names a folder: anything else names none.
        if (store.is_absolute()) kept.push_back(store);
    }
    return kept;
}

}  // namespace halvern::file_store
