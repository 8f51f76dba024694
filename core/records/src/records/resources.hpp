// Records of the outside-service windows: a service login kept in the
// credential store, and what the page is told about it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace halvern::records {

// The secret of a credential-store entry: {"email": ..., "password": ...}.
struct StoredCredentials {
    std::string email;
    std::string password;

    bool operator==(const StoredCredentials&) const = default;
};

// The stored password is never part of it.
struct ResourceCredentialStatus {
    bool has_credentials = false;
    std::optional<std::string> email;
};

json::Value to_json(const ResourceCredentialStatus& record);

// The compact JSON text under which a login is stored.
std::string stored_credentials_json_text(const StoredCredentials& login);

// Reads a stored secret in one pass; errors end with " at line L column C".
// An error text may quote what the secret holds, the password included: it
// may be answered to the signed-in user who owns the entry but must never
// be logged or put into a bug report.
Result<StoredCredentials> stored_credentials_from_json(std::string_view text);

// For filling a login into a service's window: a missing or unreadable
// secret is simply no login.
std::optional<StoredCredentials> stored_login_or_none(const std::optional<std::string>& secret);

// For the status command: no secret (no entry, or the store could not read
// it) is "no login"; a secret that does not read fails with the reader's
// text, position included, unprefixed.
Result<ResourceCredentialStatus> credential_status_from_secret(const std::optional<std::string>& secret);

}  // namespace halvern::records
