// The headless driver: the command interface served on JSON lines, one
// request a line in, one answer (or event) a line out. Tests and scripts
// call commands through it exactly as the page does.
//
//   in:  {"id": 1, "cmd": "get_teams", "args": {"token": "..."}}
//   out: {"id": 1, "ok": [...]}   or   {"id": 1, "err": "..."}
//   out: {"event": "supervisor-link:state", "payload": {...}}
//
// An answer carries the request's id as the very text it came in (so an id
// beyond what a 64-bit number holds comes back unchanged). A request line
// longer than max_request_line_bytes is read no further than that and
// answered with an error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <ostream>

#include "commands/command_table.hpp"
#include "commands/dictation_state.hpp"
#include "db/app_state.hpp"

namespace halvern {

inline constexpr std::size_t max_request_line_bytes = 64 * 1024 * 1024;

// Reads requests from `in` until it ends, dispatching each as it arrives
// (asynchronous commands answer whenever they finish), then waits for every
// pending answer. Writes to `out` are whole lines, one at a time.
void serve_command_lines(std::istream& in, std::ostream& out, const CommandTable& table, AppState& state,
                         DictationState& dictation, std::filesystem::path app_data_dir);

}  // namespace halvern
