// The speech engine on whisper.cpp: the module halvern-speech.so (whisper.cpp
// and its ggml), opened on the first transcription (see speech_module.cpp).
#include <whisper.h>

#include "dictation/speech_module.hpp"

namespace halvern::dictation {

namespace {

// One decoding's working memory together with a share in the model it works on, so a state may
// outlive the WhisperContext that made it.
class WhisperState : public DecodingState {
public:
    WhisperState(std::shared_ptr<whisper_context> context, whisper_state* state)
        : context_(std::move(context)), state_(state) {}
    // The destructor body runs before the members are destroyed, so the state is freed while
    // context_ still holds the model.
    ~WhisperState() override { whisper_free_state(state_); }
    WhisperState(const WhisperState&) = delete;
    WhisperState& operator=(const WhisperState&) = delete;

    // Returns whisper.cpp's own code, 0 on success; the segments are then read from the same
    // state. params.language is passed on as a pointer and must stay valid during the call.
    int decode(std::span<const float> samples, const DecodeParams& params) override {
        whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        full.greedy.best_of = 1;
        full.language = params.language;
        full.translate = false;
        full.print_special = false;
        full.print_progress = false;
        full.print_realtime = false;
        full.print_timestamps = false;
        full.n_threads = params.threads;
        return whisper_full_with_state(context_.get(), state_, full, samples.data(), static_cast<int>(samples.size()));
    }

    int segment_count() override { return whisper_full_n_segments_from_state(state_); }

    // The text belongs to the state, so it is copied out before a later decode can replace it.
    std::optional<std::string> segment_text(int index) override {
        const char* text = whisper_full_get_segment_text_from_state(state_, index);
        if (!text) return std::nullopt;
        return std::string(text);
    }

private:
    std::shared_ptr<whisper_context> context_;  // kept alive while the state lives
    whisper_state* state_;
};

class WhisperContext : public SpeechContext {
public:
    // whisper_free is the deleter, so it runs when the last holder, this object or a state, lets
    // go.
    explicit WhisperContext(whisper_context* context) : context_(context, whisper_free) {}

    std::unique_ptr<DecodingState> new_state() override {
        whisper_state* state = whisper_init_state(context_.get());
        if (!state) return nullptr;
        return std::make_unique<WhisperState>(context_, state);
    }

private:
    std::shared_ptr<whisper_context> context_;
};

class WhisperEngine : public SpeechEngine {
public:
    // Loads the model without a built-in state; each decoding gets its own from new_state().
    std::shared_ptr<SpeechContext> load(const std::string& path) override {
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        params.flash_attn = false;
        params.gpu_device = 0;
        params.dtw_token_timestamps = false;
        whisper_context* context = whisper_init_from_file_with_params_no_state(path.c_str(), params);
        if (!context) return nullptr;
        return std::make_shared<WhisperContext>(context);
    }
};

}  // namespace

}  // namespace halvern::dictation

// C linkage keeps the symbol's name plain for lookup in the module. The engine is a static object,
// built on the first call and shared by later ones, so the caller must not delete it.
extern "C" halvern::dictation::SpeechEngine* halvern_whisper_engine() {
    static halvern::dictation::WhisperEngine engine;
    return &engine;
}
