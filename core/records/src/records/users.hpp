// Records of accounts, sign-in, teams, team files, team statistics and the
// password protection, as the commands answer them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/users.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records {

struct AuthResponse {
    User user;
    std::string token;
};

// A handler-and-dog team. The handler's account id is not part of the answer.
struct Team {
    std::string id;
    std::string handler_name;
    std::string k9_name;
    std::optional<std::string> photo_path;
    std::optional<std::string> breed;
    std::optional<std::string> k9_birthdate;
    std::optional<std::string> k9_purchase_date;
    std::optional<std::string> supplier_info;
    std::string status;
    std::vector<std::string> specialties;
    std::string created_at;
    std::string updated_at;
};

struct TeamFile {
    std::string id;
    std::string team_id;
    std::string file_type;
    std::string filename;
    std::string filepath;
    std::int64_t file_size = 0;
    std::string uploaded_at;
};

struct TeamStats {
    std::int32_t total_deployments = 0;
    double total_training_hours = 0;
    std::int32_t certifications_count = 0;
};

struct DetailedTeamStats {
    std::int32_t total_deployments = 0;
    std::int32_t suspect_located = 0;
    std::int32_t give_ups = 0;
    std::int32_t apprehensions = 0;
    std::int32_t hits = 0;
    std::int32_t assist_by_presence = 0;
    std::int32_t physical_deployments = 0;
    std::int32_t house_searches = 0;
    std::int32_t vehicle_searches = 0;
    std::int32_t yard_searches = 0;
    std::int32_t tracking = 0;
    std::int32_t article_searches = 0;
    std::int32_t detection_searches = 0;
};

struct SecurityStatus {
    bool password_protection_enabled = false;
    std::optional<std::string> protected_username;
};

struct EnableProtectionResult {
    std::string recovery_key;
};

json::Value to_json(const User& record);
json::Value to_json(const AuthResponse& record);
json::Value to_json(const Team& record);
json::Value to_json(const TeamFile& record);
json::Value to_json(const TeamStats& record);
json::Value to_json(const DetailedTeamStats& record);
json::Value to_json(const SecurityStatus& record);
json::Value to_json(const EnableProtectionResult& record);

// ---- Requests ----

// A new account; `create_user`, `register_first_user`. The role stays text: the
// command interprets it.
struct CreateUserRequest {
    std::string username;
    std::string password;
    std::string full_name;
    std::string role;
    std::optional<std::string> badge_number;

    bool operator==(const CreateUserRequest&) const = default;
    static const Description<CreateUserRequest>& record_description();
};

// `login`.
struct LoginRequest {
    std::string username;
    std::string password;

    bool operator==(const LoginRequest&) const = default;
    static const Description<LoginRequest>& record_description();
};

// Turning the password protection on; `security_enable_protection`.
struct EnableProtectionRequest {
    std::string username;
    std::string password;
    std::optional<std::string> full_name;
    std::optional<std::string> badge_number;

    bool operator==(const EnableProtectionRequest&) const = default;
    static const Description<EnableProtectionRequest>& record_description();
};

// Turning the protection off with the recovery key; `security_disable_with_recovery`.
struct RecoveryRequest {
    std::string recovery_key;

    bool operator==(const RecoveryRequest&) const = default;
    static const Description<RecoveryRequest>& record_description();
};

// A new team together with its handler's account; `create_team`.
struct CreateTeamRequest {
    std::string handler_name;
    std::string k9_name;
    std::string username;
    std::string password;
    std::optional<std::string> badge_number;
    std::optional<std::string> photo_path;
    std::optional<std::string> breed;
    std::optional<std::string> k9_birthdate;
    std::optional<std::string> k9_purchase_date;
    std::optional<std::string> supplier_info;
    std::optional<std::string> status;
    std::optional<std::vector<std::string>> specialties;

    bool operator==(const CreateTeamRequest&) const = default;
    static const Description<CreateTeamRequest>& record_description();
};

// The whole editable state of a team; `update_team`. None clears the stored value.
struct UpdateTeamRequest {
    std::string handler_name;
    std::string k9_name;
    std::optional<std::string> photo_path;
    std::optional<std::string> breed;
    std::optional<std::string> k9_birthdate;
    std::optional<std::string> k9_purchase_date;
    std::optional<std::string> supplier_info;
    std::string status;
    std::optional<std::vector<std::string>> specialties;

    bool operator==(const UpdateTeamRequest&) const = default;
    static const Description<UpdateTeamRequest>& record_description();
};

// A file on disk to record for a team; `upload_team_file`.
struct UploadTeamFileRequest {
    std::string team_id;
    std::string file_type;
    std::string source_path;

    bool operator==(const UploadTeamFileRequest&) const = default;
    static const Description<UploadTeamFileRequest>& record_description();
};

// The signed-in user's own profile; `update_profile`.
struct UpdateProfileRequest {
    std::string full_name;
    std::optional<std::string> email;

    bool operator==(const UpdateProfileRequest&) const = default;
    static const Description<UpdateProfileRequest>& record_description();
};

// The signed-in handler's own dog; `add_my_k9`, `update_my_k9`.
struct K9Request {
    std::string k9_name;
    std::optional<std::string> breed;
    std::optional<std::string> status;

    bool operator==(const K9Request&) const = default;
    static const Description<K9Request>& record_description();
};

}  // namespace halvern::records
