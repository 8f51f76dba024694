// Tasks that supervisors assign, with attached PDF files.
#include "commands/command_areas.hpp"
#include "records/tasks_files.hpp"

namespace halvern::commands {

void register_tasks_commands(CommandTable& t) {
    t.sync("create_task", record_result("TaskWithDetails"), not_implemented, shell_handle(), text("token"), record<records::CreateTaskRequest>("request"), app_state());
    t.sync("update_task", record_result("TaskWithDetails"), not_implemented, text("token"), text("taskId"), record<records::UpdateTaskRequest>("request"), app_state());
    t.sync("delete_task", no_result, not_implemented, text("token"), text("taskId"), app_state());
    t.sync("get_all_tasks", list_result("TaskWithDetails"), not_implemented, text("token"), app_state());
    t.sync("get_my_tasks", list_result("TaskWithDetails"), not_implemented, text("token"), app_state());
    t.sync("get_assignee_options", list_result("AssigneeOption"), not_implemented, text("token"), app_state());
    t.sync("upload_task_file", record_result("TaskFile"), not_implemented, shell_handle(), text("token"), text("taskId"), text("filePath"), app_state());
    t.sync("delete_task_file", no_result, not_implemented, text("token"), text("fileId"), app_state());
}

}  // namespace halvern::commands
