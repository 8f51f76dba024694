// halvern-headless: the program's start-up without a window, then the
// command interface on standard input and output (see headless_driver.hpp).
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <iostream>

#include "commands/command_areas.hpp"
#include "db/data_dir.hpp"
#include "headless_driver.hpp"
#include "startup.hpp"

int main() {
    auto state = halvern::start_up_or_exit();
    std::cout.flush();

    // From here standard output carries only answers and events: whatever
    // else the back end writes there (diagnostics narrate their steps) goes
    // to standard error instead.
    int protocol_fd = dup(STDOUT_FILENO);
    if (protocol_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("halvern-headless: cannot set up standard output");
        return halvern::fatal_exit_status;
    }
    __gnu_cxx::stdio_filebuf<char> protocol_buffer(protocol_fd, std::ios::out);
    std::ostream protocol(&protocol_buffer);

    halvern::DictationState dictation;
    halvern::serve_command_lines(std::cin, protocol, halvern::command_table(), *state, dictation,
                                 halvern::app_data_dir());
    protocol.flush();
    return 0;
}
