/*
 * Answers the page's named shell operations from one fixed table: run_shell_call looks the name up
 * and hands the handler the shell, the arguments and the reply. The version, dialog and file
 * handlers answer before they return, while the two update handlers move the reply onto a detached
 * thread and answer from there. A file call needs a grant held in the shell's scope, and an
 * install needs a release that an earlier check left in the shell under release_mutex.
 */
#include "window_shell/shell_calls.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "text_files.hpp"
#include "window_shell/file_dialogs.hpp"

namespace halvern::platform {

namespace {

void get_version(Shell& shell, const json::Value& args, CommandReply reply);
[[noreturn]] void relaunch(Shell& shell, const json::Value& args, CommandReply reply);
void open_dialog(Shell& shell, const json::Value& args, CommandReply reply);
void save_dialog(Shell& shell, const json::Value& args, CommandReply reply);
void read_picked_text_file(Shell& shell, const json::Value& args, CommandReply reply);
void write_picked_text_file(Shell& shell, const json::Value& args, CommandReply reply);
void check_update(Shell& shell, const json::Value& args, CommandReply reply);
void install_checked_update(Shell& shell, const json::Value& args, CommandReply reply);

// Named as the bridge script sends them (shell_calls_test holds the two lists equal).
const ShellCall table[] = {
    {"dialog.open", open_dialog},
    {"dialog.save", save_dialog},
    {"fs.readTextFile", read_picked_text_file},
    {"fs.writeTextFile", write_picked_text_file},
    {"updater.check", check_update},
    {"updater.install", install_checked_update},
    {"process.relaunch", relaunch},
    {"app.getVersion", get_version},
};

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them from text that is really empty.
std::string text_arg(const json::Value& args, const char* key) {
    const json::Value* v = args.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

// Runs a blocking step on a thread of its own and answers from there.
void off_main_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

void get_version(Shell&, const json::Value&, CommandReply reply) { reply.ok(HALVERN_VERSION); }

// Does not answer: the process image is replaced by the program started anew.
[[noreturn]] void relaunch(Shell& shell, const json::Value&, CommandReply) {
    // These pointers lead into the strings of shell.options.argv, which must stay unchanged until
    // the exec; execv finds the end of the list by the null entry.
    std::vector<char*> argv;
    for (auto& arg : shell.options.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A successful exec discards whatever still sits in the stdio buffers, so they are written out
    // first.
    std::fflush(stdout);
    std::fflush(stderr);
    // Returns only on failure, for instance when the path is empty; the lines below run in that
    // case alone.
    execv(shell.executable.c_str(), argv.data());
    std::fprintf(stderr, "Could not relaunch the program\n");
    // Ends the process without running exit handlers or static destructors.
    std::_Exit(1);
}

void open_dialog(Shell& shell, const json::Value& args, CommandReply reply) {
    DialogRequest request = read_dialog_request(args, false);
    // The request is used twice: to choose the paths and then to shape the answer from them.
    reply.ok(dialog_answer(request, choose_paths(shell, request)));
}

void save_dialog(Shell& shell, const json::Value& args, CommandReply reply) {
    DialogRequest request = read_dialog_request(args, true);
    reply.ok(dialog_answer(request, choose_paths(shell, request)));
}

void read_picked_text_file(Shell& shell, const json::Value& args, CommandReply reply) {
    std::string path = text_arg(args, "path");
    // Taking the grant uses it up, so a read that fails afterwards still costs the page its grant
    // for this path.
    if (auto granted = shell.scope.take_read_grant(path); !granted) return reply.err(granted.error());
    auto text = read_text_file(path);
    text ? reply.ok(std::move(*text)) : reply.err(text.error());
}

void write_picked_text_file(Shell& shell, const json::Value& args, CommandReply reply) {
    std::string path = text_arg(args, "path");
    // Write grants are kept apart from read grants: a file picked for reading cannot be written
    // through this call.
    if (auto granted = shell.scope.take_write_grant(path); !granted) return reply.err(granted.error());
    auto written = write_text_file(path, text_arg(args, "contents"));
    written ? reply.ok(nullptr) : reply.err(written.error());
}

void check_update(Shell& shell, const json::Value&, CommandReply reply) {
    off_main_thread([&shell, reply = std::move(reply)] {
        auto found = check_for_update(shell.updater, HALVERN_VERSION);
        if (!found) return reply.err(found.error());
        // The check above ran without the lock, which covers only the storing and the answer.
        std::lock_guard lock(shell.release_mutex);
        // A failed check has already returned and leaves the earlier release in place; a check
        // that finds nothing stores an empty one, so a later install is refused.
        shell.release = *found;
        if (!*found) return reply.ok(nullptr);
        const Release& r = **found;
        reply.ok(json::Object{{"version", r.version}, {"body", r.body}, {"date", r.date}});
    });
}

void install_checked_update(Shell& shell, const json::Value&, CommandReply reply) {
    off_main_thread([&shell, reply = std::move(reply)] {
        std::optional<Release> release;
        {
            // Copies the release and lets go of the lock, so that a long install does not hold up
            // a check that wants to store its result.
            std::lock_guard lock(shell.release_mutex);
            release = shell.release;
        }
        if (!release) return reply.err("No update to install: check for updates first");
        if (shell.executable.empty()) return reply.err("Could not install the update: the program file is unknown");
        auto installed = install_update(shell.updater, *release, shell.executable);
        installed ? reply.ok(nullptr) : reply.err(installed.error());
    });
}

}  // namespace

std::span<const ShellCall> shell_calls() { return table; }

void run_shell_call(Shell& shell, std::string_view name, const json::Value& args, CommandReply reply) {
    for (const ShellCall& call : table) {
        // The reply is moved into the one handler that matches, which makes that handler
        // responsible for answering.
        if (call.name == name) return call.run(shell, args, std::move(reply));
    }
    reply.err("unknown shell operation " + std::string(name));
}

}  // namespace halvern::platform
