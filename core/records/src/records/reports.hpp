// Records of incident reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records {

struct Report {
    std::string id;
    std::string case_number;
    std::vector<std::string> report_types;
    std::optional<std::string> description;
    std::optional<std::string> content;
    std::optional<std::vector<std::string>> images;
    std::string handler_id;
    std::optional<std::string> handler_name;
    std::string created_at;
    std::string updated_at;
};

struct UploadedReportImageInfo {
    std::string path;
    std::string filename;
};

json::Value to_json(const Report& record);
json::Value to_json(const UploadedReportImageInfo& record);

// ---- Requests ----

// A new incident report; `create_report`. An array may stop after `report_types`.
struct CreateReportRequest {
    std::string case_number;
    std::vector<std::string> report_types;
    std::optional<std::string> description;
    std::optional<std::string> content;
    std::optional<std::vector<std::string>> images;

    bool operator==(const CreateReportRequest&) const = default;
    static const Description<CreateReportRequest>& record_description();
};

// Changes to a report; `update_report`. None keeps the stored value.
struct UpdateReportRequest {
    std::optional<std::string> case_number;
    std::optional<std::vector<std::string>> report_types;
    std::optional<std::string> description;
    std::optional<std::string> content;
    std::optional<std::vector<std::string>> images;

    bool operator==(const UpdateReportRequest&) const = default;
    static const Description<UpdateReportRequest>& record_description();
};

// An image file to copy into a report's folder; `upload_report_image`.
struct UploadReportImageRequest {
    std::string source_path;
    std::string report_id;

    bool operator==(const UploadReportImageRequest&) const = default;
    static const Description<UploadReportImageRequest>& record_description();
};

}  // namespace halvern::records
