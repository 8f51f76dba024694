// The credential store on the desktop's Secret Service (GNOME Keyring and
// the like, through libsecret): one item a (service, account) pair in the
// default collection, its secret the entry's text.
#pragma once

#include <memory>

#include "commands/credential_store.hpp"

namespace halvern::platform {

std::shared_ptr<CredentialStore> secret_service_store();

}  // namespace halvern::platform
