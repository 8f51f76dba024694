/*
 * Puts a separately loaded module behind the SpeechEngine interface, looking its entry up by name
 * on each call. open() can say why that lookup failed, whereas load() can only answer null, so
 * load_speech_model calls open() first.
 */
#include "dictation/speech_module.hpp"

#include "base/module_loader.hpp"

namespace halvern::dictation {

namespace {

// Hands every call to the module's engine, opening the module on first use.
class SpeechModuleEngine : public SpeechEngine {
public:
    Status open() override {
        auto entry = module_entry<decltype(halvern_whisper_engine)>(speech_module, speech_module_entry);
        if (!entry) return fail("Speech recognition could not be started: " + entry.error());
        return {};
    }

    std::shared_ptr<SpeechContext> load(const std::string& path) override {
        auto entry = module_entry<decltype(halvern_whisper_engine)>(speech_module, speech_module_entry);
        // Null here reads to the caller like a file that gives no model.
        if (!entry) return nullptr;
        return (*entry)()->load(path);
    }
};

}  // namespace

std::shared_ptr<SpeechEngine> speech_module_engine() { return std::make_shared<SpeechModuleEngine>(); }

}  // namespace halvern::dictation
