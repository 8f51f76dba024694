#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "db/data_dir.hpp"
#include "db/statistics.hpp"
#include "store/earlier_stores.hpp"
#include "main_window_events.hpp"
#include "startup.hpp"
#include "window_commands.hpp"
#include "window_shell.hpp"

int main(int argc, char** argv) {
    using namespace halvern;
    platform::ShellOptions options;
    for (int i = 0; i < argc; ++i) {
        options.argv.emplace_back(argv[i]);
        if (std::strcmp(argv[i], platform::automation_switch) == 0) options.automation = true;
    }
    // Start-up and command log lines go to standard output.
    set_log_output(std::cout);
    // The state lives until the process ends: nothing runs at exit.
    static auto state = start_up_or_exit();

    // Files the page shows: the file store in the data folder (rows name
    // copies relative to it), the shell's application data folder (task
    // files, team photos), and the earlier stores that must be kept, where
    // rows name the files that the takeover at this or an earlier start had
    // to leave.
    options.store_parent = state->data_dir;
    options.viewable_folders = {options.store_parent / "halvern_files", app_data_dir()};
    if (auto db = state->db.lock())
        for (const std::filesystem::path& kept : file_store::kept_earlier_stores(**db))
            options.viewable_folders.push_back(kept);
    // Closing the main window ends the process in its handler, so SQLite's
    // advice for a closing connection is taken there first.
    auto on_window_event = [](platform::WindowEventContext& shell, const std::string& label,
                              const platform::WindowEvent& event) {
        if (label == "main" && event.kind == platform::WindowEventKind::CloseRequested)
            if (auto db = state->db.lock()) (void)optimize_statistics(**db);
        app::on_main_window_event(shell, label, event);
    };
    return platform::run_shell(options,
                               app::window_command_entry(*state, platform::emit_to_main_window, &platform::service_windows()),
                               on_window_event);
}
