// Recording from the real PulseAudio server: the default source is the
// monitor of a null sink that espeak-ng's speech is played into.
#include "microphone/pulse_audio_host.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "desktop_services.hpp"
#include "dictation/recording.hpp"

namespace halvern::platform {
namespace {

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += double{s} * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(PulseAudioHost, RecordsSpeechFromTheDefaultSource) {
    testing::PrivateHome home;
    testing::NullSinkSound sound(home);
    ASSERT_TRUE(sound.ready()) << "the PulseAudio server did not come up";
    auto host = pulse_audio_host();

    std::string why;
    auto device = host->default_input_device(why);
    ASSERT_TRUE(device) << why;
    auto config = device->default_input_config();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->format, dictation::SampleFormat::I16);  // the null sink's own format
    EXPECT_GT(config->sample_rate, 0u);
    EXPECT_GE(config->channels, 1u);

    auto recording = dictation::start_recording(host);
    ASSERT_TRUE(recording) << recording.error();
    ASSERT_TRUE(sound.speak("Hello. This is a test of audio capture."));
    auto speech = dictation::stop_recording_and_collect(std::move(*recording));
    // About three seconds of speech at 16 kHz, and far from silent.
    EXPECT_GT(speech.size(), 16000u);
    EXPECT_GT(rms(speech), 0.005) << speech.size() << " samples";

    // Nothing played: the monitor gives silence.
    auto quiet = dictation::start_recording(host);
    ASSERT_TRUE(quiet) << quiet.error();
    auto silence = dictation::stop_recording_and_collect(std::move(*quiet));
    EXPECT_EQ(rms(silence), 0.0);
}

TEST(PulseAudioHost, WithoutAServerThereIsNoMicrophone) {
    testing::PrivateHome home;  // a runtime folder with no server in it
    auto recording = dictation::start_recording(pulse_audio_host());
    ASSERT_FALSE(recording);
    EXPECT_EQ(recording.error(), "No microphone / input device found");
}

}  // namespace
}  // namespace halvern::platform
