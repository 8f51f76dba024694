// Training sites, their images, and their export and import.
#include "commands/command_areas.hpp"
#include "records/training.hpp"

namespace halvern::commands {

void register_training_sites_commands(CommandTable& t) {
    t.sync("create_training_site", record_result("TrainingSite"), not_implemented, text("token"), record<records::CreateTrainingSiteRequest>("request"), app_state());
    t.sync("update_training_site", record_result("TrainingSite"), not_implemented, text("token"), text("siteId"), record<records::UpdateTrainingSiteRequest>("request"), app_state());
    t.sync("delete_training_site", no_result, not_implemented, text("token"), text("siteId"), app_state());
    t.sync("get_training_site_by_id", record_result("TrainingSite"), not_implemented, text("token"), text("siteId"), app_state());
    t.sync("get_training_sites", list_result("TrainingSite"), not_implemented, text("token"), app_state());
    t.sync("export_training_sites", text_result, not_implemented, text("token"), app_state());
    t.sync("import_training_site", record_result("TrainingSite"), not_implemented, text("token"), record<records::ExportSite>("site"), optional_text("replaceId"), app_state());
    t.sync("upload_training_site_image", record_result("UploadedImageInfo"), not_implemented, text("token"), record<records::UploadTrainingSiteImageRequest>("request"), app_state());
    t.sync("read_training_site_image", bytes_result, not_implemented, text("token"), text("filePath"), app_state());
}

}  // namespace halvern::commands
