/*
 * Turns task and file records into JSON objects and describes the requests that arrive for them.
 * The to_json functions fix both the key names and the order in which they are written, so
 * renaming or moving an append changes what readers of the result see. Each record_description
 * pairs a JSON key with a struct member and says whether the key must be present; the pairs are
 * spelled out by hand and must be kept in step with the structs.
 */
#include "records/tasks_files.hpp"

#include "records/json_write.hpp"

namespace halvern::records {

json::Value to_json(const TaskFile& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("task_id", r.task_id);
    o.append("file_name", r.file_name);
    o.append("file_path", r.file_path);
    o.append("file_size", r.file_size);
    o.append("uploaded_at", r.uploaded_at);
    return o;
}

json::Value to_json(const TaskWithDetails& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("assigned_to", r.assigned_to);
    o.append("assigned_to_name", r.assigned_to_name);
    o.append("assigned_to_type", r.assigned_to_type);
    o.append("assigned_by", r.assigned_by);
    o.append("assigned_by_name", r.assigned_by_name);
    o.append("title", r.title);
    o.append("description", r.description);
    o.append("due_date", r.due_date);
    o.append("is_completed", r.is_completed);
    o.append("completed_at", r.completed_at);
    o.append("created_at", r.created_at);
    o.append("files", record_list(r.files));
    return o;
}

json::Value to_json(const AssigneeOption& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("name", r.name);
    o.append("assignee_type", r.assignee_type);
    return o;
}

json::Value to_json(const FileInfo& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("filename", r.filename);
    o.append("filepath", r.filepath);
    o.append("size", r.size);
    o.append("uploaded_at", r.uploaded_at);
    return o;
}

// ---- Requests ----

const Description<CreateTaskRequest>& CreateTaskRequest::record_description() {
    using R = CreateTaskRequest;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; C++ runs this construction once even when several threads call at the same time.
    static const Description<R> d{"CreateTaskRequest", {
        required("assigned_to", &R::assigned_to),
        required("title", &R::title),
        optional("description", &R::description),
        required("due_date", &R::due_date),
        optional("file_path", &R::file_path),
    }};
    return d;
}

const Description<UpdateTaskRequest>& UpdateTaskRequest::record_description() {
    using R = UpdateTaskRequest;
    // is_completed is required, so a request cannot leave it out and fall back on the false that
    // the struct starts with.
    static const Description<R> d{"UpdateTaskRequest", {
        required("title", &R::title),
        optional("description", &R::description),
        required("due_date", &R::due_date),
        required("is_completed", &R::is_completed),
    }};
    return d;
}

const Description<UploadFileRequest>& UploadFileRequest::record_description() {
    using R = UploadFileRequest;
    static const Description<R> d{"UploadFileRequest", {
        required("source_path", &R::source_path),
        required("category", &R::category),
        required("entity_id", &R::entity_id),
    }};
    return d;
}

}  // namespace halvern::records
