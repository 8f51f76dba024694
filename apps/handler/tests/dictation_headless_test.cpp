// End-to-end tests of dictation through the real halvern-headless: the model
// files (status, a chosen file, the download from the address the settings
// name, over HTTPS from a loopback server), and recording from the default
// microphone, a PulseAudio null sink, up to the transcription step.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop_services.hpp"
#include "headless_process.hpp"
#include "testing/files.hpp"
#include "testing/loopback_https_server.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;
using halvern::testing::read_file;
using halvern::testing::write_file;
using halvern::testing::CannedResponse;
using halvern::testing::LoopbackHttpsServer;

constexpr unsigned long long expected_bytes = 147951465;
constexpr unsigned long long least_accepted_bytes = 73975732;

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

void put_setting(const fs::path& database, const std::string& key, const std::string& value) {
    write_rows(database, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (" + sql_literal(key) + ", " +
                             sql_literal(value) + ")");
}

// A whole answer ({"id":..,"ok":..} or {"id":..,"err":..}) less its id, as one line.
std::string status_line(const json::Value& answer) {
    std::string line = json::to_compact(answer);
    return "{" + line.substr(line.find(',') + 1);
}

std::string status_of(bool present, const std::string& path, unsigned long long size) {
    return json::to_compact(json::Object{{"present", present},
                                         {"path", path},
                                         {"size_bytes", size},
                                         {"expected_bytes", expected_bytes}});
}

// Run in the program's child process before it starts: a mount namespace of
// its own in which the system's bundle of trusted authorities is the loopback
// server's certificate alone, so the program's HTTPS client trusts that server
// (and nothing else) without any switch of its own for tests.
std::function<void()> trusting_only(const std::string& certificate) {
    return [certificate] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(certificate.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr) != 0)
            _exit(125);
    };
}

// whisper.cpp's source, with its test models; empty when the build took an
// installed whisper.cpp.
const fs::path whisper_source = HALVERN_TEST_WHISPER_SOURCE;

// Bytes that differ from place to place, so that two copies written into one
// file at different offsets cannot pass for one whole copy.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 65536) % 251);
    return bytes;
}

// The partial files in a models folder.
std::vector<std::string> partials_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error))
        if (entries->path().extension() == ".part") names.push_back(entries->path().filename().string());
    return names;
}

// Waits (with a generous ceiling) until the folder holds a partial file.
std::vector<std::string> wait_for_partials(const fs::path& folder) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (partials_in(folder).empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return partials_in(folder);
}

class DictationModelEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The models folder is in the data folder when neither variable is set.
        unsetenv("USERPROFILE");
    }

    void SetUp() override { token = app.sign_in("handler"); }

    json::Value call(const std::string& cmd, std::initializer_list<json::Object::Member> more = {}) {
        return call_on(app, token, cmd, more);
    }
    static json::Value call_on(Headless& program, const std::string& signed_in, const std::string& cmd,
                               std::initializer_list<json::Object::Member> more = {}) {
        json::Object args{{"token", signed_in}};
        for (const auto& [key, value] : more) args.append(key, value);
        return program.call(cmd, args);
    }
    std::string error_of(const json::Value& answer) { return text_of(answer, "err"); }
    fs::path models() const { return home.path() / ".halvern" / "halvern_files" / "models"; }
    fs::path pointer() const { return models() / "dictation_model.txt"; }
    fs::path default_model() const { return models() / "ggml-base.en.bin"; }
    void serve_model_from(const std::string& target, const std::string& sha256) {
        put_setting(app.database(), "dictation_model_url", server.origin() + target);
        put_setting(app.database(), "dictation_model_sha256", sha256);
    }
    void choose(const fs::path& file) {
        json::Value answer = call("set_dictation_model_path", {{"path", file.string()}});
        ASSERT_TRUE(answer.find("ok")) << json::to_compact(answer);
        ASSERT_TRUE(fs::exists(pointer()));
    }
    // A copy of whisper.cpp's test model (real in layout, untrained) under `name`.
    fs::path test_model(const std::string& name) {
        const fs::path copy = home.path() / "my models" / name;
        fs::create_directories(copy.parent_path());
        fs::copy_file(whisper_source / "models" / "for-tests-ggml-tiny.en.bin", copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    std::function<void()> trusting_the_server() const { return trusting_only(server.ca_file()); }

    const std::string model = patterned(least_accepted_bytes);
    const std::string short_model = std::string(least_accepted_bytes - 1, 's');
    // Two requests for "/together/..." wait for each other, then are sent in
    // paced pieces side by side, the second starting later.
    std::mutex together_mutex;
    std::condition_variable together_arrived;
    int together_count = 0;
    LoopbackHttpsServer server{[this](const halvern::testing::ReceivedRequest& request) {
        using namespace std::chrono_literals;
        const std::string& target = request.target;
        if (target == "/resolve/main/ggml-base.en.bin") return CannedResponse{200, model};
        if (target == "/short/resolve/main/ggml-base.en.bin") return CannedResponse{200, short_model};
        // Longer than the published model, and without a length ahead.
        if (target == "/endless/resolve/main/ggml-base.en.bin")
            return CannedResponse{200, std::string(expected_bytes + 1, 'e'), "application/octet-stream", true, 1 << 20};
        // A quarter of the model, then nothing more.
        if (target == "/stalls/resolve/main/ggml-base.en.bin")
            return CannedResponse{200, model, "application/octet-stream", false, 0, 0ms, model.size() / 4};
        if (target == "/together/resolve/main/ggml-base.en.bin") {
            std::unique_lock lock(together_mutex);
            const int arrival = ++together_count;
            together_arrived.notify_all();
            together_arrived.wait_for(lock, 30s, [this] { return together_count >= 2; });
            if (arrival == 1) return CannedResponse{200, model, "application/octet-stream", false, 1 << 20, 2ms};
            // The second begins while the first is midway, and goes slower.
            lock.unlock();
            std::this_thread::sleep_for(150ms);
            return CannedResponse{200, model, "application/octet-stream", false, 1 << 20, 40ms};
        }
        return CannedResponse{404, "not here"};
    }};
    TempHome home;
    Headless app{home.path(), trusting_the_server()};
    std::string token;
};

TEST_F(DictationModelEndToEnd, StatusFollowsTheChosenFileAndOnlyACheckedDownloadReplacesTheChoice) {
    if (whisper_source.empty()) GTEST_SKIP() << "the build used an installed whisper.cpp: no test model";
    const std::string default_path = default_model().string();
    EXPECT_EQ(status_line(call("dictation_model_status")), R"({"ok":)" + status_of(false, default_path, 0) + "}")
        << "the models folder is looked up, never made";
    EXPECT_FALSE(fs::exists(models()));

    // A chosen model, named with blanks around it, is recorded trimmed.
    const fs::path chosen = test_model("tiny.bin");
    const auto chosen_size = static_cast<unsigned long long>(fs::file_size(chosen));
    json::Value picked = call("set_dictation_model_path", {{"path", "  " + chosen.string() + " \n"}});
    EXPECT_EQ(status_line(picked), R"({"ok":)" + status_of(true, chosen.string(), chosen_size) + "}");
    EXPECT_EQ(read_file(pointer()), chosen.string());
    // Readable by the owner alone, like the rest of the program's files.
    EXPECT_EQ(fs::status(models()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(pointer()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A file that is no model is refused with the engine's reason; so is nothing.
    const fs::path not_a_model = home.path() / "my models" / "holiday.bin";
    write_file(not_a_model, "not a ggml file");
    EXPECT_EQ(error_of(call("set_dictation_model_path", {{"path", not_a_model.string()}})),
              "Failed to load speech model: Failed to create a new whisper context.");
    EXPECT_EQ(error_of(call("set_dictation_model_path", {{"path", "   "}})), "Selected model file does not exist");
    EXPECT_EQ(read_file(pointer()), chosen.string()) << "a refused choice changes nothing";

    // A download that fails, however it fails, keeps the model in use and
    // leaves no partial file.
    struct Case {
        const char* what;
        std::string target, sha256, error_start;
        // Only the server that stops sending is given up on after 1 s; the
        // others keep a minute, so a busy machine's pause is not taken for one.
        const char* stall_seconds = "60";
    };
    const std::vector<Case> failures = {
        {"a 404", "/elsewhere/resolve/main/ggml-base.en.bin", sha256_hex(model), "Download failed: "},
        {"one byte under half the size", "/short/resolve/main/ggml-base.en.bin", sha256_hex(short_model),
         "Download incomplete (73975731 of ~147951465 bytes). Check your connection and try again."},
        {"another file's checksum", "/resolve/main/ggml-base.en.bin", sha256_hex("the published model"),
         "Download failed: the file's SHA-256 checksum (" + sha256_hex(model) + ") is not the published one"},
        {"longer than the model", "/endless/resolve/main/ggml-base.en.bin", sha256_hex(model),
         "Download failed: the response is larger than 147951465 bytes"},
        {"a server that stops sending", "/stalls/resolve/main/ggml-base.en.bin", sha256_hex(model),
         "Download failed: no data arrived for 1 s, so the transfer was given up", "1"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        put_setting(app.database(), "dictation_model_stall_seconds", failure.stall_seconds);
        serve_model_from(failure.target, failure.sha256);
        std::string error = error_of(call("download_dictation_model"));
        EXPECT_EQ(error.rfind(failure.error_start, 0), 0u) << error;
        EXPECT_EQ(read_file(pointer()), chosen.string());
        EXPECT_EQ(partials_in(models()), std::vector<std::string>{});
        EXPECT_EQ(status_line(call("dictation_model_status")),
                  R"({"ok":)" + status_of(true, chosen.string(), chosen_size) + "}");
    }
    // The chosen model is whole and still loads.
    EXPECT_EQ(status_line(call("set_dictation_model_path", {{"path", chosen.string()}})),
              R"({"ok":)" + status_of(true, chosen.string(), chosen_size) + "}");

    // Half the published size with the right checksum is taken, and only now
    // does the default file become the model in use.
    put_setting(app.database(), "dictation_model_stall_seconds", "60");
    serve_model_from("/resolve/main/ggml-base.en.bin", sha256_hex(model));
    EXPECT_EQ(status_line(call("download_dictation_model")),
              R"({"ok":)" + status_of(true, default_path, least_accepted_bytes) + "}");
    EXPECT_FALSE(fs::exists(pointer()));
    EXPECT_EQ(partials_in(models()), std::vector<std::string>{});
    EXPECT_EQ(sha256_hex(read_file(default_model())), sha256_hex(model));
    EXPECT_EQ(fs::status(default_model()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(chosen), chosen_size) << "the chosen file itself is left alone";
}

// Two programs on one data folder download at the same time: each writes its
// own partial file, so whenever one answers success, the model in place is a
// whole, checked copy (the other still writing meanwhile).
TEST_F(DictationModelEndToEnd, TwoProgramsDownloadingAtOnceEachPublishAWholeModel) {
    serve_model_from("/together/resolve/main/ggml-base.en.bin", sha256_hex(model));
    Headless other{home.path(), trusting_the_server()};
    const std::string other_token = other.sign_in("handler");
    struct Outcome {
        json::Value answer;
        std::string model_sha256_then;  // of the model in place as the answer came
    };
    Outcome outcomes[2];
    auto download_on = [&](Headless& program, const std::string& signed_in, Outcome& outcome) {
        outcome.answer = program.call("download_dictation_model", token_args(signed_in));
        if (outcome.answer.find("ok")) outcome.model_sha256_then = sha256_hex(read_file(default_model()));
    };
    std::thread first([&] { download_on(app, token, outcomes[0]); });
    std::thread second([&] { download_on(other, other_token, outcomes[1]); });
    first.join();
    second.join();
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(json::to_compact(outcome.answer).substr(0, 300));
        EXPECT_TRUE(outcome.answer.find("ok")) << "each download had every byte of its own";
        if (outcome.answer.find("ok")) {
            EXPECT_EQ(outcome.model_sha256_then, sha256_hex(model)) << "an answer of success names a whole model";
        }
    }
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(sha256_hex(read_file(default_model())), sha256_hex(model));
    EXPECT_EQ(partials_in(models()), std::vector<std::string>{});
}

// Only a download's own partial files ("<model>.<UUID>.part") that no writer
// holds go at start; the user's files that merely end in ".part" stay.
TEST_F(DictationModelEndToEnd, AStartKeepsTheUsersPartFilesInTheModelsFolder) {
    fs::create_directories(models());
    const struct {
        const char* name;
        bool kept;
    } files[] = {
        {"ggml-base.en.bin.my-backup.part", true},
        {"ggml-base.en.bin.0b6c6f3e.part", true},
        {"ggml-base.en.bin.0B6C6F3E-0D7A-4C8E-9D55-1B2B8F7B0A11.part", true},
        {"ggml-base.en.bin.0b6c6f3e-0d7a-1c8e-9d55-1b2b8f7b0a11.part", true},  // not a version 4 id
        {"ggml-base.en.bin.0b6c6f3e-0d7a-4c8e-9d55-1b2b8f7b0a11.part", false},  // a killed download's
    };
    for (const auto& file : files) std::ofstream(models() / file.name) << "the user's bytes";
    {
        Headless again{home.path()};
        again.sign_in("handler");
    }
    for (const auto& file : files) EXPECT_EQ(fs::exists(models() / file.name), file.kept) << file.name;
}

// A download killed midway leaves its partial file; the next start removes
// it, but never the partial file of another program's download in progress.
TEST_F(DictationModelEndToEnd, AKilledDownloadsPartialFileGoesAtTheNextStartAndALiveOneStays) {
    serve_model_from("/stalls/resolve/main/ggml-base.en.bin", sha256_hex(model));
    // The first program's download hangs (as a slow line would) and is killed.
    app.send("download_dictation_model", token_args(token));
    const std::vector<std::string> killed = wait_for_partials(models());
    ASSERT_EQ(killed.size(), 1u);
    ASSERT_EQ(kill(app.pid(), SIGKILL), 0);

    // A second program downloads and hangs likewise, and stays running.
    Headless downloading{home.path(), trusting_the_server()};
    const std::string downloading_token = downloading.sign_in("handler");
    EXPECT_EQ(partials_in(models()), std::vector<std::string>{}) << "its start removed the killed download's file";
    downloading.send("download_dictation_model", token_args(downloading_token));
    const std::vector<std::string> live = wait_for_partials(models());
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live, killed);
    EXPECT_EQ(fs::status(models() / live[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A third start leaves the live download's file alone.
    Headless starting{home.path(), trusting_the_server()};
    starting.sign_in("handler");
    EXPECT_EQ(partials_in(models()), live);
    EXPECT_FALSE(fs::exists(default_model()));
    kill(downloading.pid(), SIGKILL);  // rather than wait a minute for its download to give up
}

TEST_F(DictationModelEndToEnd, EveryModelCommandAsksForASession) {
    for (const char* cmd : {"dictation_model_status", "download_dictation_model"})
        EXPECT_EQ(text_of(app.call(cmd, token_args("not-a-session")), "err"), "SQLite error: Query returned no rows")
            << cmd;
    EXPECT_EQ(text_of(app.call("set_dictation_model_path", json::Object{{"token", "not-a-session"}, {"path", "/"}}),
                      "err"),
              "SQLite error: Query returned no rows");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(models()));
}

// Recording from the PulseAudio server's default source, the monitor of a
// null sink that speech is played into.
TEST(DictationRecordingEndToEnd, TheRecordingSlotRefusesASecondStartAndStopAlwaysEmptiesIt) {
    platform::testing::PrivateHome private_home;
    platform::testing::NullSinkSound sound(private_home);
    ASSERT_TRUE(sound.ready()) << "the PulseAudio server did not start";
    unsetenv("USERPROFILE");
    Headless app{private_home.home()};
    const std::string token = app.sign_in("handler");
    auto call = [&](const std::string& cmd) { return json::to_compact(app.call(cmd, token_args(token))); };
    auto answer = [](const std::string& id_and_answer) { return id_and_answer.substr(id_and_answer.find(',') + 1); };

    EXPECT_EQ(answer(call("stop_dictation")), R"("err":"Not currently recording"})");
    EXPECT_EQ(answer(call("cancel_dictation")), R"("ok":null})");
    EXPECT_EQ(answer(call("start_dictation")), R"("err":"Speech model not installed"})");

    // A file that is no speech model (it was replaced after it was chosen):
    // recording needs only that it is there.
    const fs::path model = private_home.home() / "not-a-model.bin";
    write_file(model, "not a ggml file");
    const fs::path models = private_home.home() / ".halvern" / "halvern_files" / "models";
    fs::create_directories(models);
    write_file(models / "dictation_model.txt", model.string());

    EXPECT_EQ(answer(call("start_dictation")), R"("ok":null})");
    EXPECT_EQ(answer(call("start_dictation")), R"("err":"Already recording"})");
    ASSERT_TRUE(sound.speak("Suspect fled north on Main Street"));
    // The speech (well over the shortest recording worth decoding) reaches
    // the transcription step, which this model file cannot pass.
    EXPECT_EQ(answer(call("stop_dictation")),
              R"("err":"Failed to load speech model: Failed to create a new whisper context."})");
    EXPECT_EQ(answer(call("stop_dictation")), R"("err":"Not currently recording"})")
        << "a failed transcription has still emptied the slot";

    EXPECT_EQ(answer(call("start_dictation")), R"("ok":null})");
    EXPECT_EQ(answer(call("cancel_dictation")), R"("ok":null})");
    EXPECT_EQ(answer(call("stop_dictation")), R"("err":"Not currently recording"})");
    EXPECT_EQ(text_of(app.call("start_dictation", token_args("not-a-session")), "err"),
              "SQLite error: Query returned no rows");
}

// A sound server that does not answer: stopped (SIGSTOP), as a hung
// PulseAudio or PipeWire server is, or a socket that listens and never
// accepts. The start answers within its few seconds with the reason, the
// program answers the next line right after it, and once the server answers
// again a start and a stop work.
TEST(DictationRecordingEndToEnd, AStartTheSoundServerDoesNotAnswerEndsWithItsReasonAndTheNextStartWorks) {
    // Well past the start's few seconds and below libpulse's own 30 s, after
    // which a start without a bound of its own would end: a hang, not a slow machine.
    constexpr auto hang = std::chrono::seconds(20);
    for (const bool stopped_server : {true, false}) {
        SCOPED_TRACE(stopped_server ? "the server stopped" : "a socket that accepts nothing");
        platform::testing::PrivateHome private_home;
        platform::testing::NullSourceMicrophone microphone(private_home);
        ASSERT_TRUE(microphone.ready()) << "the PulseAudio server did not start";
        unsetenv("USERPROFILE");
        const fs::path silent = private_home.path() / "silent";
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", silent.c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 16), 0);
        // A program whose sound server is the socket, or the test's server.
        Headless app{private_home.home(), [&] {
                         if (!stopped_server) setenv("PULSE_SERVER", ("unix:" + silent.string()).c_str(), 1);
                     }};
        const std::string token = app.sign_in("handler");
        const fs::path models = private_home.home() / ".halvern" / "halvern_files" / "models";
        fs::create_directories(models);
        write_file(private_home.home() / "model.bin", "recording needs only that it is there");
        write_file(models / "dictation_model.txt", (private_home.home() / "model.bin").string());

        if (stopped_server) kill(microphone.pid(), SIGSTOP);
        const auto asked = std::chrono::steady_clock::now();
        const std::string start = app.send("start_dictation", token_args(token));
        const std::string next = app.send("security_status", json::Object{});
        auto started = app.answer_within(start, hang);
        const auto took = std::chrono::steady_clock::now() - asked;
        ASSERT_TRUE(started) << "no answer to the start";
        std::printf("the start answered after %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_EQ(text_of(*started, "err"), "The sound server does not answer");
        auto status = app.answer_within(next, hang);
        ASSERT_TRUE(status) << "no answer to the line after the start";
        EXPECT_TRUE(status->find("ok")) << json::to_compact(*status);

        if (stopped_server) {
            kill(microphone.pid(), SIGCONT);
            EXPECT_EQ(json::to_compact(app.ok("start_dictation", token_args(token))), "null");
            // The stop ends the recording: with nothing captured yet it answers
            // an empty text, else it goes on to the transcription, which this
            // file cannot pass; either way the slot is empty after it.
            const std::string stopped = json::to_compact(app.call("stop_dictation", token_args(token)));
            const std::string answered = stopped.substr(stopped.find(',') + 1);
            EXPECT_TRUE(answered == R"("ok":{"text":""}})" ||
                        answered == R"("err":"Failed to load speech model: Failed to create a new whisper context."})")
                << stopped;
            EXPECT_EQ(app.err("stop_dictation", token_args(token)), "Not currently recording");
        } else {
            // The socket still says nothing: the next start answers alike, and nothing records.
            EXPECT_EQ(app.err("start_dictation", token_args(token)), "The sound server does not answer");
            EXPECT_EQ(app.err("stop_dictation", token_args(token)), "Not currently recording");
        }
        close(listener);
    }
}

}  // namespace
}  // namespace halvern
