// Transcription: the speech engine interface (whisper.cpp behind it, in the
// speech module), the one loaded model kept while its path stays, and the
// steps from 16 kHz mono samples to the transcript's text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/guarded.hpp"
#include "base/result.hpp"

namespace halvern::dictation {

// Recordings shorter than this (0.4 s at 16 kHz) are not worth decoding.
inline constexpr std::size_t fewest_samples_to_decode = 6400;

struct DecodeParams {
    // Greedy decoding, best of 1, English, no translation, nothing printed.
    const char* language = "en";
    int threads = 4;
};

// One transcription's own decoding state on a loaded model.
class DecodingState {
public:
    virtual ~DecodingState() = default;
    // whisper.cpp's result code: 0 on success.
    virtual int decode(std::span<const float> samples, const DecodeParams& params) = 0;
    virtual int segment_count() = 0;
    // None when the segment has no text.
    virtual std::optional<std::string> segment_text(int index) = 0;
};

// A loaded model, shared by every transcription that holds it.
class SpeechContext {
public:
    virtual ~SpeechContext() = default;
    // None when no state could be made.
    virtual std::unique_ptr<DecodingState> new_state() = 0;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Readies the engine before a load; its text when it cannot run at all.
    virtual Status open() { return {}; }
    // None when the file gives no model.
    virtual std::shared_ptr<SpeechContext> load(const std::string& path) = 0;
};

// whisper.cpp in the speech module, opened on the first transcription.
std::shared_ptr<SpeechEngine> speech_module_engine();

struct LoadedSpeechModel {
    std::filesystem::path path;
    std::shared_ptr<SpeechContext> context;
};
using ModelSlot = Guarded<std::optional<LoadedSpeechModel>>;

// The model loaded from `path`: the slot's when it was loaded from there,
// else loaded now (under the slot's lock) and kept in the slot in place of the
// one before. A file the engine cannot load answers "Failed to load speech
// model: " and the reason, and leaves the slot as it was.
Result<std::shared_ptr<SpeechContext>> load_speech_model(const std::filesystem::path& path, ModelSlot& slot,
                                                         SpeechEngine& engine);

// The processors available to this process, 1 to 8 (4 when unknown).
int decoding_threads();
int decoding_threads(unsigned available);

// The text after "Transcription failed: " for a non-zero result code.
std::string decode_failure_detail(int code);

// The transcript of a recording converted to 16 kHz mono: empty for fewer
// than 6400 samples (no model is needed); otherwise the model in use, loaded
// once and reused while its path stays, decodes the samples and the segments'
// texts are joined and trimmed. `engine` none: no speech recognition was
// plugged in.
Result<std::string> transcribe(std::span<const float> samples, ModelSlot& slot, SpeechEngine* engine);

}  // namespace halvern::dictation
