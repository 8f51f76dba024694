// The speech model's files on a real folder: where they are, which one is in
// use, the user's choice, and the download from a loopback HTTPS server.
#include "dictation/model_files.hpp"

#include <botan/hash.h>
#include <botan/hex.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
    fs::path partial() const { return folder() / partial_model_name; }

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
              return halvern::testing::CannedResponse{200, body, "application/octet-stream"};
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
    halvern::testing::LoopbackHttpsServer server;
};

TEST_F(ModelDownloadTest, AFileOfHalfTheSizeWithThePublishedChecksumIsTaken) {
    body.assign(least_download_bytes, 'm');
    choose_some_model();
    auto done = download_default_model(download(sha256_hex(body)));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(inspect_model_file(default_file()).size_bytes, least_download_bytes);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(pointer()));
    EXPECT_EQ(resolve_model_path(), default_file());
}

TEST_F(ModelDownloadTest, RefusedDownloadsLeaveNoModelAndTheDefaultInUse) {
    body.assign(least_download_bytes - 1, 'm');
    choose_some_model();
    auto small = download_default_model(download(sha256_hex(body)));
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(),
              "Download incomplete (73975731 of ~147951465 bytes). Check your connection and try again.");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(pointer()));

    body = "not the model";
    body.resize(least_download_bytes, 'x');
    choose_some_model();
    auto mismatch = download_default_model(download(sha256_hex("the published model")));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().rfind("Download failed: the file's SHA-256 checksum (" + sha256_hex(body) + ")", 0), 0u)
        << mismatch.error();
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(default_file()));
    EXPECT_FALSE(fs::exists(pointer()));

    choose_some_model();
    ModelDownload missing = download(sha256_hex(body));
    missing.url = server.origin() + "/resolve/main/other.bin";
    auto not_found = download_default_model(missing);
    ASSERT_FALSE(not_found);
    EXPECT_EQ(not_found.error().rfind("Download failed: ", 0), 0u);
    EXPECT_NE(not_found.error().find("404"), std::string::npos) << not_found.error();
    EXPECT_FALSE(fs::exists(partial()));  // nothing arrived, nothing written
    EXPECT_FALSE(fs::exists(pointer()));

    ModelDownload plain = download(sha256_hex(body));
    plain.url = "http://127.0.0.1:1/resolve/main/ggml-base.en.bin";  // https only
    auto refused = download_default_model(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Download failed: ", 0), 0u);
    EXPECT_TRUE(server.requests().size() == 3u);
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
