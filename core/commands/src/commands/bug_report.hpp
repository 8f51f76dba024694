// Bug reports: one JSON object posted over HTTPS to the maker's support
// service, with the outcome as the text the bug-report dialog shows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "db/database.hpp"
#include "records/app_requests.hpp"

namespace halvern {

using records::BugReportInput;

struct BugReportSettings {
    std::string base_url;  // https origin, no trailing slash
    std::string api_key;
    long connect_timeout_ms = 10'000;
    long total_timeout_ms = 30'000;
    std::string ca_file;  // trusted authorities in place of the system's (tests)
};

// HALVERN_SUPPORT_BASE_URL and HALVERN_SUPPORT_API_KEY.
BugReportSettings bug_report_settings_from_environment();

// The application settings `support_base_url` and `support_api_key`, each
// falling back to its environment variable. The caller holds the lock.
BugReportSettings bug_report_settings(Database& db);

// The report object in its member order, or "Title and description are required.".
Result<json::Object> build_bug_report(const BugReportInput& input);

// Posts the report and waits for the outcome (at most the total time-out).
Status submit_bug_report(const BugReportInput& input, const BugReportSettings& settings);

// The same on a thread of its own, so the window never waits for the network;
// `done` is called from that thread.
void submit_bug_report_in_background(BugReportInput input, BugReportSettings settings,
                                     std::function<void(Status)> done);

}  // namespace halvern
