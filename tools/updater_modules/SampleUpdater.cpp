// A sample updater module. It does its work in plain steps: every progress call
// is one step, and after the last one it reports itself finished. What it reports
// can be changed by a plan file in the launcher's working folder,
// "updater_<name>.plan", one "key=value" a line:
//   version=N        the interface version Updater_Version reports
//   create=0         creation fails
//   start=0          Updater_Start fails
//   steps=N          progress calls before it is finished (default 2)
//   progress=F       the progress every call reports (default: the share of steps done)
//   progress_ok=0    Updater_Progress fails
//   finished_ok=0    Updater_Finished fails
//   succeeded=0      it finishes without success
//   flags=N          the finish flags (0x... for hexadecimal)
//   what=TEXT, message=TEXT   its error texts (none: it leaves them null)
//   content=0        it refuses the content provider
//   languages=LIST   the languages it offers (versions 5 and 6; default "en;de;ru")
// Everything the launcher asks of it is appended to "updater_<name>.log" there,
// one line a call: the visible trace of its work.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "Actions/Install/UpdaterModuleInterface.h"

#ifndef QX_UPDATER_VERSION
#error "QX_UPDATER_VERSION must be defined (0: the module exports no Updater_Version)"
#endif
#ifndef QX_UPDATER_NAME
#error "QX_UPDATER_NAME must be defined"
#endif

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Unused by the module of version 0, which has no version entry.
[[maybe_unused]] constexpr int kVersion = QX_UPDATER_VERSION == 0 ? 1 : QX_UPDATER_VERSION;

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class Updater {
 public:
  Updater(std::wstring folder, std::wstring language, const char* via, std::uintptr_t window)
      : pvt_folder(Narrow(folder)) {
    if (!pvt_folder.empty() && pvt_folder.back() != '/') pvt_folder += '/';
    pvt_plan = ReadPlan(pvt_folder);
    Trace("create lang=" + Narrow(language) + " via=" + via + " window=" + (window ? "set" : "none"));
    if (Has("what")) pvt_what = Wide(pvt_plan["what"]);
    if (Has("message")) pvt_message = Wide(pvt_plan["message"]);
  }

  static std::map<std::string, std::string> ReadPlan(const std::string& folder) {
    std::map<std::string, std::string> plan;
    std::ifstream in(folder + "updater_" QX_UPDATER_NAME ".plan");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto equals = line.find('=');
      if (equals != std::string::npos) plan[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return plan;
  }

  bool Has(const std::string& key) const { return pvt_plan.count(key) != 0; }
  long Number(const std::string& key, long fallback) const {
    const auto found = pvt_plan.find(key);
    return found == pvt_plan.end() ? fallback : std::strtol(found->second.c_str(), nullptr, 0);
  }

  void Trace(const std::string& line) const {
    std::ofstream out(pvt_folder + "updater_" QX_UPDATER_NAME ".log", std::ios::app);
    out << line << "\n";
  }

  int Start() {
    if (Number("start", 1) == 0) return 0;
    if (!pvt_started) Trace("start");
    pvt_started = true;
    return 1;
  }

  int Progress(float* progress, const char* reserved) {
    if (Number("progress_ok", 1) == 0) return 0;
    ++pvt_done;
    const long steps = Number("steps", 2);
    *progress = Has("progress") ? std::strtof(pvt_plan.at("progress").c_str(), nullptr)
                                : static_cast<float>(pvt_done) / static_cast<float>(steps > 0 ? steps : 1);
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", *progress);
    Trace(std::string("progress ") + value + (reserved ? std::string(" reserved=") + reserved : ""));
    return 1;
  }

  int Finished(int* finished, int* succeeded, int* flags) {
    if (Number("finished_ok", 1) == 0) return 0;
    *finished = pvt_done >= Number("steps", 2) ? 1 : 0;
    *succeeded = *finished ? static_cast<int>(Number("succeeded", 1)) : 0;
    if (flags) *flags = *finished ? static_cast<int>(Number("flags", 0)) : 0;
    if (*finished) Trace("finished succeeded=" + std::to_string(*succeeded) + (flags ? " flags=" + std::to_string(*flags) : ""));
    return 1;
  }

  int Content(const char* generation) {
    Trace(std::string("content ") + generation);
    return Number("content", 1) == 0 ? 0 : 1;
  }

  // What the third provider generation tells this module about the game.
  void AskProvider(IContentTypeProvider3* provider) {
    if (!provider->SetVersion(1)) return;
    for (unsigned id = 0; id < 4; ++id) {
      const wchar_t* value = provider->GetValue(id);
      Trace("value" + std::to_string(id) + "=" + (value ? Narrow(value) : "(null)"));
    }
  }

  const wchar_t* WhatText() const { return Has("what") ? pvt_what.c_str() : nullptr; }
  const wchar_t* MessageText() const { return Has("message") ? pvt_message.c_str() : nullptr; }

 private:
  std::string pvt_folder;
  std::map<std::string, std::string> pvt_plan;
  std::wstring pvt_what;
  std::wstring pvt_message;
  long pvt_done = 0;
  bool pvt_started = false;
};

Updater* AsUpdater(void* handle) { return static_cast<Updater*>(handle); }

// The list Updater_Languages hands out; it must outlive the call.
std::wstring gLanguages;

// Shows that the module was mapped at all (the launcher's current folder is its working folder).
__attribute__((constructor)) void TraceLoaded() {
  std::ofstream out("updater_" QX_UPDATER_NAME ".log", std::ios::app);
  out << "loaded\n";
}

}  // namespace

#if QX_UPDATER_VERSION != 0
QX_EXPORT int Updater_Version(unsigned* version) {
  // The plan lies in the launcher's working folder, which is its current folder.
  const auto plan = Updater::ReadPlan("./");
  const auto found = plan.find("version");
  *version = found == plan.end() ? static_cast<unsigned>(kVersion)
                                 : static_cast<unsigned>(std::strtoul(found->second.c_str(), nullptr, 0));
  return 1;
}
#endif

QX_EXPORT void* Create_Updater(UPDATER_PARAMS* params) {
  auto* updater = new Updater(params->workingDir, params->language, "params", params->mainWindow);
  if (updater->Number("create", 1) == 0) {
    delete updater;
    return nullptr;
  }
  return updater;
}

#if (QX_UPDATER_VERSION >= 4) && !defined(QX_UPDATER_NO_COMPATIBLE)
QX_EXPORT void* Create_Updater_Compatible(UPDATER_PARAMS_COMPATIBLE* params) {
  auto* updater = new Updater(std::wstring(params->workingDir, static_cast<std::size_t>(params->workingDirLength)),
                              std::wstring(params->language, static_cast<std::size_t>(params->languageLength)),
                              "compatible", params->mainWindow);
  if (updater->Number("create", 1) == 0) {
    delete updater;
    return nullptr;
  }
  return updater;
}
#endif

QX_EXPORT int Release_Updater(void* handle) {
  AsUpdater(handle)->Trace("release");
  delete AsUpdater(handle);
  return 1;
}

QX_EXPORT int Updater_Start(void* handle) { return AsUpdater(handle)->Start(); }

QX_EXPORT int Updater_Stop(void* handle) {
  AsUpdater(handle)->Trace("stop");
  return 1;
}

QX_EXPORT int Updater_Error(void* handle, const wchar_t** what, const wchar_t** message) {
  *what = AsUpdater(handle)->WhatText();
  *message = AsUpdater(handle)->MessageText();
  return 1;
}

#if QX_UPDATER_VERSION == 6
QX_EXPORT int Updater_Progress_2(void* handle, float* progress, void* reserved) {
  return AsUpdater(handle)->Progress(progress, reserved ? "set" : "null");
}
#else
QX_EXPORT int Updater_Progress(void* handle, float* progress) { return AsUpdater(handle)->Progress(progress, nullptr); }
#endif

#if QX_UPDATER_VERSION <= 1
QX_EXPORT int Updater_Finished(void* handle, int* finished, int* succeeded) {
  return AsUpdater(handle)->Finished(finished, succeeded, nullptr);
}
#else
QX_EXPORT int Updater_Finished_2(void* handle, int* finished, int* succeeded, int* flags) {
  return AsUpdater(handle)->Finished(finished, succeeded, flags);
}
#endif

#if defined(QX_UPDATER_WITH_CONTENT)
QX_EXPORT int Updater_Content(void* handle, IContentTypeProvider* provider) {
  const auto content = provider->GetContent();
  AsUpdater(handle)->Trace("chains=" + std::to_string(content ? content->items.size() : 0));
  return AsUpdater(handle)->Content("1");
}
#endif

#if (QX_UPDATER_VERSION == 3 || QX_UPDATER_VERSION == 4) && !defined(QX_UPDATER_NO_CONTENT2)
QX_EXPORT int Updater_Content2(void* handle, IContentTypeProvider2* provider) {
  const CONTENT_TYPES_PLAIN* content = provider->GetContent();
  AsUpdater(handle)->Trace(std::string("selected=") + (content ? content->selectedPart : "(null)"));
  return AsUpdater(handle)->Content("2");
}
#endif

#if QX_UPDATER_VERSION >= 5
QX_EXPORT int Updater_Content3(void* handle, IContentTypeProvider3* provider) {
  const int accepted = AsUpdater(handle)->Content("3");
  if (accepted) AsUpdater(handle)->AskProvider(provider);
  return accepted;
}

QX_EXPORT int Updater_Languages(const wchar_t** languages) {
  const auto plan = Updater::ReadPlan("./");
  const auto found = plan.find("languages");
  gLanguages = found == plan.end() ? L"en;de;ru" : Wide(found->second);
  *languages = gLanguages.c_str();
  return 1;
}
#endif
