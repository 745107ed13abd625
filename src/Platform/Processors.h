#pragma once
// How many processors this process may use: the count behind every thread pool
// the launcher sizes to the machine, and the processor count its tools print.
#include <optional>
#include <string>
#include <string_view>

namespace qx::platform {

// The processors of this thread's affinity mask (what `taskset` or a
// container's cpuset leaves it), no more than the processor quota of its
// control group allows where one is set, and at least 1. The whole machine's
// count (std::thread::hardware_concurrency) says nothing of either.
unsigned UsableProcessorCount();

// The processors a cgroup v2 `cpu.max` text allows ("150000 100000": 2,
// rounded up); nothing for "max" (no quota) or a text it cannot read.
std::optional<unsigned> ProcessorsOfCpuMax(std::string_view text);
// The same for cgroup v1's `cpu.cfs_quota_us` and `cpu.cfs_period_us` (a
// quota of -1: none).
std::optional<unsigned> ProcessorsOfCfsQuota(std::string_view quota, std::string_view period);

// The smallest processor quota of this process's control group and of the
// groups above it, in both hierarchies; nothing where no quota is set. Reads
// `root` + /proc/self/cgroup, `root` + /proc/self/mountinfo and the groups'
// files under the mount points found there, below `root` as well: "" for the
// system itself.
std::optional<unsigned> CgroupProcessorLimit(const std::string& root);

}  // namespace qx::platform
