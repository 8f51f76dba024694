// What a start does to the store, whatever else runs beside it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace halvern::file_store {

namespace fs = std::filesystem;

// At start: each partial file in the staging folders of `roots` (each
// root's own, and those of the folders directly inside it, where a section
// on another file system stages) whose writer is gone (no one holds its
// lock: a crash cut it short) is removed, whichever program made it.
// Nothing else is read but the roots' own listing: a partial file that a
// writer holds stays, and so does every file outside the staging folders.
// Answers how many partial files were removed.
std::size_t tidy_at_start(const std::vector<fs::path>& roots);

// Once for a data folder (what earlier versions left readable to others):
// every folder of the trees under `roots` becomes 0700 and every file 0600,
// but for a file that has another name too (a hard link, perhaps in an
// earlier version's store), whose mode is its other name's as well. Links
// are not followed.
void tighten_modes(const std::vector<fs::path>& roots);


}  // namespace halvern::file_store
