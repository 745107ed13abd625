// sample_client: the sample game's client, a stand-in for the real game. The sample
// game ships it under the client's program name.
//
// It writes the arguments it was given, one a line, to its own path followed by
// ".args" (a whole file, renamed into place). Told "altv_wait_for_mutex" first, it
// waits for the client mutex that the launcher lets go, holds it while it runs, and
// writes the line "mutex: held" after its arguments. It runs until the shared event
// "altv_sample_client_quit" is set or QX_SAMPLE_CLIENT_SECONDS (default 5) pass,
// then ends with 0 (3 when the mutex never came free). Asked "-h" alone, as a new
// launcher is before it takes the launcher's place, it ends with 0 at once and
// writes nothing, so that it can stand in for the launcher too.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Platform/NamedEvent.h"
#include "Platform/NamedLock.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace {

constexpr std::uint32_t kMutexWaitMs = 60000;

bool WriteRecord(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int RunSeconds() {
  const char* text = std::getenv("QX_SAMPLE_CLIENT_SECONDS");
  if (text == nullptr) return 5;
  const int seconds = std::atoi(text);
  return seconds > 0 ? seconds : 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "-h") return 0;
  const std::string self = qx::platform::ToSystemBytes(qx::platform::GetExecutablePath());
  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + "\n";

  std::unique_ptr<qx::platform::NamedLock> mutex;
  if (argc > 1 && std::string(argv[1]) == "altv_wait_for_mutex") {
    mutex = std::make_unique<qx::platform::NamedLock>(L"altv_client_mutex");
    const auto result = mutex->Lock(kMutexWaitMs);
    if (result != qx::platform::NamedLock::Result::Acquired && result != qx::platform::NamedLock::Result::Abandoned) {
      WriteRecord(self + ".args", record + "mutex: not free\n");
      return 3;
    }
    record += "mutex: held\n";
  }
  if (!WriteRecord(self + ".args", record)) return 2;

  qx::platform::SharedEvent quit(L"altv_sample_client_quit");
  qx::platform::LocalEvent timeUp;
  std::thread([&timeUp, seconds = RunSeconds()] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    timeUp.Set();
  }).detach();
  if (quit.IsValid() && !quit.IsSet()) qx::platform::EventWaiter::WaitForEither(quit, timeUp);
  if (mutex) mutex->Unlock();
  // The timer thread may still sleep: leave without waiting for it.
  std::_Exit(0);
}
