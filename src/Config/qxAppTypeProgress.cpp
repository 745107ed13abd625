#include "Config/qxAppTypeProgress.h"

#include "Config/qxLauncherInfoSingle.h"

namespace qx {

using utils::LauncherInfoSingle;

String Content::CHAIN_PART_INFO::GetAppType() const {
  return LauncherInfoSingle::GetLocked()->GetInstallModeEnabled() ? install_mode_app_type : app_type;
}

bool Content::CHAIN_PART_INFO::HasOwnAppType() const {
  const String appType = GetAppType();
  return !appType.empty() && appType != LauncherInfoSingle::GetLocked()->GetChainsConfig().GetInitialAppType();
}

bool AppTypeProgress::IsCompletedUpTo(const String& part) const {
  const std::int32_t index = pvt_content.GetPartIndex(part);
  if (index < 0) return false;
  for (std::int32_t i = 0; i <= index; ++i) {
    const String name = pvt_content.GetPartName(i);
    if (!pvt_content.IsPartCompleted(name) || Content::IsIntegrityRequested(name)) return false;
  }
  return true;
}

bool AppTypeProgress::IsChainCompleted() const {
  const Content::StringList parts = pvt_content.GetChainParts();
  return !parts.empty() && Content::IsCompletedUpTo(parts.back());
}

String AppTypeProgress::GetReachedPart() const {
  String reached;
  for (const String& part : pvt_content.GetChainParts()) {
    if (!pvt_content.IsPartCompleted(part) || Content::IsIntegrityRequested(part)) break;
    if (pvt_content.GetPart(part).HasOwnAppType()) reached = part;
  }
  return reached;
}

String AppTypeProgress::GetAppTypeToSave() const {
  const String reached = GetReachedPart();
  const String appType = reached.empty() ? String() : pvt_content.GetPart(reached).GetAppType();
  return appType.empty() ? pvt_content.GetInitialAppType() : appType;
}

String AppTypeProgress::GetPartForAppType(const String& appType) const {
  for (const String& part : pvt_content.GetChainParts()) {
    if (pvt_content.GetPart(part).GetAppType() == appType) return part;
  }
  return String();
}

std::int32_t AppTypeProgress::CountAppTypeParts() const {
  std::int32_t count = 0;
  for (const String& part : pvt_content.GetChainParts()) {
    if (pvt_content.GetPart(part).HasOwnAppType()) ++count;
  }
  return count;
}

bool AppTypeProgress::PartLowersAppType(const String& part) const {
  const String appType = pvt_content.GetPart(part).GetAppType();
  const String active = pvt_content.GetActiveAppType();
  if (appType.empty() || appType == active) return false;
  if (appType == pvt_content.GetInitialAppType()) return true;
  return pvt_content.GetPartIndex(part) < pvt_content.GetPartIndex(GetPartForAppType(active));
}

std::int32_t AppTypeProgress::GetActivePosition() const {
  const String active = pvt_content.GetActiveAppType();
  for (std::int32_t i = pvt_content.GetPartCount() - 1; i >= 0; --i) {
    const Content::CHAIN_PART_INFO part = pvt_content.GetPartAt(i);
    if (part.HasOwnAppType() && part.GetAppType() == active) return i;
  }
  return -1;
}

std::int32_t AppTypeProgress::GetVerifiedPosition(std::int32_t position) const {
  std::int32_t verified = -1;
  for (std::int32_t i = 0; i <= position; ++i) {
    const String name = pvt_content.GetPartName(i);
    if (Content::IsIntegrityRequested(name) || LauncherInfoSingle::GetLocked()->GetValue(name) == L"unknown") break;
    if (pvt_content.GetPart(name).HasOwnAppType()) verified = i;
  }
  return verified;
}

}  // namespace qx
