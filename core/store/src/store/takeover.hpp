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
// from (a folder, or a link to one), whole, into `store` (the store's root):
// every entry below it, at any depth, is either put in the same place below
// the store or stays with its reason, counted in the start's line. A regular
// file of this user's is hard-linked when it is readable by its owner alone
// as the store's copies are (so the earlier store keeps its modes), else
// copied; a file already at its place with the same bytes counts as there.
// In a section folder that keeps only files of its own (the models folder)
// only those come over (the choice of a model naming the copy of what it
// names), and the user's other files there stay. Only what the takeover
// wrote is flushed: each copy's write-back is started as it is written and
// waited for with the others, one flush a file system commits them, then
// the folders whose names changed are flushed. A
// failed flush publishes nothing more, rewrites no row and records nothing,
// so the next start tries again. Then, in one write transaction, every row
// of the sections' columns is read in its form, and each item that reaches
// a file of the earlier store (compared as a lexically normal path, trimmed
// as the page trims it) names the store's copy from then on, or is counted
// when the file stays. Once nothing stays and no row names the earlier
// store, the same transaction records it, and later starts only say that it
// may be removed by hand. A store (or the folder a linked one links to) not
// owned by this user, or writable by others or by a group other than the
// user's own private group, is not taken over, and a line says why. A kill
// at any point leaves every row opening: until the commit the rows name the
// earlier store, which is left as it was.
void take_over_earlier_store(Database& db, const fs::path& earlier, const fs::path& store,
                             const std::vector<StoredSection>& sections);

}  // namespace halvern::file_store
