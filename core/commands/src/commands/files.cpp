// The general file store and team photos.
#include "commands/command_areas.hpp"
#include "records/tasks_files.hpp"

namespace halvern::commands {

void register_files_commands(CommandTable& t) {
    t.sync("upload_file", record_result("FileInfo"), not_implemented, app_state(), text("token"), record<records::UploadFileRequest>("request"));
    t.sync("list_files", list_result("FileInfo"), not_implemented, app_state(), text("token"), text("category"), text("entityId"));
    t.sync("delete_file", no_result, not_implemented, app_state(), text("token"), text("filepath"));
    t.sync("get_file_path", text_result, not_implemented, app_state(), text("token"), text("category"), text("entityId"), text("fileId"));
    t.sync("save_team_photo", text_result, not_implemented, shell_handle(), text("token"), text("sourcePath"), app_state());
    t.sync("get_team_photo_data", text_result, not_implemented, text("token"), text("photoPath"), app_state());
}

}  // namespace halvern::commands
