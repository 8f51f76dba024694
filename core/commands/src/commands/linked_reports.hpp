// The approved monthly reviews that linked handler machines sent: stored when
// the supervisor approves one, and summed into the supervisor's analytics.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "db/database.hpp"
#include "records/activities.hpp"

namespace halvern {

// The 21 totals of the approved reviews: the same counts the analytics
// merge them into, summed in 64 bits.
using LinkedReportTotals = records::ActivityCounts;

// Sums the metrics of the approved reviews of one month (every month when
// none is given); the caller holds the database lock. Never fails: a query
// that cannot run gives zeros, a review whose metrics do not read adds
// nothing, and a failing step keeps what was summed before it.
LinkedReportTotals sum_linked_report_metrics(Database& db, const std::optional<std::string>& month);

// Keeps an approved "deployment-review" body: one row per device and month,
// replaced (same id) when that month is approved again. Fails with "approved
// review is missing metrics", "bad metrics: " and the reader's text,
// "approved review is missing month", or the database's text; nothing is
// written then.
Status store_approved_review(Database& db, const std::string& source_device_id, const std::string& handler_name,
                             const json::Value& body);

struct LinkedReportRow {
    std::string source_device_id;
    std::string handler_name;
    std::string k9_name;
    std::string badge;
    std::string month;
    std::string metrics_json;
    std::optional<std::string> pdf_base64;
    std::optional<std::string> training_logs_json;
};

// Inserts or replaces the row of its device and month; the database's error
// text unchanged.
Status insert_linked_report(Database& db, const LinkedReportRow& row);

}  // namespace halvern
