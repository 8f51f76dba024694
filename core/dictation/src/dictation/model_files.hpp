// The speech model's files: where the models folder is, which model file is
// in use (the default one, or the one the user chose, named in a pointer
// file), and the download of the default model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern::dictation {

// The size of the published default model; half of it is the least a
// download must bring to be taken.
inline constexpr std::uint64_t expected_model_bytes = 147951465;
inline constexpr std::uint64_t least_download_bytes = expected_model_bytes / 2;

inline constexpr const char* default_model_name = "ggml-base.en.bin";
// Each download writes "ggml-base.en.bin.<its own id>.part".
inline constexpr const char* partial_model_suffix = ".part";
// The one partial file of earlier versions, which took no lock on it (and a
// browser's paused download of the model): no tidy removes it.
inline constexpr const char* legacy_partial_model_name = "ggml-base.en.bin.part";
inline constexpr const char* model_pointer_name = "dictation_model.txt";
// A download that receives no byte for this long is given up.
inline constexpr int model_stall_seconds = 60;

// The English base model in whisper.cpp's ggml format, and the SHA-256 its
// host publishes for that file.
inline constexpr const char* default_model_url =
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin";
inline constexpr const char* default_model_sha256 =
    "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002";

// The models folder, worked out afresh from the environment at each call
// (LOCALAPPDATA, else USERPROFILE, else halvern_files in the data folder);
// never created here. Created, it is readable by its owner alone.
std::filesystem::path models_directory();

// The model file in use: the trimmed path in the pointer file when it reads
// as non-blank UTF-8 text, else the default file in the models folder. A
// pointer to a file that has gone stays the model path.
std::filesystem::path resolve_model_path();

struct ModelFile {
    bool present = false;        // something is there (a folder counts)
    std::uint64_t size_bytes = 0;  // 0 when nothing is there or the size is unreadable
};
ModelFile inspect_model_file(const std::filesystem::path& path);

// The path as UTF-8 text, bytes that are no valid UTF-8 shown as U+FFFD.
std::string path_text(const std::filesystem::path& path);

struct ModelDownload {
    std::string url = default_model_url;
    // Lowercase hex; the download is kept only when its SHA-256 is this.
    std::string sha256 = default_model_sha256;
    // Trusted certificate authorities in place of the system's (tests).
    std::string ca_file;
    // Told the bytes received so far and the bytes expected (the published
    // model's size), once at the start, at each further whole percent and
    // at the end of the transfer.
    std::function<void(std::uint64_t received, std::uint64_t expected)> progress;
    // Seconds without a byte before the transfer is given up (shorter in tests).
    int stall_seconds = model_stall_seconds;
};

// Downloads the default model into a partial file of this download's own
// (locked by it, readable by its owner alone), no longer than the published
// model, and gives it the default file's name once it is large enough and its
// checksum holds; only then is the choice of another file dropped, so that
// the default file is the model in use. A download that fails in any way
// removes its partial file and leaves the model in use as it was.
Result<void> download_default_model(const ModelDownload& download);

// Removes, from every folder the models may be in, the partial files of
// downloads whose program has gone (killed or crashed), and never one that a
// running download holds, of this program or of another. Run at start.
void remove_abandoned_downloads();

// The trimmed path, when it names a file that may be a model (a readable
// regular file outside the system's folders); else the reason it may not.
Result<std::filesystem::path> check_chosen_model_file(std::string_view path);
// Records the path in the pointer file: the model in use from now on.
Result<void> record_model_choice(const std::filesystem::path& chosen);
// Both, for a choice that needs no further check.
Result<void> choose_model_file(std::string_view path);

}  // namespace halvern::dictation
