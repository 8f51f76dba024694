// Copies into the store: the file-taking commands' size limit and source
// check, and staging: a copy is written into a partial file in a staging
// folder on the destination's file system (locked by its writer for its
// whole life), outside the database lock, and Store::publish_and_record
// (store/store.hpp) gives it its name by a rename into the record's folder,
// inside the transaction that writes its row. So rows and copies stay
// consistent, and a full disk or a crash never leaves half a file under a
// record's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/partial_file.hpp"
#include "base/result.hpp"
#include "db/database.hpp"
#include "store/file_store.hpp"

namespace halvern::file_store {

// How large a file the file-taking commands copy, unless the setting says
// otherwise: 512 MiB (a few minutes of a training video).
inline constexpr std::uint64_t default_size_limit = 512ull << 20;
// The application setting that holds that limit, in bytes.
inline constexpr const char* size_limit_setting_key = "file_size_limit_bytes";

// The limit in force: the setting when it is a whole number above zero, else
// the default.
std::uint64_t size_limit(Database& db);

// A file the caller asks a command to take: a path that passes
// check_path_text, names something (else `missing_text`), resolves outside
// /proc, /sys and /dev, is a regular file (not a folder, pipe or device) and
// is at most `limit` bytes long. Answers its canonical path.
Result<fs::path> check_source_file(std::string_view path, std::uint64_t limit, std::string_view missing_text);

// A copy made into a partial file in the staging folder beside its
// destination's folder (flushed to disk, 0600), not yet under any name a
// record or listing sees. Publishing renames it into that folder without
// replacing anything; a copy that is never published is removed when it goes.
// Who flushes a staged copy to disk: the stage itself (its bytes before it
// is published, its folder after), or the caller, who stages many: each
// one's write-back is started as it is written, the caller waits for them
// together (wait_flushed) before it publishes them, and flushes the folders
// whose names changed before anything relies on those names.
enum class Flush { each, caller };

class StagedCopy {
public:
    StagedCopy(fs::path folder, partial_file::LockedPartial partial, std::uint64_t size, Flush flush = Flush::each)
        : folder_(std::move(folder)), partial_(std::move(partial)), size_(size), flush_(flush) {}
    StagedCopy(StagedCopy&&) noexcept = default;
    StagedCopy& operator=(StagedCopy&&) = delete;

    std::uint64_t size() const { return size_; }
    // Waits until the bytes written have been handed to the disk (their
    // write-back started when they were written): a failed write-back shows
    // here. The disk may still hold them in its cache, and the file's size
    // and blocks may not be recorded yet: wait_flushed of one copy per file
    // system then commits them all.
    Status wait_written();
    // Waits until the bytes written and what finds them are on disk; a
    // failure is the system's text, and the bytes may then not be there.
    Status wait_flushed();
    // The file system the copy is staged on.
    Result<dev_t> device() const;
    // Under `destination` (a name in the destination's folder).
    Result<fs::path> publish(const fs::path& destination);
    // Under `name` in the destination's folder, or "name (2).ext", "name (3).ext",
    // ... when that is taken.
    Result<fs::path> publish_named(std::string_view name);

private:
    fs::path folder_;
    // Locked until this copy goes, so that a start beside this program never
    // takes it for a crash's leftover.
    partial_file::LockedPartial partial_;
    std::uint64_t size_ = 0;
    Flush flush_ = Flush::each;
};

// The folder where the partial files of copies into `folder` are written,
// where no stored name can be: for a folder below the store, the store's
// own, or, where the folder lies on another file system (a section's folder
// mounted or linked elsewhere), the one in the highest folder on that file
// system; for any other folder (`task_files`, `team_photos`), its own.
fs::path staging_folder_for(const fs::path& folder);

// Copies a regular file (at most `limit` bytes, also should it grow while
// read) into a partial file in the staging folder of `folder`, which exists.
// A sparse file's holes stay holes.
Result<StagedCopy> stage_copy(const fs::path& source, const fs::path& folder, std::uint64_t limit = UINT64_MAX);

// stage_copy of a file the caller opened (read from its start, whatever its
// offset), flushed as `flush` says.
Result<StagedCopy> stage_open_file(int source, const fs::path& folder, std::uint64_t limit, Flush flush);

// stage_copy for bytes held in memory (decoded images of an import).
Result<StagedCopy> stage_bytes(std::string_view bytes, const fs::path& folder);

// The whole of a regular file. A file longer than `limit` bytes is refused
// as "the file is larger than <limit> bytes" before it is read.
Result<std::string> read_whole_file(const fs::path& path, std::uint64_t limit = UINT64_MAX);

}  // namespace halvern::file_store
