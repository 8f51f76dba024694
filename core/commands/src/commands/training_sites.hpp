// Training sites with their photographs, and the export file in which sites
// travel between installations. Bodies of the commands that
// core/commands/src/commands/training_sites.cpp registers; every signed-in
// user may use every command on every site. A failed session check answers
// its own text, with no prefix.
#pragma once

#include "store/sections.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/training.hpp"

namespace halvern::commands {

using records::CreateTrainingSiteRequest;
using records::ExportSite;
using records::TrainingSite;
using records::UpdateTrainingSiteRequest;
using records::UploadedImageInfo;
using records::UploadTrainingSiteImageRequest;

// The file-store folder (below its root) of the sites' photographs, one
// sub-folder per site id.
inline constexpr const char* training_sites_folder = "training_sites";

// "./halvern_files/training_sites/<site id>"; the caller has checked the id
// with file_store::check_plain_name.
std::filesystem::path training_site_image_folder(std::string_view site_id);

// The twelve columns in table order, as every read selects them.
inline constexpr const char* training_site_columns =
    "id, site_name, address, contact_name, contact_phone, contact_email, training_types, notes, images, "
    "featured_image, created_at, updated_at";

// One row of those columns. The two lists are read first; a list text that
// does not read gives an empty list of types and no image list, and is no
// error. Any other column failing its kind fails the row.
DbResult<TrainingSite> map_training_site_row(const Row& row);
DbResult<TrainingSite> query_training_site_row(Statement& statement, const std::string& site_id);

// The row of `site` with its lists written as compact JSON text (images NULL
// when the site has no list).
DbResult<std::int64_t> insert_training_site_row(Database& db, const TrainingSite& site);
// An id without a row changes nothing and is no error.
DbResult<std::int64_t> delete_training_site_row(Database& db, const std::string& site_id);

// All sites by site_name in byte order.
Result<std::vector<TrainingSite>> get_training_sites(const std::string& token, AppState& state);
Result<TrainingSite> get_training_site_by_id(const std::string& token, const std::string& site_id, AppState& state);
// Stores the request as given and answers it, not read back.
Result<TrainingSite> create_training_site(const std::string& token, const CreateTrainingSiteRequest& request,
                                          AppState& state);
// Each present, non-null key replaces the stored value; the rest stay.
Result<TrainingSite> update_training_site(const std::string& token, const std::string& site_id,
                                          const UpdateTrainingSiteRequest& request, AppState& state);
// Only the row goes; the site's photographs stay on disk.
Status delete_training_site(const std::string& token, const std::string& site_id, AppState& state);

// Copies a picked photograph into the site's folder under a new UUID name
// with the source's extension. The site id must be one plain name; the
// site's row is not looked at.
Result<UploadedImageInfo> upload_training_site_image(const std::string& token,
                                                     const UploadTrainingSiteImageRequest& request,
                                                     AppState& state);
// The bytes of a photograph kept in the sites' folder of the file store; any
// other path, once resolved, is refused.
Result<std::vector<std::uint8_t>> read_training_site_image(const std::string& token, const std::string& file_path,
                                                           AppState& state);

// The whole export file: every site with its photographs embedded as
// Base64, pretty-printed. Photographs that cannot be read, or that lie
// outside the sites' folder, are left out.
Result<std::string> export_training_sites(const std::string& token, AppState& state);
// Stores one site of an export file as a new site, its photographs in the new
// site's folder. With `replace_id` the stored site of that id goes, but only
// once the new one is stored. A refused site changes nothing.
Result<TrainingSite> import_training_site(const std::string& token, const ExportSite& site,
                                          const std::optional<std::string>& replace_id, AppState& state);

// The most Base64 text of photographs that one imported site may carry: as
// much as the largest file the shell reads for the page.
inline constexpr std::uint64_t largest_import_image_text = 256ull * 1024 * 1024;

// The store's section of training-site images, for the take-over of an earlier store (its
// copies are not counted at start: a saved record names them later).
file_store::StoredSection training_site_stored_section();

}  // namespace halvern::commands
