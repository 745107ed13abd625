#pragma once
// The fields of the XML statistics report, one row each: the elements of
// "general_stats" in the order the document holds them, the per-peer records of
// its two groups, and the fields of a patch record in the order its "patch" element
// holds them. A row is all a field is: the member of StatisticsReport (or of its
// patch record) and its value in a fresh record, and its element in the document,
// which StatisticsReportXml writes from the rows. What fills a field is the
// collector's keeper (StatisticsReportKeeper), through the member.
//
//   FIELD(type, name, fresh): a text (std::string), a flag (bool, written "true" or
//     "false") or a count (an unsigned number, written in decimal)
//   LIST(type, name, Writer): a member that a writer of its own puts in the document
//     (WriteReportWriter in StatisticsReportXml.cpp)
//   PEERS(name, rated): the group of the per-peer records that name it (PEER rows);
//     rated: each writes its rate too
//   VIEW(name, Writer): an element written from other members
//   PEER(group, name): a DownloadSizeStats of a group
//
// A new counter in the report is one FIELD row here; the place that counts it hands
// the member to the keeper (AddToReport, SetInReport).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// clang-format off
#define QX_STATISTICS_GENERAL_STATS(FIELD, LIST, PEERS, VIEW)                   \
  /* the installation id and the UTC time, both read when the record is made */ \
  FIELD(std::string, id, {})                                                    \
  FIELD(std::string, version_from, "unknown")                                   \
  FIELD(std::string, version_to, "unknown")                                     \
  FIELD(std::string, language, "unknown")                                       \
  FIELD(std::string, date_utc, {})                                              \
  FIELD(bool, interrupted, false)                                               \
  FIELD(bool, download_speed_limited, false)                                    \
  LIST(std::set<std::string>, targets, Targets)                                 \
  /* seconds */                                                                 \
  FIELD(std::uint32_t, update_time, 0)                                          \
  FIELD(std::uint32_t, unpack_time, 0)                                          \
  FIELD(std::uint32_t, bdiffs_time, 0)                                          \
  FIELD(bool, download_interrupted, false)                                      \
  FIELD(bool, unpack_interrupted, false)                                        \
  FIELD(bool, bdiffs_interrupted, false)                                        \
  FIELD(std::uint32_t, download_time, 0)                                        \
  /* bytes, and bytes per second */                                             \
  FIELD(std::uint64_t, download_size, 0)                                        \
  FIELD(std::uint32_t, download_average_speed, 0)                               \
  PEERS(download_size_per_peer_type, false)                                     \
  PEERS(download_size_per_peer_provider, true)                                  \
  LIST(std::vector<StatisticsBdiffFileTime>, bdiff_per_file_time, BdiffFiles)   \
  FIELD(std::uint64_t, upload_size, 0)                                          \
  /* the files the integrity check repaired, and their bytes */                 \
  FIELD(std::uint16_t, files_count_ic, 0)                                       \
  FIELD(std::uint64_t, files_size_ic, 0)                                        \
  /* absent without patches */                                                  \
  VIEW(patch_names, PatchNames)

// Per peer type, then per way the peers were found.
#define QX_STATISTICS_PEER_RECORDS(PEER)               \
  PEER(download_size_per_peer_type, static_seeds)      \
  PEER(download_size_per_peer_type, web_seeds)         \
  PEER(download_size_per_peer_type, launcher)          \
  PEER(download_size_per_peer_type, other)             \
  PEER(download_size_per_peer_type, http)              \
  PEER(download_size_per_peer_provider, dht)           \
  PEER(download_size_per_peer_provider, tracker)       \
  PEER(download_size_per_peer_provider, lsd)           \
  PEER(download_size_per_peer_provider, peer_exchange) \
  PEER(download_size_per_peer_provider, no_provider)

// A patch's element holds its name first, then these.
#define QX_STATISTICS_PATCH_FIELDS(FIELD)                         \
  /* the report's id, and the UTC time when the record is made */ \
  FIELD(std::string, id, {})                                      \
  FIELD(std::string, date_utc, {})                                \
  FIELD(std::string, protocol, "none")                            \
  FIELD(std::uint64_t, patch_size, 0)                             \
  FIELD(std::uint32_t, download_time, 0)                          \
  FIELD(std::uint32_t, unpack_time, 0)                            \
  FIELD(bool, fully_downloaded, true)                             \
  FIELD(bool, parallel_downloaded, false)                         \
  FIELD(std::string, server_ip, "0.0.0.0")
// clang-format on

// What an expansion of the rows passes over.
#define QX_STATISTICS_SKIP(...)
