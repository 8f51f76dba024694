// Recording from the real PulseAudio server: the default source is the
// monitor of a null sink that espeak-ng's speech is played into, or a null
// source that delivers as a sound card's source does.
#include "microphone/pulse_audio_host.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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
        // The stop's own waits end within 100 ms; this bound only tells a stop
        // that waits on the server from one that does not (the figure is printed).
        EXPECT_LE(gone_after, 2000) << "ms from the stop until the stream was gone";
    }
}

// The threads of this process.
std::size_t threads_now() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A Unix socket that listens and never accepts: a client's connection waits
// in its queue and hears nothing, as from a server that hangs.
class SilentSocket {
public:
    explicit SilentSocket(const std::filesystem::path& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd_, 16) == 0;
    }
    ~SilentSocket() {
        if (fd_ >= 0) close(fd_);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// A server that does not answer ends the start within its few seconds with
// the reason, leaving no stream and no thread; once it answers again, a
// start and a stop work. The figure printed is the start's answer time.
TEST(PulseAudioHost, AServerThatDoesNotAnswerEndsTheStartWithItsReasonAndLeavesNothingBehind) {
    using namespace std::chrono;
    // Well past the start's few seconds and below libpulse's own 30 s, after
    // which a start without a bound of its own would end: a hang, not a slow machine.
    constexpr auto hang = seconds(20);
    testing::PrivateHome home;
    testing::NullSourceMicrophone microphone(home);
    ASSERT_TRUE(microphone.ready()) << "the PulseAudio server did not come up";
    auto host = pulse_audio_host();
    {
        // The module's loaded and its first start done: what stays from
        // here on is the start's own.
        auto warm = dictation::start_recording(host);
        ASSERT_TRUE(warm) << warm.error();
        dictation::stop_recording_and_collect(std::move(*warm));
    }
    const std::size_t threads_before = threads_now();

    struct Case {
        const char* name;
        std::function<void()> hang_up;
        std::function<void()> answer_again;
    };
    const auto silent_path = home.path() / "silent";
    std::unique_ptr<SilentSocket> silent;
    const Case cases[] = {
        {"the server stopped (SIGSTOP)", [&] { kill(microphone.pid(), SIGSTOP); },
         [&] { kill(microphone.pid(), SIGCONT); }},
        {"a socket that accepts nothing",
         [&] {
             silent = std::make_unique<SilentSocket>(silent_path);
             ASSERT_TRUE(silent->listening());
             setenv("PULSE_SERVER", ("unix:" + silent_path.string()).c_str(), 1);
         },
         [&] {
             unsetenv("PULSE_SERVER");
             silent.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hang_up();
        const auto asked = steady_clock::now();
        auto recording = dictation::start_recording(host);
        const auto took = steady_clock::now() - asked;
        std::printf("%s: the start answered after %lld ms\n", c.name,
                    static_cast<long long>(duration_cast<milliseconds>(took).count()));
        ASSERT_FALSE(recording);
        EXPECT_EQ(recording.error(), "The sound server does not answer");
        EXPECT_LT(took, hang);
        // The capture thread and libpulse's own loop are gone with the start.
        EXPECT_TRUE(testing::wait_until([&] { return threads_now() == threads_before; }))
            << threads_now() << " threads, " << threads_before << " before the start";
        c.answer_again();

        // Nothing of the start is left recording on the server once it answers.
        ASSERT_TRUE(microphone.wait_until_idle()) << "the source is still capturing for someone";
        EXPECT_EQ(testing::source_outputs(), 0u);
        auto next = dictation::start_recording(host);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(testing::source_outputs(), 1u);
        dictation::stop_recording_and_collect(std::move(*next));
        EXPECT_TRUE(testing::wait_until([] { return testing::source_outputs() == 0; }));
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
