/*
 * Keeps one process-wide credential store in a mutex-guarded slot that starts with a placeholder
 * whose entries fail. Callers receive a shared pointer, so a store already handed out stays alive
 * after another replaces it.
 */
#include "commands/credential_store.hpp"

#include <mutex>

namespace halvern {

namespace {

class NoCredentialStore : public CredentialStore {
public:
    Result<std::unique_ptr<CredentialEntry>> entry(const std::string&, const std::string&) override {
        return fail("no credential store is available to this program");
    }
};

std::mutex store_mutex;
std::shared_ptr<CredentialStore>& store_slot() {
    static std::shared_ptr<CredentialStore> store = std::make_shared<NoCredentialStore>();
    return store;
}

}  // namespace

// A null store puts the placeholder back, so the slot never holds null.
void install_credential_store(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lock(store_mutex);
    store_slot() = store ? std::move(store) : std::make_shared<NoCredentialStore>();
}

std::shared_ptr<CredentialStore> installed_credential_store() {
    std::lock_guard lock(store_mutex);
    return store_slot();
}

}  // namespace halvern
