// Training logs and certifications.
#include "commands/command_areas.hpp"
#include "records/training.hpp"

namespace halvern::commands {

void register_training_commands(CommandTable& t) {
    t.sync("create_training_log", record_result("TrainingLog"), not_implemented, app_state(), text("token"), record<records::CreateTrainingLogRequest>("request"));
    t.sync("get_training_logs", list_result("TrainingLog"), not_implemented, app_state(), text("token"), optional_text("handlerId"));
    t.sync("create_certification", record_result("Certification"), not_implemented, app_state(), text("token"), optional_text("handlerId"), record<records::CreateCertificationRequest>("request"));
    t.sync("get_expiring_certifications", list_result("ExpiringCertification"), not_implemented, app_state(), text("token"), i64("days"));
}

}  // namespace halvern::commands
