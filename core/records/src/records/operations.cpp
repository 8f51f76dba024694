/*
 * Turns deployment, statistics, offense and navigation records into JSON objects, and describes
 * the fields of the matching requests. Each writer appends its keys by hand in the order of the
 * struct, so a new field stays out of the output until it gets a line here. Each request type
 * instead has one description that ties JSON names to struct members and says which may be absent.
 */
#include "records/operations.hpp"

#include "records/json_write.hpp"

namespace halvern::records {

json::Value to_json(const Deployment& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("handler_id", r.handler_id);
    o.append("case_number", r.case_number);
    o.append("search_type", r.search_type);
    o.append("detection_type", r.detection_type);
    o.append("deployment_date", r.deployment_date);
    o.append("location", r.location);
    o.append("suspect_located", r.suspect_located);
    o.append("give_up", r.give_up);
    o.append("apprehension", r.apprehension);
    o.append("hit", r.hit);
    o.append("assist_by_presence", r.assist_by_presence);
    o.append("physical_deployment", r.physical_deployment);
    o.append("notes", r.notes);
    // The stored files are already JSON text, so they go out as a string holding an array, or as
    // null, and not as a nested array. A reader of this record has to parse that string again.
    o.append("files", r.files);
    o.append("created_at", r.created_at);
    return o;
}

// An entry of "area" with 3 becomes ["area",3], an array and not an object with named keys.
json::Value write_search_type_count(const std::pair<std::string, std::int32_t>& entry) {
    return json::Array{json::Value(entry.first), json::Value(entry.second)};
}

json::Value to_json(const DeploymentStats& r) {
    json::Array by_type;
    // Entries keep the order of the vector, and a search type that occurs twice is written twice.
    for (const auto& entry : r.by_search_type) by_type.push_back(write_search_type_count(entry));
    json::Object o;
    o.append("total_deployments", r.total_deployments);
    o.append("by_search_type", std::move(by_type));
    o.append("suspect_located_count", r.suspect_located_count);
    o.append("apprehension_count", r.apprehension_count);
    o.append("hit_rate", r.hit_rate);
    return o;
}

json::Value to_json(const Offense& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("jurisdiction", r.jurisdiction);
    o.append("code", r.code);
    o.append("description", r.description);
    o.append("offense_type", r.offense_type);
    o.append("sentencing_exposure", r.sentencing_exposure);
    o.append("notes", r.notes);
    o.append("created_by", r.created_by);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const NavigationResult& r) {
    json::Object o;
    o.append("status", r.status);
    o.append("latitude", r.latitude);
    o.append("longitude", r.longitude);
    // With no instructions this is an empty array, not null.
    o.append("instructions", string_list(r.instructions));
    return o;
}

// ---- Requests ----

const Description<CreateOffenseRequest>& CreateOffenseRequest::record_description() {
    using R = CreateOffenseRequest;
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held. The order of entries matters too: a request given as an array may stop after the
    // description, so the three that can be left out must stay last.
    static const Description<R> d{"CreateOffenseRequest", {
        required("jurisdiction", &R::jurisdiction),
        required("code", &R::code),
        required("description", &R::description),
        optional("offense_type", &R::offense_type).may_be_left_out(),
        optional("sentencing_exposure", &R::sentencing_exposure).may_be_left_out(),
        optional("notes", &R::notes).may_be_left_out(),
    }};
    return d;
}

const Description<UpdateOffenseRequest>& UpdateOffenseRequest::record_description() {
    using R = UpdateOffenseRequest;
    // All six are optional here, but unlike in the create request none is marked as one that may
    // be left out.
    static const Description<R> d{"UpdateOffenseRequest", {
        optional("jurisdiction", &R::jurisdiction),
        optional("code", &R::code),
        optional("description", &R::description),
        optional("offense_type", &R::offense_type),
        optional("sentencing_exposure", &R::sentencing_exposure),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<CreateDeploymentRequest>& CreateDeploymentRequest::record_description() {
    using R = CreateDeploymentRequest;
    // Here detection_type is an optional entry that sits between required ones, so the entries
    // cannot be split into a required head and an optional tail.
    static const Description<R> d{"CreateDeploymentRequest", {
        required("case_number", &R::case_number),
        required("search_type", &R::search_type),
        optional("detection_type", &R::detection_type),
        required("deployment_date", &R::deployment_date),
        required("location", &R::location),
        required("suspect_located", &R::suspect_located),
        required("give_up", &R::give_up),
        required("apprehension", &R::apprehension),
        required("hit", &R::hit),
        required("assist_by_presence", &R::assist_by_presence),
        required("physical_deployment", &R::physical_deployment),
        optional("notes", &R::notes),
        optional("files", &R::files),
    }};
    return d;
}

const Description<RoutePayload>& RoutePayload::record_description() {
    using R = RoutePayload;
    static const Description<R> d{"RoutePayload", {
        required("destination_raw", &R::destination_raw),
    }};
    return d;
}

}  // namespace halvern::records
