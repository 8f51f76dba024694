// The dictation feature's state, registered once at start-up and handed to
// the dictation commands as `dictation`: the loaded speech model and the
// recording in progress, each behind a lock of its own, and the parts the
// program plugs in (the microphone's sound system, the speech engine).
#pragma once

#include <memory>
#include <optional>

#include "base/guarded.hpp"
#include "dictation/audio_input.hpp"
#include "dictation/recording.hpp"
#include "dictation/transcription.hpp"

namespace halvern {

struct DictationState {
    // None: no microphone can be found.
    std::shared_ptr<dictation::AudioHost> audio;
    // None: the build has no speech recognition.
    std::shared_ptr<dictation::SpeechEngine> engine;

    dictation::ModelSlot model;
    Guarded<std::optional<dictation::ActiveRecording>> recording;
};

}  // namespace halvern
