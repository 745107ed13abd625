#include "Actions/UpdateContext.h"

#include <thread>

#include "Archive/ExtractionPool.h"
#include "Base/qxPathVariables.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Paths.h"

using qx::String;

namespace {

String PathOrEmpty(const wchar_t* path) { return path != nullptr ? String(path) : String(); }

}  // namespace

String UpdateContext::PartFolder(const String& part) const {
  const auto suffix = partSuffixes.find(part);
  return String::Format(L"%s%s%s%s%s", workFolder, qx::platform::kPathSeparatorText, part,
                        suffix != partSuffixes.end() ? suffix->second : String(), qx::platform::kPathSeparatorText);
}

String UpdateContext::VolumePath(const String& name) const {
  return String::Format(L"%s%s%s", patchFolder, qx::platform::kPathSeparatorText, name);
}

UpdateContext UpdateContext::FromPreferences(const String& diffFolder) {
  UpdateContext context;
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  context.gameFolder = PathOrEmpty(paths.GetWorkingDirUnc());
  while (context.gameFolder.size() > 1 && context.gameFolder.back() == qx::platform::kPathSeparator)
    context.gameFolder.pop_back();
  context.patchFolder = PathOrEmpty(paths.GetPatchPath());
  context.workFolder = PathOrEmpty(paths.GetPatchWorkPath());
  context.diffFolder = diffFolder;
  std::int32_t maxConcurrency = 1;
  {
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    context.transport = prefs->GetLauncherTransport();
    const auto& urls = prefs->GetPatchInfoUrls();
    context.serviceUrls.assign(urls.begin(), urls.end());
    const qx::Content& content = prefs->GetChainsConfig();
    context.chain = content.GetChainParts();
    // Parts outside the chain have no language of their own.
    for (const String& part : context.chain) {
      if (content.GetPart(part).has_lang) context.partSuffixes[part] = String::Format(L"_%s", prefs->GetLang());
    }
    maxConcurrency = prefs->GetMaxConcurrency();
  }
  context.unpackThreads =
      qx::archive::ComputeExtractThreads(static_cast<std::int32_t>(std::thread::hardware_concurrency()), maxConcurrency);
  return context;
}
