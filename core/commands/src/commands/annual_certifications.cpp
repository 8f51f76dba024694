// Annual certifications with specialties and files.
#include "commands/command_areas.hpp"
#include "records/training.hpp"

namespace halvern::commands {

void register_annual_certifications_commands(CommandTable& t) {
    t.sync("create_annual_certification", record_result("AnnualCertification"), not_implemented, app_state(), text("token"), record<records::AnnualCertificationRequest>("request"));
    t.sync("update_annual_certification", record_result("AnnualCertification"), not_implemented, app_state(), text("token"), text("id"), record<records::AnnualCertificationRequest>("request"));
    t.sync("delete_annual_certification", no_result, not_implemented, app_state(), text("token"), text("id"));
    t.sync("get_annual_certifications", list_result("AnnualCertification"), not_implemented, app_state(), text("token"), optional_text("teamId"));
}

}  // namespace halvern::commands
