// The speech model's files on a real folder: where they are, which one is in
// use, the user's choice, and the download from a loopback HTTPS server.
#include "dictation/model_files.hpp"

#include <botan/hash.h>
#include <botan/hex.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/files.hpp"
#include "testing/loopback_https_server.hpp"

namespace halvern::dictation {
namespace {

namespace fs = std::filesystem;
using halvern::testing::read_file;
using halvern::testing::write_file;

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string sha256_hex(const std::string& bytes) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(bytes);
    return Botan::hex_encode(hash->final(), false);
}

TEST(ModelsDirectory, ComesFromTheEnvironment) {
    struct Case {
        const char* local;
        const char* profile;
        fs::path expected;
    } cases[] = {
        {"/data/local", "/home/u", fs::path("/data/local") / "ProjectHalvern" / "models"},
        {" /spaced ", nullptr, fs::path(" /spaced ") / "ProjectHalvern" / "models"},  // joined untrimmed
        {" \t ", "/home/u", fs::path("/home/u") / ".project_halvern" / "models"},
        {"", "/home/u", fs::path("/home/u") / ".project_halvern" / "models"},
        {"\xff\xfe", "/home/u", fs::path("/home/u") / ".project_halvern" / "models"},  // not UTF-8
        // Else the file store's folder in the data folder, wherever the program started.
        {nullptr, "  ", fs::path("/home/h") / ".halvern" / "halvern_files" / "models"},
        {nullptr, nullptr, fs::path("/home/h") / ".halvern" / "halvern_files" / "models"},
    };
    ScopedEnvironment home("HOME", "/home/h");
    for (const auto& c : cases) {
        ScopedEnvironment local("LOCALAPPDATA", c.local);
        ScopedEnvironment profile("USERPROFILE", c.profile);
        EXPECT_EQ(models_directory(), c.expected) << (c.local ? c.local : "(unset)");
        EXPECT_FALSE(fs::exists(c.expected) && c.expected.is_absolute());  // looking never creates it
    }
}

class ModelFilesTest : public ::testing::Test {
protected:
    ModelFilesTest() : local("LOCALAPPDATA", dir.path().c_str()) {}

    fs::path folder() const { return models_directory(); }
    fs::path pointer() const { return folder() / model_pointer_name; }
    fs::path default_file() const { return folder() / default_model_name; }
    // The partial files in the models folder.
    std::vector<std::string> partials() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator entries(folder(), error), end; !error && entries != end; entries.increment(error))
            if (entries->path().extension() == ".part") names.push_back(entries->path().filename().string());
        return names;
    }

    halvern::testing::TempDir dir;
    ScopedEnvironment local;
};

TEST_F(ModelFilesTest, ThePointerFileDecidesTheModelInUse) {
    auto chosen = dir.path() / "my model.bin";
    write_file(chosen, "12345");
    fs::create_directories(folder());
    struct Case {
        std::string pointer;
        fs::path expected;
    } cases[] = {
        {"  " + chosen.string() + "\n", chosen},  // trimmed
        {"", default_file()},
        {" \r\n\t", default_file()},
        {"\xff\xfe", default_file()},  // not UTF-8
        {"relative/model.bin", fs::path("relative/model.bin")},
        {(dir.path() / "gone.bin").string(), dir.path() / "gone.bin"},  // a missing file is not bypassed
    };
    for (const auto& c : cases) {
        write_file(pointer(), c.pointer);
        EXPECT_EQ(resolve_model_path(), c.expected) << c.pointer;
    }
    fs::remove(pointer());
    EXPECT_EQ(resolve_model_path(), default_file());

    EXPECT_EQ(inspect_model_file(chosen).present, true);
    EXPECT_EQ(inspect_model_file(chosen).size_bytes, 5u);
    EXPECT_EQ(inspect_model_file(dir.path() / "gone.bin").present, false);
    EXPECT_EQ(inspect_model_file(dir.path() / "gone.bin").size_bytes, 0u);
    EXPECT_TRUE(inspect_model_file(dir.path()).present);  // a folder counts
    EXPECT_EQ(path_text(fs::path("/m/\xff.bin")), "/m/\xEF\xBF\xBD.bin");
}

TEST_F(ModelFilesTest, ChoosingAFileRecordsItsTrimmedPath) {
    auto chosen = dir.path() / "chosen.bin";
    write_file(chosen, "x");
    ASSERT_TRUE(choose_model_file("  " + chosen.string() + " \n"));
    EXPECT_EQ(read_file(pointer()), chosen.string());  // no line end
    EXPECT_EQ(resolve_model_path(), chosen);

    // A folder, a pipe, a device and the system's files are no model; the
    // choice stays as it was.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (dir.path() / "looks-like-a-model.bin").c_str()), 0);
    const std::pair<std::string, std::string> refusals[] = {
        {dir.path().string(), "Selected model file is not a regular file"},
        {(dir.path() / "pipe").string(), "Selected model file is not a regular file"},
        {"/dev/zero", "Selected model file is a system file, not a model"},
        {"/etc/shadow", "Selected model file is a system file, not a model"},
        {"/proc/self/environ", "Selected model file is a system file, not a model"},
        {(dir.path() / "looks-like-a-model.bin").string(), "Selected model file is a system file, not a model"},
    };
    for (const auto& [path, text] : refusals) {
        auto refused = choose_model_file(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), text) << path;
    }
    EXPECT_EQ(resolve_model_path(), chosen);

    for (const std::string& missing : std::vector<std::string>{"", "   ", (dir.path() / "nothing.bin").string()}) {
        auto refused = choose_model_file(missing);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Selected model file does not exist");
    }
    EXPECT_EQ(resolve_model_path(), chosen);  // unchanged by the refusals
}

// The download, against a server that answers with the body the test sets.
class ModelDownloadTest : public ModelFilesTest {
protected:
    ModelDownloadTest()
        : server([this](const halvern::testing::ReceivedRequest& request) {
              if (request.target != "/resolve/main/ggml-base.en.bin") return halvern::testing::CannedResponse{404, "no"};
              halvern::testing::CannedResponse response = shape;
              response.body = body;
              return response;
          }) {}

    ModelDownload download(const std::string& sha256) const {
        return {server.origin() + "/resolve/main/ggml-base.en.bin", sha256, server.ca_file(), {}};
    }
    // A chosen model, so that the pointer file's removal shows.
    void choose_some_model() {
        auto chosen = dir.path() / "chosen.bin";
        write_file(chosen, "x");
        ASSERT_TRUE(choose_model_file(chosen.string()));
    }

    std::string body;
    // How the body is sent (whole by default).
    halvern::testing::CannedResponse shape{200, "", "application/octet-stream"};
    halvern::testing::LoopbackHttpsServer server;
};

TEST_F(ModelDownloadTest, AFileOfHalfTheSizeWithThePublishedChecksumIsTaken) {
    body.assign(least_download_bytes, 'm');
    choose_some_model();
    auto done = download_default_model(download(sha256_hex(body)));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(inspect_model_file(default_file()).size_bytes, least_download_bytes);
    EXPECT_EQ(fs::status(default_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(partials().empty());
    EXPECT_FALSE(fs::exists(pointer()));
    EXPECT_EQ(resolve_model_path(), default_file());

    // Again, over a damaged default file: the checked one takes its place.
    write_file(default_file(), "damaged");
    ASSERT_TRUE(download_default_model(download(sha256_hex(body))));
    EXPECT_EQ(read_file(default_file()), body);
}

// Whatever ends a download before its file is checked, the model in use
// stays as it was (here the user's own choice) and no partial file is left.
TEST_F(ModelDownloadTest, AFailedDownloadLeavesTheModelInUseAndNoPartialFile) {
    using namespace std::chrono_literals;
    const std::string half(least_download_bytes, 'h');
    const std::string over_the_limit(expected_model_bytes + 1, 'o');
    struct Case {
        const char* what;
        std::string served;
        halvern::testing::CannedResponse shape;  // body filled in from `served`
        std::string sha256;
        std::string target = "/resolve/main/ggml-base.en.bin";
        std::string error_start;
        // Only the transfer that stops is meant to stall; the others keep the
        // usual allowance, so a busy machine's pause is not taken for one.
        int stall_seconds = model_stall_seconds;
    };
    const std::vector<Case> cases = {
        {"one byte under half", std::string(least_download_bytes - 1, 'm'), {}, "",
         "/resolve/main/ggml-base.en.bin",
         "Download incomplete (73975731 of ~147951465 bytes). Check your connection and try again."},
        {"another file's checksum", half, {}, sha256_hex("the published model"), "/resolve/main/ggml-base.en.bin",
         "Download failed: the file's SHA-256 checksum (" + sha256_hex(half) + ") is not the published one"},
        {"a 404", half, {}, sha256_hex(half), "/resolve/main/other.bin", "Download failed: "},
        {"longer than the model, announced", over_the_limit, {}, sha256_hex(half), "/resolve/main/ggml-base.en.bin",
         "Download failed: the response is larger than 147951465 bytes"},
        {"longer than the model, chunked", over_the_limit, {200, "", "application/octet-stream", true, 1 << 20},
         sha256_hex(half), "/resolve/main/ggml-base.en.bin",
         "Download failed: the response is larger than 147951465 bytes"},
        {"stops partway", half, {200, "", "application/octet-stream", false, 0, 0ms, 1 << 20}, sha256_hex(half),
         "/resolve/main/ggml-base.en.bin", "Download failed: no data arrived for 1 s, so the transfer was given up", 1},
    };
    auto chosen = dir.path() / "chosen.bin";
    write_file(chosen, "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(choose_model_file(chosen.string()));
        shape = c.shape;
        body = c.served;
        ModelDownload attempt = download(c.sha256.empty() ? sha256_hex(body) : c.sha256);
        attempt.url = server.origin() + c.target;
        attempt.stall_seconds = c.stall_seconds;
        auto failed = download_default_model(attempt);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().rfind(c.error_start, 0), 0u) << failed.error();
        EXPECT_TRUE(partials().empty());
        EXPECT_EQ(read_file(pointer()), chosen.string());
        EXPECT_EQ(resolve_model_path(), chosen);
        EXPECT_FALSE(fs::exists(default_file()));
    }

    ModelDownload plain = download(sha256_hex(body));
    plain.url = "http://127.0.0.1:1/resolve/main/ggml-base.en.bin";  // https only
    auto refused = download_default_model(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Download failed: ", 0), 0u);
    EXPECT_EQ(resolve_model_path(), chosen);
    EXPECT_TRUE(partials().empty());
}

// While it runs, a download's partial file is its own: private, and never
// taken by a tidy, which removes only what a gone program left.
TEST_F(ModelDownloadTest, TheTidyRemovesOnlyThePartialFilesOfGoneDownloads) {
    using namespace std::chrono_literals;
    body.assign(least_download_bytes, 'p');
    shape = {200, "", "application/octet-stream", false, 0, 0ms, 4096};  // stops after 4 KiB
    fs::create_directories(folder());
    const fs::path left = folder() / "ggml-base.en.bin.0b5e8a3c-1f2d-4a6b-9c8d-7e6f5a4b3c2d.part";
    write_file(left, "half a model");
    const fs::path earlier_fresh = folder() / legacy_partial_model_name;
    const fs::path unrelated = folder() / "notes.part";
    write_file(unrelated, "not a download");

    std::thread running([&] {
        ModelDownload slow = download(sha256_hex(body));
        slow.stall_seconds = 5;
        EXPECT_FALSE(download_default_model(slow));
    });
    fs::path live;
    for (auto give_up = std::chrono::steady_clock::now() + 30s; live.empty() && std::chrono::steady_clock::now() < give_up;) {
        for (const auto& name : partials())
            if (name != left.filename() && name != unrelated.filename()) live = folder() / name;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(live.empty()) << "the download made no partial file";
    EXPECT_EQ(fs::status(live).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A partial of the fixed name (an earlier version's, or a browser's
    // paused download of the model) is never taken, however long untouched.
    write_file(earlier_fresh, "an earlier version's download");
    remove_abandoned_downloads();
    EXPECT_TRUE(fs::exists(live)) << "a running download keeps its file";
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(earlier_fresh));
    EXPECT_TRUE(fs::exists(unrelated));
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(earlier_fresh, long_ago);
    remove_abandoned_downloads();
    EXPECT_TRUE(fs::exists(earlier_fresh));
    EXPECT_TRUE(fs::exists(live));

    running.join();
    EXPECT_FALSE(fs::exists(live)) << "the stalled download removed its own file";
    EXPECT_TRUE(fs::exists(unrelated));
}

TEST_F(ModelDownloadTest, AFolderThatCannotBeMadeStopsBeforeAnythingElse) {
    choose_some_model();
    // The models folder's parent is a file.
    write_file(dir.path() / "blocker", "");
    ScopedEnvironment blocked("LOCALAPPDATA", (dir.path() / "blocker").c_str());
    auto done = download_default_model(download(sha256_hex(body)));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().rfind("Failed to create models dir: ", 0), 0u) << done.error();
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace halvern::dictation
