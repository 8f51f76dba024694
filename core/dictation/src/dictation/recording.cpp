/*
 * Records from the default microphone on a thread of its own and turns the result into mono
 * samples at the transcription rate. start_recording launches the thread and waits a limited time
 * for its single report, a format or an error; from then on the sound system's callback appends
 * floats to a shared, locked list. Setting the shared stop flag wakes the thread, which closes the
 * stream and ends. end_capture joins it before taking the samples, and the conversion works on
 * that finished copy.
 */
#include "dictation/recording.hpp"

#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <system_error>
#include <variant>

#include "base/log.hpp"

namespace halvern::dictation {

namespace {

struct Capturing {
    std::uint32_t sample_rate;
    std::uint16_t channels;
};
// What the capture thread reports once: capturing, or why it could not.
using ReadyMessage = std::variant<Capturing, std::string>;

// Must name the same formats as append_as_float: one accepted here but not converted there would
// record nothing, since the callback ignores the false it returns.
bool is_supported(SampleFormat format) {
    return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::U16;
}

// Only whole samples are taken: 7 bytes of 16-bit audio give 3 samples and the last byte is
// dropped. memcpy is used because a byte block need not be aligned for T.
template <class T>
void append_samples(std::span<const std::byte> block, std::vector<float>& out, float (*convert)(T)) {
    std::size_t count = block.size() / sizeof(T);
    std::size_t at = out.size();
    out.resize(at + count);
    for (std::size_t i = 0; i < count; ++i) {
        T sample;
        std::memcpy(&sample, block.data() + i * sizeof(T), sizeof(T));
        out[at + i] = convert(sample);
    }
}

// Body of the capture thread. It owns its arguments by value, because after a timeout it is
// detached and runs on past start_recording. It reports exactly once, on the first failure or
// after the stream has started.
void run_capture(std::shared_ptr<AudioHost> host, std::promise<ReadyMessage> ready, SharedSamples samples,
                 std::shared_ptr<std::atomic<bool>> stop) {
    auto report = [&](ReadyMessage message) {
        try {
            ready.set_value(std::move(message));
        } catch (const std::future_error&) {
            // Nobody waits any more.
        }
    };
    // A server that did not answer is said so as it stands, at whichever step.
    auto with_cause = [](const char* prefix, std::string error) {
        return error == sound_server_silent ? std::move(error) : prefix + error;
    };
    // A null host leaves `why` empty and ends in the same "no microphone" answer, without a log
    // line.
    std::string why;
    std::unique_ptr<InputDevice> device = host ? host->default_input_device(why) : nullptr;
    if (!device) {
        if (why == sound_server_silent) return report(std::move(why));
        if (!why.empty()) log_line("[dictation] no input device: ", why);
        return report(std::string("No microphone / input device found"));
    }
    auto config = device->default_input_config();
    if (!config) return report(with_cause("No default input config: ", std::move(config.error())));
    if (!is_supported(config->format))
        return report("Unsupported sample format: " + std::string(sample_format_name(config->format)));

    const SampleFormat format = config->format;
    // The callback holds its own share of the sample list, so the list lives as long as the stream
    // can call.
    auto on_block = [samples, format](std::span<const std::byte> block) {
        auto list = samples->lock();
        if (!list) return;  // poisoned: the block is dropped
        append_as_float(format, block, **list);
    };
    auto on_error = [](const std::string& error) { log_line("[dictation] input stream error: ", error); };
    auto stream = device->build_input_stream(*config, on_block, on_error);
    if (!stream) return report(with_cause("Failed to build input stream: ", std::move(stream.error())));
    if (auto started = (*stream)->start(); !started) {
        // Closed before the report, so the device is already released when the caller learns of
        // the failure.
        stream->reset();
        return report(with_cause("Failed to start recording: ", std::move(started.error())));
    }
    // The wait below returns at once if the flag is already true, so a stop given before this
    // point, as after a timeout, is not lost.
    report(Capturing{config->sample_rate, config->channels});
    // Woken by the stop itself, so the microphone closes as soon as it is asked to.
    stop->wait(false);
    stream->reset();  // stops capture and closes the device
}

// Wakes the capture thread: it closes the stream and ends.
void stop_capture_soon(std::atomic<bool>& stop) {
    // The flag is set before the notify: a waiter woken while it still read false would go back to
    // sleep.
    stop.store(true);
    stop.notify_all();
}

// Wakes the capture thread and waits until it has closed the stream.
void stop_capture(std::shared_ptr<std::atomic<bool>>& stop, std::thread& capture) {
    // Both checks matter for a recording that was moved from or already stopped: its flag may be
    // null and its thread not joinable, and then this does nothing.
    if (stop) stop_capture_soon(*stop);
    if (capture.joinable()) capture.join();
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "I8";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I64: return "I64";
        case SampleFormat::U8: return "U8";
        case SampleFormat::U16: return "U16";
        case SampleFormat::U32: return "U32";
        case SampleFormat::U64: return "U64";
        case SampleFormat::F32: return "F32";
        case SampleFormat::F64: return "F64";
    }
    return "unknown";
}

// Appends the block scaled to about -1 to 1; false means the format is not handled and `out` is
// unchanged. For I16, -32768 becomes -1.0 and 16384 becomes 0.5. U16 has its silence at 32768, so
// that is subtracted first: 0 becomes -1.0 and 32768 becomes 0.0.
bool append_as_float(SampleFormat format, std::span<const std::byte> block, std::vector<float>& out) {
    switch (format) {
        case SampleFormat::F32:
            append_samples<float>(block, out, [](float s) { return s; });
            return true;
        case SampleFormat::I16:
            append_samples<std::int16_t>(block, out, [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
            return true;
        case SampleFormat::U16:
            append_samples<std::uint16_t>(block, out, [](std::uint16_t s) {
                return static_cast<float>(static_cast<std::int32_t>(s) - 32768) / 32768.0f;
            });
            return true;
        default:
            return false;
    }
}

// Returns once capture is running, or with the reason it is not, after at most about
// `ready_within` when the sound system hangs. The other failures join the thread, which is already
// ending by then.
Result<ActiveRecording> start_recording(std::shared_ptr<AudioHost> host, std::chrono::milliseconds ready_within) {
    ActiveRecording recording;
    recording.stop = std::make_shared<std::atomic<bool>>(false);
    recording.samples = std::make_shared<Guarded<std::vector<float>>>();
    std::promise<ReadyMessage> ready;
    std::future<ReadyMessage> message = ready.get_future();
    try {
        recording.capture = std::thread(run_capture, std::move(host), std::move(ready), recording.samples, recording.stop);
    } catch (const std::system_error& e) {
        return fail(std::string("Failed to start the recording thread: ") + e.what());
    }
    if (message.wait_for(ready_within) != std::future_status::ready) {
        // Whatever it reports later it reports to nobody; told to stop, it
        // closes a stream it may still open at once, and ends by itself.
        stop_capture_soon(*recording.stop);
        // Without the detach, the destructor of `recording` would join the thread and wait on the
        // very server that does not answer.
        recording.capture.detach();
        return fail(std::string(sound_server_silent));
    }
    ReadyMessage answer;
    try {
        // get() throws when the promise was destroyed without a value, meaning the thread ended
        // without reporting.
        answer = message.get();
    } catch (const std::future_error&) {
        recording.capture.join();
        return fail("Recording thread exited unexpectedly");
    }
    if (auto* error = std::get_if<std::string>(&answer)) {
        recording.capture.join();  // it has ended on its own already
        return fail(std::move(*error));
    }
    const auto& capturing = std::get<Capturing>(answer);
    recording.sample_rate = capturing.sample_rate;
    recording.channels = capturing.channels;
    return recording;
}

// The recording held so far is stopped and joined first, since assigning to a std::thread that is
// still joinable terminates the program.
ActiveRecording& ActiveRecording::operator=(ActiveRecording&& other) noexcept {
    if (this != &other) {
        stop_capture(stop, capture);
        stop = std::move(other.stop);
        capture = std::move(other.capture);
        samples = std::move(other.samples);
        sample_rate = other.sample_rate;
        channels = other.channels;
    }
    return *this;
}

ActiveRecording::~ActiveRecording() { stop_capture(stop, capture); }

// Takes the recording by value, so the caller gives it up. The samples stay empty when the list is
// missing or its lock is poisoned; rate and channels are still filled in.
CapturedAudio end_capture(ActiveRecording recording) {
    stop_capture(recording.stop, recording.capture);
    CapturedAudio captured{{}, recording.sample_rate, recording.channels};
    // No callback can add to the samples once the stream is closed: they move out whole.
    if (recording.samples)
        if (auto list = recording.samples->lock()) captured.samples = std::move(**list);
    return captured;
}

std::vector<float> transcription_samples(const CapturedAudio& captured) {
    if (captured.samples.empty()) return {};
    return convert_to_mono_16k(captured.samples, captured.channels, captured.sample_rate);
}

std::vector<float> stop_recording_and_collect(ActiveRecording recording) {
    return transcription_samples(end_capture(std::move(recording)));
}

// Averages each frame to one channel, then resamples by linear interpolation. Stereo {0.2, 0.4,
// 0.6, 0.8} becomes {0.3, 0.7}. An incomplete last frame is still divided by the full channel
// count, and 0 or 1 channels are taken as mono already.
std::vector<float> convert_to_mono_16k(std::span<const float> samples, std::uint16_t channels,
                                       std::uint32_t sample_rate) {
    std::vector<float> mono;
    if (channels < 2) {
        mono.assign(samples.begin(), samples.end());
    } else {
        const float divisor = static_cast<float>(channels);
        mono.reserve(samples.size() / channels + 1);
        for (std::size_t start = 0; start < samples.size(); start += channels) {
            float sum = 0.0f;
            for (std::size_t i = start; i < samples.size() && i < start + channels; ++i) sum += samples[i];
            mono.push_back(sum / divisor);
        }
    }
    if (sample_rate == transcription_sample_rate) return mono;
    // A rate of 0 describes no audio at all; scaling by it would ask for an endless output.
    if (sample_rate == 0) return {};

    // From 8000 to 16000 hertz the ratio is 2, so 100 samples become 200, and output 3 lies at
    // position 1.5, halfway between samples 1 and 2.
    const float ratio = static_cast<float>(transcription_sample_rate) / static_cast<float>(sample_rate);
    const float length = std::round(static_cast<float>(mono.size()) * ratio);
    std::size_t output_length = 0;
    // Converting a float too large for size_t is undefined behaviour, so the length is capped
    // before the cast.
    if (length > 0.0f)
        output_length = length >= static_cast<float>(std::numeric_limits<std::size_t>::max())
                            ? std::numeric_limits<std::size_t>::max()
                            : static_cast<std::size_t>(length);
    std::vector<float> out(output_length);
    for (std::size_t i = 0; i < output_length; ++i) {
        const float position = static_cast<float>(i) / ratio;
        const float floor = std::floor(position);
        const auto k = static_cast<std::size_t>(floor);
        // At the end of the input the last sample has no right neighbour and is held; a position
        // beyond it reads as silence.
        const float a = k < mono.size() ? mono[k] : 0.0f;
        const float b = k + 1 < mono.size() ? mono[k + 1] : a;
        out[i] = (b - a) * (position - floor) + a;
    }
    return out;
}

}  // namespace halvern::dictation
