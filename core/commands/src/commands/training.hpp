// A handler's own training record: training logs and certifications, with the
// certifications about to expire. Bodies of the commands that
// core/commands/src/commands/training.cpp registers; each holds the database lock for
// its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/app_state.hpp"
#include "base/calendar.hpp"
#include "records/training.hpp"
#include "base/result.hpp"

namespace halvern::commands {

using records::Certification;
using records::CreateCertificationRequest;
using records::CreateTrainingLogRequest;
using records::ExpiringCertification;
using records::TrainingLog;

// How many days ahead get_expiring_certifications looks without `days`.
inline constexpr std::int64_t default_expiry_window_days = 30;

// A supervisor sees one handler's logs (or all, without a handler id or with
// the empty one); everybody else sees their own. Newest training date first.
Result<std::vector<TrainingLog>> get_training_logs(AppState& state, const std::string& token,
                                                   const std::optional<std::string>& handler_id);
Result<TrainingLog> create_training_log(AppState& state, const std::string& token,
                                        const CreateTrainingLogRequest& request);

// For the caller, or for the handler a supervisor names. `today` decides
// is_current.
Result<Certification> create_certification_on(AppState& state, const std::string& token,
                                              const std::optional<std::string>& handler_id,
                                              const CreateCertificationRequest& request, DayNumber today);
Result<Certification> create_certification(AppState& state, const std::string& token,
                                           const std::optional<std::string>& handler_id,
                                           const CreateCertificationRequest& request);

// Supervisors only: certifications expiring from `today` to `days` later,
// both ends included, soonest first.
Result<std::vector<ExpiringCertification>> get_expiring_certifications_on(AppState& state, const std::string& token,
                                                                          std::optional<std::int64_t> days,
                                                                          DayNumber today);
Result<std::vector<ExpiringCertification>> get_expiring_certifications(AppState& state, const std::string& token,
                                                                       std::optional<std::int64_t> days);

}  // namespace halvern::commands
