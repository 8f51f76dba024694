// The command table as the contract file the page's tests check their calls
// against: `halvern-headless --list-commands` prints it, and the build writes
// it to <build dir>/command-table.json.
//
//   {"commands": [{"name", "area", "async", "params": [{"key", "kind", "required",
//                  "type"?, "injected"?}], "result": {"kind", "type"?}}],
//    "requests": {<record>: [{"key", "required"}]},
//    "results": {<record>: [<key>, ...]},
//    "outside_services": [<resource id>, ...]}
#pragma once

#include <string>

#include "base/json.hpp"
#include "commands/command_table.hpp"

namespace halvern::commands {

json::Value command_table_json(const CommandTable& table);
// The same, pretty-printed, with a final line break.
std::string command_table_text(const CommandTable& table);

}  // namespace halvern::commands
