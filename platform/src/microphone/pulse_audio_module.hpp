// The microphone module halvern-microphone.so (libpulse and its libraries),
// opened by pulse_audio_host() when the default input device is first asked
// for.
#pragma once

#include "dictation/audio_input.hpp"

namespace halvern::platform {

inline constexpr const char* pulse_audio_module = "halvern-microphone.so";
inline constexpr const char* pulse_audio_entry = "halvern_pulse_audio_host";

}  // namespace halvern::platform

// The module's one entry: its host, which lives for the rest of the run.
extern "C" halvern::dictation::AudioHost* halvern_pulse_audio_host();
