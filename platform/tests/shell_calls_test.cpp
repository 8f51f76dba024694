// The page's calls to the shell: the table the bridge dispatches through, and
// the answers of the calls that need no window.
#include "window_shell/shell_calls.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>

#include "testing/loopback_https_server.hpp"
#include "window_shell/page_bridge.hpp"

namespace halvern::platform {
namespace {

namespace fs = std::filesystem;

// When ok is false, value holds the error text as a JSON string, so both outcomes can be compared
// the same way.
struct Answer {
    bool ok = false;
    json::Value value;
};

// Turns the shell's reply callbacks into a plain return value by blocking on a future. Both
// callbacks share ownership of the promise, so a reply that arrives after the wait gave up still
// has somewhere to go. A call may be answered once: a second set_value would throw.
Answer call(Shell& shell, std::string_view name, json::Value args = json::Object{}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    run_shell_call(shell, name, args,
                   CommandReply{[promise](json::Value v) { promise->set_value({true, std::move(v)}); },
                                [promise](std::string e) { promise->set_value({false, json::Value(std::move(e))}); }});
    // A lost reply becomes a failed answer after 30 seconds instead of hanging the test run.
    if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {false, "no answer"};
    return answered.get();
}

// Compares the operation names the script calls with those the table handles, in both directions.
TEST(ShellCalls, TheBridgeScriptAndTheTableNameTheSameOperations) {
    const std::string script = bridge_script("0123abcd", MapServices{});
    EXPECT_NE(script.find("const nonce = \"0123abcd\";"), std::string::npos);
    EXPECT_EQ(script.find("@NONCE@"), std::string::npos);

    std::set<std::string> in_script;
    // Captures the name in text such as shell("app.getVersion". Only letters and dots match, so a
    // name with a digit or underscore would need a wider pattern. The iterator keeps pointing at
    // this regex and at the script, so both are named variables that outlive the loop.
    const std::regex shell_call(R"(shell\("([A-Za-z.]+)\")");
    for (std::sregex_iterator it(script.begin(), script.end(), shell_call), end; it != end; ++it) {
        in_script.insert((*it)[1].str());
    }
    std::set<std::string> in_table;
    for (const ShellCall& entry : shell_calls()) {
        // A set would silently swallow a repeated name, so the result of each insert is checked.
        EXPECT_TRUE(in_table.insert(std::string(entry.name)).second) << "twice in the table: " << entry.name;
    }
    // A name only in the script would be a call without a handler, and one only in the table could
    // not be reached through the script.
    EXPECT_EQ(in_script, in_table);
}

// A message the reader refuses whole is still answered when its call's
// header stands before what the reader cannot take, as the bridge script
// writes every call.
TEST(ShellCalls, ReadsTheHeaderOfACallWhoseArgumentsTheReaderRefuses) {
    // The member order is part of the contract: nonce, page and id come before args, so they can
    // be read before the arguments cause trouble.
    EXPECT_NE(bridge_script("0123abcd", MapServices{}).find("JSON.stringify({ nonce, page, id, kind, name, args"),
              std::string::npos);
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    struct Case {
        const char* name;
        std::string text;
        // No value means that the header cannot be read.
        std::optional<CallHeader> header;
    };
    const Case cases[] = {
        {"nested 1,000 deep", R"({"nonce":"n1","page":"p","id":7,"kind":"invoke","name":"c","args":{"a":)" + deep + "}}",
         CallHeader{"n1", "p", 7}},
        {"nested one past the limit",
         R"({"nonce":"n1","page":"p","id":8,"args":)" + std::string(128, '[') + std::string(128, ']') + "}",
         CallHeader{"n1", "p", 8}},
        {"cut after the id", R"({"nonce":"n1","page":"p\u0041","id":9,"args":{"a":"\ud800)", CallHeader{"n1", "pA", 9}},
        {"members of other names between", R"({"kind":"invoke","nonce":"n1","x":[[1]],"page":"p","id":10})",
         CallHeader{"n1", "p", 10}},
        {"the id after the deep arguments", R"({"nonce":"n1","page":"p","args":)" + deep + R"(,"id":11})", std::nullopt},
        {"no id", R"({"nonce":"n1","page":"p","args":{}})", std::nullopt},
        {"an id twice", R"({"nonce":"n1","id":1,"id":2,"page":"p"})", std::nullopt},
        {"a nonce twice", R"({"nonce":"n1","nonce":"n2","page":"p","id":1})", std::nullopt},
        {"an id that is text", R"({"nonce":"n1","page":"p","id":"12"})", std::nullopt},
        {"a negative id", R"({"nonce":"n1","page":"p","id":-1})", std::nullopt},
        {"a page that is a number", R"({"nonce":"n1","page":5,"id":1})", std::nullopt},
        {"no object", R"(["n1","p",1])", std::nullopt},
        {"no JSON", "nonce=n1&page=p&id=1", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto header = read_call_header(c.text);
        // This must stop the test on a mismatch: the lines below dereference both headers after
        // looking at only one.
        ASSERT_EQ(header.has_value(), c.header.has_value()) << c.name;
        if (!header) continue;
        EXPECT_EQ(header->nonce, c.header->nonce) << c.name;
        EXPECT_EQ(header->page, c.header->page) << c.name;
        EXPECT_EQ(header->id, c.header->id) << c.name;
    }
}

// Each test gets its own folder and Shell, so options set and paths granted in one do not carry
// over to the next.
struct ShellCallsFixture : ::testing::Test {
    halvern::testing::TempFolder temp;
    Shell shell;
};

TEST_F(ShellCallsFixture, AnswersWithoutAWindow) {
    // The file really exists, so the refusals below come from the missing grant and not from a
    // missing file.
    const std::string unpicked = (temp.path / "notes.txt").string();
    std::ofstream(unpicked) << "x";
    struct Case {
        const char* name;
        json::Value args;
        bool ok;
        json::Value value;
    };
    const Case cases[] = {
        {"app.getVersion", json::Object{}, true, HALVERN_VERSION},
        {"no.such", json::Object{}, false, "unknown shell operation no.such"},
        {"fs.readTextFile", json::Object{{"path", unpicked}}, false,
         "Reading " + unpicked + " is not allowed: choose the file in a dialog first"},
        {"fs.writeTextFile", json::Object{{"path", unpicked}, {"contents", "y"}}, false,
         "Writing " + unpicked + " is not allowed: choose the file in a save dialog first"},
        {"updater.install", json::Object{}, false, "No update to install: check for updates first"},
    };
    for (const auto& c : cases) {
        Answer answer = call(shell, c.name, c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.name;
        // Comparing the compact JSON text covers results and error messages alike and prints both
        // readably on failure.
        EXPECT_EQ(json::to_compact(answer.value), json::to_compact(c.value)) << c.name;
    }
}

// Under automation the dialogs answer from the answers file, and each answer
// grants the page one read (open) or one write (save) of the chosen path.
TEST_F(ShellCallsFixture, DialogsGrantOneReadOrWriteOfTheChosenPath) {
    const fs::path picked = temp.path / "picked.txt";
    const fs::path saved = temp.path / "saved.txt";
    std::ofstream(picked) << "hello";
    const fs::path answers = temp.path / "answers";
    // One JSON value a line, used up in order by the three dialog calls below: an array for the
    // open, a string for the save, null for the cancelled one. The temporary stream closes at the
    // end of this statement, so the answers are on disk before the first dialog.
    std::ofstream(answers) << "[" << json::to_compact(picked.string()) << "]\n"
                           << json::to_compact(saved.string()) << "\nnull\n";
    ASSERT_EQ(setenv("HALVERN_DIALOG_ANSWERS", answers.c_str(), 1), 0);
    shell.options.automation = true;

    // With multiple set the answer is an array, even for a single path.
    Answer opened = call(shell, "dialog.open", json::Object{{"multiple", true}});
    EXPECT_EQ(json::to_compact(opened.value), json::to_compact(json::Array{picked.string()}));
    Answer read = call(shell, "fs.readTextFile", json::Object{{"path", picked.string()}});
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(json::to_compact(read.value), json::to_compact("hello"));
    // The first read used up the grant, so the same path is now refused.
    EXPECT_FALSE(call(shell, "fs.readTextFile", json::Object{{"path", picked.string()}}).ok);

    // A save dialog ignores `multiple`: its answer is the one path.
    Answer chosen = call(shell, "dialog.save", json::Object{{"multiple", true}});
    EXPECT_EQ(json::to_compact(chosen.value), json::to_compact(saved.string()));
    Answer written = call(shell, "fs.writeTextFile", json::Object{{"path", saved.string()}, {"contents", "done"}});
    EXPECT_TRUE(written.ok);
    EXPECT_TRUE(written.value.is_null());
    // The refusal must also leave the file alone: it still holds "done", not "again".
    EXPECT_FALSE(call(shell, "fs.writeTextFile", json::Object{{"path", saved.string()}, {"contents", "again"}}).ok);
    std::ifstream in(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "done");

    // Cancelling is a successful call with a null value, so the page can tell it from an error.
    Answer cancelled = call(shell, "dialog.open", json::Object{});
    EXPECT_TRUE(cancelled.ok);
    EXPECT_TRUE(cancelled.value.is_null());
    // The variable would otherwise outlive this test in the same process.
    unsetenv("HALVERN_DIALOG_ANSWERS");
}

}  // namespace
}  // namespace halvern::platform
