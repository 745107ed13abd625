#include "App/ProcessHandOver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/ExitCode.h"
#include "Base/ExitStatus.h"

namespace qx::app {
namespace {

// Never freed: the process is replaced or ends right after it is used, and no
// destructor of exit may take it away before.
std::atomic<qx::platform::ProcessImage*> gImage{nullptr};

void HandOver() {
  const qx::platform::ProcessImage* image = gImage.exchange(nullptr);
  if (image == nullptr) return;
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
  delete gImage.exchange(image.release());
}

}  // namespace qx::app
