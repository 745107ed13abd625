#pragma once
// The table of misbehaving servers a download into a file must survive: ranges
// ignored, lengths wrong or missing, refusals, bodies without end, files already
// whole or longer than wanted. Each row names the local update service's faults,
// what the file holds before, what the download expects, and what must come of it.
// The HTTP file helper's tests run it, and so do the fetch's tests in the shape of
// each of its callers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::test {

struct FileFault {
  const char* name;
  std::vector<std::string> options;  // the service's
  const char* path;                  // the served file's, "/f.bin" being content
  bool fileExists;
  std::string onDisk;         // what the file holds before, when it exists
  std::int64_t expectedSize;  // what the download asks for
  const char* error;          // a part of the error's detail; empty for success
  std::string finalContent;   // the file afterwards
  std::int64_t received;      // the bytes the transfer wrote
  // The size the refused reply would have given the file: kNoRefusal when no reply
  // was refused for its size, kPastTheEnd for a body that went on past the whole.
  std::int64_t refused = kNoRefusal;

  static constexpr std::int64_t kNoRefusal = -1;
  static constexpr std::int64_t kPastTheEnd = -2;
};

// Whether the size a transfer gave for its refused reply is the row's.
inline bool RefusedAsTheRowSays(const std::optional<std::int64_t>& refused, const FileFault& row) {
  if (row.refused == FileFault::kNoRefusal) return !refused.has_value();
  if (!refused.has_value()) return false;
  if (row.refused == FileFault::kPastTheEnd) return *refused > row.expectedSize;
  return *refused == row.refused;
}

// The rows for a served file of the given content.
inline std::vector<FileFault> FileFaults(const std::string& content) {
  const auto size = static_cast<std::int64_t>(content.size());
  const std::string part = content.substr(0, 5000);
  const std::string junk(content.size() + 10, 'j');
  return {
      {"fresh", {}, "/f.bin", false, "", size, "", content, size},
      {"resumed", {}, "/f.bin", true, part, size, "", content, size - 5000},
      {"empty file on disk", {}, "/f.bin", true, "", size, "", content, size},
      {"already whole", {}, "/f.bin", true, content, size, "", content, 0},
      {"already whole, range ignored", {"--ignore-range"}, "/f.bin", true, content, size, "", content, size},
      {"longer than expected", {}, "/f.bin", true, junk, size, "", content, size},
      {"range ignored", {"--ignore-range"}, "/f.bin", true, part, size, "", content, size},
      {"range ignored, no length", {"--ignore-range", "--no-length"}, "/f.bin", true, part, size, "", content, size},
      {"404", {}, "/missing.bin", false, "", size, "Unexpected http server response code(404).", "", 0},
      {"503", {"--fail-status", "503"}, "/f.bin", true, part, size, "Unexpected http server response code(503).", part,
       0},
      {"whole length too short", {"--length-delta", "-10"}, "/f.bin", false, "", size, "Invalid content length.", "", 0,
       size - 10},
      {"whole length too long", {"--length-delta", "10"}, "/f.bin", false, "", size, "Invalid content length.", "", 0,
       size + 10},
      {"range length wrong", {"--length-delta", "-10"}, "/f.bin", true, part, size, "Invalid content length.", part, 0,
       size - 10},
      {"range without length", {"--no-length"}, "/f.bin", true, part, size, "Invalid content length.", part, 0, 5000},
      {"server file smaller", {}, "/f.bin", true, part, size + 100, "Invalid content length.", part, 0, size},
      {"server file larger", {}, "/f.bin", true, content.substr(0, content.size() - 100), size - 50,
       "Invalid content length.", content.substr(0, content.size() - 100), 0, size},
      {"whole file of another size", {"--ignore-range"}, "/f.bin", true, part, size + 1, "Invalid content length.", part,
       0, size},
      {"whole but the server's is smaller", {}, "/f.bin", true, content + "0123456789", size + 10,
       "Unexpected http server response code(416).", content + "0123456789", 0},
      {"whole but the server's is larger", {}, "/f.bin", true, content.substr(0, 1000), 1000, "Invalid content length.",
       content.substr(0, 1000), 0, size},
      {"body without end", {"--ignore-range", "--endless"}, "/f.bin", false, "", size, "Invalid content length.",
       content, size, FileFault::kPastTheEnd},
      {"range ignored, body without end", {"--ignore-range", "--endless"}, "/f.bin", true, part, size,
       "Invalid content length.", content, size, FileFault::kPastTheEnd},
  };
}

}  // namespace qx::test
