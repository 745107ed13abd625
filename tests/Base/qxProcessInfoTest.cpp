/*
 * Checks the location id made from a folder path, the user queries, and the cache in front of
 * them. The cache tests replace the real queries with functions that count calls, fail or run
 * slowly, which shows that each answer is computed once, even after a failure or when threads ask
 * together.
 */
#include "Base/qxProcessInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/System.h"
#include "Support/LogCapture.h"

namespace {

using namespace qx;
using namespace qx::utils;
using qx::test::LogCapture;

// The expected id has the digest's fourth word, 929D5D7D, in third place too, so 82AAE330 does not
// appear in it. Letter case in the path makes no difference.
TEST(LocationUidTest, TheFolderExample) {
  // 17 characters, 34 bytes of UTF-16LE; digest B0A24B31 E28545BB 82AAE330 929D5D7D 4AEFA095.
  EXPECT_EQ(MakeLocationUid(L"C:\\Games\\Launcher"), L"B0A24B31E28545BB929D5D7D929D5D7D4AEFA095");
  EXPECT_EQ(MakeLocationUid(L"c:\\games\\launcher"), MakeLocationUid(L"C:\\GAMES\\LAUNCHER"));
}

TEST(LocationUidTest, ThisProgramsFolder) {
  const String program = platform::GetExecutablePath();
  String uid;
  ASSERT_EQ(QueryLocationUid(uid), S_OK);
  // The folder is hashed without its trailing slash.
  EXPECT_EQ(uid, MakeLocationUid(program.substr(0, program.rfind(L'/'))));
  EXPECT_EQ(ProcessInfo::Instance()->GetLocationUid(), uid);
  EXPECT_EQ(ProcessInfo::Instance(), ProcessInfo::Instance());
}

TEST(ProcessUserTest, LowerCasedName) {
  String user;
  ASSERT_EQ(QueryProcessUser(user), S_OK);
  EXPECT_FALSE(user.empty());
  String lower = user;
  EXPECT_EQ(lower.MakeLower(), user);
}

// Queries that count their calls; the process user fails with access denied.
std::atomic<int> gUserCalls{0};
std::atomic<int> gUidCalls{0};

// Error 5, access denied, becomes 0x80070005, the code expected in the log line.
HRESULT DeniedUser(String& text) {
  ++gUserCalls;
  text.clear();
  return HResultFromWin32(5);
}

HRESULT Session(String& text) {
  text = L"player";
  return S_OK;
}

HRESULT SlowUid(String& text) {
  ++gUidCalls;
  // The delay keeps the first computation running while the other threads arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  text = L"UID";
  return S_OK;
}

TEST(ProcessInfoTest, AFailureIsReportedOnceAndCachedAsEmpty) {
  // The counters are global, so each test resets its own before use.
  gUserCalls = 0;
  ProcessInfo info(ProcessInfo::Queries{&DeniedUser, &Session, &SlowUid});
  LogCapture log;
  EXPECT_EQ(info.GetProcessUser(), L"");
  EXPECT_EQ(info.GetProcessUser(), L"");
  // The second request is answered from the cached empty text: no new query and no second warning.
  EXPECT_EQ(gUserCalls.load(), 1);
  const std::vector<std::wstring> lines = log.Texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(L"Failed to retrieve process user;. Error(0x80070005): ", 0), 0u);
  // Some description of the error must follow the fixed prefix; its wording is left open.
  EXPECT_GT(lines[0].size(), std::wstring(L"Failed to retrieve process user;. Error(0x80070005): ").size());
  EXPECT_EQ(log.Lines()[0].find(L"WARNING:"), 21u);
  EXPECT_EQ(info.GetSessionUser(), L"player");
}

TEST(ProcessInfoTest, ThreadsAskingAtOnceGetOneComputation) {
  gUidCalls = 0;
  ProcessInfo info(ProcessInfo::Queries{&DeniedUser, &Session, &SlowUid});
  std::vector<std::thread> threads;
  std::vector<String> answers(8);
  // Each thread writes its own element of a vector sized beforehand, so the answers need no lock.
  for (std::size_t i = 0; i < answers.size(); ++i) threads.emplace_back([&, i] { answers[i] = info.GetLocationUid(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(gUidCalls.load(), 1);
  for (const String& a : answers) EXPECT_EQ(a, L"UID");
}

}  // namespace
