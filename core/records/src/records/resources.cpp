/*
 * Converts a service login to and from its stored JSON text and derives the status shown for it.
 * Both secret-based functions share one parser and treat a missing secret as no login, but differ
 * on an unreadable one: the window filler drops the error, the status passes it on.
 */
#include "records/resources.hpp"

#include "base/stored_text.hpp"

namespace halvern::records {

json::Value to_json(const ResourceCredentialStatus& r) {
    json::Object o;
    o.append("has_credentials", r.has_credentials);
    o.append("email", r.email);
    return o;
}

// These two names must match the members the parser below looks for, or logins already stored stop
// reading.
std::string stored_credentials_json_text(const StoredCredentials& login) {
    json::Object o;
    o.append("email", login.email);
    o.append("password", login.password);
    return json::to_compact(o);
}

Result<StoredCredentials> stored_credentials_from_json(std::string_view text) {
    // Being static, the table can be used in the lambda below without a capture.
    static constexpr stored::Member members[] = {{"email"}, {"password"}};
    return stored::read_whole_text<StoredCredentials>(text, [](json::Reader& reader) -> stored::Read<StoredCredentials> {
        StoredCredentials login;
        auto read = stored::read_record(reader, "struct StoredCredentials", members,
                                        [&](std::size_t index, json::Reader& r) -> stored::Read<void> {
                                            auto value = stored::read_text(r);
                                            if (!value) return value.failure();
                                            (index == 0 ? login.email : login.password) = std::move(*value);
                                            return {};
                                        });
        if (!read) return read.failure();
        return login;
    });
}

std::optional<StoredCredentials> stored_login_or_none(const std::optional<std::string>& secret) {
    if (!secret) return std::nullopt;
    auto login = stored_credentials_from_json(*secret);
    if (!login) return std::nullopt;
    return std::move(*login);
}

Result<ResourceCredentialStatus> credential_status_from_secret(const std::optional<std::string>& secret) {
    if (!secret) return ResourceCredentialStatus{};
    auto login = stored_credentials_from_json(*secret);
    if (!login) return login.failure();
    // Only the email is moved out; the password is dropped with the local login.
    return ResourceCredentialStatus{true, std::move(login->email)};
}

}  // namespace halvern::records
