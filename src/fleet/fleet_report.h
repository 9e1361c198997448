#pragma once
// The fleet report: one HTML page with its plots drawn here as inline SVG, no script and
// nothing fetched, so it opens offline and in any browser.
#include <string>

#include "fleet/report_queries.h"

namespace fleet {

std::string fleetReportHtml(const ReportData& data);

}  // namespace fleet
