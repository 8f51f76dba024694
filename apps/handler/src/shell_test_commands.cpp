/*
 * Answers by comparing the command name in turn; each path calls the reply once, and an unmatched
 * name gets an error that names it.
 */
#include "shell_test_commands.hpp"

#include <string_view>

namespace halvern::app {

CommandEntry shell_test_commands() {
    return [](std::string name, json::Value args, CommandReply reply) {
        std::string_view command = name;
        if (command == "shell_test_echo") return reply.ok(std::move(args));
        if (command == "shell_test_fail") {
            const json::Value* text = args.find("text");
            // A missing or non-string text gives the fixed message.
            return reply.err(text && text->is_string() ? text->as_string() : std::string("shell test failure"));
        }
        reply.err("command " + name + " is not implemented yet");
    };
}

}  // namespace halvern::app
