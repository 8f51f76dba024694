// The deployments log: a handler's call-outs and their statistics. Bodies of
// the commands that core/commands/src/commands/operations.cpp registers; each takes
// the database lock for its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/app_state.hpp"
#include "records/operations.hpp"
#include "store/file_store.hpp"
#include "store/sections.hpp"

namespace halvern::commands {

using records::CreateDeploymentRequest;
using records::Deployment;
using records::DeploymentStats;

// Adds a deployment of the signed-in user, whatever the role.
Result<Deployment> create_deployment(AppState& state, const std::string& token, const CreateDeploymentRequest& request);
// Newest first: a supervisor's pick (every handler's when `handler_id` is
// absent or empty), anyone else's own.
Result<std::vector<Deployment>> get_deployments(AppState& state, const std::string& token,
                                                const std::optional<std::string>& handler_id);
// Counts over the same rows, but a supervisor's `handler_id` counts even
// when empty; `year` keeps the dates that begin with it.
Result<DeploymentStats> get_deployment_stats(AppState& state, const std::string& token,
                                             const std::optional<std::string>& handler_id,
                                             std::optional<std::int32_t> year);

// The stored files a deployment's `files` list names (its folder is
// upload_file's deployments/<id>).
file_store::StoredSection deployment_stored_section();

}  // namespace halvern::commands
