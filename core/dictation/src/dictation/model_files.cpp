#include "dictation/model_files.hpp"

#include <botan/hash.h>
#include <botan/hex.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/data_folder.hpp"
#include "base/http_client.hpp"
#include "base/text.hpp"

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

// The partial file, opened when the first bytes arrive (so that a refused
// request leaves none behind), hashing what it writes.
class PartialFile {
public:
    explicit PartialFile(fs::path path) : path_(std::move(path)), hash_(Botan::HashFunction::create_or_throw("SHA-256")) {}

    bool open() {
        if (out_.is_open()) return true;
        out_.open(path_, std::ios::binary | std::ios::trunc);
        if (!out_) {
            std::error_code error(errno, std::generic_category());
            open_error_ = error.message();
            return false;
        }
        return true;
    }

    bool write(std::string_view chunk) {
        if (!open()) return false;
        out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out_) {
            write_error_ = "could not write " + path_text(path_);
            return false;
        }
        hash_->update(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        return true;
    }

    bool close() {
        out_.close();
        if (out_.fail()) {
            write_error_ = "could not write " + path_text(path_);
            return false;
        }
        return true;
    }

    std::string sha256() { return Botan::hex_encode(hash_->final(), false); }
    const std::optional<std::string>& open_error() const { return open_error_; }
    const std::optional<std::string>& write_error() const { return write_error_; }

private:
    fs::path path_;
    std::ofstream out_;
    std::unique_ptr<Botan::HashFunction> hash_;
    std::optional<std::string> open_error_;
    std::optional<std::string> write_error_;
};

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

fs::path models_directory() {
    if (auto local = usable_environment("LOCALAPPDATA")) return fs::path(*local) / "ProjectHalvern" / "models";
    if (auto profile = usable_environment("USERPROFILE")) return fs::path(*profile) / ".project_halvern" / "models";
    // The file store's folder of the data folder, wherever the program was
    // started from.
    auto data_dir = resolve_data_dir();
    return (data_dir ? *data_dir : fs::path(".")) / "halvern_files" / "models";
}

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
    // The downloaded default becomes the model in use, even if this download fails.
    fs::remove(folder / model_pointer_name, error);

    const fs::path partial = folder / partial_model_name;
    PartialFile file(partial);
    HttpRequest request;
    request.url = download.url;
    request.ca_file = download.ca_file;
    request.connect_timeout_ms = 30'000;
    request.total_timeout_ms = 0;  // a slow line may take long; a stalled one does not
    request.stall_timeout_ms = 60'000;
    std::uint64_t arrived = 0;
    std::uint64_t reported_percent = 0;
    if (download.progress) download.progress(0, expected_model_bytes);
    auto transfer = http_stream_body(request, [&](std::string_view chunk) {
        if (!file.write(chunk)) return false;
        arrived += chunk.size();
        const std::uint64_t percent = arrived / (expected_model_bytes / 100);
        if (download.progress && percent > reported_percent) {
            reported_percent = percent;
            download.progress(arrived, expected_model_bytes);
        }
        return true;
    });
    if (download.progress) download.progress(arrived, expected_model_bytes);
    if (file.open_error()) return fail("Failed to create file: " + *file.open_error());
    // A transfer broken off midway leaves the partial file; the next download truncates it.
    if (!transfer) return fail("Download failed: " + file.write_error().value_or(transfer.error()));
    // An empty body still leaves an (empty) partial file, as any answer does.
    if (!file.open()) return fail("Failed to create file: " + file.open_error().value_or(""));
    if (!file.close()) return fail("Download failed: " + file.write_error().value_or(""));

    std::uint64_t size = fs::file_size(partial, error);
    if (error) size = 0;
    if (size < least_download_bytes) {
        fs::remove(partial, error);
        return fail("Download incomplete (" + std::to_string(size) + " of ~" + std::to_string(expected_model_bytes) +
                    " bytes). Check your connection and try again.");
    }
    std::string received = file.sha256();
    if (received != download.sha256) {
        fs::remove(partial, error);
        return fail("Download failed: the file's SHA-256 checksum (" + received +
                    ") is not the published one, so it was removed. Try again later.");
    }
    fs::rename(partial, folder / default_model_name, error);
    if (error) return fail("Failed to finalize model: " + io_error_text(error));
    return {};
}

namespace {

// A chosen model must be a file of the user's that the engine can read: a
// readable regular file, not a folder, a pipe or a device (which would hang
// or feed the engine endlessly), and nothing of the system's own folders.
Result<void> check_chosen_model_file(const std::string& chosen) {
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
    return {};
}

}  // namespace

Result<void> choose_model_file(std::string_view path) {
    std::string chosen = trim_unicode_space(path);
    if (chosen.empty() || !inspect_model_file(chosen).present) return fail("Selected model file does not exist");
    if (auto usable = check_chosen_model_file(chosen); !usable) return usable;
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
    bool written = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; written && done < chosen.size();) {
        ssize_t n = ::write(fd, chosen.data() + done, chosen.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = ::close(fd) == 0 && written;
    if (!written) return fail("Failed to save model path: could not write " + path_text(pointer));
    return {};
}

}  // namespace halvern::dictation
