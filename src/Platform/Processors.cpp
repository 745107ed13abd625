#include "Platform/Processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace qx::platform {
namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> Number(std::string_view text) {
  text = Trimmed(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A quota of `quota` microseconds in every `period` as whole processors,
// rounded up: 1.5 processors' worth of time keeps two threads busy.
std::optional<unsigned> Processors(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  const std::int64_t count = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<std::int64_t>(count, std::numeric_limits<unsigned>::max()));
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool Contains(const std::vector<std::string_view>& items, std::string_view wanted) {
  return std::find(items.begin(), items.end(), wanted) != items.end();
}

// mountinfo writes a space, tab, newline and backslash in a path as \ooo.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// One hierarchy the process belongs to: where it is mounted, which part of it
// the mount shows, and the process's group in it.
struct Hierarchy {
  bool version2 = false;
  std::string mountPoint;
  std::string mountRoot;
  std::string group;
};

// The process's group in each hierarchy with a processor quota: the unified one
// ("0::/path") and the v1 one that carries the "cpu" controller.
void ReadGroups(const std::string& text, std::optional<std::string>& unified, std::optional<std::string>& cpu) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view view(line);
    const std::string_view controllers = view.substr(first + 1, second - first - 1);
    const std::string group(view.substr(second + 1));
    if (view.substr(0, first) == "0" && controllers.empty()) {
      unified = group;
    } else if (Contains(Split(controllers, ','), "cpu")) {
      cpu = group;
    }
  }
}

std::vector<Hierarchy> ReadHierarchies(const std::string& root) {
  const std::optional<std::string> groups = ReadSmallFile(root + "/proc/self/cgroup");
  const std::optional<std::string> mounts = ReadSmallFile(root + "/proc/self/mountinfo");
  if (!groups || !mounts) return {};
  std::optional<std::string> unified, cpu;
  ReadGroups(*groups, unified, cpu);
  std::vector<Hierarchy> found;
  std::istringstream lines(*mounts);
  for (std::string line; std::getline(lines, line);) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    const std::vector<std::string_view> fields = Split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    Hierarchy hierarchy;
    hierarchy.mountRoot = Unescaped(fields[3]);
    hierarchy.mountPoint = Unescaped(fields[4]);
    if (type == "cgroup2" && unified) {
      hierarchy.version2 = true;
      hierarchy.group = *unified;
    } else if (type == "cgroup" && cpu && Contains(Split(dash[3], ','), "cpu")) {
      hierarchy.group = *cpu;
    } else {
      continue;
    }
    found.push_back(std::move(hierarchy));
  }
  return found;
}

// The process's group relative to the mount's root ("" for the root itself);
// nothing when the mount does not show that group.
std::optional<std::string> RelativeGroup(const Hierarchy& hierarchy) {
  const std::string& group = hierarchy.group;
  if (group.empty() || group[0] != '/' || group.find("/..") != std::string::npos) return std::nullopt;
  std::string relative;
  if (hierarchy.mountRoot == "/") {
    relative = group;
  } else if (group == hierarchy.mountRoot ||
             (group.compare(0, hierarchy.mountRoot.size(), hierarchy.mountRoot) == 0 &&
              group[hierarchy.mountRoot.size()] == '/')) {
    relative = group.substr(hierarchy.mountRoot.size());
  } else {
    return std::nullopt;
  }
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  return relative;
}

std::optional<unsigned> QuotaIn(const Hierarchy& hierarchy, const std::string& folder) {
  if (hierarchy.version2) {
    const std::optional<std::string> text = ReadSmallFile(folder + "/cpu.max");
    return text ? ProcessorsOfCpuMax(*text) : std::nullopt;
  }
  const std::optional<std::string> quota = ReadSmallFile(folder + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = ReadSmallFile(folder + "/cpu.cfs_period_us");
  return quota && period ? ProcessorsOfCfsQuota(*quota, *period) : std::nullopt;
}

unsigned AffinityCount() {
  // The mask's size follows the kernel's processor limit: grow the set until
  // the kernel takes it.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(size), [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set.get());
    if (sched_getaffinity(0, bytes, set.get()) == 0) return static_cast<unsigned>(CPU_COUNT_S(bytes, set.get()));
    if (errno != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace

std::optional<unsigned> ProcessorsOfCpuMax(std::string_view text) {
  const std::vector<std::string_view> fields = Split(Trimmed(text), ' ');
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  return Processors(Number(fields[0]), Number(fields[1]));
}

std::optional<unsigned> ProcessorsOfCfsQuota(std::string_view quota, std::string_view period) {
  return Processors(Number(quota), Number(period));
}

std::optional<unsigned> CgroupProcessorLimit(const std::string& root) {
  std::optional<unsigned> limit;
  for (const Hierarchy& hierarchy : ReadHierarchies(root)) {
    std::optional<std::string> relative = RelativeGroup(hierarchy);
    if (!relative) continue;
    // A group gets no more than the groups above it allow: the smallest quota
    // on the way up to the mount's root counts.
    while (true) {
      const std::optional<unsigned> quota = QuotaIn(hierarchy, root + hierarchy.mountPoint + *relative);
      if (quota && (!limit || *quota < *limit)) limit = quota;
      if (relative->empty()) break;
      relative->erase(relative->rfind('/'));
    }
  }
  return limit;
}

unsigned UsableProcessorCount() {
  unsigned count = AffinityCount();
  if (const std::optional<unsigned> quota = CgroupProcessorLimit("")) count = std::min(count, *quota);
  return std::max(count, 1u);
}

}  // namespace qx::platform
