// Records of accounts, sign-in, teams, team files, team statistics and the
// password protection, as the commands answer them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace halvern::records {

enum class UserRole { Supervisor, Handler, Fundraiser };

// "Supervisor", "Handler" or "Fundraiser": the form in which results carry a role.
std::string_view role_display_name(UserRole role);
// The lower-case form kept in `users.role`.
std::string_view role_stored_name(UserRole role);
// Reads a role name in any letter case, untrimmed; any other text is no role.
std::optional<UserRole> parse_role(std::string_view text);

// A user account as commands see it; the password hash is never part of it.
struct User {
    std::string id;
    std::string username;
    std::string full_name;
    UserRole role = UserRole::Handler;
    std::optional<std::string> badge_number;
    std::optional<std::string> k9_name;
    std::optional<std::string> k9_breed;
    std::optional<std::string> k9_certification;
    std::optional<std::string> email;
    std::string created_at;
    bool is_active = true;
};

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

}  // namespace halvern::records
