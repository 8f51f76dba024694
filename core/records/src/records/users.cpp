/*
 * Turns account, sign-in, team and protection records into JSON answers, and describes how the
 * matching requests are read. Each to_json appends its fields to an object in the written order,
 * and the answer for a sign-in nests the one for its user. Each record_description pairs JSON
 * names with struct members in a table that is built on the first call and shared by later calls.
 * A required entry goes with a plain member and an optional entry with a std::optional one, so a
 * change of either kind has to be made in both the struct and the table.
 */
#include "records/users.hpp"

#include "records/json_write.hpp"

namespace halvern::records {

json::Value to_json(const User& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("username", r.username);
    o.append("full_name", r.full_name);
    // The role goes out as whatever role_display_name returns, while the other fields are passed
    // on from the record as they stand.
    o.append("role", role_display_name(r.role));
    o.append("badge_number", r.badge_number);
    o.append("k9_name", r.k9_name);
    o.append("k9_breed", r.k9_breed);
    o.append("k9_certification", r.k9_certification);
    o.append("email", r.email);
    o.append("created_at", r.created_at);
    o.append("is_active", r.is_active);
    return o;
}

// The user stays an object of its own beside the token, so a field added to the User conversion
// also shows up in this answer.
json::Value to_json(const AuthResponse& r) {
    json::Object o;
    o.append("user", to_json(r.user));
    o.append("token", r.token);
    return o;
}

json::Value to_json(const Team& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("handler_name", r.handler_name);
    o.append("k9_name", r.k9_name);
    o.append("photo_path", r.photo_path);
    o.append("breed", r.breed);
    o.append("k9_birthdate", r.k9_birthdate);
    o.append("k9_purchase_date", r.k9_purchase_date);
    o.append("supplier_info", r.supplier_info);
    o.append("status", r.status);
    // The list is a plain vector, not an optional like photo_path or breed, so a team without
    // specialties holds an empty list and has no separate state for none.
    o.append("specialties", string_list(r.specialties));
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const TeamFile& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("file_type", r.file_type);
    o.append("filename", r.filename);
    o.append("filepath", r.filepath);
    o.append("file_size", r.file_size);
    o.append("uploaded_at", r.uploaded_at);
    return o;
}

json::Value to_json(const TeamStats& r) {
    json::Object o;
    o.append("total_deployments", r.total_deployments);
    o.append("total_training_hours", r.total_training_hours);
    o.append("certifications_count", r.certifications_count);
    return o;
}

// The total is written as the record holds it; nothing here adds up the other counters or checks
// them against it.
json::Value to_json(const DetailedTeamStats& r) {
    json::Object o;
    o.append("total_deployments", r.total_deployments);
    o.append("suspect_located", r.suspect_located);
    o.append("give_ups", r.give_ups);
    o.append("apprehensions", r.apprehensions);
    o.append("hits", r.hits);
    o.append("assist_by_presence", r.assist_by_presence);
    o.append("physical_deployments", r.physical_deployments);
    o.append("house_searches", r.house_searches);
    o.append("vehicle_searches", r.vehicle_searches);
    o.append("yard_searches", r.yard_searches);
    o.append("tracking", r.tracking);
    o.append("article_searches", r.article_searches);
    o.append("detection_searches", r.detection_searches);
    return o;
}

json::Value to_json(const SecurityStatus& r) {
    json::Object o;
    o.append("password_protection_enabled", r.password_protection_enabled);
    o.append("protected_username", r.protected_username);
    return o;
}

json::Value to_json(const EnableProtectionResult& r) {
    json::Object o;
    o.append("recovery_key", r.recovery_key);
    return o;
}

// ---- Requests ----

const Description<CreateUserRequest>& CreateUserRequest::record_description() {
    using R = CreateUserRequest;
    // The local static is initialized once, even with several threads calling, and lives until the
    // program ends, so callers may keep the reference. The order of entries matters: a request
    // sent as an array is matched by position, so moving an entry changes what such a request
    // means.
    static const Description<R> d{"CreateUserRequest", {
        required("username", &R::username),
        required("password", &R::password).secret(),
        required("full_name", &R::full_name),
        required("role", &R::role),
        optional("badge_number", &R::badge_number),
    }};
    return d;
}

const Description<LoginRequest>& LoginRequest::record_description() {
    using R = LoginRequest;
    static const Description<R> d{"LoginRequest", {
        required("username", &R::username),
        required("password", &R::password).secret(),
    }};
    return d;
}

// Unlike CreateUserRequest, this request may come without a full name, and it has no role entry at
// all.
const Description<EnableProtectionRequest>& EnableProtectionRequest::record_description() {
    using R = EnableProtectionRequest;
    static const Description<R> d{"EnableProtectionRequest", {
        required("username", &R::username),
        required("password", &R::password).secret(),
        optional("full_name", &R::full_name),
        optional("badge_number", &R::badge_number),
    }};
    return d;
}

const Description<RecoveryRequest>& RecoveryRequest::record_description() {
    using R = RecoveryRequest;
    static const Description<R> d{"RecoveryRequest", {
        required("recovery_key", &R::recovery_key).secret(),
    }};
    return d;
}

// The team's fields and the handler's sign-in fields share one flat record. Status may be left out
// here, and the member is then none, so the code that handles the request has to deal with a
// missing status.
const Description<CreateTeamRequest>& CreateTeamRequest::record_description() {
    using R = CreateTeamRequest;
    static const Description<R> d{"CreateTeamRequest", {
        required("handler_name", &R::handler_name),
        required("k9_name", &R::k9_name),
        required("username", &R::username),
        required("password", &R::password).secret(),
        optional("badge_number", &R::badge_number),
        optional("photo_path", &R::photo_path),
        optional("breed", &R::breed),
        optional("k9_birthdate", &R::k9_birthdate),
        optional("k9_purchase_date", &R::k9_purchase_date),
        optional("supplier_info", &R::supplier_info),
        optional("status", &R::status),
        optional("specialties", &R::specialties),
    }};
    return d;
}

// Status is required here, though optional on creation. A left-out optional field reads as none,
// just like null, so a caller that wants to keep the breed has to send it again with each update.
const Description<UpdateTeamRequest>& UpdateTeamRequest::record_description() {
    using R = UpdateTeamRequest;
    static const Description<R> d{"UpdateTeamRequest", {
        required("handler_name", &R::handler_name),
        required("k9_name", &R::k9_name),
        optional("photo_path", &R::photo_path),
        optional("breed", &R::breed),
        optional("k9_birthdate", &R::k9_birthdate),
        optional("k9_purchase_date", &R::k9_purchase_date),
        optional("supplier_info", &R::supplier_info),
        required("status", &R::status),
        optional("specialties", &R::specialties),
    }};
    return d;
}

const Description<UploadTeamFileRequest>& UploadTeamFileRequest::record_description() {
    using R = UploadTeamFileRequest;
    static const Description<R> d{"UploadTeamFileRequest", {
        required("team_id", &R::team_id),
        required("file_type", &R::file_type),
        required("source_path", &R::source_path),
    }};
    return d;
}

// Leaving out the email and sending null both give none, so the handling code cannot tell the two
// apart.
const Description<UpdateProfileRequest>& UpdateProfileRequest::record_description() {
    using R = UpdateProfileRequest;
    static const Description<R> d{"UpdateProfileRequest", {
        required("full_name", &R::full_name),
        optional("email", &R::email),
    }};
    return d;
}

// Adding and updating share this table, so the name is needed even when only the breed or the
// status changes.
const Description<K9Request>& K9Request::record_description() {
    using R = K9Request;
    static const Description<R> d{"K9Request", {
        required("k9_name", &R::k9_name),
        optional("breed", &R::breed),
        optional("status", &R::status),
    }};
    return d;
}

}  // namespace halvern::records
