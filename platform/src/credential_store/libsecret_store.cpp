// The credential store on libsecret: the module halvern-keyring.so, opened
// when the first entry is asked for (see secret_service_store.cpp).
#include <libsecret/secret.h>

#include "credential_store/secret_service_module.hpp"

#include <string>

namespace halvern::platform {

namespace {

// Items carry the entry's service and account as attributes; the schema
// name keeps them apart from other programs' items.
const SecretSchema* login_schema() {
    // Static, because callers receive a pointer to it. The entry with the null name ends the
    // attribute list.
    static const SecretSchema schema = {
        "org.halvern.ServiceLogin",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Takes ownership of the error: the text is copied first, then the error is freed. Only the local
// pointer is cleared, so the caller must not use its own again.
std::string error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Names one keyring item by service and account; writing, reading and removing all find it through
// the same attributes. It owns one reference to the service connection, which is why it cannot be
// copied: a second destructor would release that reference again.
class SecretServiceEntry : public CredentialEntry {
public:
    SecretServiceEntry(SecretService* service, std::string service_name, std::string account)
        : service_(service), service_name_(std::move(service_name)), account_(std::move(account)) {}
    ~SecretServiceEntry() override { g_object_unref(service_); }
    SecretServiceEntry(const SecretServiceEntry&) = delete;
    SecretServiceEntry& operator=(const SecretServiceEntry&) = delete;

    // An item with the same attributes is replaced, so writing twice leaves one item. The table
    // and the value are released before the result is checked, which covers both outcomes.
    Result<void> write_secret(const std::string& secret) override {
        std::string label = "Halvern login for " + service_name_;
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GHashTable* attributes = attributes_table();
        GError* error = nullptr;
        gboolean stored = secret_service_store_sync(service_, login_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                    label.c_str(), value, nullptr, &error);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        if (!stored) return fail(error_text(error));
        return {};
    }

    Result<std::optional<std::string>> read_secret() override {
        GHashTable* attributes = attributes_table();
        GError* error = nullptr;
        SecretValue* value = secret_service_lookup_sync(service_, login_schema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        // A null value comes back both on failure and when no item matches, so the error is
        // checked first; a missing item is an empty optional, not a failure.
        if (error) return fail(error_text(error));
        if (!value) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The bytes belong to the value, so they are copied, by length, before it is released.
        std::string secret(bytes, length);
        secret_value_unref(value);
        return std::optional<std::string>(std::move(secret));
    }

    Result<void> remove() override {
        GHashTable* attributes = attributes_table();
        GError* error = nullptr;
        gboolean removed = secret_service_clear_sync(service_, login_schema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        // The call returns false both on an error and when nothing matched; the error tells them
        // apart. Unlike read_secret, a missing item is a failure here.
        if (error) return fail(error_text(error));
        if (!removed) return fail("no such entry");
        return {};
    }

private:
    // The table borrows its keys and values and has no functions to free them, so it must not
    // outlive this entry or a change to its strings. The caller releases the table itself.
    GHashTable* attributes_table() const {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_name_.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
        return attributes;
    }

    SecretService* service_;
    std::string service_name_;
    std::string account_;
};

class SecretServiceStore : public CredentialStore {
public:
    Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        // Opens a session with the service, so that secrets travel encrypted on the bus.
        SecretService* connection = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        // On success the new reference passes to the entry, whose destructor releases it. No item
        // is looked up yet, so an entry can be made for a login that is not stored.
        if (!connection) return fail(error_text(error));
        return std::unique_ptr<CredentialEntry>(std::make_unique<SecretServiceEntry>(connection, service, account));
    }
};

}  // namespace

}  // namespace halvern::platform

// C linkage keeps the exported name equal to the text in secret_service_entry, by which the
// module's user finds it. The store is static, so the caller must not delete it.
extern "C" __attribute__((visibility("default"))) halvern::CredentialStore* halvern_secret_service_store() {
    static halvern::platform::SecretServiceStore store;
    return &store;
}
