// The audio-source interface: the default microphone of a sound system, its
// default input configuration, and an input stream that hands blocks of
// interleaved samples to a callback on the sound system's own thread. The
// PulseAudio source lives under platform/; tests bring sources of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace halvern::dictation {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// What any step below answers when the sound system has not answered within
// the few seconds a start may take (a hung server): the start answers it as
// it stands, whichever step waited.
inline constexpr std::string_view sound_server_silent = "The sound server does not answer";

// "I8", "I16", ... "F64".
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
    SampleFormat format = SampleFormat::I16;
    std::uint32_t sample_rate = 0;  // hertz
    std::uint16_t channels = 0;
};

// A block of interleaved samples in the stream's format, in the machine's
// byte order.
using SampleBlockCallback = std::function<void(std::span<const std::byte> block)>;
using StreamErrorCallback = std::function<void(const std::string& error)>;

// Capture runs from start() until the stream is released.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual Result<void> start() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual Result<InputConfig> default_input_config() = 0;
    // The callbacks run on the sound system's thread, from start() on.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                    SampleBlockCallback on_block,
                                                                    StreamErrorCallback on_error) = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // The default input device; none when there is none, or when the sound
    // system cannot be reached (`why` then says what went wrong, and is
    // sound_server_silent when it did not answer in time).
    virtual std::unique_ptr<InputDevice> default_input_device(std::string& why) = 0;
};

}  // namespace halvern::dictation
