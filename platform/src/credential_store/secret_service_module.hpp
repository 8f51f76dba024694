// The keyring module halvern-keyring.so (libsecret and GLib's libraries),
// opened by secret_service_store() when the first entry is asked for.
#pragma once

#include "commands/credential_store.hpp"

namespace halvern::platform {

inline constexpr const char* secret_service_module = "halvern-keyring.so";
inline constexpr const char* secret_service_entry = "halvern_secret_service_store";

}  // namespace halvern::platform

// The module's one entry: its store, which lives for the rest of the run.
extern "C" halvern::CredentialStore* halvern_secret_service_store();
