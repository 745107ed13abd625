#pragma once
// The XML statistics report that the collector fills during an update and sends when
// a game installation finishes. Its fields are the rows of StatisticsReportFields.h,
// named as their XML elements.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Stats/DownloadSizeStats.h"
#include "Stats/StatisticsReportFields.h"

#define QX_STATISTICS_MEMBER(type, name, fresh) type name = fresh;
#define QX_STATISTICS_LIST_MEMBER(type, name, writer) type name;
#define QX_STATISTICS_PEER_MEMBER(group, name) DownloadSizeStats name;

// One patch of the update.
struct StatisticsPatchRecord {
  QX_STATISTICS_PATCH_FIELDS(QX_STATISTICS_MEMBER)
};

// The seconds one patched file took.
struct StatisticsBdiffFileTime {
  std::string name;
  std::int32_t time = 0;
};

struct StatisticsReport {
  // A fresh record: the installation id and the UTC time are read now.
  StatisticsReport();

  // The record of a patch, created (with the report's id and the current UTC time)
  // when it is missing.
  StatisticsPatchRecord& GetPatch(const std::string& name);

  QX_STATISTICS_GENERAL_STATS(QX_STATISTICS_MEMBER, QX_STATISTICS_LIST_MEMBER, QX_STATISTICS_SKIP, QX_STATISTICS_SKIP)
  QX_STATISTICS_PEER_RECORDS(QX_STATISTICS_PEER_MEMBER)
  std::map<std::string, StatisticsPatchRecord> patches;
};

#undef QX_STATISTICS_MEMBER
#undef QX_STATISTICS_LIST_MEMBER
#undef QX_STATISTICS_PEER_MEMBER
