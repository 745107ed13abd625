/*
 * Tests a bounded queue that holds log lines while they cannot be written. Push drops the oldest
 * line when the queue is full and counts it; Drain passes a notice with that count, then the lines
 * in order, to a callback whose false means the line was not taken.
 */
#include "Base/LogLineQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes into a list, or refuses every line while failing is set.
struct Sink {
  bool failing = false;
  std::vector<std::wstring> written = {};
  bool operator()(const wchar_t* line) {
    if (failing) return false;
    written.emplace_back(line);
    return true;
  }
};

TEST(LogLineQueueTest, KeepsTheNewestLinesAndSaysHowManyWentOnceWritingWorks) {
  LogLineQueue queue(3);
  Sink sink{true};
  // Captures the sink by reference, so clearing failing later reaches the same callback.
  const auto write = [&](const wchar_t* line) { return sink(line); };
  for (const wchar_t* line : {L"a", L"b", L"c", L"d", L"e"}) {
    queue.Push(line);
    EXPECT_FALSE(queue.Drain(write));
  }
  EXPECT_TRUE(sink.written.empty());
  EXPECT_EQ(std::vector<std::wstring>(queue.Lines().begin(), queue.Lines().end()),
            (std::vector<std::wstring>{L"c", L"d", L"e"}));

  sink.failing = false;
  // The queue held c, d and e after losing a and b. Pushing f drops c, which makes the 3 in the
  // notice.
  queue.Push(L"f");
  EXPECT_TRUE(queue.Drain(write));
  ASSERT_EQ(sink.written.size(), 4u);
  EXPECT_NE(sink.written[0].find(L"WARNING:\t3 log lines were dropped"), std::wstring::npos) << sink.written[0];
  EXPECT_EQ(std::vector<std::wstring>(sink.written.begin() + 1, sink.written.end()),
            (std::vector<std::wstring>{L"d", L"e", L"f"}));

  // The count is told once.
  queue.Push(L"g");
  EXPECT_TRUE(queue.Drain(write));
  EXPECT_EQ(sink.written.back(), L"g");
  EXPECT_EQ(sink.written.size(), 5u);
}

TEST(LogLineQueueTest, AFailedNoticeKeepsTheCountAndTheLines) {
  LogLineQueue queue(1);
  queue.Push(L"a");
  queue.Push(L"b");
  // Only the first call fails. A Drain that went on after the refused notice would get b accepted
  // and leave the queue empty.
  int calls = 0;
  // The notice itself fails: nothing is lost, the count stays for the next try.
  EXPECT_FALSE(queue.Drain([&](const wchar_t*) { return ++calls > 1; }));
  EXPECT_EQ(queue.Lines().size(), 1u);
  std::vector<std::wstring> written = {};
  EXPECT_TRUE(queue.Drain([&](const wchar_t* line) {
    written.emplace_back(line);
    return true;
  }));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_NE(written[0].find(L"1 log lines were dropped"), std::wstring::npos);
  EXPECT_EQ(written[1], L"b");
}

TEST(LogLineQueueTest, ClearForgetsTheLinesAndTheCountOfDroppedOnes) {
  LogLineQueue queue(1);
  queue.Push(L"a");
  queue.Push(L"b");
  queue.Clear();
  queue.Push(L"c");
  std::vector<std::wstring> written = {};
  EXPECT_TRUE(queue.Drain([&](const wchar_t* line) {
    written.emplace_back(line);
    return true;
  }));
  EXPECT_EQ(written, (std::vector<std::wstring>{L"c"}));
}

}  // namespace
