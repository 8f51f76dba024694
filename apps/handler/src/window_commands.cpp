#include "window_commands.hpp"

#include <boost/asio/post.hpp>

#include <memory>
#include <utility>

#include "base/async_runtime.hpp"
#include "commands/command_areas.hpp"
#include "commands/command_table.hpp"
#include "commands/dictation_state.hpp"
#include "commands/shell_handle.hpp"
#include "db/data_dir.hpp"
#include "platform_parts.hpp"

namespace halvern::app {

namespace {

class WindowShellHandle : public ShellHandle {
public:
    WindowShellHandle(EventSink emit, ServiceWindows* windows) : emit_(std::move(emit)), windows_(windows) {}
    std::filesystem::path app_data_dir() const override { return halvern::app_data_dir(); }
    void emit(const std::string& event, const json::Value& payload) override { emit_(event, payload); }
    bool has_windows() const override { return true; }
    ServiceWindows* service_windows() override { return windows_; }

private:
    EventSink emit_;
    ServiceWindows* windows_;
};

// What the entry's calls share, alive as long as a copy of the entry is; the
// shell keeps the entry until the process ends, so asynchronous tasks (which
// hold the context by reference) never outlive it.
struct WindowCommands {
    WindowCommands(AppState& state, EventSink emit, ServiceWindows* windows)
        : shell(std::move(emit), windows), context{state, dictation, shell} {
        install_platform_parts(dictation);
    }
    DictationState dictation;
    WindowShellHandle shell;
    CommandContext context;
};

}  // namespace

CommandEntry window_command_entry(AppState& state, EventSink emit_to_page, ServiceWindows* windows) {
    auto shared = std::make_shared<WindowCommands>(state, std::move(emit_to_page), windows);
    return [shared](std::string name, json::Value args, CommandReply reply) {
        // A copy or a download runs elsewhere: the window keeps drawing and
        // answering meanwhile.
        const CommandSpec* spec = command_table().find(name);
        if (spec && spec->runs_off_window_thread) {
            boost::asio::post(long_work_pool(), [shared, name = std::move(name), args = std::move(args),
                                                 reply = std::move(reply)]() mutable {
                dispatch_command(command_table(), shared->context, name, std::move(args), std::move(reply));
            });
            return;
        }
        dispatch_command(command_table(), shared->context, name, std::move(args), std::move(reply));
    };
}

}  // namespace halvern::app
