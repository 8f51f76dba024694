// Records of training: handler training logs and certifications, K9 training
// logs, annual certifications with their specialty results and files, and
// training sites.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records {

// ---- Element records, shared by requests, results and stored lists ----

struct SpecialtyEntry {
    std::string specialty;
    std::string result;
    std::optional<std::string> score;
    std::optional<std::string> notes;

    bool operator==(const SpecialtyEntry&) const = default;
    static const Description<SpecialtyEntry>& record_description();
};

struct CertFile {
    std::string path;
    std::string name;

    bool operator==(const CertFile&) const = default;
    static const Description<CertFile>& record_description();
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

// `specialties_json`: an empty list when the text does not read.
std::vector<SpecialtyEntry> specialties_or_empty(std::string_view stored);
// The three file columns, read as every reader of a JSON file list reads
// them (base/file_lists.hpp): paths, file records and pairs, a plain path
// named by its last step; NULL, empty text and a text that does not read
// give an empty list.
std::vector<CertFile> cert_files_or_empty(const std::optional<std::string>& stored);

// The compact JSON texts under which those lists are stored.
std::string specialty_list_json_text(const std::vector<SpecialtyEntry>& items);
std::string cert_file_list_json_text(const std::vector<CertFile>& items);

// ---- Requests ----

// One entry of a team's training log; `create_k9_training_log`,
// `update_k9_training_log`.
struct K9TrainingLogRequest {
    std::string team_id;
    std::string training_date;
    std::optional<std::string> training_site_id;
    std::vector<std::string> training_types;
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

    bool operator==(const K9TrainingLogRequest&) const = default;
    static const Description<K9TrainingLogRequest>& record_description();
};

// A team's annual certification; `create_annual_certification`,
// `update_annual_certification`. The file lists default to empty only when
// absent (null is refused), and an array may stop after `overall_notes`.
struct AnnualCertificationRequest {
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

    bool operator==(const AnnualCertificationRequest&) const = default;
    static const Description<AnnualCertificationRequest>& record_description();
};

// A new training site; `create_training_site`.
struct CreateTrainingSiteRequest {
    std::string site_name;
    std::string address;
    std::optional<std::string> contact_name;
    std::optional<std::string> contact_phone;
    std::optional<std::string> contact_email;
    std::vector<std::string> training_types;
    std::optional<std::string> notes;
    std::optional<std::vector<std::string>> images;
    std::optional<std::string> featured_image;

    bool operator==(const CreateTrainingSiteRequest&) const = default;
    static const Description<CreateTrainingSiteRequest>& record_description();
};

// Changes to a training site; `update_training_site`. None keeps the stored value.
struct UpdateTrainingSiteRequest {
    std::optional<std::string> site_name;
    std::optional<std::string> address;
    std::optional<std::string> contact_name;
    std::optional<std::string> contact_phone;
    std::optional<std::string> contact_email;
    std::optional<std::vector<std::string>> training_types;
    std::optional<std::string> notes;
    std::optional<std::vector<std::string>> images;
    std::optional<std::string> featured_image;

    bool operator==(const UpdateTrainingSiteRequest&) const = default;
    static const Description<UpdateTrainingSiteRequest>& record_description();
};

// An image file to copy into a site's folder; `upload_training_site_image`.
struct UploadTrainingSiteImageRequest {
    std::string source_path;
    std::string site_id;

    bool operator==(const UploadTrainingSiteImageRequest&) const = default;
    static const Description<UploadTrainingSiteImageRequest>& record_description();
};

// One image of an exported site, its bytes as padded base64.
struct ExportImage {
    std::string filename;
    std::string data_base64;

    bool operator==(const ExportImage&) const = default;
    static const Description<ExportImage>& record_description();
};

// One site entry of the training-site export file; `site` of `import_training_site`.
// `images` defaults to empty only when absent (null is refused).
struct ExportSite {
    std::string site_name;
    std::string address;
    std::optional<std::string> contact_name;
    std::optional<std::string> contact_phone;
    std::optional<std::string> contact_email;
    std::vector<std::string> training_types;
    std::optional<std::string> notes;
    std::vector<ExportImage> images;
    std::optional<std::string> featured_image_filename;

    bool operator==(const ExportSite&) const = default;
    static const Description<ExportSite>& record_description();
};

// The export file's entries, keys in the order the file is written (which is
// also the order their readers describe).
json::Value to_json(const ExportImage& record);
json::Value to_json(const ExportSite& record);

// A handler's own training log; `create_training_log`.
struct CreateTrainingLogRequest {
    std::string training_type;
    std::string training_date;
    std::int32_t duration_minutes = 0;
    std::string description;
    std::optional<std::vector<std::string>> skills_practiced;
    std::optional<std::string> notes;
    std::optional<std::vector<std::string>> video_files;

    bool operator==(const CreateTrainingLogRequest&) const = default;
    static const Description<CreateTrainingLogRequest>& record_description();
};

// A handler's certification; `create_certification`.
struct CreateCertificationRequest {
    std::string certification_name;
    std::string certification_type;
    std::string issue_date;
    std::string expiration_date;
    std::string issuing_agency;
    std::optional<std::string> certificate_file;

    bool operator==(const CreateCertificationRequest&) const = default;
    static const Description<CreateCertificationRequest>& record_description();
};

}  // namespace halvern::records
