// Recording from the real PulseAudio server: the default source is the
// monitor of a null sink that espeak-ng's speech is played into, or a null
// source that delivers as a sound card's source does.
#include "microphone/pulse_audio_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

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

// A source that hands on what it captured only when it wakes keeps the last
// part of a recording until its next wake; a stop must not lose that part,
// however short the recording, and must close the stream at once.
TEST(PulseAudioHost, EveryRecordingKeepsItsAudioUpToTheStopAndClosesTheStreamAtOnce) {
    using namespace std::chrono;
    testing::PrivateHome home;
    testing::NullSourceMicrophone microphone(home);
    ASSERT_TRUE(microphone.ready()) << "the PulseAudio server did not come up";
    testing::PulseEvents events;
    ASSERT_TRUE(events.subscribed()) << "the server's events are not reported";
    auto host = pulse_audio_host();
    constexpr double least_kept_short = 0.25;  // seconds a stop may lose at most
    for (double length : {1.0, 2.5, 4.0, 6.5}) {
        SCOPED_TRACE("a recording of " + std::to_string(length) + " s");
        ASSERT_TRUE(microphone.wait_until_idle()) << "the source is still capturing for someone";
        const auto asked = steady_clock::now();
        auto recording = dictation::start_recording(host);
        ASSERT_TRUE(recording) << recording.error();
        ASSERT_TRUE(events.next("'new' on source-output")) << "the stream was never on the server";
        // The microphone is open from here: the recording runs for its length.
        const auto capturing = steady_clock::now();
        std::this_thread::sleep_until(capturing + duration_cast<steady_clock::duration>(duration<double>(length)));
        const auto stopped = steady_clock::now();
        const auto samples = dictation::stop_recording_and_collect(std::move(*recording));
        const auto returned = steady_clock::now();
        // The stream is gone from the server soon after the stop: the time
        // runs until the test has read the server's report of its removal.
        ASSERT_TRUE(events.next("'remove' on source-output")) << "the stream was never removed";
        const auto gone_after = duration_cast<milliseconds>(steady_clock::now() - stopped).count();
        EXPECT_EQ(testing::source_outputs(), 0u);

        const double kept = static_cast<double>(samples.size()) / dictation::transcription_sample_rate;
        const double ran = duration<double>(stopped - capturing).count();
        std::printf("recorded %.1f s (%.3f s): %.3f s of audio kept; stop returned after %lld ms, stream gone after %lld ms\n",
                    length, ran, kept, static_cast<long long>(duration_cast<milliseconds>(returned - stopped).count()),
                    static_cast<long long>(gone_after));
        EXPECT_GE(kept, length - least_kept_short);
        // And no more than the microphone was open for: nothing came twice.
        EXPECT_LE(kept, duration<double>(returned - asked).count() + 0.1);
        EXPECT_LE(gone_after, 200) << "ms from the stop until the stream was gone";
    }
}

TEST(PulseAudioHost, WithoutAServerThereIsNoMicrophone) {
    testing::PrivateHome home;  // a runtime folder with no server in it
    auto recording = dictation::start_recording(pulse_audio_host());
    ASSERT_FALSE(recording);
    EXPECT_EQ(recording.error(), "No microphone / input device found");
}

}  // namespace
}  // namespace halvern::platform
