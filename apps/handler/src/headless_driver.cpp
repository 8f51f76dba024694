#include "headless_driver.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace halvern {

namespace {

// One line at a time on the output, from any thread.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) {}

    void write(const json::Value& message) { write_line(json::to_compact(message)); }

    // {"id":<id_text>,"<kind>":<value>}, the id written as the given JSON text.
    void write_answer(const std::string& id_text, std::string_view kind, const json::Value& value) {
        std::string line = "{\"id\":" + id_text + ",\"";
        line += kind;
        line += "\":" + json::to_compact(value) + "}";
        write_line(std::move(line));
    }

private:
    void write_line(std::string line) {
        line += '\n';
        std::lock_guard<std::mutex> lock(mutex_);
        out_ << line;
        out_.flush();
    }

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
    std::string id_text;  // the id's JSON text as the line has it
    std::string cmd;
    json::Value args;
};

// The text of the member that the parsed object keeps for `key` (the last
// one of that name) in a line that has been parsed as a JSON object.
std::string member_text(std::string_view line, std::string_view key) {
    json::Reader reader(line);
    std::string text;
    if (!reader.begin_object()) return text;
    for (;;) {
        auto name = reader.next_key();
        if (!name || !*name || !reader.expect_colon()) break;
        reader.peek_token();
        const std::size_t start = reader.offset();
        if (!reader.skip_value()) break;
        if (**name == key) text = std::string(line.substr(start, reader.offset() - start));
    }
    return text;
}

using RequestError = std::pair<std::string, std::string>;  // the id's text ("null" for none), the error

// The request of one line, or the error to answer (with the id when the
// line had a usable one).
Result<Request, RequestError> read_request(const std::string& line) {
    auto parsed = json::parse(line);
    if (!parsed) return fail(RequestError{"null", "the line is not JSON: " + parsed.error().text()});
    const json::Value& message = parsed.value();
    if (!message.is_object())
        return fail(RequestError{"null", "a request is a JSON object with \"id\", \"cmd\" and \"args\", found " +
                                             json::describe_value(message)});
    const json::Value* id = message.find("id");
    if (!id || !(id->is_number() || id->is_string()))
        return fail(RequestError{"null", "the request's \"id\" must be a number or a string"});
    std::string id_text = member_text(line, "id");
    const json::Value* cmd = message.find("cmd");
    if (!cmd || !cmd->is_string())
        return fail(RequestError{id_text, "the request's \"cmd\" must be a command name (a string)"});
    const json::Value* args = message.find("args");
    return Request{std::move(id_text), cmd->as_string(), args ? *args : json::Value(json::Object{})};
}

enum class LineRead { Line, TooLong, End };

// The next line of `in`, without its line break, holding at most `limit`
// bytes: the rest of a longer line is read and dropped.
LineRead read_bounded_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool too_long = false;
    for (;;) {
        int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (too_long) return LineRead::TooLong;
            return line.empty() ? LineRead::End : LineRead::Line;
        }
        if (c == '\n') return too_long ? LineRead::TooLong : LineRead::Line;
        if (too_long) continue;
        if (line.size() == limit) {
            too_long = true;
            std::string().swap(line);
            continue;
        }
        line += static_cast<char>(c);
    }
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
    for (;;) {
        LineRead read = read_bounded_line(in, line, max_request_line_bytes);
        if (read == LineRead::End) break;
        if (read == LineRead::TooLong) {
            writer.write_answer("null", "err",
                                "the request line is longer than " + std::to_string(max_request_line_bytes) +
                                    " bytes");
            continue;
        }
        if (is_blank(line)) continue;
        auto request = read_request(line);
        if (!request) {
            writer.write_answer(request.error().first, "err", request.error().second);
            continue;
        }
        std::string id = request->id_text;
        pending.add();
        CommandReply reply{
            [&writer, &pending, id](json::Value result) {
                writer.write_answer(id, "ok", result);
                pending.done();
            },
            [&writer, &pending, id](std::string error) {
                writer.write_answer(id, "err", error);
                pending.done();
            },
        };
        dispatch_command(table, context, request->cmd, std::move(request->args), std::move(reply));
    }
    pending.wait_until_none();
}

}  // namespace halvern
