#include "Base/qxUniqueNames.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "Base/qxPathVariables.h"
#include "Support/ScopedPathVariables.h"

namespace {

using namespace qx::utils;

TEST(UniqueNamesTest, SuffixForms) {
  const std::wregex kill(L"^\\.[0-9a-f]{8}\\.killme$");
  const std::wregex temp(L"^\\.[0-9a-f]{8}\\.temp$");
  EXPECT_TRUE(std::regex_match(MakeKillmeName(), kill));
  EXPECT_TRUE(std::regex_match(MakeTempName(), temp));
}

TEST(UniqueNamesTest, OneAtATimeHash) {
  // Reference values of Jenkins' one-at-a-time hash.
  EXPECT_EQ(UniqueNames::OneAtATime(reinterpret_cast<const unsigned char*>("a"), 1), 0xca2e9442u);
  EXPECT_EQ(UniqueNames::OneAtATime(
                reinterpret_cast<const unsigned char*>("The quick brown fox jumps over the lazy dog"), 43),
            0x519e91f5u);
}

TEST(UniqueNamesTest, DistinctAcrossThreads) {
  std::mutex lock;
  std::set<std::wstring> all;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::vector<std::wstring> mine;
      for (int i = 0; i < 500; ++i) mine.push_back(MakeKillmeName());
      std::lock_guard guard(lock);
      all.insert(mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  // 32-bit names meet now and then by chance (a few in a thousand runs of 4,000);
  // threads sharing a counter value would give hundreds of equal names.
  EXPECT_GE(all.size(), 3990u);
}

TEST(UniqueNamesTest, DistinctAcrossProcessesStartedTogether) {
  // Two children forked from the same parent in the same second draw from
  // generators with the same counter but their own process id.
  int pipes[2][2];
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(pipe(pipes[c]), 0);
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      close(pipes[c][0]);
      std::uint32_t values[16];
      for (auto& v : values) v = UniqueNames::Instance().Next();
      if (write(pipes[c][1], values, sizeof values) != sizeof values) _exit(2);
      _exit(0);
    }
    close(pipes[c][1]);
  }
  std::set<std::uint32_t> seen;
  for (int c = 0; c < 2; ++c) {
    std::uint32_t values[16];
    ASSERT_EQ(read(pipes[c][0], values, sizeof values), static_cast<ssize_t>(sizeof values));
    close(pipes[c][0]);
    int status = 0;
    waitpid(children[c], &status, 0);
    seen.insert(values, values + 16);
  }
  EXPECT_EQ(seen.size(), 32u);
}

TEST(UniqueNamesTest, TempFilePath) {
  const qx::test::ScopedPathVariables savedPaths;
  PathVariables::Instance().Clear();
  PathVariables::Instance().Init(L"/games/altv/", L"launcher");
  const std::wstring path = MakeTempFilePath(L"C:\\x\\data.pkg");
  EXPECT_TRUE(std::regex_match(path, std::wregex(L"^/games/altv/UpdatesData/temp/data\\.pkg\\.[0-9a-f]{8}\\.temp$")))
      << path;
  EXPECT_TRUE(std::regex_match(MakeTempFilePath(L"/a/b/c.bin"),
                               std::wregex(L"^/games/altv/UpdatesData/temp/c\\.bin\\.[0-9a-f]{8}\\.temp$")));
}

}  // namespace
