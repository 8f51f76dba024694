#include "records.hpp"

namespace halvern {

std::optional<UserRole> parse_role(std::string_view text) {
    // Full Unicode lower-casing maps no non-ASCII character onto the ASCII
    // letters of the three role words, so ASCII lower-casing decides alike.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "supervisor") return UserRole::Supervisor;
    if (lower == "handler") return UserRole::Handler;
    if (lower == "fundraiser") return UserRole::Fundraiser;
    return std::nullopt;
}

const char* role_stored_text(UserRole role) {
    switch (role) {
        case UserRole::Supervisor: return "supervisor";
        case UserRole::Handler: return "handler";
        case UserRole::Fundraiser: return "fundraiser";
    }
    return "handler";
}

const char* role_display_text(UserRole role) {
    switch (role) {
        case UserRole::Supervisor: return "Supervisor";
        case UserRole::Handler: return "Handler";
        case UserRole::Fundraiser: return "Fundraiser";
    }
    return "Handler";
}

}  // namespace halvern
