/*
 * Turns a statistics report into XML text by filling a property tree in document order and then
 * serialising it. WriteStatisticsReportXml makes the root, lets AddGeneralStats and AddPatches
 * hang their elements under it, and writes the tree out. The report's fields are reached through
 * the QX_STATISTICS_ row lists, expanded here with local macros, so a row's name becomes the
 * element's name and the order of the rows becomes the order in the document.
 */
#include "Stats/StatisticsReportXml.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace stats {
namespace {

using boost::property_tree::ptree;

// A field's text: a text as it is, a flag as "true" or "false", a number in decimal.
std::string ReportFieldText(const std::string& text) { return text; }
// Being no template, this overload wins for a bool; the template below would accept one too and
// write true as "1".
std::string ReportFieldText(bool flag) { return flag ? "true" : "false"; }
template <typename Number>
std::string ReportFieldText(Number number) {
  // Refuses a double at compile time, since std::to_string would cut it to six decimals; rates go
  // through Rate instead.
  static_assert(std::is_integral_v<Number>);
  return std::to_string(number);
}

std::string Rate(double rate) {
  std::ostringstream text;
  // A global locale with a decimal comma or digit grouping would otherwise change the text: 1234.5
  // must stay 1234.5.
  text.imbue(std::locale::classic());
  // Sixteen significant digits, trailing zeros dropped: 0.1 gives 0.1, a third gives
  // 0.3333333333333333.
  text.precision(16);
  text << rate;
  return text.str();
}

// Appends without looking for the name, so repeated siblings such as several "file" elements all
// stay. The returned reference remains valid while further siblings are added.
ptree& AddChild(ptree& parent, const char* name) { return parent.push_back({name, ptree()})->second; }

void AddText(ptree& parent, const char* name, const std::string& text) { parent.push_back({name, ptree(text)}); }

void AddAttribute(ptree& element, const char* name, const std::string& value) {
  // Attributes keep the order they are added in.
  if (element.find("<xmlattr>") == element.not_found()) element.push_front({"<xmlattr>", ptree()});
  element.get_child("<xmlattr>").push_back({name, ptree(value)});
}

// The writers of the LIST and VIEW rows (WriteReport and the row's writer), each
// given the general statistics.
void WriteReportTargets(ptree& general, const char* name, const StatisticsReport& report,
                        const std::string& activeTarget) {
  ptree& targets = AddChild(general, name);
  AddAttribute(targets, "active", activeTarget);
  for (const std::string& target : report.targets) AddAttribute(AddChild(targets, "target"), "id", target);
}

void WriteReportBdiffFiles(ptree& general, const char* name, const StatisticsReport& report, const std::string&) {
  ptree& files = AddChild(general, name);
  for (const StatisticsBdiffFileTime& file : report.bdiff_per_file_time) {
    ptree& element = AddChild(files, "file");
    AddAttribute(element, "name", file.name);
    AddAttribute(element, "time", ReportFieldText(file.time));
  }
}

void WriteReportPatchNames(ptree& general, const char* name, const StatisticsReport& report, const std::string&) {
  // Without patches the element is left out altogether, whereas AddPatches still writes an empty
  // one.
  if (report.patches.empty()) return;
  ptree& names = AddChild(general, name);
  for (const auto& [patchName, patch] : report.patches) AddText(names, "patch_name", patchName);
}

// The records of a PEERS row's group, in the order of their rows.
void WritePeerGroup(ptree& general, const char* group, const StatisticsReport& report, bool rated) {
  ptree& element = AddChild(general, group);
  const auto add = [&](const char* peerGroup, const char* name, const DownloadSizeStats& stats) {
    // Each call walks all the peer rows and keeps those of its own group, comparing the characters
    // and not the pointers. A row whose group no general row names is written nowhere.
    if (std::string_view(peerGroup) != group) return;
    ptree& record = AddChild(element, name);
    AddAttribute(record, "download_size", ReportFieldText(stats.download_size));
    AddAttribute(record, "peers_count", ReportFieldText(stats.peers_count));
    if (rated) AddAttribute(record, "rate", Rate(stats.rate));
  };
#define QX_STATISTICS_PEER_XML(peerGroup, name) add(#peerGroup, #name, report.name);
  QX_STATISTICS_PEER_RECORDS(QX_STATISTICS_PEER_XML)
#undef QX_STATISTICS_PEER_XML
}

void AddGeneralStats(ptree& protocol, const StatisticsReport& report, const std::string& activeTarget) {
  ptree& general = AddChild(protocol, "general_stats");
#define QX_STATISTICS_FIELD_XML(type, name, fresh) AddText(general, #name, ReportFieldText(report.name));
// Pastes the row's writer into a function name: Targets calls WriteReportTargets. A new writer
// needs a function with the same four parameters, even if it leaves activeTarget unused.
#define QX_STATISTICS_WRITER_XML(type, name, writer) WriteReport##writer(general, #name, report, activeTarget);
#define QX_STATISTICS_PEERS_XML(name, rated) WritePeerGroup(general, #name, report, rated);
#define QX_STATISTICS_VIEW_XML(name, writer) WriteReport##writer(general, #name, report, activeTarget);
  QX_STATISTICS_GENERAL_STATS(QX_STATISTICS_FIELD_XML, QX_STATISTICS_WRITER_XML, QX_STATISTICS_PEERS_XML,
                              QX_STATISTICS_VIEW_XML)
#undef QX_STATISTICS_FIELD_XML
#undef QX_STATISTICS_WRITER_XML
#undef QX_STATISTICS_PEERS_XML
#undef QX_STATISTICS_VIEW_XML
}

void AddPatches(ptree& protocol, const StatisticsReport& report) {
  ptree& patches = AddChild(protocol, "patches");
  for (const auto& [name, patch] : report.patches) {
    ptree& element = AddChild(patches, "patch");
    AddText(element, "patch_name", name);
#define QX_STATISTICS_PATCH_XML(type, field, fresh) AddText(element, #field, ReportFieldText(patch.field));
    QX_STATISTICS_PATCH_FIELDS(QX_STATISTICS_PATCH_XML)
#undef QX_STATISTICS_PATCH_XML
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
  // The encoding only goes into the XML declaration; the strings are not converted and must be
  // UTF-8 already.
  boost::property_tree::write_xml(text, tree,
                                  boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
  return text.str();
}

}  // namespace stats
