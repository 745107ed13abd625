#include "Stats/StatisticsReportXml.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <utility>

namespace stats {
namespace {

using boost::property_tree::ptree;

const char* Flag(bool value) { return value ? "true" : "false"; }

template <typename Number>
std::string Decimal(Number value) {
  return std::to_string(value);
}

std::string Rate(double rate) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(16);
  text << rate;
  return text.str();
}

void AddText(ptree& parent, const char* name, const std::string& text) { parent.push_back({name, ptree(text)}); }

ptree& AddChild(ptree& parent, const char* name) { return parent.push_back({name, ptree()})->second; }

void AddAttribute(ptree& element, const char* name, const std::string& value) {
  // Attributes keep the order they are added in.
  if (element.find("<xmlattr>") == element.not_found()) element.push_front({"<xmlattr>", ptree()});
  element.get_child("<xmlattr>").push_back({name, ptree(value)});
}

void AddSizeStats(ptree& parent, const char* name, const DownloadSizeStats& stats, bool withRate) {
  ptree& element = AddChild(parent, name);
  AddAttribute(element, "download_size", Decimal(stats.download_size));
  AddAttribute(element, "peers_count", Decimal(stats.peers_count));
  if (withRate) AddAttribute(element, "rate", Rate(stats.rate));
}

void AddGeneralStats(ptree& protocol, const StatisticsReport& report, const std::string& activeTarget) {
  ptree& general = AddChild(protocol, "general_stats");
  AddText(general, "id", report.id);
  AddText(general, "version_from", report.version_from);
  AddText(general, "version_to", report.version_to);
  AddText(general, "language", report.language);
  AddText(general, "date_utc", report.date_utc);
  AddText(general, "interrupted", Flag(report.interrupted));
  AddText(general, "download_speed_limited", Flag(report.download_speed_limited));

  ptree& targets = AddChild(general, "targets");
  AddAttribute(targets, "active", activeTarget);
  for (const std::string& target : report.targets) AddAttribute(AddChild(targets, "target"), "id", target);

  AddText(general, "update_time", Decimal(report.update_time));
  AddText(general, "unpack_time", Decimal(report.unpack_time));
  AddText(general, "bdiffs_time", Decimal(report.bdiffs_time));
  AddText(general, "download_interrupted", Flag(report.download_interrupted));
  AddText(general, "unpack_interrupted", Flag(report.unpack_interrupted));
  AddText(general, "bdiffs_interrupted", Flag(report.bdiffs_interrupted));
  AddText(general, "download_time", Decimal(report.download_time));
  AddText(general, "download_size", Decimal(report.download_size));
  AddText(general, "download_average_speed", Decimal(report.download_average_speed));

  ptree& perType = AddChild(general, "download_size_per_peer_type");
  for (const auto& [name, stats] : {std::pair{"static_seeds", &report.static_seeds}, {"web_seeds", &report.web_seeds},
                                    {"launcher", &report.launcher}, {"other", &report.other}, {"http", &report.http}}) {
    AddSizeStats(perType, name, *stats, false);
  }
  ptree& perProvider = AddChild(general, "download_size_per_peer_provider");
  for (const auto& [name, stats] : {std::pair{"dht", &report.dht}, {"tracker", &report.tracker}, {"lsd", &report.lsd},
                                    {"peer_exchange", &report.peer_exchange}, {"no_provider", &report.no_provider}}) {
    AddSizeStats(perProvider, name, *stats, true);
  }

  ptree& files = AddChild(general, "bdiff_per_file_time");
  for (const StatisticsBdiffFileTime& file : report.bdiff_per_file_time) {
    ptree& element = AddChild(files, "file");
    AddAttribute(element, "name", file.name);
    AddAttribute(element, "time", Decimal(file.time));
  }

  AddText(general, "upload_size", Decimal(report.upload_size));
  AddText(general, "files_count_ic", Decimal(report.files_count_ic));
  AddText(general, "files_size_ic", Decimal(report.files_size_ic));

  if (!report.patches.empty()) {
    ptree& names = AddChild(general, "patch_names");
    for (const auto& [name, patch] : report.patches) AddText(names, "patch_name", name);
  }
}

void AddPatches(ptree& protocol, const StatisticsReport& report) {
  ptree& patches = AddChild(protocol, "patches");
  for (const auto& [name, patch] : report.patches) {
    ptree& element = AddChild(patches, "patch");
    AddText(element, "patch_name", name);
    AddText(element, "id", patch.id);
    AddText(element, "date_utc", patch.date_utc);
    AddText(element, "protocol", patch.protocol);
    AddText(element, "patch_size", Decimal(patch.patch_size));
    AddText(element, "download_time", Decimal(patch.download_time));
    AddText(element, "unpack_time", Decimal(patch.unpack_time));
    AddText(element, "fully_downloaded", Flag(patch.fully_downloaded));
    AddText(element, "parallel_downloaded", Flag(patch.parallel_downloaded));
    AddText(element, "server_ip", patch.server_ip);
  }
}

}  // namespace

std::string WriteStatisticsReportXml(const StatisticsReport& report, const std::string& activeTarget) {
  ptree tree;
  ptree& protocol = AddChild(tree, "protocol");
  AddAttribute(protocol, "name", "stats_info");
  AddAttribute(protocol, "version", "1.2");
  AddGeneralStats(protocol, report, activeTarget);
  AddPatches(protocol, report);

  std::ostringstream text;
  boost::property_tree::write_xml(text, tree,
                                  boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  return text.str();
}

}  // namespace stats
