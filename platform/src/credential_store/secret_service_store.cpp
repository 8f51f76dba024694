#include "credential_store/secret_service_store.hpp"

#include "base/module_loader.hpp"
#include "credential_store/secret_service_module.hpp"

namespace halvern::platform {

namespace {

// Opens the keyring module on the first entry; a module that cannot be
// opened fails that entry as an unreachable store does.
class SecretServiceStore : public CredentialStore {
public:
    Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service, const std::string& account) override {
        auto store = module_entry<decltype(halvern_secret_service_store)>(secret_service_module, secret_service_entry);
        if (!store) return std::move(store).failure();
        return (*store)()->entry(service, account);
    }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace halvern::platform
