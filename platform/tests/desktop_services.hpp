// Real desktop services for the platform tests, each in a throw-away HOME and
// runtime folder and ended with the test: a private session bus with GNOME
// Keyring's Secret Service on it (unlocked), and a PulseAudio server whose
// default source is either the monitor of a null sink that espeak-ng's speech
// can be played into or a null source that captures as a sound card does.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.hpp"

namespace halvern::platform::testing {

// A child process, ended (SIGTERM, then waited for) when this goes.
class Child {
public:
    // Runs `argv` with `input` on its standard input (closed after) and its
    // standard output into `output_fd` when that is not -1.
    Child(std::vector<std::string> argv, const std::string& input = {}, int output_fd = -1) {
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            close(in[0]);
            close(in[1]);
            if (output_fd >= 0) dup2(output_fd, STDOUT_FILENO);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            if (output_fd < 0) dup2(quiet, STDOUT_FILENO);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        if (!input.empty()) (void)!write(in[1], input.data(), input.size());
        close(in[1]);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);  // a test may have left it stopped
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit status.
inline int run_to_end(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Waits until `ready` holds, for at most `seconds` (a loaded machine is slow).
template <class Ready>
bool wait_until(Ready ready, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A HOME and XDG_RUNTIME_DIR of the test's own.
class PrivateHome {
public:
    PrivateHome() {
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    }
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path runtime() const { return dir_.path() / "run"; }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    halvern::testing::TempDir dir_;
};

// A session bus of the test's own with an unlocked GNOME Keyring on it.
class SecretServiceSession {
public:
    explicit SecretServiceSession(const PrivateHome& home) {
        int address[2];
        if (pipe(address) != 0) throw std::runtime_error("pipe failed");
        bus_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, "", address[1]);
        close(address[1]);
        std::string line;
        char c;
        while (read(address[0], &c, 1) == 1 && c != '\n') line += c;
        close(address[0]);
        if (line.empty()) throw std::runtime_error("dbus-daemon gave no address");
        setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
        unsetenv("DISPLAY");
        keyring_ = std::make_unique<Child>(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            "test-pass");
        // Nothing may ask for the Secret Service before our keyring owns its name:
        // the bus would start a locked keyring of its own for that call, ours
        // would give way to it, and every store would fail.
        ready_ = wait_until(secrets_name_owned);
        (void)home;
    }
    bool ready() const { return ready_; }
    ~SecretServiceSession() {
        keyring_.reset();
        bus_.reset();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    // Asks the bus itself, which starts no service.
    static bool secrets_name_owned() {
        FILE* reply = popen(
            "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null",
            "r");
        if (!reply) return false;
        std::string text;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, reply)) text += chunk;
        pclose(reply);
        return text.find("boolean true") != std::string::npos;
    }

    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> keyring_;
    bool ready_ = false;
};

// A PulseAudio server of the test's own, in the private home's runtime folder,
// with the native protocol and the given modules loaded.
inline std::unique_ptr<Child> pulse_audio_server(const std::vector<std::string>& modules) {
    std::vector<std::string> argv{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--disable-shm=yes", "-L", "module-native-protocol-unix"};
    for (const std::string& module : modules) {
        argv.push_back("-L");
        argv.push_back(module);
    }
    return std::make_unique<Child>(argv);
}

// The record streams on the test's PulseAudio server (one per open microphone).
inline std::size_t source_outputs() {
    FILE* list = popen("pactl list short source-outputs 2>/dev/null", "r");
    if (!list) return 0;
    std::size_t lines = 0;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, list)) ++lines;
    pclose(list);
    return lines;
}

// The events of the test's PulseAudio server as `pactl subscribe` reports
// them ("Event 'remove' on source-output #0"), read as they come, so that a
// test learns of a change when it happens rather than at its next look.
class PulseEvents {
public:
    PulseEvents() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        subscriber_ = std::make_unique<Child>(std::vector<std::string>{"pactl", "subscribe"}, "", out[1]);
        close(out[1]);
        fd_ = out[0];
        // Subscribed once a client of ours is reported.
        for (int attempt = 0; attempt < 30 && !subscribed_; ++attempt) {
            run_to_end("pactl info");
            subscribed_ = next("'new' on client", 1);
        }
    }
    ~PulseEvents() {
        subscriber_.reset();
        close(fd_);
    }
    PulseEvents(const PulseEvents&) = delete;
    PulseEvents& operator=(const PulseEvents&) = delete;

    bool subscribed() const { return subscribed_; }

    // Waits (at most `seconds`) for the next event whose line holds `text`,
    // passing over the ones before it; whether it came.
    bool next(const std::string& text, int seconds = 30) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            for (std::size_t end; (end = unread_.find('\n')) != std::string::npos;) {
                const std::string line = unread_.substr(0, end);
                unread_.erase(0, end + 1);
                if (line.find(text) != std::string::npos) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t got = read(fd_, chunk, sizeof chunk);
            if (got <= 0) return false;
            unread_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    std::unique_ptr<Child> subscriber_;
    int fd_ = -1;
    std::string unread_;
    bool subscribed_ = false;
};

// A PulseAudio server with a null sink "vsink" whose monitor is the default source.
class NullSinkSound {
public:
    explicit NullSinkSound(const PrivateHome& home) : home_(home) {
        server_ = pulse_audio_server({"module-null-sink sink_name=vsink"});
        ready_ = wait_until([] { return run_to_end("pactl info") == 0; }) &&
                 run_to_end("pactl set-default-sink vsink") == 0 &&
                 run_to_end("pactl set-default-source vsink.monitor") == 0;
    }
    bool ready() const { return ready_; }
    // Speaks the text into the sink and returns once it has all been played.
    bool speak(const std::string& text) {
        auto wav = home_.path() / "speech.wav";
        return run_to_end("espeak-ng -w " + wav.string() + " '" + text + "'") == 0 &&
               play(wav);
    }
    // Plays a sound file into the sink and returns once it has all been played.
    bool play(const std::filesystem::path& wav) { return run_to_end("paplay -d vsink '" + wav.string() + "'") == 0; }

private:
    const PrivateHome& home_;
    std::unique_ptr<Child> server_;
    bool ready_ = false;
};

// A PulseAudio server whose default source is a null source "mic": like a
// sound card's source it captures (silence) at the real rate and hands on
// what it has captured each time it wakes, as often as its streams ask. As on
// a desktop, it is suspended while no stream records from it, so a recording
// gets what was captured from its start on, and nothing from before.
class NullSourceMicrophone {
public:
    explicit NullSourceMicrophone(const PrivateHome&) {
        server_ = pulse_audio_server({"module-null-source source_name=mic", "module-suspend-on-idle timeout=0"});
        ready_ = wait_until([] { return run_to_end("pactl info") == 0; }) &&
                 run_to_end("pactl set-default-source mic") == 0;
    }
    bool ready() const { return ready_; }
    // The server's process (a test stops and resumes it, as a hung server).
    pid_t pid() const { return server_->pid(); }
    // Waits until the source is suspended, no stream recording from it.
    bool wait_until_idle() const {
        return wait_until([] {
            FILE* list = popen("pactl list short sources 2>/dev/null", "r");
            if (!list) return false;
            std::string text;
            char chunk[512];
            while (std::fgets(chunk, sizeof chunk, list)) text += chunk;
            pclose(list);
            return text.find("SUSPENDED") != std::string::npos;
        });
    }

private:
    std::unique_ptr<Child> server_;
    bool ready_ = false;
};

}  // namespace halvern::platform::testing
