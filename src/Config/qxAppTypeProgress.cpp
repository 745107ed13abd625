/*
 * Works out which app type the completed parts of a chain support. The walks go through the chain
 * from its start and stop at the first part that breaks the sequence, because a later part counts
 * only when those before it hold. The class reads the content and the preferences given to it,
 * both held by reference, so they must outlive it. The part methods without arguments instead lock
 * the shared preferences themselves.
 */
#include "Config/qxAppTypeProgress.h"

#include "Config/qxLauncherInfoSingle.h"

namespace qx {

using utils::LauncherInfoSingle;

String Content::CHAIN_PART_INFO::GetAppType() const {
  return GetAppType(LauncherInfoSingle::GetLocked()->GetInstallModeEnabled());
}

bool Content::CHAIN_PART_INFO::HasOwnAppType() const {
  // One lock spans both reads, so the install mode and the initial app type belong to the same
  // state.
  auto prefs = LauncherInfoSingle::GetLocked();
  return HasOwnAppType(prefs->GetInstallModeEnabled(), prefs->GetChainsConfig().GetInitialAppType());
}

// A part that only repeats the initial app type, or has none, marks no progress of its own.
bool Content::CHAIN_PART_INFO::HasOwnAppType(bool installMode, const String& initialAppType) const {
  const String appType = GetAppType(installMode);
  return !appType.empty() && appType != initialAppType;
}

String AppTypeProgress::pvt_AppTypeOf(const Content::CHAIN_PART_INFO& part) const {
  return part.GetAppType(pvt_preferences.GetInstallModeEnabled());
}

bool AppTypeProgress::pvt_HasOwnAppType(const Content::CHAIN_PART_INFO& part) const {
  return part.HasOwnAppType(pvt_preferences.GetInstallModeEnabled(),
                            pvt_preferences.GetChainsConfig().GetInitialAppType());
}

bool AppTypeProgress::pvt_IntegrityRequested(const String& part) const {
  return Content::IsIntegrityRequested(pvt_preferences, part);
}

bool AppTypeProgress::IsCompletedUpTo(const String& part) const {
  const std::int32_t index = pvt_content.GetPartIndex(part);
  if (index < 0) return false;
  for (std::int32_t i = 0; i <= index; ++i) {
    const String name = pvt_content.GetPartName(i);
    if (!pvt_content.IsPartCompleted(name) || pvt_IntegrityRequested(name)) return false;
  }
  return true;
}

bool AppTypeProgress::IsChainCompleted() const {
  const Content::StringList parts = pvt_content.GetChainParts();
  return !parts.empty() && IsCompletedUpTo(parts.back());
}

// Completed parts without their own app type are passed over but do not end the walk. If parts 0
// and 1 are completed, only part 0 has its own type and part 2 is open, the result is part 0.
String AppTypeProgress::GetReachedPart() const {
  String reached;
  for (const String& part : pvt_content.GetChainParts()) {
    if (!pvt_content.IsPartCompleted(part) || pvt_IntegrityRequested(part)) break;
    if (pvt_HasOwnAppType(pvt_content.GetPart(part))) reached = part;
  }
  return reached;
}

String AppTypeProgress::GetAppTypeToSave() const {
  const String reached = GetReachedPart();
  const String appType = reached.empty() ? String() : pvt_AppTypeOf(pvt_content.GetPart(reached));
  return appType.empty() ? pvt_content.GetInitialAppType() : appType;
}

// Compares plain app types, so a part carrying the initial app type can match here, although it
// has no app type of its own.
String AppTypeProgress::GetPartForAppType(const String& appType) const {
  for (const String& part : pvt_content.GetChainParts()) {
    if (pvt_AppTypeOf(pvt_content.GetPart(part)) == appType) return part;
  }
  return String();
}

std::int32_t AppTypeProgress::CountAppTypeParts() const {
  std::int32_t count = 0;
  for (const String& part : pvt_content.GetChainParts()) {
    if (pvt_HasOwnAppType(pvt_content.GetPart(part))) ++count;
  }
  return count;
}

bool AppTypeProgress::PartLowersAppType(const String& part) const {
  const String appType = pvt_AppTypeOf(pvt_content.GetPart(part));
  const String active = pvt_content.GetActiveAppType();
  if (appType.empty() || appType == active) return false;
  // The initial app type is the lowest state, so it needs no position. Otherwise chain order
  // decides: with the active type first saved by part 2, part 1 lowers it, while a later part does
  // not.
  if (appType == pvt_content.GetInitialAppType()) return true;
  return pvt_content.GetPartIndex(part) < pvt_content.GetPartIndex(GetPartForAppType(active));
}

std::int32_t AppTypeProgress::GetActivePosition() const {
  const String active = pvt_content.GetActiveAppType();
  for (std::int32_t i = pvt_content.GetPartCount() - 1; i >= 0; --i) {
    const Content::CHAIN_PART_INFO part = pvt_content.GetPartAt(i);
    if (pvt_HasOwnAppType(part) && pvt_AppTypeOf(part) == active) return i;
  }
  return -1;
}

// With position 2 and part 1 recorded as "unknown", the walk ends after part 0 and returns 0 if
// that part has its own app type, else -1. A position of -1 skips the loop and gives -1.
std::int32_t AppTypeProgress::GetVerifiedPosition(std::int32_t position) const {
  std::int32_t verified = -1;
  for (std::int32_t i = 0; i <= position; ++i) {
    const String name = pvt_content.GetPartName(i);
    if (pvt_IntegrityRequested(name) || pvt_preferences.GetValue(name) == L"unknown") break;
    if (pvt_HasOwnAppType(pvt_content.GetPart(name))) verified = i;
  }
  return verified;
}

}  // namespace qx
