// End-to-end tests of dictation through the real halvern-headless: the model
// files (status, a chosen file, the download from the address the settings
// name, over HTTPS from a loopback server), and recording from the default
// microphone, a PulseAudio null sink, up to the transcription step.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sched.h>
#include <sys/mount.h>

#include <cstdio>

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

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

void put_setting(const fs::path& database, const std::string& key, const std::string& value) {
    write_rows(database, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (" + quoted(key) + ", " +
                             quoted(value) + ")");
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

class DictationModelEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The models folder is in the data folder when neither variable is set.
        unsetenv("USERPROFILE");
    }

    void SetUp() override { token = app.sign_in("handler"); }

    json::Value call(const std::string& cmd, std::initializer_list<json::Object::Member> more = {}) {
        json::Object args{{"token", token}};
        for (const auto& [key, value] : more) args.append(key, value);
        return app.call(cmd, args);
    }
    std::string error_of(const json::Value& answer) { return text_of(answer, "err"); }
    fs::path models() const { return home.path() / ".halvern" / "halvern_files" / "models"; }
    fs::path pointer() const { return models() / "dictation_model.txt"; }
    void serve_model_from(const std::string& target, const std::string& sha256) {
        put_setting(app.database(), "dictation_model_url", server.origin() + target);
        put_setting(app.database(), "dictation_model_sha256", sha256);
    }
    void choose(const fs::path& file) {
        ASSERT_TRUE(call("set_dictation_model_path", {{"path", file.string()}}).find("ok"));
        ASSERT_TRUE(fs::exists(pointer()));
    }

    const std::string model = std::string(least_accepted_bytes, 'm');
    const std::string short_model = std::string(least_accepted_bytes - 1, 's');
    LoopbackHttpsServer server{[this](const halvern::testing::ReceivedRequest& request) {
        if (request.target == "/resolve/main/ggml-base.en.bin") return CannedResponse{200, model};
        if (request.target == "/short/resolve/main/ggml-base.en.bin") return CannedResponse{200, short_model};
        return CannedResponse{404, "not here"};
    }};
    TempHome home;
    Headless app{home.path(), trusting_only(server.ca_file())};
    std::string token;
};

TEST_F(DictationModelEndToEnd, StatusFollowsTheChosenFileAndTheDownloadReplacesTheChoice) {
    const std::string default_path = (models() / "ggml-base.en.bin").string();
    EXPECT_EQ(status_line(call("dictation_model_status")), R"({"ok":)" + status_of(false, default_path, 0) + "}")
        << "the models folder is looked up, never made";
    EXPECT_FALSE(fs::exists(models()));

    // A chosen file, named with blanks around it, is recorded trimmed.
    const fs::path chosen = home.path() / "my models" / "tiny.bin";
    fs::create_directories(chosen.parent_path());
    write_file(chosen, "0123456789");
    json::Value picked = call("set_dictation_model_path", {{"path", "  " + chosen.string() + " \n"}});
    EXPECT_EQ(status_line(picked), R"({"ok":)" + status_of(true, chosen.string(), 10) + "}");
    EXPECT_EQ(read_file(pointer()), chosen.string());
    // Readable by the owner alone, like the rest of the program's files.
    EXPECT_EQ(fs::status(models()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(pointer()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(error_of(call("set_dictation_model_path", {{"path", "   "}})), "Selected model file does not exist");
    EXPECT_EQ(read_file(pointer()), chosen.string()) << "a refused choice changes nothing";

    // Every download drops the choice first, whatever becomes of it.
    struct Case {
        const char* what;
        std::string target, sha256, error_start;
    };
    const std::vector<Case> failures = {
        {"a 404", "/elsewhere/resolve/main/ggml-base.en.bin", sha256_hex(model), "Download failed: "},
        {"one byte under half the size", "/short/resolve/main/ggml-base.en.bin", sha256_hex(short_model),
         "Download incomplete (73975731 of ~147951465 bytes). Check your connection and try again."},
        {"another file's checksum", "/resolve/main/ggml-base.en.bin", sha256_hex("the published model"),
         "Download failed: the file's SHA-256 checksum (" + sha256_hex(model) + ") is not the published one"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        choose(chosen);
        serve_model_from(failure.target, failure.sha256);
        std::string error = error_of(call("download_dictation_model"));
        EXPECT_EQ(error.rfind(failure.error_start, 0), 0u) << error;
        EXPECT_FALSE(fs::exists(pointer()));
        EXPECT_FALSE(fs::exists(models() / "ggml-base.en.bin.part"));
        EXPECT_EQ(status_line(call("dictation_model_status")), R"({"ok":)" + status_of(false, default_path, 0) + "}");
    }

    // Half the published size with the right checksum is taken.
    choose(chosen);
    serve_model_from("/resolve/main/ggml-base.en.bin", sha256_hex(model));
    EXPECT_EQ(status_line(call("download_dictation_model")),
              R"({"ok":)" + status_of(true, default_path, least_accepted_bytes) + "}");
    EXPECT_FALSE(fs::exists(pointer()));
    EXPECT_FALSE(fs::exists(models() / "ggml-base.en.bin.part"));
    EXPECT_EQ(fs::file_size(models() / "ggml-base.en.bin"), least_accepted_bytes);
    EXPECT_EQ(fs::file_size(chosen), 10u) << "the chosen file itself is left alone";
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

    // A file that is no speech model: recording needs only that it is there.
    const fs::path model = private_home.home() / "not-a-model.bin";
    write_file(model, "not a ggml file");
    app.ok("set_dictation_model_path", json::Object{{"token", token}, {"path", model.string()}});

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

}  // namespace
}  // namespace halvern
