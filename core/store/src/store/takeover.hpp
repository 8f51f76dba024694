// Taking over the store an earlier version kept in the folder it was
// started from. Its own part, so that it can go once no earlier store is
// left anywhere.
#pragma once

#include <filesystem>
#include <vector>

#include "db/database.hpp"
#include "store/sections.hpp"

namespace halvern::file_store {

namespace fs = std::filesystem;

// Takes over the store of an earlier version, in the folder it was started
// from, whole: every complete regular file of this user's in its record
// folders (<section>/<record>/<file>) is put in the same place below the
// store, whether or not a row names it, unless a file is there already:
// hard-linked when it is readable by its owner alone as the store's copies
// are (so the earlier store keeps its modes), else copied; and flushed to
// disk. Then, in one write transaction that reads them, each list item of a
// row of `columns` that begins with the earlier store's absolute path names
// its file relative to the store from then on; a path that merely contains
// that path stays as it is. The work is one pass over the earlier files and
// one over the rows that name the earlier store, matched through a table of
// paths. Once every such item is taken over, the same transaction records
// it, and later starts only say that the earlier store may be removed by
// hand. A store not owned by this user, or writable by others or by a group
// other than the user's own private group, is not taken over, and a line says
// why. A kill at any point leaves every row opening: until the commit the
// rows name the earlier store, which is left as it was.
void take_over_earlier_store(Database& db, const fs::path& earlier, const std::vector<StoredColumn>& columns);

}  // namespace halvern::file_store
