// The driver's loop in process, with commands of the test's own, where the
// order of answers must be shown without depending on timing.
#include "headless_driver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "db/queries.hpp"
#include "testing/files.hpp"

namespace halvern {
namespace {

using namespace commands;

// Collects the output, and tells when a given text has been written.
class WatchedOutput : public std::streambuf {
public:
    explicit WatchedOutput(std::string watched) : watched_(std::move(watched)) {}
    std::shared_future<void> seen() { return seen_future_; }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        std::istringstream in(text_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        if (!fired_ && text_.find(watched_) != std::string::npos) {
            fired_ = true;
            seen_.set_value();
        }
        return n;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            char ch = static_cast<char>(c);
            xsputn(&ch, 1);
        }
        return c;
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::string watched_;
    bool fired_ = false;
    std::promise<void> seen_;
    std::shared_future<void> seen_future_ = seen_.get_future().share();
};

TEST(HeadlessDriver, AsynchronousCommandStartedFirstAnswersAfterALaterSynchronousOne) {
    WatchedOutput output(R"({"id":2,"ok":"quick"})");
    std::shared_future<void> quick_answered = output.seen();

    CommandTable table;
    // finishes only once the later synchronous call has been answered
    table.async("slow", text_result, [quick_answered]() -> Result<std::string> {
        quick_answered.wait();
        return std::string("slow");
    });
    table.sync("quick", text_result, [](ShellHandle& shell) -> Result<std::string> {
        shell.emit("supervisor-link:state", json::Object{{"connected", false}});
        return std::string("quick");
    }, shell_handle());

    std::istringstream input(R"({"id":1,"cmd":"slow","args":{}})" "\n" R"({"id":2,"cmd":"quick"})" "\n");
    std::ostream out(&output);
    AppState state;
    DictationState dictation;
    serve_command_lines(input, out, table, state, dictation, "/nonexistent");

    EXPECT_EQ(output.lines(), (std::vector<std::string>{
                                  R"({"event":"supervisor-link:state","payload":{"connected":false}})",
                                  R"({"id":2,"ok":"quick"})",
                                  R"({"id":1,"ok":"slow"})",
                              }));
}

// Each line is exactly the compact text of its answer object, escapes and
// all, also after a very large answer has come and gone through the buffer.
TEST(HeadlessDriver, AnswerLinesAreTheCompactTextOfTheirAnswerObjects) {
    CommandTable table;
    table.sync("say", text_result, [](std::string said) -> Result<std::string> { return said; }, text("text"));
    table.sync("refuse", text_result, [](std::string said) -> Result<std::string> { return fail(said); },
               text("text"));
    struct Call {
        json::Value id;
        const char* cmd;
        std::string text;
    };
    const std::vector<Call> calls = {
        {"a\"b\\", "say", "quote \" backslash \\ line\n caf\xc3\xa9 \x01"},
        {7, "refuse", "no \t way"},
        {8, "say", std::string(std::size_t{5} << 20, 'x')},
        {9, "say", "short"},
    };
    std::string input;
    std::vector<std::string> expected;
    for (const auto& call : calls) {
        input += json::to_compact(json::Object{{"id", call.id}, {"cmd", call.cmd}, {"args", json::Object{{"text", call.text}}}}) + "\n";
        expected.push_back(json::to_compact(
            json::Object{{"id", call.id}, {std::string(call.cmd) == "say" ? "ok" : "err", call.text}}));
    }
    std::istringstream in(input);
    std::ostringstream out;
    AppState state;
    DictationState dictation;
    serve_command_lines(in, out, table, state, dictation, "/nonexistent");
    std::vector<std::string> lines;
    std::istringstream written(out.str());
    for (std::string line; std::getline(written, line);) lines.push_back(line);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(out.str().back(), '\n');
}

// Requests that arrive together share one read transaction, and their
// answers stay the same; a request alone, and every write, stands alone.
// Input that arrives in the pieces given, as a pipe would deliver them: the
// piece after a gate is handed over only once the gate's text has been
// written (or, should it never be, after a long wait, which the test then
// reports).
class PacedInput : public std::streambuf {
public:
    struct Piece {
        std::string bytes;
        std::shared_future<void> gate;  // none: at once
    };
    explicit PacedInput(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
    std::vector<bool> gates_opened_in_time;

protected:
    int_type underflow() override {
        if (next_ == pieces_.size()) return traits_type::eof();
        Piece& piece = pieces_[next_++];
        if (piece.gate.valid())
            gates_opened_in_time.push_back(piece.gate.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        current_ = piece.bytes;
        setg(current_.data(), current_.data(), current_.data() + current_.size());
        return traits_type::to_int_type(current_[0]);
    }

private:
    std::vector<Piece> pieces_;
    std::size_t next_ = 0;
    std::string current_;
};

TEST(HeadlessDriver, AnAnswerGoesOutWhileTheNextRequestLineIsStillArriving) {
    CommandTable table;
    table.sync("echo", text_result, [](const std::string& word) -> Result<std::string> { return word; }, text("word"));
    struct Case {
        const char* name;
        std::vector<std::string> before;  // what arrives at once
        std::string gated;                // what arrives only once the first answer is out
    };
    const std::string first = R"({"id":100,"cmd":"echo","args":{"word":"a"}})" "\n";
    const std::string second = R"({"id":101,"cmd":"echo","args":{"word":"b"}})" "\n";
    const Case cases[] = {
        {"half of the next line in the same write", {first + second.substr(0, 20)}, second.substr(20)},
        {"the next line's first byte alone", {first + "{"}, second.substr(1)},
        {"the line end still to come", {first + second.substr(0, second.size() - 1)}, "\n"},
        {"two whole lines, then a part", {first + second + R"({"id":10)"}, R"(2,"cmd":"echo","args":{"word":"c"}})" "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedOutput output(R"({"id":100,"ok":"a"})");
        std::vector<PacedInput::Piece> pieces;
        for (const auto& bytes : c.before) pieces.push_back({bytes, {}});
        pieces.push_back({c.gated, output.seen()});
        PacedInput paced(std::move(pieces));
        std::istream in(&paced);
        std::ostream out(&output);
        AppState state;
        DictationState dictation;
        serve_command_lines(in, out, table, state, dictation, "/nonexistent");
        EXPECT_EQ(paced.gates_opened_in_time, std::vector<bool>{true}) << "the first answer waited for the next line";
        std::vector<std::string> lines = output.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], R"({"id":100,"ok":"a"})");
        EXPECT_EQ(lines[1], R"({"id":101,"ok":"b"})");
    }
}

TEST(HeadlessDriver, ABatchOfRequestsSharesOneReadTransaction) {
    testing::TempDir dir;
    auto db = Database::open(dir / "handler.db");
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(execute_statement(*db, "CREATE TABLE t (n INTEGER)"));
    AppState state{Guarded<Database>(std::move(*db)), dir.path()};

    CommandTable table;
    // "shared" when the read finds a transaction already open, then the row count.
    table.sync("probe", text_result, [](AppState& st) -> Result<std::string> {
        auto guard = st.db.lock();
        if (!guard) return fail(guard.error());
        std::string answer = (*guard)->in_autocommit() ? "own " : "shared ";
        auto rows = row_count(**guard, "SELECT COUNT(*) FROM t");
        if (!rows) return fail(rows.error().text());
        return answer + std::to_string(*rows);
    }, app_state());
    table.sync("add", text_result, [](AppState& st) -> Result<std::string> {
        auto guard = st.db.lock();
        if (!guard) return fail(guard.error());
        if (auto done = execute_statement(**guard, "INSERT INTO t VALUES (1)"); !done) return fail(done.error().text());
        // Committed by its own statement, with no transaction left open.
        return std::string((*guard)->in_autocommit() ? "alone" : "inside");
    }, app_state());

    auto serve = [&](const std::vector<const char*>& commands) {
        std::string input;
        int id = 0;
        for (const char* cmd : commands) input += "{\"id\":" + std::to_string(++id) + ",\"cmd\":\"" + cmd + "\"}\n";
        std::istringstream in(input);
        std::ostringstream out;
        DictationState dictation;
        serve_command_lines(in, out, table, state, dictation, "/nonexistent");
        std::vector<std::string> answers;
        std::istringstream written(out.str());
        for (std::string line; std::getline(written, line);) answers.push_back(json::parse(line)->find("ok")->as_string());
        return answers;
    };
    EXPECT_EQ(serve({"probe", "probe", "add", "probe", "probe"}),
              (std::vector<std::string>{"own 0", "shared 0", "alone", "own 1", "shared 1"}));
    EXPECT_EQ(serve({"probe"}), std::vector<std::string>{"own 1"});
    auto guard = state.db.lock();
    ASSERT_TRUE(guard);
    EXPECT_TRUE((*guard)->in_autocommit());
    // What was written in the batch is in the file for any other connection.
    auto other = Database::open(dir / "handler.db");
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(*row_count(*other, "SELECT COUNT(*) FROM t"), 1);
}

}  // namespace
}  // namespace halvern
