// The account and team records as commands see them, and the role of an
// account.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern {

enum class UserRole { Supervisor, Handler, Fundraiser };

// Reads a stored role: the whole text lower-cased (not trimmed), then matched
// exactly against the three stored words.
std::optional<UserRole> parse_role(std::string_view text);
// "supervisor", "handler" or "fundraiser", as users.role keeps it.
const char* role_stored_text(UserRole role);
// "Supervisor", "Handler" or "Fundraiser", as results write it.
const char* role_display_text(UserRole role);

// A users row without its password hash.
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

// What opening a session gives its caller. The token is the secret the page
// keeps; the database holds only its digest.
struct Session {
    std::string user_id;
    std::string token;
    std::string expires_at;
};

// A handler-and-dog team; it does not carry teams.handler_id.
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

}  // namespace halvern
