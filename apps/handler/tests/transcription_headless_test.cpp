// Transcription through the real halvern-headless and whisper.cpp: speech
// played into a PulseAudio null sink is recorded from its monitor, and each
// stop decodes it with the speech module. The recording is whisper.cpp's own
// sample of speech, and the model its test model (real in layout, untrained,
// so its text is empty or noise) or, when HALVERN_TEST_WHISPER_MODEL names
// one, a trained model that must hear the words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "desktop_services.hpp"
#include "headless_process.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

// whisper.cpp's source, with its sample and test models; empty when the
// build took an installed whisper.cpp.
const fs::path whisper_source = HALVERN_TEST_WHISPER_SOURCE;

class TranscriptionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (whisper_source.empty()) GTEST_SKIP() << "the build used an installed whisper.cpp: no sample to play";
        ASSERT_TRUE(sound.ready()) << "the PulseAudio server did not start";
        unsetenv("USERPROFILE");
        app = std::make_unique<Headless>(private_home.home());
        token = app->sign_in("handler");
    }

    void choose_model(const fs::path& model) {
        app->ok("set_dictation_model_path", json::Object{{"token", token}, {"path", model.string()}});
    }

    // Records the sample from start to its end and stops: the stop's answer.
    json::Value dictate_the_sample() {
        json::Value started = app->call("start_dictation", token_args(token));
        EXPECT_NE(started.find("ok"), nullptr) << json::to_compact(started);
        EXPECT_TRUE(sound.play(whisper_source / "samples" / "jfk.wav"));
        return app->call("stop_dictation", token_args(token));
    }

    std::size_t log_lines_containing(const std::string& text) {
        auto lines = app->log_lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    bool loaded(const std::string& library) {
        std::ifstream maps("/proc/" + std::to_string(app->pid()) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find("/" + library) != std::string::npos) return true;
        return false;
    }

    platform::testing::PrivateHome private_home;
    platform::testing::NullSinkSound sound{private_home};
    std::unique_ptr<Headless> app;
    std::string token;
};

TEST_F(TranscriptionEndToEnd, TwoStopsEachAnswerATranscriptFromOneLoadOfTheModel) {
    EXPECT_FALSE(loaded("halvern-speech.so")) << "the speech module waits until a model is needed";
    // Choosing the model loads it (so that a file that is none is refused), and the stops use that load.
    choose_model(whisper_source / "models" / "for-tests-ggml-tiny.en.bin");
    for (int stop = 1; stop <= 2; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        json::Value answer = dictate_the_sample();
        const json::Value* result = answer.find("ok");
        ASSERT_NE(result, nullptr) << json::to_compact(answer);
        const json::Value* text = result->find("text");
        ASSERT_NE(text, nullptr) << json::to_compact(answer);
        EXPECT_TRUE(text->is_string()) << json::to_compact(answer);
    }
    EXPECT_TRUE(loaded("halvern-speech.so"));
    // whisper.cpp says so on standard error each time it reads a model file.
    EXPECT_EQ(log_lines_containing("loading model from"), 1u);
}

// A stop takes the recording out of its slot before the next request is
// read, though its transcription answers later: a start sent right behind it
// records anew, and a cancel right behind it finds nothing to throw away.
TEST_F(TranscriptionEndToEnd, AStartOrCancelRightAfterAStopSeesTheSlotEmpty) {
    choose_model(whisper_source / "models" / "for-tests-ggml-tiny.en.bin");
    struct Case {
        const char* after_stop;
        const char* answer;
    };
    for (const Case& c : {Case{"start_dictation", R"({"ok":null})"}, Case{"cancel_dictation", R"({"ok":null})"},
                          Case{"stop_dictation", R"({"err":"Not currently recording"})"}}) {
        SCOPED_TRACE(c.after_stop);
        json::Value started = app->call("start_dictation", token_args(token));
        ASSERT_NE(started.find("ok"), nullptr) << json::to_compact(started);
        // Both lines at once: the second is read while the first is still being answered.
        const std::string stop = app->send("stop_dictation", token_args(token));
        const std::string next = app->send(c.after_stop, token_args(token));
        json::Value answered = app->answer(next);
        json::Object shown;
        for (const auto& [key, value] : answered.as_object())
            if (key != "id") shown.append(key, value);
        EXPECT_EQ(json::to_compact(shown), c.answer);
        json::Value transcript = app->answer(stop);
        EXPECT_NE(transcript.find("ok"), nullptr) << "the stop keeps its recording: " << json::to_compact(transcript);
        app->ok("cancel_dictation", token_args(token));
    }
}

// A stop closes the microphone in its own turn, while the stop before it is
// still being transcribed: nothing said after Stop goes into the next text.
TEST_F(TranscriptionEndToEnd, StopClosesTheMicrophoneAtOnceWhileAnEarlierTranscriptionRuns) {
    choose_model(whisper_source / "models" / "for-tests-ggml-tiny.en.bin");
    json::Value started = app->call("start_dictation", token_args(token));
    ASSERT_NE(started.find("ok"), nullptr) << json::to_compact(started);
    ASSERT_TRUE(sound.play(whisper_source / "samples" / "jfk.wav"));
    const std::string first_stop = app->send("stop_dictation", token_args(token));
    started = app->call("start_dictation", token_args(token));
    ASSERT_NE(started.find("ok"), nullptr) << json::to_compact(started);
    ASSERT_EQ(platform::testing::source_outputs(), 1u) << "the second recording has the microphone open";

    const auto asked = std::chrono::steady_clock::now();
    const std::string second_stop = app->send("stop_dictation", token_args(token));
    // Answered only once the stop before it has had its turn.
    json::Value status = app->call("dictation_model_status", token_args(token));
    const auto turn_ended = std::chrono::steady_clock::now();
    ASSERT_NE(status.find("ok"), nullptr) << json::to_compact(status);
    EXPECT_EQ(platform::testing::source_outputs(), 0u) << "the microphone is closed before the next request is answered";
    const auto closed_after = std::chrono::duration_cast<std::chrono::milliseconds>(turn_ended - asked);
    std::printf("stop_dictation: microphone closed and the next request answered %lld ms after the stop\n",
                static_cast<long long>(closed_after.count()));
    // The stop's own waits end within 100 ms; this bound only tells a turn
    // that waits on the transcription (seconds) from one that does not.
    EXPECT_LE(closed_after.count(), 2000) << "the stop's turn, which closes the microphone";
    EXPECT_FALSE(app->has_answer(first_stop)) << "the first transcription was to be still running";

    for (const std::string& stop : {first_stop, second_stop}) {
        json::Value transcript = app->answer(stop);
        EXPECT_NE(transcript.find("ok"), nullptr) << json::to_compact(transcript);
    }
}

// The program's input ends while the microphone is open: the recording is
// let go of (its capture stopped and joined) and the program ends normally.
TEST_F(TranscriptionEndToEnd, InputEndingDuringARecordingEndsTheProgramNormally) {
    choose_model(whisper_source / "models" / "for-tests-ggml-tiny.en.bin");
    json::Value started = app->call("start_dictation", token_args(token));
    ASSERT_NE(started.find("ok"), nullptr) << json::to_compact(started);
    ASSERT_TRUE(app->exits_after_input_ends(std::chrono::seconds(20)));
    EXPECT_TRUE(WIFEXITED(app->exit_status()) && WEXITSTATUS(app->exit_status()) == 0)
        << "status " << app->exit_status();
    for (const std::string& line : app->log_lines())
        EXPECT_EQ(line.find("terminate called"), std::string::npos) << line;
    EXPECT_EQ(platform::testing::source_outputs(), 0u);
}

TEST_F(TranscriptionEndToEnd, ATrainedModelHearsTheWordsOfTheSample) {
    const char* trained = std::getenv("HALVERN_TEST_WHISPER_MODEL");
    if (!trained || !*trained)
        GTEST_SKIP() << "HALVERN_TEST_WHISPER_MODEL names no trained model file (such as ggml-base.en.bin)";
    choose_model(trained);
    json::Value answer = dictate_the_sample();
    const json::Value* result = answer.find("ok");
    ASSERT_NE(result, nullptr) << json::to_compact(answer);
    std::string words;
    for (char c : text_of(*result, "text")) {
        if (std::isalnum(static_cast<unsigned char>(c))) words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c == ' ' && !words.empty() && words.back() != ' ') words += ' ';
    }
    EXPECT_NE(words.find("ask not what your country can do for you"), std::string::npos) << words;
}

}  // namespace
}  // namespace halvern
