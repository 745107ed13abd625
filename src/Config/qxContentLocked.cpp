// Queries on the preferences' game content that take the preferences lock themselves.
#include "Base/qxPathVariables.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Paths.h"

namespace qx {
namespace {

using utils::LauncherInfoSingle;

}  // namespace

// The object from GetLocked is a temporary that lives until the end of the full expression, so the
// returned String is made while the preferences are still locked.
String Content::GetTargetOfChain() {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetCurrentChainInfo(false).target;
}

bool Content::IsStatsPart(const String& name) {
  return name == LauncherInfoSingle::GetLocked()->GetChainsConfig().GetStatsPart();
}

bool Content::IsSystemPart(const String& part) {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetPart(part).system;
}

bool Content::IsLangDependentPart(const String& part) {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetPart(part).has_lang;
}

Content::StringList Content::GetSupportedChainNamesLocked() {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().GetSupportedChainNames();
}

Content::StringList Content::GetLangDependentParts() {
  // Taken as a copy, because the lock is gone after this statement; the loop then locks anew for
  // each part.
  const StringList declared = LauncherInfoSingle::GetLocked()->GetChainsConfig().GetAllParts();
  StringList parts;
  for (const String& part : declared) {
    if (LauncherInfoSingle::GetLocked()->GetChainsConfig().HasLangDeclared(part)) parts.push_back(part);
  }
  return parts;
}

// The argument is both input and output: a chain name goes in and a part name comes out. For a
// target other than "sd" or "hd" it is left unchanged.
void Content::GetPartForTarget(String& chain) {
  const String target = LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainInfo(chain).target;
  if (target == L"sd") {
    chain = L"content";
  } else if (target == L"hd") {
    chain = L"hdcontent";
  }
}

// A part "voice" that depends on the language, with language "en", gives the patch work path
// followed by voice_en between separators; other parts get no suffix.
String Content::GetPartFolder(const String& part) {
  const String suffix =
      IsLangDependentPart(part) ? String::Format(L"_%s", LauncherInfoSingle::GetLocked()->GetLang()) : String();
  return String::Format(L"%s%s%s%s%s", utils::PathVariables::Instance().GetPatchWorkPath(),
                        platform::kPathSeparatorText, part, suffix, platform::kPathSeparatorText);
}

}  // namespace qx
