/*
 * Stamps a new report with its id and UTC date and makes patch records on first request.
 */
#include "Stats/StatisticsReport.h"

#include "Stats/StatisticsIdentifiers.h"

StatisticsReport::StatisticsReport() : id(stats::LoadInstallationId()), date_utc(stats::GetEventDateUtc()) {}

StatisticsPatchRecord& StatisticsReport::GetPatch(const std::string& name) {
  auto found = patches.find(name);
  if (found == patches.end()) {
    StatisticsPatchRecord record;
    // The patch shares the report's id but gets the date of its own first use.
    record.id = id;
    record.date_utc = stats::GetEventDateUtc();
    found = patches.emplace(name, record).first;
  }
  return found->second;
}
