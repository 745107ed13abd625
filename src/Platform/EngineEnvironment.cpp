#include "Platform/EngineEnvironment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace qx::platform {
namespace {

std::mutex& SetNamesMutex() {
  static std::mutex mutex;
  return mutex;
}

// The names of the variables this process set for its own engine.
std::vector<std::string>& SetNames() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

std::string RenderNodeIn(const std::string& deviceFolder) {
  std::vector<std::string> nodes;
  std::error_code error;
  for (std::filesystem::directory_iterator it(deviceFolder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0) nodes.push_back(std::move(name));
  }
  if (nodes.empty()) return "/dev/null";
  // renderD128 before renderD129 and before renderD1000.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return (std::filesystem::path(deviceFolder) / nodes.front()).string();
}

// The page is painted by the processor (WebKit's hardware acceleration policy is
// NEVER), so none of these changes what it shows:
// - GDK_GL: GTK 3 opens no GL (GLX) context of its own; the window draws none.
// - WEBKIT_DISABLE_DMABUF_RENDERER: the DMA-BUF renderer serves accelerated
//   compositing only; without it WebKit's program side skips probing its buffer
//   formats through EGL.
// - WEBKIT_WEB_RENDER_DEVICE_FILE: names the render node for the web process
//   (what WebKit otherwise learns by opening an EGL display in the program):
//   with it, the program never loads the GL driver (with Mesa's, LLVM: about
//   20 MB resident for nothing). Where no render node exists, "/dev/null" names
//   no GPU device, which is what WebKit finds there by itself.
// - JSC_useJIT: the page's scripts only answer clicks and show progress; run by
//   JavaScriptCore's interpreter they need no compiled code and its memory
//   (about 5 MB of the web process).
std::vector<EnvironmentSetting> PageEngineSettings(const std::string& deviceFolder) {
  return {
      {"GDK_GL", "disable"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", RenderNodeIn(deviceFolder)},
      {"JSC_useJIT", "0"},
  };
}

std::vector<EnvironmentSetting> MissingSettings(std::span<const EnvironmentSetting> settings,
                                                const std::function<bool(std::string_view)>& isSet) {
  std::vector<EnvironmentSetting> missing;
  for (const EnvironmentSetting& setting : settings) {
    if (!isSet(setting.name)) missing.push_back(setting);
  }
  return missing;
}

void ApplyPageEngineEnvironment() {
  const std::lock_guard lock(SetNamesMutex());
  const std::vector<EnvironmentSetting> missing =
      MissingSettings(PageEngineSettings("/dev/dri"), [](std::string_view name) {
        return std::getenv(std::string(name).c_str()) != nullptr;
      });
  std::vector<std::string>& names = SetNames();
  for (const EnvironmentSetting& setting : missing) {
    if (::setenv(setting.name.c_str(), setting.value.c_str(), 0) != 0) continue;
    if (std::find(names.begin(), names.end(), setting.name) == names.end()) names.push_back(setting.name);
  }
}

std::vector<std::string> EngineVariablesSet() {
  const std::lock_guard lock(SetNamesMutex());
  return SetNames();
}

std::vector<std::string> WithoutVariables(const char* const* environment, std::span<const std::string> names) {
  std::vector<std::string> kept;
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::string_view name(*entry, equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
    if (std::find(names.begin(), names.end(), name) == names.end()) kept.emplace_back(*entry);
  }
  return kept;
}

ChildEnvironment::ChildEnvironment() {
  const std::lock_guard lock(SetNamesMutex());
  if (SetNames().empty()) {
    pvt_inherited = environ;
    return;
  }
  pvt_own = true;
  pvt_entries = WithoutVariables(environ, SetNames());
  pvt_pointers.reserve(pvt_entries.size() + 1);
  for (std::string& entry : pvt_entries) pvt_pointers.push_back(entry.data());
  pvt_pointers.push_back(nullptr);
}

std::vector<std::string> ChildEnvironment::Entries() const {
  std::vector<std::string> entries;
  for (char* const* entry = Get(); entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace qx::platform
