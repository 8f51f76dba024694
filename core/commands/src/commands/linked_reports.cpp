#include "commands/linked_reports.hpp"

namespace halvern {

LinkedReportTotals sum_linked_report_metrics(Database& db, const std::optional<std::string>& month) {
    LinkedReportTotals totals;
    auto statement = prepare_statement(db, "SELECT metrics_json FROM linked_reports WHERE (?1 IS NULL OR month = ?1)");
    if (!statement) return totals;
    // A failing step ends the sum with what it has; the error is not reported.
    (void)for_each_row(*statement, {month}, [&](const Row& row) {
        auto text = row.text(0);
        if (!text) return;
        auto metrics = records::activity_analytics_from_json(*text);
        if (!metrics) return;
        records::add_linked_report_metrics(totals, *metrics);
    });
    return totals;
}

}  // namespace halvern
