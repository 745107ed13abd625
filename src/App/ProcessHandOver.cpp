#include "App/ProcessHandOver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/ExitCode.h"
#include "Base/ExitStatus.h"
#include "Platform/EndSignals.h"
#include "Platform/System.h"

namespace qx::app {
namespace {

// Never freed: the process is replaced or ends right after it is used, and no
// destructor of exit may take it away before.
std::atomic<qx::platform::ProcessImage*> gImage{nullptr};
std::atomic<int> gHandedFolderLock{-1};

// A descriptor's number as the environment gives it; -1 for anything else.
int DescriptorNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  int number = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return -1;
    number = number * 10 + (digit - '0');
  }
  return number > 2 ? number : -1;
}

void HandOver() {
  const qx::platform::ProcessImage* image = gImage.exchange(nullptr);
  if (image == nullptr) return;
  // A signal from here on waits for the restarted launcher, which closes as the player would.
  qx::platform::HoldEndSignals();
  std::fflush(stdout);
  std::fflush(stderr);
  const int error = image->Replace();
  // Nothing of the process is left to log with: the caller is told here.
  std::fprintf(stderr, "ERROR: Cannot start the restarted launcher %s: %s\n", image->Program().c_str(),
               std::strerror(error));
  const std::uint32_t word = ExitCode(LAUNCHER_MODE_BACKGROUND, EXIT_REASON_INIT_FAILED).Word();
  std::printf("exit_code=0x%08X\n", word);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(ProcessExitStatus(word));
}

}  // namespace

void InstallExitHandOver() {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) std::atexit(&HandOver);
}

void HandOverAtExit(std::unique_ptr<qx::platform::ProcessImage> image) {
  if (image) image->HoldEndSignals();
  delete gImage.exchange(image.release());
}

void TakeOverHandedProcess() {
  const std::string handed = qx::platform::GetEnvironmentText(kHandedFolderLockVariable);
  if (handed.empty()) return;
  qx::platform::HoldEndSignals();
  qx::platform::ForgetEnvironmentVariable(kHandedFolderLockVariable);
  const int fd = DescriptorNumber(handed);
  if (fd < 0 || !qx::platform::KeepFromStartedPrograms(fd)) return;
  gHandedFolderLock.store(fd);
}

int TakeHandedFolderLock() { return gHandedFolderLock.exchange(-1); }

}  // namespace qx::app
