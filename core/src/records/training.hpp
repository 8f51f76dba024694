// Records of training: handler training logs and certifications, K9 training
// logs, annual certifications with their specialty results and files, and
// training sites.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace halvern::records {

// ---- Element records, shared by requests, results and stored lists ----

struct SpecialtyEntry {
    std::string specialty;
    std::string result;
    std::optional<std::string> score;
    std::optional<std::string> notes;

    bool operator==(const SpecialtyEntry&) const = default;
};

struct CertFile {
    std::string path;
    std::string name;

    bool operator==(const CertFile&) const = default;
};

// ---- Results ----

struct TrainingLog {
    std::string id;
    std::string handler_id;
    std::string training_type;
    std::string training_date;
    std::int32_t duration_minutes = 0;
    std::string description;
    std::optional<std::string> skills_practiced;  // compact JSON array text
    std::optional<std::string> notes;
    std::optional<std::string> video_files;  // compact JSON array text
    std::string created_at;
};

struct Certification {
    std::string id;
    std::string handler_id;
    std::string certification_name;
    std::string certification_type;
    std::string issue_date;
    std::string expiration_date;
    std::string issuing_agency;
    std::optional<std::string> certificate_file;
    bool is_current = false;
    std::string created_at;
};

struct ExpiringCertification {
    Certification certification;
    std::string handler_name;
    std::int64_t days_until_expiration = 0;
};

struct K9TrainingLog {
    std::string id;
    std::string team_id;
    std::string training_date;
    std::optional<std::string> training_site_id;
    std::string training_types;  // joined by ","
    std::optional<std::string> scenario_description;
    std::string performance_rating;
    std::optional<std::string> skills_demonstrated;
    std::optional<std::string> areas_for_improvement;
    std::optional<std::string> remediation_notes;
    std::optional<std::string> trainer_name;
    std::optional<std::string> trainer_organization;
    std::optional<std::int32_t> duration_minutes;
    std::optional<std::string> weather_conditions;
    std::optional<std::string> temperature;
    std::optional<std::string> notes;
    std::optional<std::string> document_files;  // paths joined by ","
    std::optional<std::string> photo_files;
    std::optional<std::string> video_files;
    std::optional<std::string> imported_from;
    std::string created_by;
    std::string created_at;
    std::string updated_at;
};

struct AnnualCertification {
    std::string id;
    std::string team_id;
    std::string cert_year;
    std::string cert_date;
    std::optional<std::string> expiration_date;
    std::optional<std::string> issuing_agency;
    std::optional<std::string> evaluator_name;
    std::vector<SpecialtyEntry> specialties;
    std::optional<std::string> overall_notes;
    std::vector<CertFile> certificate_files;
    std::vector<CertFile> evaluation_files;
    std::vector<CertFile> video_files;
    std::string created_by;
    std::string created_at;
    std::string updated_at;
};

struct TrainingSite {
    std::string id;
    std::string site_name;
    std::string address;
    std::optional<std::string> contact_name;
    std::optional<std::string> contact_phone;
    std::optional<std::string> contact_email;
    std::vector<std::string> training_types;
    std::optional<std::string> notes;
    std::optional<std::vector<std::string>> images;
    std::optional<std::string> featured_image;
    std::string created_at;
    std::string updated_at;
};

struct UploadedImageInfo {
    std::string path;
    std::string filename;
};

json::Value to_json(const SpecialtyEntry& record);
json::Value to_json(const CertFile& record);
json::Value to_json(const TrainingLog& record);
json::Value to_json(const Certification& record);
json::Value to_json(const ExpiringCertification& record);
json::Value to_json(const K9TrainingLog& record);
json::Value to_json(const AnnualCertification& record);
json::Value to_json(const TrainingSite& record);
json::Value to_json(const UploadedImageInfo& record);

// ---- Stored lists of an annual certification ----

// Read in one pass; errors end with " at line L column C".
Result<std::vector<SpecialtyEntry>> read_specialty_list_text(std::string_view text);
Result<std::vector<CertFile>> read_cert_file_list_text(std::string_view text);

// `specialties_json`: an empty list when the text does not read.
std::vector<SpecialtyEntry> specialties_or_empty(std::string_view stored);
// The three file columns: NULL and empty text give an empty list without
// reading; a text that does not read gives an empty list too.
std::vector<CertFile> cert_files_or_empty(const std::optional<std::string>& stored);

// The compact JSON texts under which those lists are stored.
std::string specialty_list_json_text(const std::vector<SpecialtyEntry>& items);
std::string cert_file_list_json_text(const std::vector<CertFile>& items);

}  // namespace halvern::records
