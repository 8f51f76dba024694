// Recording against a stand-in sound system: the capture thread's answers at
// each step, the conversion of device samples, and the mix to 16 kHz mono.
#include "dictation/recording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include "testing/stand_in_audio.hpp"
#include "testing/log_capture.hpp"

namespace halvern::dictation {
namespace {

using testing::FailingStep;
using testing::StandInHost;
using testing::StandInSound;

template <class T>
std::vector<float> converted(SampleFormat format, std::vector<T> samples) {
    std::vector<std::byte> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    std::vector<float> out;
    EXPECT_TRUE(append_as_float(format, bytes, out));
    return out;
}

TEST(SampleConversion, DeviceFormatsBecomeFloats) {
    EXPECT_EQ(converted<std::int16_t>(SampleFormat::I16, {-32768, 0, 16384, 32767}),
              (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
    EXPECT_EQ(converted<std::uint16_t>(SampleFormat::U16, {0, 32768, 65535}),
              (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
    EXPECT_EQ(converted<float>(SampleFormat::F32, {0.25f, -0.75f}), (std::vector<float>{0.25f, -0.75f}));
    // Appends to what is there.
    std::vector<float> out{9.0f};
    std::int16_t one = 16384;
    EXPECT_TRUE(append_as_float(SampleFormat::I16, std::as_bytes(std::span(&one, 1)), out));
    EXPECT_EQ(out, (std::vector<float>{9.0f, 0.5f}));
    // Any other format is not converted.
    for (auto format : {SampleFormat::I8, SampleFormat::I32, SampleFormat::U8, SampleFormat::F64}) {
        std::vector<float> none;
        EXPECT_FALSE(append_as_float(format, std::as_bytes(std::span(&one, 1)), none));
        EXPECT_TRUE(none.empty());
    }
}

TEST(MonoAt16k, MixesAndResamples) {
    // One second of 48 kHz stereo: 48000 frames, then 16000 samples.
    std::vector<float> stereo(96000);
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = (i % 2 == 0) ? 0.5f : 0.25f;
    auto mono = convert_to_mono_16k(stereo, 2, 48000);
    ASSERT_EQ(mono.size(), 16000u);
    EXPECT_FLOAT_EQ(mono[0], 0.375f);
    EXPECT_FLOAT_EQ(mono[15999], 0.375f);

    // 16 kHz mono passes unchanged, sample for sample.
    std::vector<float> speech{0.1f, -0.2f, 0.3f};
    EXPECT_EQ(convert_to_mono_16k(speech, 1, 16000), speech);

    // An odd count at 16 kHz stereo: the last frame holds one sample, divided by 2 all the same.
    EXPECT_EQ(convert_to_mono_16k(std::vector<float>{0.2f, 0.4f, 0.6f}, 2, 16000),
              (std::vector<float>{0.3f, 0.3f}));

    // Upsampling interpolates between neighbours; the last one repeats.
    EXPECT_EQ(convert_to_mono_16k(std::vector<float>{0.0f, 1.0f}, 1, 8000),
              (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));

    // A rate of 0 describes no audio.
    EXPECT_TRUE(convert_to_mono_16k(std::vector<float>{0.5f}, 1, 0).empty());
}

TEST(Recording, EachFailingStepAnswersItsTextAndLeavesNoThread) {
    const std::string silent(sound_server_silent);
    struct Case {
        FailingStep step;
        InputConfig config;
        std::string text;
        std::string failure = {};  // the step's own when empty
    } cases[] = {
        {FailingStep::NoDevice, {SampleFormat::F32, 16000, 1}, "No microphone / input device found"},
        {FailingStep::Config, {SampleFormat::F32, 16000, 1}, "No default input config: device unplugged"},
        {FailingStep::None, {SampleFormat::I32, 48000, 2}, "Unsupported sample format: I32"},
        {FailingStep::None, {SampleFormat::F64, 48000, 2}, "Unsupported sample format: F64"},
        {FailingStep::Build, {SampleFormat::I16, 44100, 2}, "Failed to build input stream: no stream for you"},
        {FailingStep::Start, {SampleFormat::I16, 44100, 2}, "Failed to start recording: device busy"},
        // A sound system that did not answer in time is said so as it stands, at any step.
        {FailingStep::NoDevice, {SampleFormat::F32, 16000, 1}, silent, silent},
        {FailingStep::Config, {SampleFormat::F32, 16000, 1}, silent, silent},
        {FailingStep::Start, {SampleFormat::I16, 44100, 2}, silent, silent},
    };
    for (const auto& c : cases) {
        StandInSound sound;
        sound.failing = c.step;
        sound.failure = c.failure;
        sound.config = c.config;
        halvern::testing::LogCapture log;
        auto recording = start_recording(std::make_shared<StandInHost>(sound));
        ASSERT_FALSE(recording) << c.text;
        EXPECT_EQ(recording.error(), c.text);
        if (c.step == FailingStep::Start) {
            EXPECT_EQ(sound.streams_released->load(), 1);  // released again
        }
        if (c.step == FailingStep::NoDevice && c.failure.empty()) {
            EXPECT_EQ(log.str(), "[dictation] no input device: Connection refused\n");
        }
    }
    auto without_host = start_recording(nullptr);
    ASSERT_FALSE(without_host);
    EXPECT_EQ(without_host.error(), "No microphone / input device found");
}

// The threads of this process.
std::size_t threads_now() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A sound system that holds the capture thread past the start's bound: the
// start answers then, records nothing, and the thread, told to stop, ends
// as soon as the sound system lets it go (also when it then opens a stream).
TEST(Recording, ACaptureThreadThatDoesNotAnswerInTimeEndsTheStartAndThenItself) {
    for (const bool then_opens : {false, true}) {
        SCOPED_TRACE(then_opens ? "then opens a stream" : "then finds no device");
        StandInSound sound;
        if (!then_opens) sound.failing = FailingStep::NoDevice;
        sound.held->store(true);
        const std::size_t threads_before = threads_now();
        auto recording = start_recording(std::make_shared<StandInHost>(sound), std::chrono::milliseconds(50));
        ASSERT_FALSE(recording);
        EXPECT_EQ(recording.error(), "The sound server does not answer");
        EXPECT_EQ(threads_now(), threads_before + 1) << "the capture thread is still held";
        sound.held->store(false);
        sound.held->notify_all();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (threads_now() != threads_before && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(threads_now(), threads_before) << "the capture thread has ended";
        // A stream it opened after the start gave up was closed again at once.
        EXPECT_EQ(sound.streams_released->load(), then_opens ? 1 : 0);
    }
}

TEST(Recording, KeepsTheDeviceSamplesInterleavedUntilTheStop) {
    for (std::uint16_t channels : {1, 2}) {
        StandInSound sound;
        sound.config = {SampleFormat::I16, 16000, channels};
        // 0.5 s of one frame value per channel count.
        sound.add_block(std::vector<std::int16_t>(8000u * channels, 16384));
        auto host = std::make_shared<StandInHost>(sound);
        auto recording = start_recording(host);
        ASSERT_TRUE(recording) << recording.error();
        EXPECT_EQ(recording->sample_rate, 16000u);
        EXPECT_EQ(recording->channels, channels);
        while (!sound.delivered->load()) std::this_thread::yield();
        {
            auto samples = recording->samples->lock();
            ASSERT_TRUE(samples);
            EXPECT_EQ((*samples)->size(), 8000u * channels);  // stereo keeps twice as many
        }
        auto mono = stop_recording_and_collect(std::move(*recording));
        EXPECT_EQ(mono.size(), 8000u);
        EXPECT_FLOAT_EQ(mono.front(), 0.5f);
        EXPECT_EQ(sound.streams_released->load(), 1);
    }
}

TEST(Recording, AStopRightAfterTheStartYieldsWhatWasCaptured) {
    StandInSound sound;  // delivers nothing
    auto recording = start_recording(std::make_shared<StandInHost>(sound));
    ASSERT_TRUE(recording) << recording.error();
    EXPECT_TRUE(stop_recording_and_collect(std::move(*recording)).empty());
}

// The capture ends when its recording is ended or let go of, replaced or
// not: by then the stream is released and the thread joined.
TEST(Recording, EndingOrLettingGoOfARecordingReleasesItsStream) {
    StandInSound sound;
    sound.config = {SampleFormat::I16, 48000, 2};
    sound.add_block(std::vector<std::int16_t>(960, 8192));
    auto host = std::make_shared<StandInHost>(sound);

    auto ended = start_recording(host);
    ASSERT_TRUE(ended) << ended.error();
    while (!sound.delivered->load()) std::this_thread::yield();
    CapturedAudio captured = end_capture(std::move(*ended));
    EXPECT_EQ(sound.streams_released->load(), 1) << "released before end_capture returns";
    EXPECT_EQ(captured.samples.size(), 960u);
    EXPECT_EQ(captured.sample_rate, 48000u);
    EXPECT_EQ(captured.channels, 2u);
    EXPECT_EQ(transcription_samples(captured).size(), 160u);

    {
        auto dropped = start_recording(host);
        ASSERT_TRUE(dropped) << dropped.error();
    }
    EXPECT_EQ(sound.streams_released->load(), 2) << "a recording nobody stopped";

    std::optional<ActiveRecording> slot;
    auto first = start_recording(host);
    ASSERT_TRUE(first) << first.error();
    slot = std::move(*first);
    auto second = start_recording(host);
    ASSERT_TRUE(second) << second.error();
    *slot = std::move(*second);
    EXPECT_EQ(sound.streams_released->load(), 3) << "the one replaced";
    slot.reset();
    EXPECT_EQ(sound.streams_released->load(), 4);
}

}  // namespace
}  // namespace halvern::dictation
