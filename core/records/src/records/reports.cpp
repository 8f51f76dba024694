/*
 * Writes reports and uploaded report images as JSON objects and describes the three report
 * requests. The writers append keys in struct order, and each description is a function-local
 * static, built once on first use and returned by reference.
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
    // No images gives null while an empty list gives [], so the two stay apart in the output. The
    // report types above have no such absent state and always give an array.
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

// ---- Requests ----

const Description<CreateReportRequest>& CreateReportRequest::record_description() {
    using R = CreateReportRequest;
    // The three entries that may be left out come last, which is what lets an array stop after the
    // report types.
    static const Description<R> d{"CreateReportRequest", {
        required("case_number", &R::case_number),
        required("report_types", &R::report_types),
        optional("description", &R::description).may_be_left_out(),
        optional("content", &R::content).may_be_left_out(),
        optional("images", &R::images).may_be_left_out(),
    }};
    return d;
}

const Description<UpdateReportRequest>& UpdateReportRequest::record_description() {
    using R = UpdateReportRequest;
    // Even the fields a new report requires are optional here, so a change can name just some of
    // them.
    static const Description<R> d{"UpdateReportRequest", {
        optional("case_number", &R::case_number),
        optional("report_types", &R::report_types),
        optional("description", &R::description),
        optional("content", &R::content),
        optional("images", &R::images),
    }};
    return d;
}

const Description<UploadReportImageRequest>& UploadReportImageRequest::record_description() {
    using R = UploadReportImageRequest;
    static const Description<R> d{"UploadReportImageRequest", {
        required("source_path", &R::source_path),
        required("report_id", &R::report_id),
    }};
    return d;
}

}  // namespace halvern::records
