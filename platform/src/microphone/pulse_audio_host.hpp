// The default microphone through PulseAudio (or PipeWire's PulseAudio
// server): the server's default source, its own sample format, rate and
// channels, and a record stream whose blocks (about 20 ms each) arrive on
// the threaded main loop's thread; a stop keeps every block the server sent.
#pragma once

#include <memory>

#include "dictation/audio_input.hpp"

namespace halvern::platform {

std::shared_ptr<dictation::AudioHost> pulse_audio_host();

}  // namespace halvern::platform
