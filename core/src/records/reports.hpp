// Records of incident reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

namespace halvern::records {

struct Report {
    std::string id;
    std::string case_number;
    std::vector<std::string> report_types;
    std::optional<std::string> description;
    std::optional<std::string> content;
    // Three states: absent, present but empty, and present with paths. Check for a value before
    // using the vector.
    std::optional<std::vector<std::string>> images;
    std::string handler_id;
    // May be absent while handler_id is a plain string, so identify the handler by the id.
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

}  // namespace halvern::records
