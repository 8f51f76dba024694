// Records of tasks with their attached files, the assignee choices, and the
// general file store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records {

struct TaskFile {
    std::string id;
    std::string task_id;
    std::string file_name;
    std::string file_path;
    std::int64_t file_size = 0;
    std::string uploaded_at;
};

struct TaskWithDetails {
    std::string id;
    std::string assigned_to;
    std::string assigned_to_name;
    std::string assigned_to_type;  // "user", "team" or "unknown"
    std::string assigned_by;
    std::string assigned_by_name;
    std::string title;
    std::optional<std::string> description;
    std::string due_date;
    bool is_completed = false;
    std::optional<std::string> completed_at;
    std::string created_at;
    std::vector<TaskFile> files;  // newest first
};

struct AssigneeOption {
    std::string id;
    std::string name;
    std::string assignee_type;
};

struct FileInfo {
    std::string id;
    std::string filename;
    std::string filepath;
    std::uint64_t size = 0;
    std::string uploaded_at;
};

json::Value to_json(const TaskFile& record);
json::Value to_json(const TaskWithDetails& record);
json::Value to_json(const AssigneeOption& record);
json::Value to_json(const FileInfo& record);

// ---- Requests ----

// A new task; `create_task`.
struct CreateTaskRequest {
    std::string assigned_to;
    std::string title;
    std::optional<std::string> description;
    std::string due_date;
    std::optional<std::string> file_path;

    bool operator==(const CreateTaskRequest&) const = default;
    static const Description<CreateTaskRequest>& record_description();
};

// The whole editable state of a task; `update_task`.
struct UpdateTaskRequest {
    std::string title;
    std::optional<std::string> description;
    std::string due_date;
    bool is_completed = false;

    bool operator==(const UpdateTaskRequest&) const = default;
    static const Description<UpdateTaskRequest>& record_description();
};

// A file on disk to copy into the file store; `upload_file`.
struct UploadFileRequest {
    std::string source_path;
    std::string category;
    std::string entity_id;

    bool operator==(const UploadFileRequest&) const = default;
    static const Description<UploadFileRequest>& record_description();
};

}  // namespace halvern::records
