#pragma once
// The XML document of a statistics report: root "protocol" (name "stats_info",
// version "1.2") holding "general_stats" and "patches", written by Boost's
// property-tree writer without indentation.
#include <string>

#include "Stats/StatisticsReport.h"

namespace stats {

// activeTarget: the last part of the selected chain (UTF-8), empty when it has none.
// Throws boost::property_tree::ptree_error when the document cannot be written.
std::string WriteStatisticsReportXml(const StatisticsReport& report, const std::string& activeTarget);

}  // namespace stats
