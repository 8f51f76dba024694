// The speech model and recording and transcribing dictation.
#include "commands/command_areas.hpp"

namespace halvern::commands {

void register_dictation_commands(CommandTable& t) {
    t.sync("dictation_model_status", record_result("ModelStatus"), not_implemented, text("token"), app_state());
    t.sync("download_dictation_model", record_result("ModelStatus"), not_implemented, text("token"), app_state());
    t.sync("set_dictation_model_path", record_result("ModelStatus"), not_implemented, text("token"), text("path"), app_state());
    t.sync("start_dictation", no_result, not_implemented, text("token"), app_state(), dictation_state());
    t.sync("stop_dictation", record_result("TranscriptResult"), not_implemented, text("token"), app_state(), dictation_state());
    t.sync("cancel_dictation", no_result, not_implemented, text("token"), app_state(), dictation_state());
}

}  // namespace halvern::commands
