/*
 * Turns reports and uploaded image details into JSON objects, field by field in struct order.
 */
#include "records/reports.hpp"

#include "records/json_write.hpp"

namespace halvern::records {

json::Value to_json(const Report& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("case_number", r.case_number);
    o.append("report_types", string_list(r.report_types));
    o.append("description", r.description);
    o.append("content", r.content);
    // The whole list may be absent, which differs from an empty one, hence the optional helper;
    // report_types is a plain vector and takes string_list.
    o.append("images", optional_string_list(r.images));
    o.append("handler_id", r.handler_id);
    o.append("handler_name", r.handler_name);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const UploadedReportImageInfo& r) {
    json::Object o;
    o.append("path", r.path);
    o.append("filename", r.filename);
    return o;
}

}  // namespace halvern::records
