/*
 * Carries training records between C++ structs and JSON in three ways. The to_json functions write
 * results, the stored-list functions read and write the JSON text kept for an annual
 * certification, and the record_description functions state which keys a request carries.
 * SpecialtyEntry goes through all three, so its key names stand in three places that must agree.
 * Reading stored text comes in two strengths: read_specialty_list_text returns the error, while
 * the functions ending in or_empty drop it and return an empty list.
 */
#include "records/training.hpp"

#include "records/json_write.hpp"
#include "base/file_lists.hpp"
#include "base/stored_text.hpp"

namespace halvern::records {

json::Value to_json(const SpecialtyEntry& r) {
    json::Object o;
    o.append("specialty", r.specialty);
    o.append("result", r.result);
    o.append("score", r.score);
    o.append("notes", r.notes);
    return o;
}

json::Value to_json(const CertFile& r) {
    json::Object o;
    o.append("path", r.path);
    o.append("name", r.name);
    return o;
}

json::Value to_json(const TrainingLog& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("handler_id", r.handler_id);
    o.append("training_type", r.training_type);
    o.append("training_date", r.training_date);
    o.append("duration_minutes", r.duration_minutes);
    o.append("description", r.description);
    // This and video_files hold JSON array text, so each is written as one JSON string and the
    // receiver has to parse it again; the training_types of a TrainingSite, by contrast, go out as
    // a real array.
    o.append("skills_practiced", r.skills_practiced);
    o.append("notes", r.notes);
    o.append("video_files", r.video_files);
    o.append("created_at", r.created_at);
    return o;
}

json::Value to_json(const Certification& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("handler_id", r.handler_id);
    o.append("certification_name", r.certification_name);
    o.append("certification_type", r.certification_type);
    o.append("issue_date", r.issue_date);
    o.append("expiration_date", r.expiration_date);
    o.append("issuing_agency", r.issuing_agency);
    o.append("certificate_file", r.certificate_file);
    o.append("is_current", r.is_current);
    o.append("created_at", r.created_at);
    return o;
}

json::Value to_json(const ExpiringCertification& r) {
    json::Object o;
    o.append("certification", to_json(r.certification));
    o.append("handler_name", r.handler_name);
    o.append("days_until_expiration", r.days_until_expiration);
    return o;
}

json::Value to_json(const K9TrainingLog& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("training_date", r.training_date);
    o.append("training_site_id", r.training_site_id);
    o.append("training_types", r.training_types);
    o.append("scenario_description", r.scenario_description);
    o.append("performance_rating", r.performance_rating);
    o.append("skills_demonstrated", r.skills_demonstrated);
    o.append("areas_for_improvement", r.areas_for_improvement);
    o.append("remediation_notes", r.remediation_notes);
    o.append("trainer_name", r.trainer_name);
    o.append("trainer_organization", r.trainer_organization);
    o.append("duration_minutes", r.duration_minutes);
    o.append("weather_conditions", r.weather_conditions);
    o.append("temperature", r.temperature);
    o.append("notes", r.notes);
    o.append("document_files", r.document_files);
    o.append("photo_files", r.photo_files);
    o.append("video_files", r.video_files);
    o.append("imported_from", r.imported_from);
    o.append("created_by", r.created_by);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const AnnualCertification& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("cert_year", r.cert_year);
    o.append("cert_date", r.cert_date);
    o.append("expiration_date", r.expiration_date);
    o.append("issuing_agency", r.issuing_agency);
    o.append("evaluator_name", r.evaluator_name);
    o.append("specialties", record_list(r.specialties));
    o.append("overall_notes", r.overall_notes);
    o.append("certificate_files", record_list(r.certificate_files));
    o.append("evaluation_files", record_list(r.evaluation_files));
    o.append("video_files", record_list(r.video_files));
    o.append("created_by", r.created_by);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const TrainingSite& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("site_name", r.site_name);
    o.append("address", r.address);
    o.append("contact_name", r.contact_name);
    o.append("contact_phone", r.contact_phone);
    o.append("contact_email", r.contact_email);
    o.append("training_types", string_list(r.training_types));
    o.append("notes", r.notes);
    // No list and an empty list are different states of this field, so it goes through the
    // optional form, while training_types has a vector to write in every case.
    o.append("images", optional_string_list(r.images));
    o.append("featured_image", r.featured_image);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const UploadedImageInfo& r) {
    json::Object o;
    o.append("path", r.path);
    o.append("filename", r.filename);
    return o;
}

json::Value to_json(const ExportImage& r) {
    json::Object o;
    o.append("filename", r.filename);
    o.append("data_base64", r.data_base64);
    return o;
}

// An entry of the export file is described for reading by ExportSite::record_description, which
// lists the same nine keys in the same order; change both together.
json::Value to_json(const ExportSite& r) {
    json::Object o;
    o.append("site_name", r.site_name);
    o.append("address", r.address);
    o.append("contact_name", r.contact_name);
    o.append("contact_phone", r.contact_phone);
    o.append("contact_email", r.contact_email);
    o.append("training_types", string_list(r.training_types));
    o.append("notes", r.notes);
    o.append("images", record_list(r.images));
    o.append("featured_image_filename", r.featured_image_filename);
    return o;
}

// ---- Stored lists ----

namespace {

// The position in this table is the index that the callback below tests: specialty 0, result 1,
// score 2, notes 3. Moving or inserting an entry without changing those tests would put texts into
// the wrong fields. score and notes are marked Optional to match the optional members of the
// struct.
constexpr stored::Member specialty_members[] = {
    {"specialty"}, {"result"}, {"score", stored::Presence::Optional}, {"notes", stored::Presence::Optional}};

// Reads one stored entry into a local SpecialtyEntry, which the callback fills member by member.
// When the read fails, the failure is returned in place of the entry, so a half-filled one does
// not get out.
stored::Read<SpecialtyEntry> read_stored_specialty(json::Reader& reader) {
    SpecialtyEntry entry;
    auto read = stored::read_record(reader, "struct SpecialtyEntry", specialty_members,
                                    [&](std::size_t index, json::Reader& r) -> stored::Read<void> {
                                        // The first two members must be texts. An entry
                                        // {"specialty":"x","result":"y","score":"9"} takes this
                                        // branch for x and y, takes the other one with index 2 for
                                        // 9, and leaves notes without a value.
                                        if (index < 2) {
                                            auto text = stored::read_text(r);
                                            if (!text) return text.failure();
                                            (index == 0 ? entry.specialty : entry.result) = std::move(*text);
                                        } else {
                                            auto text = stored::read_optional_text(r);
                                            if (!text) return text.failure();
                                            (index == 2 ? entry.score : entry.notes) = std::move(*text);
                                        }
                                        return {};
                                    });
    if (!read) return read.failure();
    return entry;
}

}  // namespace

Result<std::vector<SpecialtyEntry>> read_specialty_list_text(std::string_view text) {
    // read_whole_text takes the entire text, and the lambda says what it holds: a list whose
    // elements are read by read_stored_specialty. The caller gets either a list or an error.
    return stored::read_whole_text<std::vector<SpecialtyEntry>>(text, [](json::Reader& reader) {
        return stored::read_record_list<SpecialtyEntry>(reader, read_stored_specialty);
    });
}

std::vector<SpecialtyEntry> specialties_or_empty(std::string_view stored) {
    auto list = read_specialty_list_text(stored);
    if (!list) return {};
    return std::move(*list);
}

std::vector<CertFile> cert_files_or_empty(const std::optional<std::string>& stored) {
    // NULL has to be answered before the dereference below, which is undefined on an empty
    // optional. Empty text does go on to the decoder, unlike in image_paths_or_none.
    if (!stored) return {};
    auto listed = file_lists::decode_files(*stored, file_lists::ListForm::json);
    if (!listed) return {};
    std::vector<CertFile> files;
    // The loop takes each file by non-const reference because it moves the path out of the local
    // list. An empty name falls back to what follows the last slash or backslash: "certs/a.pdf"
    // has its separator at 5, so substr(6) gives "a.pdf". Without a separator, find_last_of
    // returns npos and npos + 1 wraps to 0, which keeps the whole path. For a path that ends in a
    // separator the name stays empty.
    for (file_lists::ListedFile& file : *listed) {
        // A plain path is named, as the page names a picked one, by its last step.
        std::string name = file.name.empty() ? file.path.substr(file.path.find_last_of("/\\") + 1) : file.name;
        // The path is moved from here, so the name has to be computed first.
        files.push_back({std::move(file.path), std::move(name)});
    }
    return files;
}

std::string specialty_list_json_text(const std::vector<SpecialtyEntry>& items) {
    return json::to_compact(record_list(items));
}

std::string cert_file_list_json_text(const std::vector<CertFile>& items) { return json::to_compact(record_list(items)); }

// ---- Requests ----

const Description<SpecialtyEntry>& SpecialtyEntry::record_description() {
    using R = SpecialtyEntry;
    // Covers entries that arrive inside a request; stored ones are read through specialty_members
    // instead. A new field therefore has to be added to both, and to the writer.
    static const Description<R> d{"SpecialtyEntry", {
        required("specialty", &R::specialty),
        required("result", &R::result),
        optional("score", &R::score),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<CertFile>& CertFile::record_description() {
    using R = CertFile;
    static const Description<R> d{"CertFile", {
        required("path", &R::path),
        required("name", &R::name),
    }};
    return d;
}

const Description<K9TrainingLogRequest>& K9TrainingLogRequest::record_description() {
    using R = K9TrainingLogRequest;
    static const Description<R> d{"K9TrainingLogRequest", {
        required("team_id", &R::team_id),
        required("training_date", &R::training_date),
        optional("training_site_id", &R::training_site_id),
        required("training_types", &R::training_types),
        optional("scenario_description", &R::scenario_description),
        required("performance_rating", &R::performance_rating),
        optional("skills_demonstrated", &R::skills_demonstrated),
        optional("areas_for_improvement", &R::areas_for_improvement),
        optional("remediation_notes", &R::remediation_notes),
        optional("trainer_name", &R::trainer_name),
        optional("trainer_organization", &R::trainer_organization),
        optional("duration_minutes", &R::duration_minutes),
        optional("weather_conditions", &R::weather_conditions),
        optional("temperature", &R::temperature),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<AnnualCertificationRequest>& AnnualCertificationRequest::record_description() {
    using R = AnnualCertificationRequest;
    // The order matters when a request comes as an array: eight elements reach from team_id to
    // overall_notes, and the three defaulted lists after them are then left empty. A new required
    // entry placed behind them would end that short form, so keep the defaulted ones last.
    static const Description<R> d{"AnnualCertificationRequest", {
        required("team_id", &R::team_id),
        required("cert_year", &R::cert_year),
        required("cert_date", &R::cert_date),
        optional("expiration_date", &R::expiration_date),
        optional("issuing_agency", &R::issuing_agency),
        optional("evaluator_name", &R::evaluator_name),
        required("specialties", &R::specialties),
        optional("overall_notes", &R::overall_notes),
        defaulted("certificate_files", &R::certificate_files),
        defaulted("evaluation_files", &R::evaluation_files),
        defaulted("video_files", &R::video_files),
    }};
    return d;
}

const Description<CreateTrainingSiteRequest>& CreateTrainingSiteRequest::record_description() {
    using R = CreateTrainingSiteRequest;
    static const Description<R> d{"CreateTrainingSiteRequest", {
        required("site_name", &R::site_name),
        required("address", &R::address),
        optional("contact_name", &R::contact_name),
        optional("contact_phone", &R::contact_phone),
        optional("contact_email", &R::contact_email),
        required("training_types", &R::training_types),
        optional("notes", &R::notes),
        optional("images", &R::images),
        optional("featured_image", &R::featured_image),
    }};
    return d;
}

const Description<UpdateTrainingSiteRequest>& UpdateTrainingSiteRequest::record_description() {
    using R = UpdateTrainingSiteRequest;
    // The same keys as for a new site, but none is required, because a missing value has to be
    // told apart from a new one. An empty training_types list is a value and differs from leaving
    // the key out.
    static const Description<R> d{"UpdateTrainingSiteRequest", {
        optional("site_name", &R::site_name),
        optional("address", &R::address),
        optional("contact_name", &R::contact_name),
        optional("contact_phone", &R::contact_phone),
        optional("contact_email", &R::contact_email),
        optional("training_types", &R::training_types),
        optional("notes", &R::notes),
        optional("images", &R::images),
        optional("featured_image", &R::featured_image),
    }};
    return d;
}

const Description<UploadTrainingSiteImageRequest>& UploadTrainingSiteImageRequest::record_description() {
    using R = UploadTrainingSiteImageRequest;
    static const Description<R> d{"UploadTrainingSiteImageRequest", {
        required("source_path", &R::source_path),
        required("site_id", &R::site_id),
    }};
    return d;
}

const Description<ExportImage>& ExportImage::record_description() {
    using R = ExportImage;
    static const Description<R> d{"ExportImage", {
        required("filename", &R::filename),
        required("data_base64", &R::data_base64),
    }};
    return d;
}

const Description<ExportSite>& ExportSite::record_description() {
    using R = ExportSite;
    // images is defaulted, so a site without the key gets an empty vector, whereas
    // featured_image_filename is optional and stays without a value. The order follows to_json, so
    // images does not stand last even though it may be left out.
    static const Description<R> d{"ExportSite", {
        required("site_name", &R::site_name),
        required("address", &R::address),
        optional("contact_name", &R::contact_name),
        optional("contact_phone", &R::contact_phone),
        optional("contact_email", &R::contact_email),
        required("training_types", &R::training_types),
        optional("notes", &R::notes),
        defaulted("images", &R::images),
        optional("featured_image_filename", &R::featured_image_filename),
    }};
    return d;
}

const Description<CreateTrainingLogRequest>& CreateTrainingLogRequest::record_description() {
    using R = CreateTrainingLogRequest;
    // skills_practiced and video_files are lists here but JSON array text in the TrainingLog
    // result, so they need converting between the two. duration_minutes is required, unlike in the
    // K9 log request.
    static const Description<R> d{"CreateTrainingLogRequest", {
        required("training_type", &R::training_type),
        required("training_date", &R::training_date),
        required("duration_minutes", &R::duration_minutes),
        required("description", &R::description),
        optional("skills_practiced", &R::skills_practiced),
        optional("notes", &R::notes),
        optional("video_files", &R::video_files),
    }};
    return d;
}

const Description<CreateCertificationRequest>& CreateCertificationRequest::record_description() {
    using R = CreateCertificationRequest;
    // The request has no key for id, handler_id, is_current or created_at, which the Certification
    // result does carry, so a caller cannot set them through this record.
    static const Description<R> d{"CreateCertificationRequest", {
        required("certification_name", &R::certification_name),
        required("certification_type", &R::certification_type),
        required("issue_date", &R::issue_date),
        required("expiration_date", &R::expiration_date),
        required("issuing_agency", &R::issuing_agency),
        optional("certificate_file", &R::certificate_file),
    }};
    return d;
}

}  // namespace halvern::records
