/*
 * Lets a test stop a committing launcher at a known moment, with a file as the signal between the
 * two. The conditions are checked before anything is changed, so other starts pass straight
 * through.
 */
#include "App/CommitHold.h"

#include <chrono>
#include <cstring>
#include <string>

#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Platform/Time.h"

namespace qx::app {
namespace {

constexpr auto kLongestHold = std::chrono::minutes(1);
constexpr std::uint32_t kPollMs = 10;

bool StartedToCommit(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-commit") == 0) return true;
  }
  return false;
}

}  // namespace

void HoldCommitAtFirstStep(int argc, const char* const* argv) {
  const std::string named = platform::GetEnvironmentText(kHoldCommitVariable);
  if (named.empty() || named.front() != '/' || !StartedToCommit(argc, argv)) return;
  platform::ForgetEnvironmentVariable(kHoldCommitVariable);
  const std::wstring path = platform::FromSystemBytes(named);
  // CreateNew fails when the file already exists, and the launcher then goes on without waiting.
  if (!platform::File::Open(path, platform::File::Access::Write, platform::File::Disposition::CreateNew)) return;
  // The steady clock keeps the limit at a minute even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + kLongestHold;
  while (platform::LookupEntry(path).kind != platform::EntryKind::Missing &&
         std::chrono::steady_clock::now() < deadline) {
    platform::Sleep(kPollMs);
  }
}

}  // namespace qx::app
