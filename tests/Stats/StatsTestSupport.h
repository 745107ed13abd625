#pragma once
// Helpers of the statistics tests: waiting for what the statistics sink receives,
// and golden files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Support/TestTicks.h"
#include "Support/UpdateServiceProcess.h"

namespace qx::test {

// The sink's records once there are at least count of them, or what came in time.
inline std::vector<UpdateServiceProcess::StatisticsRecord> WaitForRecords(
    const UpdateServiceProcess& service, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto records = service.ReadStatistics();
    if (records.size() >= count || std::chrono::steady_clock::now() >= deadline) return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The targets of the records, in arrival order.
inline std::vector<std::string> Targets(const std::vector<UpdateServiceProcess::StatisticsRecord>& records) {
  std::vector<std::string> targets;
  for (const auto& record : records) targets.push_back(record.target);
  return targets;
}

// A golden file of tests/Stats/golden. They list one element per line for reading;
// the XML writer puts no line break after the declaration's, so those go.
inline std::string GoldenXml(const std::string& name) {
  // An absolute folder from the build: a compiler cache may leave __FILE__ relative.
  std::ifstream in(std::filesystem::path(QX_STATS_GOLDEN_DIR) / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  const auto declarationEnd = lines.find('\n') + 1;
  std::string joined = lines.substr(0, declarationEnd);
  for (std::size_t i = declarationEnd; i < lines.size(); ++i) {
    if (lines[i] != '\n') joined += lines[i];
  }
  return joined;
}

// Whether the text is the template, where the template's placeholders stand for:
// {HEX32} 32 upper-case hexadecimal digits, {EVENT_DATE} an escaped local event time
// with its offset, {UTC} a UTC report date. Everything else stands for itself.
inline bool MatchesTemplate(const std::string& text, const std::string& pattern) {
  static const std::pair<const char*, const char*> kPlaceholders[] = {
      {"{HEX32}", "[0-9A-F]{32}"},
      {"{EVENT_DATE}", R"(\d{4}-\d{2}-\d{2}%20\d{2}%3a\d{2}%3a\d{2}%20(%2b|-)\d{4})"},
      {"{UTC}", R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"},
  };
  std::string expression;
  for (std::size_t i = 0; i < pattern.size();) {
    bool replaced = false;
    for (const auto& [name, regex] : kPlaceholders) {
      if (pattern.compare(i, std::char_traits<char>::length(name), name) == 0) {
        expression += regex;
        i += std::char_traits<char>::length(name);
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    const char c = pattern[i++];
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) expression += '\\';
    expression += c;
  }
  return std::regex_match(text, std::regex(expression));
}

}  // namespace qx::test
