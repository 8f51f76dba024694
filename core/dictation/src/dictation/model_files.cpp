#include "dictation/model_files.hpp"

#include <botan/hash.h>
#include <botan/hex.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/data_folder.hpp"
#include "base/descriptor.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/partial_file.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

namespace halvern::dictation {

namespace fs = std::filesystem;

namespace {

// An environment value that is valid UTF-8 and not blank, unchanged.
std::optional<std::string> usable_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string text = value;
    if (!is_valid_utf8(text) || trim_unicode_space(text).empty()) return std::nullopt;
    return text;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return content.str();
}

std::string io_error_text(const std::error_code& error) { return error.message(); }

// Writes the whole chunk, or says why not.
std::optional<std::string> write_all(int fd, std::string_view chunk) {
    while (!chunk.empty()) {
        ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::error_code(n < 0 ? errno : EIO, std::generic_category()).message();
        chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// A name of this download's own for its partial file, so that two programs
// downloading at once never write into one file.
fs::path new_partial_path(const fs::path& folder) {
    return folder / (std::string(default_model_name) + "." + new_uuid_v4() + partial_model_suffix);
}

// A download's own partial file: "<model>.<UUID>.part", the UUID as
// new_uuid_v4 writes it. Any other name (a user's "<model>.my-backup.part")
// is not one of ours.
bool is_download_partial(const std::string& name) {
    const std::string prefix = std::string(default_model_name) + ".";
    const std::string_view suffix = partial_model_suffix;
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    return is_uuid_v4(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// Makes `name` durable in `folder` (the rename that published it).
void sync_folder(const fs::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// Creates the models folder and its missing parents, each readable by its
// owner alone, like every folder of the program; an existing one is made so.
void create_private_folders(const fs::path& folder, std::error_code& error) {
    fs::path made;
    for (const fs::path& step : folder) {
        made /= step;
        if (step == "." || step == "..") continue;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return;
        }
    }
    if (::chmod(folder.c_str(), 0700) != 0) error = std::error_code(errno, std::generic_category());
}

}  // namespace

namespace {

// Where the models folder may be, first the one in use: each usable
// environment variable's, then the data folder's.
std::vector<fs::path> model_folder_candidates() {
    std::vector<fs::path> folders;
    if (auto local = usable_environment("LOCALAPPDATA")) folders.push_back(fs::path(*local) / "ProjectHalvern" / "models");
    if (auto profile = usable_environment("USERPROFILE"))
        folders.push_back(fs::path(*profile) / ".project_halvern" / "models");
    // The file store's folder of the data folder, wherever the program was
    // started from.
    auto data_dir = resolve_data_dir();
    folders.push_back((data_dir ? *data_dir : fs::path(".")) / "halvern_files" / "models");
    return folders;
}

}  // namespace

fs::path models_directory() { return model_folder_candidates().front(); }

fs::path resolve_model_path() {
    fs::path folder = models_directory();
    if (auto pointer = read_whole_file(folder / model_pointer_name); pointer && is_valid_utf8(*pointer)) {
        std::string chosen = trim_unicode_space(*pointer);
        if (!chosen.empty()) return fs::path(chosen);
    }
    return folder / default_model_name;
}

ModelFile inspect_model_file(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0};
}

std::string path_text(const fs::path& path) { return valid_utf8(path.native()); }

Result<void> download_default_model(const ModelDownload& download) {
    fs::path folder = models_directory();
    std::error_code error;
    create_private_folders(folder, error);
    if (error) return fail("Failed to create models dir: " + io_error_text(error));

    // Readable by its owner alone, locked while it lives, and removed when
    // this download fails in any way (its destructor).
    auto partial = partial_file::create(new_partial_path(folder));
    if (!partial) return fail("Failed to create file: " + partial.error());
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    HttpRequest request;
    request.url = download.url;
    request.ca_file = download.ca_file;
    request.connect_timeout_ms = 30'000;
    request.total_timeout_ms = 0;  // a slow line may take long; a stalled one does not
    request.stall_timeout_ms = static_cast<long>(download.stall_seconds) * 1000;
    request.max_body_bytes = expected_model_bytes;  // a body that goes on cannot fill the disk
    std::uint64_t arrived = 0;
    std::uint64_t reported_percent = 0;
    std::optional<std::string> write_error;
    if (download.progress) download.progress(0, expected_model_bytes);
    auto transfer = http_stream_body(request, [&](std::string_view chunk) {
        if ((write_error = write_all(partial->fd(), chunk))) return false;
        hash->update(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        arrived += chunk.size();
        const std::uint64_t percent = arrived / (expected_model_bytes / 100);
        if (download.progress && percent > reported_percent) {
            reported_percent = percent;
            download.progress(arrived, expected_model_bytes);
        }
        return true;
    });
    if (download.progress) download.progress(arrived, expected_model_bytes);
    if (!transfer) return fail("Download failed: " + write_error.value_or(transfer.error()));
    if (auto synced = partial->sync(); !synced) return fail("Download failed: " + synced.error());

    if (arrived < least_download_bytes) {
        return fail("Download incomplete (" + std::to_string(arrived) + " of ~" + std::to_string(expected_model_bytes) +
                    " bytes). Check your connection and try again.");
    }
    std::string received = Botan::hex_encode(hash->final(), false);
    if (received != download.sha256) {
        return fail("Download failed: the file's SHA-256 checksum (" + received +
                    ") is not the published one, so it was removed. Try again later.");
    }
    // Checked, the file takes the default's name in one step (another
    // download's checked file, or a damaged one, may be there), and only then
    // does the choice of another file go, so that the default is in use.
    if (auto published = partial->publish_replacing(folder / default_model_name); !published)
        return fail("Failed to finalize model: " + published.error());
    sync_folder(folder);
    fs::remove(folder / model_pointer_name, error);
    return {};
}

// Earlier versions' single `ggml-base.en.bin.part` took no lock, and is
// the very name a browser gives its paused download of the model: nothing
// tells the two apart, so it stays, to be removed by hand.
void remove_abandoned_downloads() {
    std::set<fs::path> folders;
    for (const fs::path& folder : model_folder_candidates()) folders.insert(folder);
    std::size_t removed = 0;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error)) {
            const std::string name = entries->path().filename().string();
            if (is_download_partial(name) &&
                partial_file::remove_if_abandoned(entries->path()) == partial_file::TidyOutcome::removed)
                ++removed;
        }
    }
    if (removed > 0) log_line("\U0001F9F9 Removed ", removed, " unfinished speech model download(s)");
}

// A chosen model must be a file of the user's that the engine can read: a
// readable regular file, not a folder, a pipe or a device (which would hang
// or feed the engine endlessly), and nothing of the system's own folders.
Result<fs::path> check_chosen_model_file(std::string_view path) {
    std::string chosen = trim_unicode_space(path);
    if (chosen.empty() || !inspect_model_file(chosen).present) return fail("Selected model file does not exist");
    for (char c : chosen)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return fail("Invalid model path: it holds a control character");
    std::error_code error;
    fs::path real = fs::canonical(chosen, error);
    if (error) return fail("Selected model file does not exist");
    for (const char* system_folder : {"/proc", "/sys", "/dev", "/etc", "/run", "/boot"}) {
        fs::path folder(system_folder);
        auto [f, p] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
        if (f == folder.end()) return fail("Selected model file is a system file, not a model");
    }
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0) return fail("Selected model file does not exist");
    if (!S_ISREG(info.st_mode)) return fail("Selected model file is not a regular file");
    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail("Selected model file cannot be read: " + std::error_code(errno, std::generic_category()).message());
    ::close(fd);
    return fs::path(chosen);
}

Result<void> record_model_choice(const fs::path& chosen) {
    fs::path folder = models_directory();
    std::error_code error;
    create_private_folders(folder, error);
    if (error) return fail("Failed to create models dir: " + io_error_text(error));
    // Private from its creation, and made so when an earlier run left it open.
    const fs::path pointer = folder / model_pointer_name;
    int fd = ::open(pointer.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::error_code cause(errno, std::generic_category());
        return fail("Failed to save model path: " + cause.message());
    }
    const std::string& text = chosen.native();
    bool written = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = ::close(fd) == 0 && written;
    if (!written) return fail("Failed to save model path: could not write " + path_text(pointer));
    return {};
}

Result<void> choose_model_file(std::string_view path) {
    auto chosen = check_chosen_model_file(path);
    if (!chosen) return chosen.failure();
    return record_model_choice(*chosen);
}

}  // namespace halvern::dictation
