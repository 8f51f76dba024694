// The dictation commands on a real handler.db, with a stand-in sound system
// and speech engine: the session check, the model commands and settings, and
// the recording slot's state machine.
#include "commands/dictation.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_areas.hpp"
#include "commands/command_table.hpp"

#include "db/settings.hpp"
#include "testing/command_fixture.hpp"
#include "testing/loopback_https_server.hpp"
#include "testing/stand_in_audio.hpp"
#include "testing/test_shell.hpp"

namespace halvern {
namespace {

using namespace halvern::commands;
using namespace halvern::testing;
using dictation::testing::StandInHost;
using dictation::testing::StandInSound;
namespace fs = std::filesystem;

// Says what it heard: the number of samples it was given. A file whose name
// ends in ".not-a-model" gives it no model.
struct CountingEngine : dictation::SpeechEngine {
    // Goes up before the name check, so a refused file counts as a load too. The tests read it to
    // tell a reused model from one loaded again.
    int loads = 0;
    std::shared_ptr<dictation::SpeechContext> load(const std::string& path) override {
        ++loads;
        if (path.ends_with(".not-a-model")) return nullptr;
        struct Context : dictation::SpeechContext {
            std::unique_ptr<dictation::DecodingState> new_state() override {
                struct State : dictation::DecodingState {
                    std::size_t heard = 0;
                    // Keeps only the sample count, which segment_text puts into words afterwards;
                    // 0 reports success.
                    int decode(std::span<const float> samples, const dictation::DecodeParams&) override {
                        heard = samples.size();
                        return 0;
                    }
                    int segment_count() override { return 1; }
                    std::optional<std::string> segment_text(int) override {
                        // The outer spaces are deliberate: the transcript is expected as "heard
                        // 16000 samples", so the command has to trim them.
                        return " heard " + std::to_string(heard) + " samples ";
                    }
                };
                return std::make_unique<State>();
            }
        };
        return std::make_shared<Context>();
    }
};

class DictationCommandsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Must come before models_directory() is asked, so that the models folder lies in this
        // test's temporary folder.
        setenv("LOCALAPPDATA", dir.path().c_str(), 1);
        fs::create_directories(dictation::models_directory());
        // The content does not matter, because CountingEngine judges a file by its name alone.
        write_file(model_file(), "model");
        token = token_for("hana", records::UserRole::Handler);
        StandInSound sound;
        sound.config = {dictation::SampleFormat::I16, 16000, 1};
        // The sound is already 16 kHz mono, so these 16000 samples should reach the engine as
        // 16000. The value 8192 is a quarter of the 16-bit full scale of 32768, so the block is
        // not silence.
        sound.add_block(std::vector<std::int16_t>(16000, 8192));  // one second
        host = std::make_shared<StandInHost>(sound);
        dictation.audio = host;
        dictation.engine = engine;
    }
    // The environment belongs to the whole process, so the variable must not outlast the test.
    void TearDown() override { unsetenv("LOCALAPPDATA"); }

    fs::path model_file() const { return dictation::models_directory() / dictation::default_model_name; }
    void wait_for_the_sound() {
        while (!host->sound().delivered->load()) std::this_thread::yield();
    }

    std::string token;
    std::shared_ptr<StandInHost> host;
    // Shared with dictation.engine, so a test can read the load count after the commands have used
    // it.
    std::shared_ptr<CountingEngine> engine = std::make_shared<CountingEngine>();
    DictationState dictation;
};

TEST_F(DictationCommandsTest, EveryCommandAnswersTheSessionCheckUnprefixed) {
    const std::string bad = "not-a-session";
    const std::string no_rows = "SQLite error: Query returned no rows";
    EXPECT_EQ(outcome(dictation_model_status(bad, *state)), no_rows);
    EXPECT_EQ(outcome(download_dictation_model_trusting(bad, *state, {})), no_rows);
    EXPECT_EQ(outcome(set_dictation_model_path(bad, model_file().string(), *state, dictation)), no_rows);
    EXPECT_EQ(outcome(start_dictation(bad, *state, dictation)), no_rows);
    EXPECT_EQ(outcome(stop_dictation(bad, *state, dictation)), no_rows);
    EXPECT_EQ(outcome(cancel_dictation(bad, *state, dictation)), no_rows);
    // Comes after the checks above because even the valid token now gets the lock's error instead
    // of a session answer.
    poison();
    EXPECT_EQ(outcome(dictation_model_status(token, *state)), "poisoned lock: another task failed inside");
    EXPECT_EQ(outcome(start_dictation(token, *state, dictation)), "poisoned lock: another task failed inside");
}

TEST_F(DictationCommandsTest, ModelStatusAndChoice) {
    // Removes the fixture's model, so the status has to report size 0 while still naming the path
    // where a model is looked for.
    fs::remove(model_file());
    auto missing = dictation_model_status(token, *state);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(to_json(*missing), json::Value(json::Object{{"present", false},
                                                          {"path", model_file().string()},
                                                          {"size_bytes", 0},
                                                          {"expected_bytes", 147951465}}));

    EXPECT_EQ(outcome(set_dictation_model_path(token, "   ", *state, dictation)), "Selected model file does not exist");
    // A folder is no model.
    EXPECT_EQ(outcome(set_dictation_model_path(token, dir.path().string(), *state, dictation)),
              "Selected model file is not a regular file");
    // Both refusals above are decided from the path, before the engine is asked to load anything.
    EXPECT_EQ(engine->loads, 0);
    write_file(dir.path() / "own-model.bin", "model");
    auto chosen = set_dictation_model_path(token, (dir.path() / "own-model.bin").string(), *state, dictation);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_TRUE(chosen->present);
    // Choosing a model loads it at once, which is how an unusable file can be refused before the
    // choice is stored.
    EXPECT_EQ(engine->loads, 1);
    // A file the engine cannot load is refused with its reason, and the choice stays.
    write_file(dir.path() / "photo.not-a-model", "not a model");
    EXPECT_EQ(outcome(set_dictation_model_path(token, (dir.path() / "photo.not-a-model").string(), *state, dictation)),
              "Failed to load speech model: Failed to create a new whisper context.");
    EXPECT_EQ(dictation::resolve_model_path(), dir.path() / "own-model.bin");
    // The model loaded when it was chosen serves the next dictation.
    ASSERT_TRUE(start_dictation(token, *state, dictation));
    wait_for_the_sound();
    ASSERT_TRUE(stop_dictation(token, *state, dictation));
    // One load for own-model.bin and one for the refused photo; the start and stop added none.
    EXPECT_EQ(engine->loads, 2);

    // A download the session check refuses leaves the choice in place.
    EXPECT_EQ(outcome(download_dictation_model_trusting("nobody", *state, {})), "SQLite error: Query returned no rows");
    EXPECT_TRUE(fs::exists(dictation::models_directory() / dictation::model_pointer_name));
}

TEST_F(DictationCommandsTest, TheDownloadComesFromTheAddressAndChecksumSettings) {
    // Exactly the least accepted length, so the download gets as far as the checksum comparison.
    const std::string body(dictation::least_download_bytes, 'w');
    LoopbackHttpsServer server([&](const ReceivedRequest&) { return CannedResponse{200, body}; });
    with_db([&](Database& db) {
        EXPECT_TRUE(set_app_setting(db, "dictation_model_url", server.origin() + "/models/ggml-base.en.bin"));
        // A SHA-256 digest has 64 hex digits, so "00" can match no file and the download must fail
        // at its last check.
        EXPECT_TRUE(set_app_setting(db, "dictation_model_sha256", "00"));
    });
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    auto mismatch = download_dictation_model_trusting(
        token, *state, server.ca_file(),
        [&](std::uint64_t received, std::uint64_t expected) { progress.emplace_back(received, expected); });
    ASSERT_FALSE(mismatch);
    // From nothing to every byte, step by step, against the published size.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), std::make_pair(std::uint64_t{0}, dictation::expected_model_bytes));
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{body.size()}, dictation::expected_model_bytes));
    EXPECT_LE(progress.size(), 53u) << "once a whole percent, not once a chunk";
    // Equal neighbours are allowed, but the received count may not go backwards.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].first, progress[i].first);
    // rfind with position 0 finds the text only at the very start, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(mismatch.error().rfind("Download failed: the file's SHA-256 checksum", 0), 0u) << mismatch.error();
    // A checksum mismatch is final: the file is not requested a second time.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/models/ggml-base.en.bin");
    EXPECT_TRUE(fs::exists(model_file()));  // the model that was there stays

    // With the setting gone, the environment variable supplies the checksum, and once that is
    // unset too, the built-in default does.
    with_db([&](Database& db) { EXPECT_TRUE(delete_app_setting(db, "dictation_model_sha256")); });
    setenv("HALVERN_DICTATION_MODEL_SHA256", "F0F0", 1);  // the environment's, upper case too
    // The value comes back in lower case, so F0F0 is read as f0f0.
    with_db([&](Database& db) { EXPECT_EQ(model_download_settings(db).sha256, "f0f0"); });
    unsetenv("HALVERN_DICTATION_MODEL_SHA256");
    with_db([&](Database& db) {
        EXPECT_EQ(model_download_settings(db).sha256, dictation::default_model_sha256);
        EXPECT_TRUE(delete_app_setting(db, "dictation_model_url"));
        EXPECT_EQ(model_download_settings(db).url, dictation::default_model_url);
    });
}

TEST_F(DictationCommandsTest, TheRecordingSlotIsAStateMachine) {
    // Idle: nothing to stop; cancelling is no error.
    EXPECT_EQ(outcome(stop_dictation(token, *state, dictation)), "Not currently recording");
    EXPECT_EQ(outcome(cancel_dictation(token, *state, dictation)), "ok");

    ASSERT_EQ(outcome(start_dictation(token, *state, dictation)), "ok");
    EXPECT_EQ(outcome(start_dictation(token, *state, dictation)), "Already recording");
    fs::rename(model_file(), dir.path() / "aside.bin");
    // The model is looked for before the slot is checked, so a start during a recording answers
    // with the missing model and not "Already recording".
    EXPECT_EQ(outcome(start_dictation(token, *state, dictation)), "Speech model not installed");
    fs::rename(dir.path() / "aside.bin", model_file());

    // The first recording went on unharmed: its whole second is transcribed.
    wait_for_the_sound();
    auto transcript = stop_dictation(token, *state, dictation);
    ASSERT_TRUE(transcript) << transcript.error();
    EXPECT_EQ(transcript->text, "heard 16000 samples");
    EXPECT_EQ(outcome(stop_dictation(token, *state, dictation)), "Not currently recording");

    // A second stop with the same model loads nothing more.
    ASSERT_EQ(outcome(start_dictation(token, *state, dictation)), "ok");
    wait_for_the_sound();
    ASSERT_TRUE(stop_dictation(token, *state, dictation));
    // Two finished dictations share one load, because the loaded model is kept between them.
    EXPECT_EQ(engine->loads, 1);

    // Cancel throws the samples away and leaves the slot empty.
    ASSERT_EQ(outcome(start_dictation(token, *state, dictation)), "ok");
    EXPECT_EQ(outcome(cancel_dictation(token, *state, dictation)), "ok");
    EXPECT_EQ(outcome(stop_dictation(token, *state, dictation)), "Not currently recording");
}

// What the dispatcher answers, waited for: a stop's transcription answers later.
class Answers {
public:
    // Both callbacks hold this object's address, so it must outlive the command's answer. A
    // success is reduced to "ok" and its JSON dropped; an error keeps its text.
    CommandReply reply() {
        return {[this](json::Value) { put("ok"); }, [this](std::string error) { put(std::move(error)); }};
    }
    std::string next() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before sleeping, so an answer that arrived earlier is not
        // missed, and a spurious wake-up goes back to waiting.
        arrived_.wait(lock, [&] { return !texts_.empty(); });
        std::string text = std::move(texts_.front());
        texts_.erase(texts_.begin());
        return text;
    }

private:
    // May run on another thread than next(), so the list is changed only under the mutex.
    void put(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(std::move(text));
        arrived_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> texts_;
};

TEST_F(DictationCommandsTest, AStopEmptiesTheSlotBeforeItsCallReturns) {
    TestShell shell(dir.path());
    const CommandContext context{*state, dictation, shell};
    const json::Value args = json::Object{{"token", token}};
    struct Case {
        const char* after_stop;
        const char* answer;  // the call's own answer, before the stop's
    };
    // If the stop still held the slot after its call returned, the second command would meet the
    // old recording: a start would answer "Already recording", and a second stop would not find
    // the slot empty.
    for (const Case& c : {Case{"start_dictation", "ok"}, Case{"cancel_dictation", "ok"},
                          Case{"stop_dictation", "Not currently recording"}}) {
        SCOPED_TRACE(c.after_stop);
        ASSERT_EQ(outcome(start_dictation(token, *state, dictation)), "ok");
        wait_for_the_sound();
        // Made anew for each case; both answers are awaited below, so neither object is gone when
        // its callback runs.
        Answers stop, next;
        dispatch_command(command_table(), context, "stop_dictation", args, stop.reply());
        dispatch_command(command_table(), context, c.after_stop, args, next.reply());
        EXPECT_EQ(next.next(), c.answer);
        EXPECT_EQ(stop.next(), "ok") << "the stop keeps the recording it took";
        // In the first case the second command began a new recording, which must end before the
        // next round can start. In the other two the slot is already empty and cancelling is still
        // "ok".
        EXPECT_EQ(outcome(cancel_dictation(token, *state, dictation)), "ok");
    }
}

TEST_F(DictationCommandsTest, AFailedStartLeavesTheSlotEmpty) {
    StandInSound wide;
    wide.config = {dictation::SampleFormat::I32, 48000, 2};
    dictation.audio = std::make_shared<StandInHost>(wide);
    EXPECT_EQ(outcome(start_dictation(token, *state, dictation)), "Unsupported sample format: I32");
    EXPECT_EQ(outcome(stop_dictation(token, *state, dictation)), "Not currently recording");

    dictation.audio = nullptr;  // no sound system at all
    EXPECT_EQ(outcome(start_dictation(token, *state, dictation)), "No microphone / input device found");

    // Without a speech engine a stop says so, once the recording is long enough to need one.
    dictation.audio = host;
    // A start does not need the engine, so it still succeeds here and the lack of one shows only
    // at the stop.
    dictation.engine = nullptr;
    ASSERT_EQ(outcome(start_dictation(token, *state, dictation)), "ok");
    // Makes sure the full second has been recorded, so the stop gets as far as needing the engine.
    wait_for_the_sound();
    auto stopped = stop_dictation(token, *state, dictation);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().rfind("Speech recognition is not part of this build", 0), 0u);
}

}  // namespace
}  // namespace halvern
