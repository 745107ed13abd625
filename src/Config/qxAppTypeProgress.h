#pragma once
// The progress through the app types of a content's selected chain: which part
// the completed parts reach, which app type that gives, and how far the recorded
// part versions still support the recorded app type. The install mode, the
// integrity requests and the recorded versions are those of the preferences given.
#include <cstdint>

#include "Config/qxContent.h"
#include "Config/qxLauncherInfo.h"

namespace qx {

class AppTypeProgress {
 public:
  // content: normally the preferences' own.
  AppTypeProgress(const Content& content, const utils::LauncherInfo& preferences)
      : pvt_content(content), pvt_preferences(preferences) {}

  // The part is in the chain and it and every part before it are completed, with
  // no integrity request pending.
  bool IsCompletedUpTo(const String& part) const;
  bool IsChainCompleted() const;
  // The last part with an app type of its own before the first part that is not
  // completed or awaits an integrity check; empty when none.
  String GetReachedPart() const;
  // The reached part's app type, else the initial app type.
  String GetAppTypeToSave() const;
  // The first part of the chain that saves the app type; empty when none.
  String GetPartForAppType(const String& appType) const;
  std::int32_t CountAppTypeParts() const;
  // The part's app type is a lower state than the active app type.
  bool PartLowersAppType(const String& part) const;
  // The position of the last part whose own app type is the active app type; -1 when none.
  std::int32_t GetActivePosition() const;
  // The last part with an app type of its own up to the position, stopping at the
  // first part awaiting an integrity check or without a recorded version; -1 when none.
  std::int32_t GetVerifiedPosition(std::int32_t position) const;

 private:
  String pvt_AppTypeOf(const Content::CHAIN_PART_INFO& part) const;
  bool pvt_HasOwnAppType(const Content::CHAIN_PART_INFO& part) const;
  bool pvt_IntegrityRequested(const String& part) const;

  const Content& pvt_content;
  const utils::LauncherInfo& pvt_preferences;
};

}  // namespace qx
