// The unit's reference table of offense codes. Bodies of the commands that
// core/commands/src/commands/offenses.cpp registers; any signed-in user may call
// them, and each takes the database lock for its whole run. A failed session
// check answers its text unchanged, with no prefix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "records/operations.hpp"

namespace halvern::commands {

using records::CreateOffenseRequest;
using records::Offense;
using records::UpdateOffenseRequest;

Result<Offense> create_offense(const std::string& token, const CreateOffenseRequest& request, AppState& state);
// Present fields replace the stored ones; absent or null ones keep them.
Result<Offense> update_offense(const std::string& token, const std::string& offense_id,
                               const UpdateOffenseRequest& request, AppState& state);
// Succeeds also for an id that names no offense.
Status delete_offense(const std::string& token, const std::string& offense_id, AppState& state);
// By jurisdiction (byte order), then code (ASCII case ignored).
Result<std::vector<Offense>> get_offenses(const std::string& token, AppState& state);
// Stores the elements one statement each, skipping those whose code and
// description are both blank; answers how many were stored. A failure stops
// the import and keeps what was stored before it.
Result<std::uint64_t> import_offenses(const std::string& token, const std::vector<CreateOffenseRequest>& offenses,
                                      AppState& state);

}  // namespace halvern::commands
