// Incident reports and their images.
#include "commands/command_areas.hpp"
#include "records/reports.hpp"

namespace halvern::commands {

void register_reports_commands(CommandTable& t) {
    t.sync("create_report", record_result("Report"), not_implemented, text("token"), record<records::CreateReportRequest>("request"), app_state());
    t.sync("update_report", record_result("Report"), not_implemented, text("token"), text("reportId"), record<records::UpdateReportRequest>("request"), app_state());
    t.sync("delete_report", no_result, not_implemented, text("token"), text("reportId"), app_state());
    t.sync("get_report_by_id", record_result("Report"), not_implemented, text("token"), text("reportId"), app_state());
    t.sync("get_reports", list_result("Report"), not_implemented, text("token"), app_state());
    t.sync("upload_report_image", record_result("UploadedReportImageInfo"), not_implemented, text("token"), record<records::UploadReportImageRequest>("request"), app_state());
    t.sync("read_report_image", bytes_result, not_implemented, text("token"), text("filePath"), app_state());
}

}  // namespace halvern::commands
