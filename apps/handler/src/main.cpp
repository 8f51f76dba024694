#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "commands/command_areas.hpp"
#include "data_dir.hpp"
#include "dictation_state.hpp"
#include "main_window_events.hpp"
#include "startup.hpp"
#include "window_shell.hpp"

int main(int argc, char** argv) {
    using namespace halvern;
    platform::ShellOptions options;
    for (int i = 0; i < argc; ++i) {
        options.argv.emplace_back(argv[i]);
        if (std::strcmp(argv[i], platform::automation_switch) == 0) options.automation = true;
    }
    // These live until the process ends: nothing runs at exit.
    static auto state = start_up_or_exit();
    static DictationState dictation;
    static CommandContext context{*state, dictation, platform::main_window_shell_handle()};

    // Files the page shows: the file store in the working folder and the
    // shell's application data folder (task files, team photos).
    std::error_code ignored;
    options.viewable_folders = {std::filesystem::current_path(ignored) / "halvern_files", app_data_dir()};
    return platform::run_shell(options, make_command_entry(command_table(), context), app::on_main_window_event);
}
