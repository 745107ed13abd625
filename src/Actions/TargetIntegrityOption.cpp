#include "Actions/TargetIntegrityOption.h"

#include <mutex>

#include "Base/qxPathVariables.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsCollector.h"

void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) {
  {
    // One hold for the change and the write.
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    if (!qx::Content::IsIntegrityPart(part)) return;
    const qx::String word = qx::utils::IntegrityOptionName(part);
    if (add) {
      prefs->GetOptions().AddTarget(word);
    } else {
      prefs->GetOptions().RemoveTarget(word);
    }
    if (save) prefs->Save(qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
  }
  if (!add) return;
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.SetIntegrityLaunchAuto(); });
}
