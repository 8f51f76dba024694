// Incident reports and their images. Bodies of the commands that
// core/src/commands/reports.cpp registers; each takes the database lock for
// its whole run and sees only the caller's own reports.
#pragma once

#include "store/sections.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/reports.hpp"
#include "records/users.hpp"
#include "base/result.hpp"

namespace halvern::commands {

using records::CreateReportRequest;
using records::Report;
using records::UpdateReportRequest;
using records::UploadedReportImageInfo;
using records::UploadReportImageRequest;

// The ten columns of a Report, in the order read_report_row takes them apart.
inline constexpr const char* report_columns =
    "id, case_number, report_types, description, content, images, handler_id, handler_name, created_at, updated_at";
// A reports row selected with report_columns: report_types (NULL fails; an
// unreadable list is empty) and images (NULL or unreadable: none) first,
// then the other columns in position order.
DbResult<Report> read_report_row(const Row& row);
// One report of one user: ?1 the report's id, ?2 the user's id.
DbResult<Report> query_report_row(Statement& statement, const std::string& report_id, const std::string& handler_id);

// Newest first.
Result<std::vector<Report>> get_reports(const std::string& token, AppState& state);
// Another user's report answers as a missing one ("Query returned no rows").
Result<Report> get_report_by_id(const std::string& token, const std::string& report_id, AppState& state);
Result<Report> create_report(const std::string& token, const CreateReportRequest& request, AppState& state);
// Each field the request carries replaces the stored one; the others stay.
Result<Report> update_report(const std::string& token, const std::string& report_id,
                             const UpdateReportRequest& request, AppState& state);
// Succeeds also when nothing matched; the images stay in the store.
Status delete_report(const std::string& token, const std::string& report_id, AppState& state);
// Copies an image into the report's folder of the file store.
Result<UploadedReportImageInfo> upload_report_image(const std::string& token,
                                                    const UploadReportImageRequest& request, AppState& state);
// An image of one of the caller's reports (any report's, for a supervisor),
// read only from inside the store, as a data address the page shows as it
// stands: "data:", the media type its extension gives, ";base64," and the
// bytes in Base64.
Result<std::string> read_report_image(const std::string& token, const std::string& file_path, AppState& state);

// The largest report image taken at upload and read back: 32 MiB (a
// full-resolution photo from any camera a unit carries).
inline constexpr std::uint64_t report_image_size_limit = 32ull << 20;

// The data address of an image's bytes, with the media type its name gives
// (image_media_type).
std::string image_data_address(std::string_view path, std::string_view bytes);

// Whether the caller may see or remove the images in a report's folder: a
// supervisor, or the report's author. A report id with no row has no author.
bool may_use_report_images(Database& db, const records::User& caller, const std::string& report_id);

// The store's section of report images, for the take-over of an earlier store (its
// copies are not counted at start: a saved record names them later).
file_store::StoredSection report_image_stored_section();

}  // namespace halvern::commands
