// Tasks that one user gives to another (or to a handler-and-dog team), with
// their PDF attachments. Bodies of the commands that
// core/src/commands/tasks.cpp registers; each takes the database lock for
// its run, except while a file is copied.
#pragma once

#include <string>
#include <vector>

#include "db/app_state.hpp"
#include "records/tasks_files.hpp"
#include "base/result.hpp"
#include "store/sections.hpp"
#include "commands/shell_handle.hpp"

namespace halvern::commands {

using records::AssigneeOption;
using records::CreateTaskRequest;
using records::TaskFile;
using records::TaskWithDetails;
using records::UpdateTaskRequest;

// A non-supervisor may only assign to themselves. A PDF named in the request
// is attached; when that fails the task stays, without it, and the failure
// is logged (as is a short trace of the assignee).
Result<TaskWithDetails> create_task(ShellHandle& shell, const std::string& token, const CreateTaskRequest& request,
                                    AppState& state);
// By a supervisor, the assignee, or the handler of the assigned team.
Result<TaskWithDetails> update_task(const std::string& token, const std::string& task_id,
                                    const UpdateTaskRequest& request, AppState& state);
// Supervisors only; the attachments' stored copies go first.
Status delete_task(const std::string& token, const std::string& task_id, AppState& state);
// Open before completed, then by due date: the caller's own, then (for a
// handler) those of their team.
Result<std::vector<TaskWithDetails>> get_my_tasks(const std::string& token, AppState& state);
Result<std::vector<TaskWithDetails>> get_all_tasks(const std::string& token, AppState& state);
// Active users by full name, then the active or training teams by handler name.
Result<std::vector<AssigneeOption>> get_assignee_options(const std::string& token, AppState& state);

// ---- Attachments ----

// Copies a PDF into the shell's task_files folder as task_<id>_<name>.
Result<TaskFile> upload_task_file(ShellHandle& shell, const std::string& token, const std::string& task_id,
                                  const std::string& file_path, AppState& state);
// Supervisors only.
Status delete_task_file(const std::string& token, const std::string& file_id, AppState& state);

// The copies the task file rows name (in <app data>/task_files), for the
// clean-up at start.
file_store::StoredSection task_stored_section(const std::filesystem::path& app_data);

}  // namespace halvern::commands
