// The launcher's command line (the input cut at NUL bytes into words) and the
// loading of the configuration that reads its options.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "App/Launcher.h"
#include "Base/qxLog.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qx::fuzz::InGameFolder inGame;
  std::vector<std::string> words = qx::fuzz::Words(qx::fuzz::Bytes(data, size));
  words.insert(words.begin(), (qx::fuzz::Folder() / "game" / "altv_launcher").string());
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  {
    QXLauncherApp app(static_cast<int>(argv.size()), argv.data());
    // The application's sink keeps lines for a log file that is never opened here.
    qx::SetLogSink([](const wchar_t*) { return true; });
    app.LoadConfiguration();
  }
  qx::fuzz::ResetPreferences();
  return 0;
}
