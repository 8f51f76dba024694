#include "shell_test_commands.hpp"

#include <string_view>
#include <thread>

namespace halvern::app {

CommandEntry shell_test_commands() {
    return [](std::string name, json::Value args, CommandReply reply) {
        std::string_view command = name;
        // Answers from another thread, as asynchronous commands do.
        if (command == "shell_test_echo") {
            return std::thread([args = std::move(args), reply = std::move(reply)] { reply.ok(args); }).detach();
        }
        if (command == "shell_test_fail") {
            const json::Value* text = args.find("text");
            return reply.err(text && text->is_string() ? text->as_string() : std::string("shell test failure"));
        }
        reply.err("command " + name + " is not implemented yet");
    };
}

}  // namespace halvern::app
