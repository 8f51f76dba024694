// The contract between whoever receives command calls (the window's script
// bridge, the headless driver) and the command dispatcher.
#pragma once

#include <functional>
#include <string>

#include "base/json.hpp"

namespace halvern {

// How a call is answered: exactly one of the two is called, exactly once,
// possibly from another thread (asynchronous commands answer from a worker).
struct CommandReply {
    std::function<void(json::Value result)> ok;
    std::function<void(std::string error_text)> err;
};

// Hands one call to the dispatcher: the command's name and the parsed
// arguments exactly as the page sent them.
using CommandEntry = std::function<void(std::string name, json::Value args, CommandReply reply)>;

// Emits an event to the page (any thread): {"event": name, "payload": payload}.
using EventSink = std::function<void(std::string event, json::Value payload)>;

}  // namespace halvern
