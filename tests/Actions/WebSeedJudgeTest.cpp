// The judgement of a torrent's web seeds by the progress each brings: a right seed,
// fast or slow, with small pieces or large, keeps its place; one that wastes its
// answers or brings too little while it is asked is named with why; seconds without
// asking and counts from before a restart are not held against a seed.
#include "Actions/Fetch/WebSeedJudge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qx::ptp::WebSeedProgress;

constexpr std::int64_t kSmall = 16 * 1024;
constexpr std::int64_t kLarge = 4 * 1024 * 1024;

// A seed's counts second by second: each second adds bytes, passes pieces and is a
// second of asking or not.
struct Second {
  std::int64_t bytes;
  std::uint64_t passed;
  bool asked;
};

std::vector<Second> Repeat(int seconds, Second second) { return std::vector<Second>(static_cast<std::size_t>(seconds), second); }

std::vector<Second> Then(std::vector<Second> first, const std::vector<Second>& next) {
  first.insert(first.end(), next.begin(), next.end());
  return first;
}

// A right seed with 4 MiB pieces behind 100 KB/s: a piece passes every 42 seconds.
std::vector<Second> LargePiecesBehind100KBs(int seconds) {
  std::vector<Second> counts;
  std::int64_t sinceLastPass = 0;
  for (int i = 0; i < seconds; ++i) {
    sinceLastPass += 100000;
    const bool passes = sinceLastPass >= kLarge;
    if (passes) sinceLastPass -= kLarge;
    counts.push_back({100000, passes ? 1u : 0u, true});
  }
  return counts;
}

// The second at which the seed is judged, with why; -1 when it keeps its place.
std::pair<int, std::string> FirstVerdict(WebSeedJudge& judge, const std::vector<Second>& seconds) {
  WebSeedProgress now;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    now.received += seconds[i].bytes;
    now.passedPieces += seconds[i].passed;
    now.owedSeconds += seconds[i].asked ? 1 : 0;
    const qx::String why = judge.Judge(L"http://h/v.001", now);
    if (!why.empty()) return {static_cast<int>(i), why.ToUtf8()};
  }
  return {-1, ""};
}

TEST(WebSeedJudgeTest, ARightSeedKeepsItsPlaceAndAFaultySeedIsNamedWithWhy) {
  const struct {
    const char* label;
    std::int64_t pieceSize;
    std::uint32_t speedLimit;
    std::vector<Second> seconds;
    int judgedAt;         // -1: never
    const char* because;  // a part of why
  } cases[] = {
      {"fast, small pieces", kSmall, 0, Repeat(120, {4 * kSmall, 4, true}), -1, ""},
      {"100 KB/s, small pieces", kSmall, 0, Repeat(120, {100000, 6, true}), -1, ""},
      {"100 KB/s, 4 MiB pieces", kLarge, 0, LargePiecesBehind100KBs(300), -1, ""},
      // Nothing left to ask of it, or its torrent waits its turn: no second of asking.
      {"idle for long", kSmall, 0, Then(Repeat(5, {kSmall, 1, true}), Repeat(300, {0, 0, false})), -1, ""},
      // Answers that end before a piece is whole: bytes, no passed piece.
      {"every answer cut", kSmall, 0, Repeat(60, {200 * 1024, 0, true}), 5, "pieces of 16384 bytes passed"},
      {"every answer cut, 4 MiB pieces", kLarge, 0, Repeat(120, {1024 * 1024, 0, true}), 12, "0 pieces of 4194304"},
      // 200 bytes a second: a volume of a few megabytes would take hours.
      {"a drip", kSmall, 0, Repeat(60, {200, 0, true}), 10, "below the floor of 1024 bytes a second"},
      {"silent while asked", kSmall, 0, Then(Repeat(3, {kSmall, 1, true}), Repeat(60, {0, 0, true})), 12,
       "brought 0 bytes in 10 seconds"},
      // The seconds of asking count, not those between: the drip is judged later.
      {"a drip asked now and then", kSmall, 0,
       [] {
         std::vector<Second> counts;
         for (int i = 0; i < 30; ++i) counts.push_back({200, 0, i % 2 == 0});
         return counts;
       }(),
       20, "below the floor"},
      // Under a low speed limit the floor is lower: the connections share it.
      {"slow under a speed limit", kSmall, 20000, Repeat(120, {400, 0, true}), -1, ""},
      {"a drip under a speed limit", kSmall, 20000, Repeat(60, {100, 0, true}), 10, "below the floor of 312 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WebSeedJudge judge(c.pieceSize, c.speedLimit);
    const auto [at, why] = FirstVerdict(judge, c.seconds);
    EXPECT_EQ(at, c.judgedAt) << why;
    EXPECT_NE(why.find(c.because), std::string::npos) << why;
  }
}

// A seed put back after it refused starts again: what it wasted before and the
// seconds of its old window are not held against it; another seed is judged apart.
TEST(WebSeedJudgeTest, ARestartedSeedIsJudgedOnWhatItBringsSince) {
  WebSeedJudge judge(kSmall, 0);
  const qx::String seed = L"http://h/v.001?seed=1";
  const qx::String other = L"http://h/v.001?seed=2";
  // Wasted nearly its allowance, then silent for nearly a window.
  WebSeedProgress now{judge.WasteAllowed() - 1000, 0, 0};
  EXPECT_TRUE(judge.Judge(seed, now).empty());
  now.owedSeconds = WebSeedJudge::kWindowSeconds - 1;
  EXPECT_TRUE(judge.Judge(seed, now).empty());
  judge.Restart(seed);
  EXPECT_TRUE(judge.Judge(seed, now).empty());
  // Since the restart: a right second, well within both bounds.
  now.received += 4 * kSmall;
  now.passedPieces += 4;
  now.owedSeconds += 1;
  EXPECT_TRUE(judge.Judge(seed, now).empty());
  // Nearly the same counts on another seed, never restarted: past its allowance.
  WebSeedProgress others{judge.WasteAllowed() - 1000, 0, 0};
  EXPECT_TRUE(judge.Judge(other, others).empty());
  others.received += 2000;
  EXPECT_FALSE(judge.Judge(other, others).empty());
}

}  // namespace
