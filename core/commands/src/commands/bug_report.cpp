/*
 * Gathers the support service's settings, builds a bug report as JSON and posts it, with each
 * outcome handed back as a Status. Settings come from the environment first, then non-empty
 * database settings replace them. submit_bug_report checks the input, then the address, and blocks
 * on the network last. The background variant makes that same blocking call on a detached thread
 * that owns its input and settings.
 */
#include "commands/bug_report.hpp"

#include <cstdlib>
#include <thread>

#include "base/http_client.hpp"
#include "base/text.hpp"
#include "db/settings.hpp"

namespace halvern {

namespace {

const char* const product_slug = "project-halvern";
const char* const unreachable_text = "Could not reach the server. Check your internet connection and try again.";
// The longest error body quoted back to the user.
constexpr std::size_t largest_error_body = 64 * 1024;

// An unset variable gives an empty string, the same as one set to nothing, so callers need only
// test empty(). The null check matters because a std::string must not be built from a null
// pointer.
std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

BugReportSettings bug_report_settings_from_environment() {
    BugReportSettings settings;
    settings.base_url = setting("HALVERN_SUPPORT_BASE_URL");
    settings.api_key = setting("HALVERN_SUPPORT_API_KEY");
    while (!settings.base_url.empty() && settings.base_url.back() == '/') settings.base_url.pop_back();
    return settings;
}

BugReportSettings bug_report_settings(Database& db) {
    BugReportSettings settings = bug_report_settings_from_environment();
    // An empty stored value counts as not set, so it cannot blank out the address from the
    // environment.
    if (auto base_url = get_app_setting(db, "support_base_url"); base_url && !base_url->empty()) {
        // This value replaces the one already trimmed, so its trailing slashes have to go as well:
        // submit_bug_report appends a path that starts with its own slash.
        settings.base_url = *base_url;
        while (!settings.base_url.empty() && settings.base_url.back() == '/') settings.base_url.pop_back();
    }
    if (auto key = get_app_setting(db, "support_api_key"); key && !key->empty()) settings.api_key = *key;
    return settings;
}

Result<json::Object> build_bug_report(const BugReportInput& input) {
    // Trimming comes before the emptiness test, so a title of nothing but spaces is refused.
    std::string title = trim_unicode_space(input.title);
    std::string description = trim_unicode_space(input.description);
    if (title.empty() || description.empty()) return fail("Title and description are required.");
    json::Object report;
    report.append("title", std::move(title));
    report.append("description", std::move(description));
    report.append("product_slug", product_slug);
    // Steps that are absent or blank leave the key out of the report. The optional fields after
    // this are tested and sent untrimmed.
    if (input.steps_to_reproduce) {
        std::string steps = trim_unicode_space(*input.steps_to_reproduce);
        if (!steps.empty()) report.append("steps_to_reproduce", std::move(steps));
    }
    if (input.severity && !input.severity->empty()) report.append("severity", *input.severity);
    if (input.app_version && !input.app_version->empty()) report.append("app_version", *input.app_version);
    if (input.reporter_name && !input.reporter_name->empty()) report.append("reporter_name", *input.reporter_name);
    return report;
}

Status submit_bug_report(const BugReportInput& input, const BugReportSettings& settings) {
    // The input is checked before the settings, so a missing title is reported even when no
    // address is configured.
    auto report = build_bug_report(input);
    if (!report) return report.failure();
    if (settings.base_url.empty()) return fail("Bug reports are not configured: the support service's address is not set.");
    HttpRequest request;
    request.method = "POST";
    request.url = settings.base_url + "/api/bug-reports";
    request.headers = {{"X-API-Key", settings.api_key}, {"Content-Type", "application/json"}};
    request.body = json::to_compact(json::Value(std::move(*report)));
    request.connect_timeout_ms = settings.connect_timeout_ms;
    request.total_timeout_ms = settings.total_timeout_ms;
    request.ca_file = settings.ca_file;
    request.max_body_bytes = largest_error_body;
    request.truncate_long_body = true;
    auto response = http_request(request);
    // The transport's own error is dropped here; the user sees one fixed text for every failure to
    // get a response.
    if (!response) return fail(unreachable_text);
    // Statuses below 400 count as success and their body is ignored. A 404 gives "Bug report
    // failed (HTTP 404). " followed by the body.
    if (response->status >= 400) {
        return fail("Bug report failed (HTTP " + std::to_string(response->status) + "). " + response->body);
    }
    return {};
}

void submit_bug_report_in_background(BugReportInput input, BugReportSettings settings,
                                     std::function<void(Status)> done) {
    // The thread outlives this call, so everything it uses is moved into the closure. Being
    // detached, it cannot be joined: whatever `done` refers to must stay valid until it has run.
    std::thread([input = std::move(input), settings = std::move(settings), done = std::move(done)] {
        done(submit_bug_report(input, settings));
    }).detach();
}

}  // namespace halvern
