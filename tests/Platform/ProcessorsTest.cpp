/*
 * Checks how many processors the program may keep busy, which both the thread's affinity mask and
 * the quotas of its control groups limit. The mask is tried on real threads, so those expectations
 * allow for whatever quota the machine sets. The quota parsing is fed plain texts, and the search
 * through the groups gets a made-up /proc and /sys under a temporary root, so neither depends on
 * the machine.
 */
#include "Platform/Processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "Support/TempDir.h"

namespace {

using namespace qx::platform;
using qx::test::TempDir;

// The processors of the calling thread's mask.
std::vector<int> AllowedProcessors() {
  // Process id 0 means the calling thread, so a narrowed thread and the test's main thread can get
  // different answers.
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
  }
  return allowed;
}

// A thread narrowed to its first `count` processors, as `taskset` narrows a
// process, counts those; the quota (whatever this machine sets) bounds both
// counts alike. The test's own threads keep their mask.
TEST(ProcessorsTest, TheAffinityMaskIsCounted) {
  // This is the count with the machine's own quota applied, so it may be lower than the number of
  // processors in the mask.
  const unsigned whole = UsableProcessorCount();
  const std::vector<int> allowed = AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  EXPECT_GE(whole, 1u);
  EXPECT_LE(whole, allowed.size());
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    // A machine with a single allowed processor has no second one to add, so that round is left
    // out.
    if (count > allowed.size()) continue;
    unsigned seen = 0;
    // The narrowed mask ends with this thread, so nothing has to be restored afterwards.
    std::thread narrowed([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      // The numbers come from the allowed list because a mask may have gaps or start late: with
      // processors 4 to 7 allowed, the first two are 4 and 5, not 0 and 1.
      for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      seen = UsableProcessorCount();
    });
    narrowed.join();
    // Two processors in the mask still count as one if the quota already held the whole count to
    // one.
    EXPECT_EQ(seen, std::min<unsigned>(static_cast<unsigned>(count), whole)) << count << " processors in the mask";
  }
}

TEST(ProcessorsTest, QuotaTextsAsProcessors) {
  // The text is quota and period, and the result is their quotient rounded up: 150000 / 100000 is
  // 1.5 and gives 2, 1000 / 100000 gives 1. "max", a quota or period that is not a positive
  // number, and a missing or third field all mean no limit, not zero processors.
  const std::map<std::string, std::optional<unsigned>> cpuMax = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2u},
      {"150000 100000", 2u},   // a part of a processor still keeps a thread busy
      {"50000 100000\n", 1u},
      {"1000 100000\n", 1u},
      {"100000 100000", 1u},
      {"1600000 100000\n", 16u},
      {"0 100000", std::nullopt},
      {"-1 100000", std::nullopt},
      {"150000", std::nullopt},
      {"150000 0", std::nullopt},
      {"abc 100000", std::nullopt},
      {"150000 100000 7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cpuMax) EXPECT_EQ(ProcessorsOfCpuMax(text), expected) << "cpu.max " << text;

  // Version 1 control groups keep quota and period in two files, so they arrive as two texts. The
  // rounding is the same, 250000 / 100000 giving 3, and a quota of -1 means none.
  struct Cfs {
    std::string quota, period;
    std::optional<unsigned> expected;
  };
  const Cfs cfs[] = {
      {"-1\n", "100000\n", std::nullopt}, {"300000\n", "100000\n", 3u}, {"250000", "100000", 3u},
      {"20000\n", "100000\n", 1u},        {"300000", "", std::nullopt}, {"x", "100000", std::nullopt},
      {"300000", "-5", std::nullopt},
  };
  for (const Cfs& c : cfs) {
    EXPECT_EQ(ProcessorsOfCfsQuota(c.quota, c.period), c.expected) << c.quota << " / " << c.period;
  }
}

// Control groups laid out in a folder of the test's own, as /proc and /sys
// show them.
TEST(ProcessorsTest, TheSmallestQuotaOfTheGroupAndTheGroupsAboveIt) {
  // In a mountinfo line the fourth field is the part of the file system that is mounted, the fifth
  // is where, and the type follows the lone dash.
  const std::string v2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
  const std::string otherMount = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  struct Case {
    const char* what;
    std::string cgroup, mountinfo;
    std::map<std::string, std::string> files;  // path below the root: text
    std::optional<unsigned> expected;
  };
  // The group's path is looked up below its mount point, and the smallest quota on the way up
  // wins: 400000 / 100000 allows 4, its parent's 200000 / 100000 allows 2, so the answer is 2.
  // When the mount itself starts at /docker/abc, that part is dropped from the group's path and
  // the files lie at the mount point. A group outside the mount gets no limit, even though the
  // mount's root has a quota.
  const Case cases[] = {
      {"no quota anywhere", "0::/user.slice/session-1.scope\n", otherMount + v2Mount,
       {{"sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"the group's own quota", "0::/app.slice/game.service\n", otherMount + v2Mount,
       {{"sys/fs/cgroup/app.slice/game.service/cpu.max", "250000 100000\n"},
        {"sys/fs/cgroup/app.slice/cpu.max", "max 100000\n"}},
       3u},
      {"a parent allows less", "0::/app.slice/game.service\n", otherMount + v2Mount,
       {{"sys/fs/cgroup/app.slice/game.service/cpu.max", "400000 100000\n"},
        {"sys/fs/cgroup/app.slice/cpu.max", "200000 100000\n"}},
       2u},
      {"a container's own namespace: its group is the mount's root", "0::/\n", v2Mount,
       {{"sys/fs/cgroup/cpu.max", "150000 100000\n"}}, 2u},
      {"cgroup v1 mounted at the container's group",
       "12:cpuset:/docker/abc\n4:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n",
       "40 30 0:40 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
       "41 30 0:41 /docker/abc /sys/fs/cgroup/cpuset ro,nosuid - cgroup cgroup rw,cpuset\n",
       {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       1u},
      {"cgroup v1 without a quota, v2 with one", "1:cpu:/\n0::/box\n",
       "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
       "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/unified/box/cpu.max", "500000 100000\n"}},
       5u},
      {"a mount point with a space, escaped", "0::/g\n",
       "30 25 0:26 / /sys/fs/my\\040groups rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/my groups/g/cpu.max", "300000 100000\n"}}, 3u},
      {"a group outside what the mount shows", "0::/../outside\n", v2Mount,
       {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, std::nullopt},
      {"no cgroup mount", "0::/g\n", otherMount, {}, std::nullopt},
      {"no files in the group", "0::/g\n", v2Mount, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh root for each case, so that no quota file of an earlier one is found.
    TempDir root;
    std::filesystem::create_directories(root.Path() / "proc/self");
    root.WriteFile("proc/self/cgroup", c.cgroup);
    root.WriteFile("proc/self/mountinfo", c.mountinfo);
    for (const auto& [path, text] : c.files) {
      std::filesystem::create_directories((root.Path() / path).parent_path());
      root.WriteFile(path, text);
    }
    EXPECT_EQ(CgroupProcessorLimit(root.Path().string()), c.expected) << c.what;
  }
  // Without any /proc below the root the answer is no limit, not a failure.
  TempDir empty;
  EXPECT_EQ(CgroupProcessorLimit(empty.Path().string()), std::nullopt);
}

}  // namespace
