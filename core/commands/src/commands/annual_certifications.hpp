// Annual certifications of K9 teams: the specialty results and the lists of
// certificate, evaluation and video files of one yearly evaluation. Bodies of
// the commands that core/commands/src/commands/annual_certifications.cpp registers;
// any signed-in user may use them, for every team.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/app_state.hpp"
#include "db/database.hpp"
#include "records/training.hpp"
#include "base/result.hpp"
#include "store/sections.hpp"

namespace halvern::commands {

using records::AnnualCertification;
using records::AnnualCertificationRequest;

// The section of the file store that keeps copies of the files picked for a
// certification, one folder per certification.
inline constexpr const char* annual_certification_files_folder = "annual_certifications";

// The fifteen columns of an AnnualCertification, in the mapping's order.
inline constexpr const char* annual_certification_columns =
    "id, team_id, cert_year, cert_date, expiration_date, issuing_agency, evaluator_name, specialties_json, "
    "overall_notes, certificate_files, evaluation_files, video_files, created_by, created_at, updated_at";
// Position order; the four list columns are read leniently (a text that does
// not read gives an empty list), but a NULL `specialties_json` fails.
DbResult<AnnualCertification> map_annual_certification_row(const Row& row);
DbResult<AnnualCertification> query_annual_certification_row(Statement& statement,
                                                            const std::string& certification_id);

// All certifications, or one team's, newest cert_date first.
Result<std::vector<AnnualCertification>> get_annual_certifications(AppState& state, const std::string& token,
                                                                   const std::optional<std::string>& team_id);
Result<AnnualCertification> create_annual_certification(AppState& state, const std::string& token,
                                                        const AnnualCertificationRequest& request);
// Replaces every field the request carries; "Certification not found" when
// no row has the id.
Result<AnnualCertification> update_annual_certification(AppState& state, const std::string& token,
                                                        const std::string& id,
                                                        const AnnualCertificationRequest& request);
// An id that names no certification is no error.
Status delete_annual_certification(AppState& state, const std::string& token, const std::string& id);

// The copies the certifications' file lists name, for the clean-up at start.
file_store::StoredSection annual_certification_stored_section();

}  // namespace halvern::commands
