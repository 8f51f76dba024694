// halvern-headless: the program's start-up without a window, then the
// command interface on standard input and output (see headless_driver.hpp).
// With --list-commands it prints the command table (the page's contract
// file) and exits without starting up.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <iostream>

#include "base/log.hpp"
#include "commands/command_areas.hpp"
#include "commands/command_export.hpp"
#include "db/data_dir.hpp"
#include "headless_driver.hpp"
#include "platform_parts.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list-commands") == 0) {
        std::cout << halvern::commands::command_table_text(halvern::command_table()) << std::flush;
        return std::cout ? 0 : 1;
    }
    // The start-up lines on standard output, each flushed as it is written,
    // so all of them are out before the first request is read.
    halvern::set_log_output(std::cout);
    auto state = halvern::start_up_or_exit();

    // From here standard output carries only answers and events: the log
    // goes to standard error, and so does anything else written to standard
    // output.
    halvern::set_log_output(std::cerr);
    std::cout.flush();
    int protocol_fd = dup(STDOUT_FILENO);
    if (protocol_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("halvern-headless: cannot set up standard output");
        return halvern::fatal_exit_status;
    }
    __gnu_cxx::stdio_filebuf<char> protocol_buffer(protocol_fd, std::ios::out);
    std::ostream protocol(&protocol_buffer);

    halvern::DictationState dictation;
    halvern::app::install_platform_parts(dictation);
    // Requests are read through a buffer of their own, so that the driver
    // sees a batch that arrived at once (std::cin shares stdio's).
    __gnu_cxx::stdio_filebuf<char> request_buffer(STDIN_FILENO, std::ios::in);
    std::istream requests(&request_buffer);
    halvern::serve_command_lines(requests, protocol, halvern::command_table(), *state, dictation,
                                 halvern::app_data_dir());
    protocol.flush();
    return 0;
}
