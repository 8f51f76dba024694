// The supervisor link: the client and host commands (run as tasks) and the review-report builder.
#include "commands/command_areas.hpp"
#include "records/app_requests.hpp"

namespace halvern::commands {

void register_supervisor_link_commands(CommandTable& t) {
    t.async("supervisor_link_status", record_result("LinkStatus"), not_implemented);
    t.async("supervisor_link_connect", record_result("SessionInfo"), not_implemented, shell_handle(), optional_text("url"), text("name"), text("badge"), text("unit"));
    t.async("supervisor_link_push", record_result("PushAck"), not_implemented, text("dtype"), json_value("manifest"), json_value("body"));
    t.async("supervisor_link_disconnect", no_result, not_implemented, shell_handle());
    t.async("supervisor_link_reset_pin", no_result, not_implemented, text("url"));
    t.async("supervisor_link_diagnostics", record_result("DiagReport"), not_implemented, optional_text("url"));
    t.async("supervisor_link_scan", list_result("DiscoveredNode"), not_implemented);
    t.async("supervisor_link_device_id", text_result, not_implemented);
    t.async("supervisor_link_host_start", record_result("HostStatus"), not_implemented, shell_handle(), text("name"));
    t.async("supervisor_link_host_status", record_result("HostStatus"), not_implemented);
    t.async("supervisor_link_host_inbox", list_result("InboxItem"), not_implemented);
    t.async("supervisor_link_host_decide", no_result, not_implemented, shell_handle(), app_state(), text("messageId"), text("decision"), optional_text("note"));
    t.async("supervisor_link_host_stop", no_result, not_implemented, shell_handle());
    t.sync("supervisor_link_build_report", record_result("ReportArtifact"), not_implemented, text("dtype"), text("title"), text("subtitle"), record_list<records::SectionInput>("sections"));
}

}  // namespace halvern::commands
