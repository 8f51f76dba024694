/*
 * Turns 16 kHz mono samples into trimmed text. transcribe() settles the cases that need no engine
 * first, then gets a context from load_speech_model and decodes on a state made for that call
 * alone. The slot's lock covers the lookup and the load but not the decoding, so a long
 * transcription does not keep others from the slot.
 */
#include "dictation/transcription.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "base/text.hpp"
#include "dictation/model_files.hpp"

namespace halvern::dictation {

namespace {

const char* const no_context_detail = "Failed to create a new whisper context.";

// Counts the processors the calling thread may run on, which can be fewer than the machine has.
// The fallback may answer 0 for unknown.
unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

}  // namespace

Result<std::shared_ptr<SpeechContext>> load_speech_model(const std::filesystem::path& path, ModelSlot& slot,
                                                         SpeechEngine& engine) {
    // Runs even when the slot already holds this model, so a failing open() is reported ahead of a
    // kept context.
    if (auto opened = engine.open(); !opened) return opened.failure();
    auto guard = slot.lock();
    if (!guard) return guard.failure();
    std::optional<LoadedSpeechModel>& loaded = **guard;
    // Compared as paths: "a//b" names "a/b"; letter case counts.
    if (loaded && (loaded->path.native() == path.native() || loaded->path == path)) return loaded->context;
    std::string text = path_text(path);
    // A C string would end at the null and name another file: "a\0b" is refused with index 1.
    if (auto nul = text.find('\0'); nul != std::string::npos)
        return fail("Failed to load speech model: A null byte was detected in a user-provided string. Index: " +
                    std::to_string(nul));
    std::shared_ptr<SpeechContext> context = engine.load(text);
    if (!context) return fail(std::string("Failed to load speech model: ") + no_context_detail);
    // Transcriptions still holding the previous context keep it alive through their own
    // shared_ptr.
    loaded = LoadedSpeechModel{path, context};
    return context;
}

int decoding_threads(unsigned available) {
    // Unknown gives 4; otherwise 2 stays 2 and 16 becomes 8.
    if (available == 0) return 4;
    return static_cast<int>(std::clamp(available, 1u, 8u));
}

int decoding_threads() { return decoding_threads(available_processors()); }

std::string decode_failure_detail(int code) {
    switch (code) {
        case -1: return "Failed to calculate the spectrogram for some reason.";
        case 7: return "Failed to run the encoder.";
        case 8: return "Failed to run the decoder.";
        default: return "Generic whisper error. Varies depending on the function. Error code: " + std::to_string(code);
    }
}

Result<std::string> transcribe(std::span<const float> samples, ModelSlot& slot, SpeechEngine* engine) {
    if (samples.size() < fewest_samples_to_decode) return std::string();
    std::filesystem::path path = resolve_model_path();
    if (!inspect_model_file(path).present) return fail("Speech model not installed");
    if (!engine)
        return fail("Speech recognition is not part of this build: it was built without whisper.cpp, so a "
                    "recording cannot be transcribed");
    auto context = load_speech_model(path, slot, *engine);
    if (!context) return context.failure();
    // Declared after context, so the state is destroyed before this call lets go of the model,
    // even if the slot has moved on.
    std::unique_ptr<DecodingState> state = (*context)->new_state();
    if (!state) return fail(std::string("Failed to init transcription: ") + no_context_detail);

    DecodeParams params;
    params.threads = decoding_threads();
    if (int code = state->decode(samples, params); code != 0)
        return fail("Transcription failed: " + decode_failure_detail(code));

    std::string text;
    const int segments = state->segment_count();
    for (int i = 0; i < segments; ++i) {
        auto segment = state->segment_text(i);
        // A segment without text or with invalid UTF-8 is dropped whole; the others are joined
        // with no separator added.
        if (segment && is_valid_utf8(*segment)) text += *segment;
    }
    return trim_unicode_space(text);
}

}  // namespace halvern::dictation
