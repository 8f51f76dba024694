// The speech module halvern-speech.so (whisper.cpp and its ggml), opened by
// the speech engine of speech_module_engine() on the first transcription.
#pragma once

#include "dictation/transcription.hpp"

namespace halvern::dictation {

inline constexpr const char* speech_module = "halvern-speech.so";
inline constexpr const char* speech_module_entry = "halvern_whisper_engine";

}  // namespace halvern::dictation

// The module's one entry: its engine, which lives for the rest of the run.
extern "C" halvern::dictation::SpeechEngine* halvern_whisper_engine();
