// Transcription with a stand-in speech engine: the short-recording shortcut,
// one model load reused while the path stays, error texts, segment joining.
#include "dictation/transcription.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "dictation/model_files.hpp"
#include "testing/files.hpp"

namespace halvern::dictation {
namespace {

using halvern::testing::write_file;

struct EngineLog {
    std::vector<std::string> loads;
    int states = 0;
    std::vector<std::size_t> decoded_sizes;
    std::vector<int> thread_counts;
};

// Answers decode() with a scripted result code and segments, and records what it was asked in the
// engine's log. The log is held by reference, so the engine that owns it has to outlive the state.
class StandInState : public DecodingState {
public:
    StandInState(EngineLog& log, int result, std::vector<std::optional<std::string>> segments)
        : log_(log), result_(result), segments_(std::move(segments)) {}
    int decode(std::span<const float> samples, const DecodeParams& params) override {
        log_.decoded_sizes.push_back(samples.size());
        log_.thread_counts.push_back(params.threads);
        EXPECT_STREQ(params.language, "en");
        return result_;
    }
    int segment_count() override { return static_cast<int>(segments_.size()); }
    std::optional<std::string> segment_text(int index) override { return segments_.at(static_cast<std::size_t>(index)); }

private:
    EngineLog& log_;
    int result_;
    std::vector<std::optional<std::string>> segments_;
};

struct StandInEngine : SpeechEngine {
    EngineLog log;
    bool loads_fail = false;
    bool states_fail = false;
    int result = 0;
    // The leading spaces are part of the script: the two joined and trimmed give "Hello there. How
    // are you?", which the first test expects.
    std::vector<std::optional<std::string>> segments{" Hello there.", " How are you?"};

    std::shared_ptr<SpeechContext> load(const std::string& path) override {
        log.loads.push_back(path);
        if (loads_fail) return nullptr;
        struct Context : SpeechContext {
            // A plain pointer, so a slot that still holds this context may be asked for a new
            // state just as long as the engine lives.
            StandInEngine* engine;
            explicit Context(StandInEngine* e) : engine(e) {}
            std::unique_ptr<DecodingState> new_state() override {
                ++engine->log.states;
                if (engine->states_fail) return nullptr;
                // Result and segments are copied into the state here, so a test can change them
                // between two transcriptions and have the change take effect without another model
                // load.
                return std::make_unique<StandInState>(engine->log, engine->result, engine->segments);
            }
        };
        return std::make_shared<Context>(this);
    }
};

class TranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before models_directory() is first asked, so that the default model is written where
        // the code under test will look for it.
        setenv("LOCALAPPDATA", dir.path().c_str(), 1);
        std::filesystem::create_directories(models_directory());
        write_file(models_directory() / default_model_name, "model");
    }
    void TearDown() override { unsetenv("LOCALAPPDATA"); }

    // A failed ASSERT_TRUE in a helper returns from the helper alone; the test that called it
    // carries on.
    void choose(const std::filesystem::path& path) { ASSERT_TRUE(choose_model_file(path.string())); }

    halvern::testing::TempDir dir;
    StandInEngine engine;
    ModelSlot slot;
    // 16000 samples is well above the 6400 at which a recording starts to need a model, so this
    // one reaches the engine.
    std::vector<float> speech = std::vector<float>(16000, 0.1f);
};

TEST_F(TranscriptionTest, OneModelLoadServesEveryStopUntilThePathChanges) {
    for (int i = 0; i < 2; ++i) {
        auto text = transcribe(speech, slot, &engine);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, "Hello there. How are you?");
    }
    EXPECT_EQ(engine.log.loads, (std::vector<std::string>{(models_directory() / default_model_name).string()}));
    EXPECT_EQ(engine.log.states, 2);  // a decoding state of its own each time
    EXPECT_EQ(engine.log.decoded_sizes, (std::vector<std::size_t>{16000, 16000}));

    // Another file chosen: the next stop loads it, and keeps it.
    auto other = dir.path() / "other model.bin";
    write_file(other, "model");
    choose(other);
    ASSERT_TRUE(transcribe(speech, slot, &engine));
    ASSERT_TRUE(transcribe(speech, slot, &engine));
    // Four transcriptions so far, two for each path, and one load for each path.
    EXPECT_EQ(engine.log.loads.size(), 2u);
    EXPECT_EQ(engine.log.loads.back(), other.string());

    // The same path written with doubled separators is the same model.
    auto doubled = dir.path().string() + "//other model.bin";
    choose(doubled);
    ASSERT_TRUE(transcribe(speech, slot, &engine));
    // Still two loads after the fifth transcription: the slot treats both spellings as one path,
    // as std::filesystem::path does when it compares them.
    EXPECT_EQ(engine.log.loads.size(), 2u);
}

TEST_F(TranscriptionTest, ShortRecordingsNeedNoModel) {
    // With the model file gone, a recording that gets as far as looking for it fails, which makes
    // the shortcut visible.
    std::filesystem::remove(models_directory() / default_model_name);
    // 6399 and 6400 samples are the two sides of the limit. The shorter one succeeds with an empty
    // text, the longer one goes on to the missing model.
    auto short_one = transcribe(std::vector<float>(6399), slot, &engine);
    ASSERT_TRUE(short_one);
    EXPECT_EQ(*short_one, "");
    auto long_enough = transcribe(std::vector<float>(6400), slot, &engine);
    ASSERT_FALSE(long_enough);
    EXPECT_EQ(long_enough.error(), "Speech model not installed");
    // The missing file is noticed before the engine is asked to load anything.
    EXPECT_TRUE(engine.log.loads.empty());
}

TEST_F(TranscriptionTest, FailuresAnswerTheirTexts) {
    {
        StandInEngine failing;
        failing.loads_fail = true;
        auto text = transcribe(speech, slot, &failing);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "Failed to load speech model: Failed to create a new whisper context.");
        auto loaded = slot.lock();
        ASSERT_TRUE(loaded);
        EXPECT_FALSE(**loaded);  // the slot is as it was
    }
    {
        StandInEngine failing;
        failing.states_fail = true;
        auto text = transcribe(speech, slot, &failing);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "Failed to init transcription: Failed to create a new whisper context.");
    }
    // Codes -1, 7 and 8 have texts of their own; 3 stands for the rest, which share a generic text
    // with the number at its end.
    struct Code {
        int code;
        std::string text;
    } codes[] = {
        {-1, "Transcription failed: Failed to calculate the spectrogram for some reason."},
        {7, "Transcription failed: Failed to run the encoder."},
        {8, "Transcription failed: Failed to run the decoder."},
        {3, "Transcription failed: Generic whisper error. Varies depending on the function. Error code: 3"},
    };
    for (const auto& c : codes) {
        // A slot of its own for each code: a shared one would keep the context of an earlier
        // engine for the same path and answer with that engine's code.
        ModelSlot fresh;
        StandInEngine failing;
        failing.result = c.code;
        auto text = transcribe(speech, fresh, &failing);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), c.text);
        auto loaded = fresh.lock();
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(**loaded);  // the model stays loaded
    }
    auto without_engine = transcribe(speech, slot, nullptr);
    ASSERT_FALSE(without_engine);
    // rfind with position 0 tests for a prefix, so the rest of the message is free to differ.
    EXPECT_EQ(without_engine.error().rfind("Speech recognition is not part of this build", 0), 0u);
}

TEST_F(TranscriptionTest, SegmentsAreJoinedAsTheyComeAndTrimmed) {
    // The missing segment and the one that is not valid UTF-8 add nothing. The rest joins to "
    // One. Two. " and a newline, and trimming both ends leaves "One. Two.".
    engine.segments = {" One.", std::nullopt, std::string("\xff broken"), " Two. ", "\n"};
    auto text = transcribe(speech, slot, &engine);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "One. Two.");
    // A decoding without segments is a success with an empty text, not an error.
    engine.segments = {};
    auto nothing = transcribe(speech, slot, &engine);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, "");
}

TEST(DecodingThreads, ClampedToOneThroughEight) {
    EXPECT_EQ(decoding_threads(16), 8);
    EXPECT_EQ(decoding_threads(8), 8);
    EXPECT_EQ(decoding_threads(3), 3);
    EXPECT_EQ(decoding_threads(1), 1);
    EXPECT_EQ(decoding_threads(0), 4);  // unknown
    // The default depends on the machine, so just the range can be checked.
    int here = decoding_threads();
    EXPECT_GE(here, 1);
    EXPECT_LE(here, 8);
}

}  // namespace
}  // namespace halvern::dictation
