/*
 * Finds and installs newer releases of the program. Settings come from the environment or the
 * build, and their server address, the machine's architecture and the running version form the
 * address that check_for_update asks. The Release it returns carries the package address and
 * signature that install_update needs. Installation downloads the package into memory, verifies
 * it, writes it beside the target and renames it into place, so a failure on the way leaves the
 * old program file where it was.
 */
#include "updater.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "base/http_client.hpp"
#include "base/json.hpp"
#include "minisign.hpp"

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset and yields the built-in value.
std::string setting(const char* env, const char* built_in) {
    const char* value = std::getenv(env);
    return value && *value ? value : built_in;
}

// An absent member and one that is not a string both read as empty, so check_for_update can test
// its required members with empty() alone.
std::string member_text(const json::Value& object, const char* key) {
    const json::Value* v = object.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

std::string machine_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

}  // namespace

// Trailing slashes are stripped from the server address, since update_check_address adds its own
// before "update".
UpdaterSettings updater_settings_from_environment() {
    UpdaterSettings settings;
    settings.server = setting("HALVERN_UPDATE_SERVER", HALVERN_UPDATE_SERVER_BUILD);
    settings.public_key = setting("HALVERN_UPDATE_PUBLIC_KEY", HALVERN_UPDATE_PUBLIC_KEY_BUILD);
    while (!settings.server.empty() && settings.server.back() == '/') settings.server.pop_back();
    return settings;
}

std::string update_check_address(const UpdaterSettings& settings, std::string_view current_version) {
    return settings.server + "/update/linux/" + machine_arch() + "/" + std::string(current_version);
}

// Returns -1, 0 or 1. For "v1.10.0" against "1.9.2" the leading v is dropped, 1 equals 1, and 10
// against 9 gives 1. A part that one side lacks counts as 0, so "1.2" equals "1.2.0".
int compare_versions(std::string_view a, std::string_view b) {
    auto split = [](std::string_view v, std::string_view& pre) {
        if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
        auto dash = v.find('-');
        pre = dash == std::string_view::npos ? std::string_view() : v.substr(dash + 1);
        // Without a dash, `dash` is npos and substr returns the whole text.
        return v.substr(0, dash);
    };
    std::string_view pre_a, pre_b;
    std::string_view core_a = split(a, pre_a), core_b = split(b, pre_b);
    while (!core_a.empty() || !core_b.empty()) {
        auto next = [](std::string_view& v) {
            std::uint64_t n = 0;
            std::size_t i = 0;
            for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
                // Digits stop counting once n reaches 10^12, so n stays below 10^13 and cannot
                // overflow, however long the number is.
                if (n < 1'000'000'000'000ull) n = n * 10 + static_cast<std::uint64_t>(v[i] - '0');
            }
            // Also skips the character that ended the number, so each round shortens a text that
            // is not yet empty and the loop ends.
            v.remove_prefix(i < v.size() ? i + 1 : i);
            return n;
        };
        std::uint64_t x = next(core_a), y = next(core_b);
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal numbers, the side without a suffix is the newer one: "2.0.0" beats "2.0.0-beta".
    if (pre_a.empty() != pre_b.empty()) return pre_a.empty() ? 1 : -1;
    return pre_a < pre_b ? -1 : pre_a > pre_b ? 1 : 0;
}

// An empty optional means up to date; a failure means the question could not be answered. Callers
// must tell the two apart.
Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings, std::string_view current_version) {
    if (settings.server.empty()) return fail("Updater endpoint is not configured");
    if (settings.public_key.empty()) return fail("Updater public key is not configured");
    HttpRequest request;
    request.url = update_check_address(settings, current_version);
    request.connect_timeout_ms = 10'000;
    request.total_timeout_ms = 30'000;
    request.ca_file = settings.ca_file;
    auto response = http_request(request);
    if (!response) return fail("Could not reach the update server: " + response.error());
    if (response->status == 204) return std::optional<Release>();
    if (response->status != 200) {
        return fail("The update server answered with HTTP status " + std::to_string(response->status));
    }
    auto parsed = json::parse_text(response->body);
    if (!parsed || !parsed->is_object()) return fail("The update server's answer is not valid");
    Release release{member_text(*parsed, "version"), member_text(*parsed, "notes"), member_text(*parsed, "pub_date"),
                    member_text(*parsed, "url"), member_text(*parsed, "signature")};
    // Notes and date may be missing, but install_update cannot work without an address and a
    // signature.
    if (release.version.empty() || release.url.empty() || release.signature.empty()) {
        return fail("The update server's answer lacks the version, package address or signature");
    }
    // The server may answer 200 with the same or an older release; neither is offered.
    if (compare_versions(release.version, current_version) <= 0) return std::optional<Release>();
    return std::optional<Release>(std::move(release));
}

Status install_update(const UpdaterSettings& settings, const Release& release, const fs::path& target) {
    if (settings.public_key.empty()) return fail("Updater public key is not configured");
    HttpRequest request;
    request.url = release.url;
    request.connect_timeout_ms = 10'000;
    // Half an hour for the whole download, against 30 seconds for the check, as the package may be
    // up to the 1 GiB allowed below.
    request.total_timeout_ms = 30 * 60'000;
    request.max_body_bytes = 1024u * 1024 * 1024;
    request.ca_file = settings.ca_file;
    auto package = http_request(request);
    if (!package) return fail("Could not download the update: " + package.error());
    if (package->status != 200) {
        return fail("Could not download the update: HTTP status " + std::to_string(package->status));
    }
    // Nothing is written before the package is known to be ours.
    if (auto verified = verify_minisign(package->body, release.signature, settings.public_key); !verified) {
        return fail("The update was refused: " + verified.error());
    }
    // Staged in the target's own folder so that the rename stays within one file system.
    fs::path staged = target;
    staged += ".update";
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out.write(package->body.data(), static_cast<std::streamsize>(package->body.size()));
        out.flush();
        // A failed open, write or flush all leave the stream failed, so this one test covers the
        // three.
        if (!out) {
            std::error_code ignored;
            fs::remove(staged, ignored);
            return fail("Could not install the update: cannot write " + staged.string());
        }
    }
    ::chmod(staged.c_str(), 0755);
    std::error_code ec;
    // The rename swaps the directory entry and does not write into the old file, so it works while
    // that program is running. The mode was set beforehand, so the new file does not appear under
    // the target name without it.
    fs::rename(staged, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        return fail("Could not install the update: " + ec.message());
    }
    return {};
}

}  // namespace halvern::platform
