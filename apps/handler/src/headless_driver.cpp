#include "headless_driver.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

namespace halvern {

namespace {

// One line at a time on the output, from any thread.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) {}
    void write(const json::Value& message) {
        std::string line = json::to_compact(message);
        line += '\n';
        std::lock_guard<std::mutex> lock(mutex_);
        out_ << line;
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

class HeadlessShell : public ShellHandle {
public:
    HeadlessShell(LineWriter& writer, std::filesystem::path app_data_dir)
        : writer_(writer), app_data_dir_(std::move(app_data_dir)) {}
    std::filesystem::path app_data_dir() const override { return app_data_dir_; }
    void emit(const std::string& event, const json::Value& payload) override {
        writer_.write(json::Object{{"event", event}, {"payload", payload}});
    }
    bool has_windows() const override { return false; }

private:
    LineWriter& writer_;
    std::filesystem::path app_data_dir_;
};

// Calls whose answer has not been written yet.
class PendingCalls {
public:
    void add() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    void done() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    void wait_until_none() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

struct Request {
    json::Value id;
    std::string cmd;
    json::Value args;
};

// The request of one line, or the error to answer (with the id when the
// line had a usable one).
Result<Request, std::pair<json::Value, std::string>> read_request(const std::string& line) {
    auto parsed = json::parse(line);
    if (!parsed) return fail(std::pair<json::Value, std::string>{nullptr, "the line is not JSON: " + parsed.error().text()});
    const json::Value& message = parsed.value();
    if (!message.is_object())
        return fail(std::pair<json::Value, std::string>{
            nullptr, "a request is a JSON object with \"id\", \"cmd\" and \"args\", found " +
                         json::describe_value(message)});
    const json::Value* id = message.find("id");
    if (!id || !(id->is_number() || id->is_string()))
        return fail(std::pair<json::Value, std::string>{nullptr, "the request's \"id\" must be a number or a string"});
    const json::Value* cmd = message.find("cmd");
    if (!cmd || !cmd->is_string())
        return fail(std::pair<json::Value, std::string>{*id, "the request's \"cmd\" must be a command name (a string)"});
    const json::Value* args = message.find("args");
    return Request{*id, cmd->as_string(), args ? *args : json::Value(json::Object{})};
}

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

void serve_command_lines(std::istream& in, std::ostream& out, const CommandTable& table, AppState& state,
                         DictationState& dictation, std::filesystem::path app_data_dir) {
    LineWriter writer(out);
    HeadlessShell shell(writer, std::move(app_data_dir));
    const CommandContext context{state, dictation, shell};
    PendingCalls pending;

    std::string line;
    while (std::getline(in, line)) {
        if (is_blank(line)) continue;
        auto request = read_request(line);
        if (!request) {
            writer.write(json::Object{{"id", request.error().first}, {"err", request.error().second}});
            continue;
        }
        json::Value id = request->id;
        pending.add();
        CommandReply reply{
            [&writer, &pending, id](json::Value result) {
                writer.write(json::Object{{"id", id}, {"ok", std::move(result)}});
                pending.done();
            },
            [&writer, &pending, id](std::string error) {
                writer.write(json::Object{{"id", id}, {"err", std::move(error)}});
                pending.done();
            },
        };
        dispatch_command(table, context, request->cmd, std::move(request->args), std::move(reply));
    }
    pending.wait_until_none();
}

}  // namespace halvern
