#include "Actions/UpdateContext.h"

#include <cwchar>
#include <string>
#include <thread>

#include "Archive/ExtractionPool.h"
#include "Base/qxPathVariables.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Paths.h"

using qx::String;

namespace {

String PathOrEmpty(const wchar_t* path) { return path != nullptr ? String(path) : String(); }

constexpr const wchar_t* kTransportName = L"launcher_transport";

constexpr const wchar_t* kVersionSuffix = L"_ver";

String ReadPreference(const String& name) {
  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  if (name == kTransportName) return String::Format(L"%d", static_cast<int>(prefs->GetLauncherTransport()));
  if (name == L"protocol_ver") return String::Format(L"%d", prefs->GetProtocolVersion());
  if (name == L"lang") return prefs->GetLang();
  const std::size_t suffix = name.size() - std::wcslen(kVersionSuffix);
  if (name.size() > std::wcslen(kVersionSuffix) && name.compare(suffix, std::wstring::npos, kVersionSuffix) == 0) {
    return prefs->GetValue(String(name.substr(0, suffix)));
  }
  return String();
}

}  // namespace

String UpdateContext::PartFolder(const String& part) const {
  const auto suffix = partSuffixes.find(part);
  return String::Format(L"%s%s%s%s%s", workFolder, qx::platform::kPathSeparatorText, part,
                        suffix != partSuffixes.end() ? suffix->second : String(), qx::platform::kPathSeparatorText);
}

String UpdateContext::VolumePath(const String& name) const {
  return String::Format(L"%s%s%s", patchFolder, qx::platform::kPathSeparatorText, name);
}

FetchSettings UpdateContext::FetchFor(bool privatePtp) const {
  FetchSettings settings = fetch;
  settings.forbidUpload = settings.forbidUpload || privatePtp;
  return settings;
}

String UpdateContext::ReadNow(const String& name) const {
  if (provider) return provider(name);
  if (name == kTransportName) return String::Format(L"%d", static_cast<int>(transport));
  return String();
}

TRANSPORT_TYPE UpdateContext::TransportNow() const {
  const String text = ReadNow(kTransportName);
  return text.empty() ? transport : static_cast<TRANSPORT_TYPE>(std::stoi(static_cast<const std::wstring&>(text)));
}

UpdateContext UpdateContext::FromPreferences(const String& diffFolder) {
  UpdateContext context;
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  context.gameFolder = PathOrEmpty(paths.GetWorkingDirUnc());
  while (context.gameFolder.size() > 1 && context.gameFolder.back() == qx::platform::kPathSeparator)
    context.gameFolder.pop_back();
  context.workingDir = PathOrEmpty(paths.GetWorkingDir());
  context.patchFolder = PathOrEmpty(paths.GetPatchPath());
  context.workFolder = PathOrEmpty(paths.GetPatchWorkPath());
  context.diffFolder = diffFolder;
  context.clientFile = PathOrEmpty(paths.GetClientFile());
  context.clientPath = PathOrEmpty(paths.GetClientFilePath());
  context.preferencesFile = PathOrEmpty(paths.GetLauncherInfoFilePath());
  std::int32_t maxConcurrency = 1;
  {
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    context.fetch = ReadFetchSettings(false);
    context.transport = context.fetch.transport;
    const auto& urls = prefs->GetPatchInfoUrls();
    context.serviceUrls.assign(urls.begin(), urls.end());
    const qx::Content& content = prefs->GetChainsConfig();
    context.chain = content.GetChainParts();
    context.startPart = content.GetCurrentPart();
    // Parts outside the chain have no language of their own.
    for (const String& part : context.chain) {
      if (content.GetPart(part).has_lang) context.partSuffixes[part] = String::Format(L"_%s", prefs->GetLang());
    }
    context.lang = prefs->GetLang();
    maxConcurrency = prefs->GetMaxConcurrency();
  }
  context.provider = ReadPreference;
  context.unpackThreads =
      qx::archive::ComputeExtractThreads(static_cast<std::int32_t>(std::thread::hardware_concurrency()), maxConcurrency);
  return context;
}
