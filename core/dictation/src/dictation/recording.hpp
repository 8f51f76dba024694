// Recording from the default microphone on a capture thread of its own,
// between a start and a stop, and the conversion of what it captured to mono
// at 16 kHz for transcription.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "dictation/audio_input.hpp"

namespace halvern::dictation {

inline constexpr std::uint32_t transcription_sample_rate = 16000;

// Every sample delivered so far, interleaved as the device delivered them.
using SharedSamples = std::shared_ptr<Guarded<std::vector<float>>>;

// A recording owns its capture: letting go of one that is still capturing
// (a program ending mid-recording) stops the stream and waits for the thread.
struct ActiveRecording {
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread capture;
    SharedSamples samples;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;

    ActiveRecording() = default;
    ActiveRecording(ActiveRecording&&) = default;
    ActiveRecording& operator=(ActiveRecording&& other) noexcept;
    ~ActiveRecording();
};

// What a recording captured, as the device delivered it.
struct CapturedAudio {
    std::vector<float> samples;  // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// How long a start waits for the capture thread's first word. The sound
// system's own waits end sooner (a hung server is reported with its reason
// before this); this bound holds when a sound system does not keep its own.
inline constexpr std::chrono::milliseconds capture_ready_time{4000};

// Starts the capture thread and waits until the microphone is capturing or
// the thread has given up (its error text: "No microphone / input device
// found", "Unsupported sample format: I32", ...), for at most `ready_within`.
// A thread that has not answered by then is told to stop and left to end on
// its own, which it does once the sound system lets go of it; the start
// answers sound_server_silent.
Result<ActiveRecording> start_recording(std::shared_ptr<AudioHost> host,
                                        std::chrono::milliseconds ready_within = capture_ready_time);

// Ends the capture (the stream is closed and the capture thread joined when
// this returns; it takes as long as the sound system needs to close the
// stream) and answers what it captured.
CapturedAudio end_capture(ActiveRecording recording);

// The captured samples as mono at 16 kHz (an empty recording stays empty).
std::vector<float> transcription_samples(const CapturedAudio& captured);

// end_capture, then transcription_samples.
std::vector<float> stop_recording_and_collect(ActiveRecording recording);

// Appends a block of the device's samples as floats in [-1, 1): F32 as it
// is, I16 divided by 32768, U16 less 32768 divided by 32768. False for any
// other format (nothing is appended).
bool append_as_float(SampleFormat format, std::span<const std::byte> block, std::vector<float>& out);

// Interleaved samples mixed to mono (a short last frame is divided by the
// full channel count too) and resampled linearly to 16 kHz, no filter.
std::vector<float> convert_to_mono_16k(std::span<const float> samples, std::uint16_t channels,
                                       std::uint32_t sample_rate);

}  // namespace halvern::dictation
