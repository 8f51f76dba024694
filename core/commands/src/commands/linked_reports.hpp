// The approved monthly reviews that linked handler machines sent, as the
// supervisor's analytics read them.
#pragma once

#include <optional>
#include <string>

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

}  // namespace halvern
