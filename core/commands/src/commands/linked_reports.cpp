/*
 * Keeps approved reviews as one row for each source device and month, and adds their metrics up
 * into totals. store_approved_review checks a JSON body and turns it into a LinkedReportRow, which
 * insert_linked_report writes over any row of the same device and month. Metrics are stored as
 * JSON text and parsed again when summed, so both ends must accept the same shape.
 */
#include "commands/linked_reports.hpp"

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "commands/access.hpp"

namespace halvern {

LinkedReportTotals sum_linked_report_metrics(Database& db, const std::optional<std::string>& month) {
    LinkedReportTotals totals;
    // An absent month binds NULL and takes every row; a given one takes only rows whose month text
    // equals it.
    auto statement = prepare_statement(db, "SELECT metrics_json FROM linked_reports WHERE (?1 IS NULL OR month = ?1)");
    if (!statement) return totals;
    // A failing step ends the sum with what it has; the error is not reported.
    (void)for_each_row(*statement, {month}, [&](const Row& row) {
        // A row whose text or metrics cannot be read is left out, and the sum goes on with the
        // next.
        auto text = row.text(0);
        if (!text) return;
        auto metrics = records::activity_analytics_from_json(*text);
        if (!metrics) return;
        records::add_linked_report_metrics(totals, *metrics);
    });
    return totals;
}

namespace {

// The text under `key`, or empty when it is absent or not text.
std::string text_or_empty(const json::Value& body, const char* key) {
    const json::Value* member = body.find(key);
    return member && member->is_string() ? member->as_string() : std::string();
}

}  // namespace

Status store_approved_review(Database& db, const std::string& source_device_id, const std::string& handler_name,
                             const json::Value& body) {
    const json::Value* metrics = body.is_object() ? body.find("metrics") : nullptr;
    if (!metrics) return fail("approved review is missing metrics");
    // Parsed only as a check: the value stored below is the one received.
    if (auto read = records::activity_analytics_from_value(*metrics); !read) return fail("bad metrics: " + read.error());
    const json::Value* month = body.find("month");
    if (!month || !month->is_string()) return fail("approved review is missing month");

    LinkedReportRow row;
    row.source_device_id = source_device_id;
    row.handler_name = handler_name;
    row.k9_name = text_or_empty(body, "k9Name");
    row.badge = text_or_empty(body, "badge");
    row.month = month->as_string();
    row.metrics_json = json::to_compact(*metrics);
    // Unlike metrics and month, a missing or mistyped PDF or log list is no error; the field is
    // just not set.
    if (const json::Value* pdf = body.find("pdfBase64"); pdf && pdf->is_string()) row.pdf_base64 = pdf->as_string();
    if (const json::Value* logs = body.find("trainingLogs"); logs && logs->is_array())
        row.training_logs_json = json::to_compact(*logs);
    return insert_linked_report(db, row);
}

Status insert_linked_report(Database& db, const LinkedReportRow& row) {
    // On a conflict the existing row keeps its id and the new one goes unused. The other columns
    // are all replaced, so a resent report without a PDF also drops the earlier PDF.
    auto done = execute_statement(
        db,
        "INSERT INTO linked_reports (id, source_device_id, handler_name, k9_name, badge, month, metrics_json, "
        "pdf_base64, approved_at, training_logs_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT(source_device_id, month) DO UPDATE SET handler_name = excluded.handler_name, "
        "k9_name = excluded.k9_name, badge = excluded.badge, metrics_json = excluded.metrics_json, "
        "pdf_base64 = excluded.pdf_base64, approved_at = excluded.approved_at, "
        "training_logs_json = excluded.training_logs_json",
        {new_uuid_v4(), row.source_device_id, row.handler_name, row.k9_name, row.badge, row.month, row.metrics_json,
         row.pdf_base64, format_rfc3339(system_now()), row.training_logs_json});
    if (!done) return fail(error_text(done.error()));
    return {};
}

}  // namespace halvern
