// K9 training logs and their documents.
#include "commands/command_areas.hpp"
#include "records/training.hpp"

namespace halvern::commands {

void register_k9_training_commands(CommandTable& t) {
    t.sync("create_k9_training_log", record_result("K9TrainingLog"), not_implemented, app_state(), text("token"), record<records::K9TrainingLogRequest>("request"));
    t.sync("update_k9_training_log", record_result("K9TrainingLog"), not_implemented, app_state(), text("token"), text("id"), record<records::K9TrainingLogRequest>("request"));
    t.sync("delete_k9_training_log", no_result, not_implemented, app_state(), text("token"), text("id"));
    t.sync("get_k9_training_logs", list_result("K9TrainingLog"), not_implemented, app_state(), text("token"), optional_text("teamId"));
    t.sync("attach_k9_training_document", record_result("K9TrainingLog"), not_implemented, app_state(), text("token"), text("trainingId"), text("filePath"), text("fileType"));
}

}  // namespace halvern::commands
