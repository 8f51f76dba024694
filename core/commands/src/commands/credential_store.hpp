// The operating system's credential store as the stored-login commands see
// it: one secret text per (service, account) entry. The desktop keyring
// behind it is a platform part (platform/src/credential_store/), installed by
// the program at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace halvern {

class CredentialEntry {
public:
    virtual ~CredentialEntry() = default;
    // Creates or replaces the entry's secret.
    virtual Result<void> write_secret(const std::string& secret) = 0;
    // The secret, or none when there is no entry (a locked store may also
    // answer none).
    virtual Result<std::optional<std::string>> read_secret() = 0;
    virtual Result<void> remove() = 0;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Fails when the store cannot be reached.
    virtual Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service, const std::string& account) = 0;
};

// The store the commands use, set once at start-up; until then every entry
// fails with "no credential store is available to this program".
void install_credential_store(std::shared_ptr<CredentialStore> store);
std::shared_ptr<CredentialStore> installed_credential_store();

}  // namespace halvern
