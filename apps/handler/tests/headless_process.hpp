// The real halvern-headless as a child process on a fresh HOME, called one
// request at a time, for the back end's whole-process tests.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace halvern::headless {

namespace fs = std::filesystem;

// A request's arguments as an object, keys in the order given.
inline json::Value args(std::initializer_list<std::pair<const std::string, json::Value>> members) {
    json::Object object;
    for (const auto& [key, value] : members) object.append(key, value);
    return object;
}

inline constexpr const char* account_password = "unit-test-password";

inline fs::path headless_program() { return fs::read_symlink("/proc/self/exe").parent_path() / "halvern-headless"; }

// A fresh folder under /tmp standing in for the user's home, removed afterwards.
class TempHome {
public:
    explicit TempHome(const std::string& prefix = "halvern-e2e") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// In a forked child: the data folder and the application-data folder under
// `home`, and `home` as the working folder.
inline void enter_home(const fs::path& home) {
    unsetenv("LOCALAPPDATA");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
    if (chdir(home.c_str()) != 0) _exit(126);
}

inline void write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
}

inline std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs halvern-headless on `home` with `input` as its standard input, its
// standard output and standard error in one pipe (as `2>&1` gives them), and
// answers all it wrote once it has ended.
inline std::string run_headless_merged(const fs::path& home, const std::string& input) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        dup2(from_child[1], STDERR_FILENO);
        close(to_child[1]);
        close(from_child[0]);
        enter_home(home);
        std::string program = headless_program().string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([fd = to_child[1], input] {
        write_all(fd, input);
        close(fd);
    });
    std::string output = read_all(from_child[0]);
    close(from_child[0]);
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    return output;
}

// The program on a fresh HOME, called one request at a time. Its standard
// error (where the back end's log lines go) is collected as it comes.
class Headless {
public:
    // `before_start` runs in the program's process just before the program
    // takes its place (a test's own set-up of the process, such as a
    // namespace of its own); it ends the process with _exit when it fails.
    explicit Headless(const fs::path& home, std::function<void()> before_start = {}) : home_(home) {
        int to_child[2], from_child[2], errors[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0 || pipe(errors) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            close(errors[0]);
            setenv("HALVERN_DEFAULT_ACCOUNT_PASSWORD", account_password, 1);
            enter_home(home);
            if (before_start) before_start();
            std::string program = headless_program().string();
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        close(errors[1]);
        signal(SIGPIPE, SIG_IGN);
        in_ = to_child[1];
        out_ = from_child[0];
        // Standard error is read without blocking, always under the lock, so
        // that log_lines() can take whatever is still in the pipe itself.
        errors_fd_ = errors[0];
        fcntl(errors_fd_, F_SETFL, fcntl(errors_fd_, F_GETFL) | O_NONBLOCK);
        error_reader_ = std::thread([this] {
            for (;;) {
                pollfd ready{errors_fd_, POLLIN, 0};
                if (poll(&ready, 1, -1) < 0 && errno != EINTR) break;
                std::lock_guard<std::mutex> lock(errors_mutex_);
                if (!drain_errors()) break;
            }
        });
    }

    ~Headless() {
        if (in_ >= 0) close(in_);
        int status = 0;
        if (!exited_) waitpid(pid_, &status, 0);
        close(out_);
        error_reader_.join();
        close(errors_fd_);
    }

    // Ends the program's input and answers whether it exited within `limit`
    // (it answers what is pending first).
    bool exits_after_input_ends(std::chrono::milliseconds limit) {
        if (in_ >= 0) close(in_);
        in_ = -1;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            if (waitpid(pid_, &exit_status_, WNOHANG) == pid_) return exited_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // How the program ended (a waitpid status), once exits_after_input_ends saw it end.
    int exit_status() const { return exit_status_; }

    // Whether the answer to a request sent before has arrived, without waiting for it.
    bool has_answer(const std::string& id) {
        while (answers_.find(id) == answers_.end())
            if (!take_line(0)) return false;
        return true;
    }

    // The answer object ({"id":..,"ok":..} or {"id":..,"err":..}) of one call.
    json::Value call(const std::string& cmd, const json::Value& args) { return answer(send(cmd, args)); }

    // Sends one request without waiting for its answer; answers its id.
    std::string send(const std::string& cmd, const json::Value& args) {
        const std::string id = std::to_string(++next_id_);
        std::string line = json::to_compact(json::Object{{"id", id}, {"cmd", cmd}, {"args", args}}) + "\n";
        std::size_t written = 0;
        while (written < line.size()) {
            ssize_t n = write(in_, line.data() + written, line.size() - written);
            if (n <= 0) {
                answers_[id] = json::Object{{"err", "the program closed its input"}};
                return id;
            }
            written += static_cast<std::size_t>(n);
        }
        return id;
    }

    // The answer to a request sent before; the events read meanwhile are kept.
    json::Value answer(const std::string& id) {
        for (;;) {
            if (auto message = take_answer(id)) return std::move(*message);
            if (!take_line(-1)) return json::Object{{"err", "the program ended"}};
        }
    }

    // The answer to a request sent before, once it comes within `limit`.
    std::optional<json::Value> answer_within(const std::string& id, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto message = take_answer(id)) return message;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !take_line(static_cast<int>(left.count()))) return std::nullopt;
        }
    }

    // The lines of answers or events that did not read as JSON (invalid
    // UTF-8 included), which no caller could take.
    const std::vector<std::string>& unreadable_lines() const { return unreadable_lines_; }

    // The start-up's lines (written before the first answer), once an answer was read.
    const std::vector<std::string>& start_up_lines() const { return start_up_lines_; }

    // The events ({"event":..,"payload":..}) the program wrote so far, in order.
    const std::vector<json::Value>& events() const { return events_; }
    // The payloads of the events of one name, in order.
    std::vector<json::Value> payloads(const std::string& name) const {
        std::vector<json::Value> found;
        for (const json::Value& event : events_)
            if (text_of_member(event, "event") == name) found.push_back(*event.find("payload"));
        return found;
    }
    // Waits until there are more than `seen` events of that name and answers
    // the next one; none after 20 s (a ceiling against hanging, not a measure).
    std::optional<json::Value> wait_event(const std::string& name, std::size_t seen = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::vector<json::Value> found = payloads(name);
            if (found.size() > seen) return found[seen];
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !take_line(static_cast<int>(left.count()))) return std::nullopt;
        }
    }

    pid_t pid() const { return pid_; }

    // The success value of a call; a failure of the test otherwise.
    json::Value ok(const std::string& cmd, const json::Value& args = json::Object{}) {
        json::Value answer = call(cmd, args);
        const json::Value* value = answer.find("ok");
        EXPECT_NE(value, nullptr) << cmd << " " << json::to_compact(args) << " -> " << json::to_compact(answer);
        return value ? *value : json::Value();
    }

    // The error text of a call; a failure of the test when it succeeded.
    std::string err(const std::string& cmd, const json::Value& args = json::Object{}) {
        json::Value answer = call(cmd, args);
        const json::Value* text = answer.find("err");
        EXPECT_NE(text, nullptr) << cmd << " " << json::to_compact(args) << " -> " << json::to_compact(answer);
        return text && text->is_string() ? text->as_string() : std::string();
    }

    std::string sign_in(const std::string& username, const std::string& password = account_password) {
        json::Value answer = ok("login", json::Object{{"request", json::Object{{"username", username}, {"password", password}}}});
        const json::Value* token = answer.find("token");
        return token && token->is_string() ? token->as_string() : std::string();
    }

    // Log lines written so far. The program writes a command's lines before
    // its answer, so once the answer is read they are all in the pipe.
    std::vector<std::string> log_lines() {
        std::lock_guard<std::mutex> lock(errors_mutex_);
        drain_errors();
        std::vector<std::string> lines;
        std::istringstream text(errors_);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    fs::path database() const { return home_ / ".halvern" / "handler.db"; }

private:
    // The answer to `id` when it has been read, taken out of those kept.
    std::optional<json::Value> take_answer(const std::string& id) {
        auto found = answers_.find(id);
        if (found == answers_.end()) return std::nullopt;
        json::Value message = std::move(found->second);
        answers_.erase(found);
        return message;
    }

    // Appends what standard error holds now; false once it has ended.
    bool drain_errors() {
        char chunk[4096];
        for (;;) {
            ssize_t n = read(errors_fd_, chunk, sizeof chunk);
            if (n > 0) {
                errors_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && errno == EAGAIN;
        }
    }

    static std::string text_of_member(const json::Value& value, const char* key) {
        const json::Value* member = value.find(key);
        return member && member->is_string() ? member->as_string() : std::string();
    }

    // Reads one line and files it as an answer or an event; false at the
    // end of the output or when `timeout_ms` (-1: none) passed first.
    bool take_line(int timeout_ms) {
        std::optional<std::string> line = read_line(timeout_ms);
        if (!line) return false;
        if (line->empty() || (*line)[0] != '{') {  // start-up progress lines
            start_up_lines_.push_back(*line);
            return true;
        }
        auto message = json::parse(*line);
        if (!message) {
            unreadable_lines_.push_back(*line);
            return true;
        }
        if (const json::Value* id = message->find("id"); id && id->is_string()) {
            answers_[id->as_string()] = std::move(*message);
        } else if (message->find("event")) {
            events_.push_back(std::move(*message));
        }
        return true;
    }

    std::optional<std::string> read_line(int timeout_ms) {
        for (;;) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (eof_) return std::nullopt;
            if (timeout_ms >= 0) {
                pollfd ready{out_, POLLIN, 0};
                if (poll(&ready, 1, timeout_ms) <= 0) return std::nullopt;
            }
            char chunk[4096];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                eof_ = true;
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    fs::path home_;
    pid_t pid_ = -1;
    int in_ = -1;
    bool exited_ = false;
    int exit_status_ = 0;
    int out_ = -1;
    bool eof_ = false;
    int next_id_ = 0;
    std::string buffer_;
    std::map<std::string, json::Value> answers_;
    std::vector<json::Value> events_;
    int errors_fd_ = -1;
    std::thread error_reader_;
    std::mutex errors_mutex_;
    std::string errors_;
    std::vector<std::string> unreadable_lines_;
    std::vector<std::string> start_up_lines_;
};

// Writes beside the running program, as another tool would; the program's
// own commands for these records belong to other areas.
inline void write_rows(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// A text as an SQL string literal, for write_rows.
inline std::string sql_literal(const std::string& text) {
    std::string literal = "'";
    for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

inline std::string text_of(const json::Value& value, const char* key) {
    const json::Value* member = value.find(key);
    return member && member->is_string() ? member->as_string() : std::string("<missing ") + key + ">";
}

inline json::Value token_args(const std::string& token) { return json::Object{{"token", token}}; }

}  // namespace halvern::headless
