// Records of deployments and their statistics, offense codes and the route
// function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records {

// The writer lists these fields by hand, so adding one here also means appending it in to_json.
struct Deployment {
    std::string id;
    std::string handler_id;
    std::string case_number;
    std::string search_type;
    std::optional<std::string> detection_type;
    std::string deployment_date;
    std::string location;
    // The flags start as false, so a record declared without values never holds indeterminate
    // ones.
    bool suspect_located = false;
    bool give_up = false;
    bool apprehension = false;
    bool hit = false;
    bool assist_by_presence = false;
    bool physical_deployment = false;
    std::optional<std::string> notes;
    std::optional<std::string> files;  // compact JSON array text
    std::string created_at;
};

struct DeploymentStats {
    // Counts here are 32 bits wide. A sum made in 64 bits should pass through clamp_to_i32 first,
    // which turns 3000000000 into 2147483647 where a plain cast would wrap.
    std::int32_t total_deployments = 0;
    // A vector of pairs and not a map, so the order chosen by whoever fills it survives into the
    // JSON.
    std::vector<std::pair<std::string, std::int32_t>> by_search_type;
    std::int32_t suspect_located_count = 0;
    std::int32_t apprehension_count = 0;
    // A plain double, so it cannot be absent: a record nobody filled in reports 0, not null.
    double hit_rate = 0;
};

struct Offense {
    std::string id;
    std::string jurisdiction;
    std::string code;
    std::string description;
    std::optional<std::string> offense_type;
    std::optional<std::string> sentencing_exposure;
    std::optional<std::string> notes;
    std::optional<std::string> created_by;
    std::string created_at;
    std::string updated_at;
};

struct NavigationResult {
    std::string status;
    double latitude = 0;
    double longitude = 0;
    std::vector<std::string> instructions;
};

// These overloads must stay in the namespace of their records, because the record_list template
// finds them by argument lookup.
json::Value to_json(const Deployment& record);
json::Value to_json(const DeploymentStats& record);
// One element of `by_search_type`: [search type, count].
json::Value write_search_type_count(const std::pair<std::string, std::int32_t>& entry);
json::Value to_json(const Offense& record);
json::Value to_json(const NavigationResult& record);

// ---- Requests ----

// An offense code; `create_offense`, and each element of `offenses` of
// `import_offenses`. An array may stop after `description`.
struct CreateOffenseRequest {
    std::string jurisdiction;
    std::string code;
    std::string description;
    std::optional<std::string> offense_type;
    std::optional<std::string> sentencing_exposure;
    std::optional<std::string> notes;

    // Compares field by field, so an absent optional and one holding an empty text are different.
    bool operator==(const CreateOffenseRequest&) const = default;
    static const Description<CreateOffenseRequest>& record_description();
};

// Changes to an offense code; `update_offense`. None keeps the stored value.
struct UpdateOffenseRequest {
    // Absence already means "keep", so these fields have no separate way to ask for a value to be
    // removed. An empty text is a present value, not an absent one.
    std::optional<std::string> jurisdiction;
    std::optional<std::string> code;
    std::optional<std::string> description;
    std::optional<std::string> offense_type;
    std::optional<std::string> sentencing_exposure;
    std::optional<std::string> notes;

    bool operator==(const UpdateOffenseRequest&) const = default;
    static const Description<UpdateOffenseRequest>& record_description();
};

// One entry of the deployments log; `create_deployment`.
struct CreateDeploymentRequest {
    std::string case_number;
    std::string search_type;
    std::optional<std::string> detection_type;
    std::string deployment_date;
    std::string location;
    bool suspect_located = false;
    bool give_up = false;
    bool apprehension = false;
    bool hit = false;
    bool assist_by_presence = false;
    bool physical_deployment = false;
    std::optional<std::string> notes;
    // A real list here, while Deployment::files holds JSON text, so the two cannot be assigned to
    // each other directly. None and an empty list are also distinct values.
    std::optional<std::vector<std::string>> files;

    bool operator==(const CreateDeploymentRequest&) const = default;
    static const Description<CreateDeploymentRequest>& record_description();
};

// The destination as typed; `payload` of `parse_and_route`.
struct RoutePayload {
    std::string destination_raw;

    bool operator==(const RoutePayload&) const = default;
    static const Description<RoutePayload>& record_description();
};

}  // namespace halvern::records
