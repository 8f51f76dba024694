#include "headless_driver.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvern {

namespace {

// One line at a time on the output, from any thread. Each line is written
// into one buffer that keeps its room from line to line, line end included,
// and goes out with one write. While the reader holds them back (it has more
// requests in hand), the answers of a batch gather in the stream's buffer
// and go out together.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) {}

    void hold_back(bool hold) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = hold;
        if (!held_) out_.flush();
    }

    // {"id":<id>,"ok":<result>} or {"id":<id>,"err":<text>}, the id written
    // as the very JSON text it came in.
    void answer(std::string_view id_text, const json::Value& result) {
        write_line([&](std::string& line) {
            // A long text (an image's data address) gets its room at once: grown
            // step by step, the line would briefly hold it twice.
            if (result.is_string()) line.reserve(id_text.size() + result.as_string().size() + 32);
            line += "{\"id\":";
            line += id_text;
            line += ",\"ok\":";
            json::write_compact(line, result);
            line += '}';
        });
    }
    void error(std::string_view id_text, std::string_view text) {
        write_line([&](std::string& line) {
            line += "{\"id\":";
            line += id_text;
            line += ",\"err\":";
            json::write_json_string(line, text);
            line += '}';
        });
    }
    // {"event":<name>,"payload":<payload>}
    void event(std::string_view name, const json::Value& payload) {
        write_line([&](std::string& line) {
            line += "{\"event\":";
            json::write_json_string(line, name);
            line += ",\"payload\":";
            json::write_compact(line, payload);
            line += '}';
        });
    }

private:
    // A buffer grown past this by a very large answer is let go afterwards.
    static constexpr std::size_t kept_capacity = std::size_t{4} << 20;

    template <class Fill>
    void write_line(Fill fill) {
        std::lock_guard<std::mutex> lock(mutex_);
        line_.clear();
        fill(line_);
        line_ += '\n';
        out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
        if (!held_) out_.flush();
        if (line_.capacity() > kept_capacity) std::string().swap(line_);
    }

    std::mutex mutex_;
    std::ostream& out_;
    std::string line_;
    bool held_ = false;
};

// The reads of a batch of requests in one read transaction (writes still
// commit one by one). Opened and closed under the database lock; a batch
// ends when no request is waiting, or after batch_limit requests so that a
// client that never pauses still sees other processes' writes.
class BatchReads {
public:
    static constexpr int batch_limit = 64;

    explicit BatchReads(AppState& state) : state_(state) {}
    ~BatchReads() { end(); }

    // Before each request is served; the reader ends the batch itself once
    // nothing is waiting.
    void next_request(bool more_waiting) {
        if (reads_ && ++served_ > batch_limit) end();
        if (!reads_ && more_waiting) begin();
    }
    void end() {
        if (!reads_) return;
        // With the lock poisoned nobody else uses the connection.
        auto lock = state_.db.lock();
        reads_.reset();
    }

private:
    void begin() {
        auto lock = state_.db.lock();
        if (!lock) return;
        reads_.emplace(**lock);
        served_ = 0;
    }

    AppState& state_;
    std::optional<SharedReads> reads_;
    int served_ = 0;
};

class HeadlessShell : public ShellHandle {
public:
    HeadlessShell(LineWriter& writer, std::filesystem::path app_data_dir)
        : writer_(writer), app_data_dir_(std::move(app_data_dir)) {}
    std::filesystem::path app_data_dir() const override { return app_data_dir_; }
    void emit(const std::string& event, const json::Value& payload) override {
        writer_.event(event, payload);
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
// line had a usable one). The request's members are moved out of the parsed
// line, not copied.
Result<Request, RequestError> read_request(const std::string& line) {
    auto parsed = json::parse(line);
    if (!parsed) return fail(RequestError{"null", "the line is not JSON: " + parsed.error().text()});
    json::Value& message = parsed.value();
    if (!message.is_object())
        return fail(RequestError{"null", "a request is a JSON object with \"id\", \"cmd\" and \"args\", found " +
                                             json::describe_value(message)});
    json::Object& members = message.as_object();
    const json::Value* id = members.find("id");
    if (!id || !(id->is_number() || id->is_string()))
        return fail(RequestError{"null", "the request's \"id\" must be a number or a string"});
    std::string id_text = member_text(line, "id");
    json::Value* cmd = members.find("cmd");
    if (!cmd || !cmd->is_string())
        return fail(RequestError{id_text, "the request's \"cmd\" must be a command name (a string)"});
    json::Value* args = members.find("args");
    return Request{std::move(id_text), std::move(cmd->as_string()), args ? std::move(*args) : json::Value(json::Object{})};
}

enum class LineRead { Line, TooLong, End };

// The request lines of `in`, read through a buffer of its own so that the
// driver knows whether a whole further line is already in hand. Only then are
// answers held back and the batch's read kept open: a client that has sent
// part of its next line gets its answers at once.
class RequestLines {
public:
    RequestLines(std::istream& in, std::size_t limit) : in_(in), limit_(limit) {}

    // A whole line has arrived and not been read yet (never waits).
    bool line_in_hand() {
        take_arrived();
        return find_line_end() != std::string::npos;
    }

    // The next line without its line break, waiting for it as long as it
    // takes. A line longer than the limit is read to its end and dropped.
    LineRead next(std::string& line) {
        line.clear();
        for (;;) {
            const std::size_t end = find_line_end();
            if (end != std::string::npos) {
                const bool too_long = dropping_ || end - start_ > limit_;
                if (!too_long) line.assign(pending_, start_, end - start_);
                start_ = end + 1;
                scanned_ = start_;
                dropping_ = false;
                compact();
                return too_long ? LineRead::TooLong : LineRead::Line;
            }
            if (pending_.size() - start_ > limit_) {
                // The rest of this line is read and let go as it comes.
                dropping_ = true;
                pending_.clear();
                start_ = scanned_ = 0;
            }
            const int c = in_.rdbuf()->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in_.setstate(std::ios::eofbit);
                if (dropping_) {
                    dropping_ = false;
                    return LineRead::TooLong;
                }
                if (start_ == pending_.size()) return LineRead::End;
                const bool too_long = pending_.size() - start_ > limit_;
                if (!too_long) line.assign(pending_, start_, std::string::npos);
                pending_.clear();
                start_ = scanned_ = 0;
                if (too_long) return LineRead::TooLong;
                return LineRead::Line;
            }
            pending_ += static_cast<char>(c);
            take_arrived();
        }
    }

private:
    // Where the line in hand ends; each byte is looked at once however the line arrives.
    std::size_t find_line_end() {
        const std::size_t end = pending_.find('\n', scanned_);
        scanned_ = end == std::string::npos ? pending_.size() : end;
        return end;
    }
    // Whatever has arrived, without waiting for more.
    void take_arrived() {
        char chunk[64 * 1024];
        for (;;) {
            const std::streamsize got = in_.readsome(chunk, sizeof chunk);
            if (got <= 0) break;
            pending_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Lines already read are let go of once they are most of the buffer.
    void compact() {
        if (start_ == pending_.size()) {
            pending_.clear();
            start_ = scanned_ = 0;
        } else if (start_ > (std::size_t{1} << 20) && start_ > pending_.size() / 2) {
            pending_.erase(0, start_);
            scanned_ -= start_;
            start_ = 0;
        }
    }

    std::istream& in_;
    const std::size_t limit_;
    std::string pending_;
    std::size_t start_ = 0;    // where the next line begins
    std::size_t scanned_ = 0;  // no line end before here, from start_ on
    bool dropping_ = false;
};

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

void serve_command_lines(std::istream& in, std::ostream& out, const CommandTable& table, AppState& state,
                         DictationState& dictation, std::filesystem::path app_data_dir) {
    LineWriter writer(out);
    HeadlessShell shell(writer, std::move(app_data_dir));
    const CommandContext context{state, dictation, shell};
    PendingCalls pending;

    BatchReads batch(state);
    RequestLines lines(in, max_request_line_bytes);
    std::string line;
    for (;;) {
        // No whole line in hand: what was answered goes out before waiting.
        if (!lines.line_in_hand()) {
            batch.end();
            writer.hold_back(false);
        }
        LineRead read = lines.next(line);
        if (read == LineRead::End) break;
        const bool more = lines.line_in_hand();
        writer.hold_back(more);
        batch.next_request(more);
        if (read == LineRead::TooLong) {
            writer.error("null", "the request line is longer than " + std::to_string(max_request_line_bytes) +
                                     " bytes");
            continue;
        }
        if (is_blank(line)) continue;
        auto request = read_request(line);
        if (!request) {
            writer.error(request.error().first, request.error().second);
            continue;
        }
        pending.add();
        CommandReply reply{
            [&writer, &pending, id = request->id_text](json::Value result) {
                writer.answer(id, result);
                pending.done();
            },
            [&writer, &pending, id = request->id_text](std::string error) {
                writer.error(id, error);
                pending.done();
            },
        };
        dispatch_command(table, context, request->cmd, std::move(request->args), std::move(reply));
    }
    batch.end();
    writer.hold_back(false);
    pending.wait_until_none();
}

}  // namespace halvern
