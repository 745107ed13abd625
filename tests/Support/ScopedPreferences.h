#pragma once
// Keeps the process's preferences as they were: the settings, the game
// description with its chain and part cursor, and the last-written tree come back
// when the guard goes, so that what one test loads or changes never reaches the next.
#include <memory>
#include <utility>

#include "Config/qxLauncherInfoSingle.h"

namespace qx::test {

class ScopedPreferences {
 public:
  ScopedPreferences() {
    const auto prefs = utils::LauncherInfoSingle::GetLocked();
    pvt_saved = prefs->Snapshot();
    pvt_writtenTree = prefs->GetWrittenTree();
  }
  ~ScopedPreferences() {
    const auto prefs = utils::LauncherInfoSingle::GetLocked();
    prefs->CopyFrom(std::move(pvt_saved));
    prefs->RestoreWrittenTree(std::move(pvt_writtenTree));
  }
  ScopedPreferences(const ScopedPreferences&) = delete;
  ScopedPreferences& operator=(const ScopedPreferences&) = delete;

 private:
  std::shared_ptr<utils::LauncherInfo> pvt_saved;
  boost::property_tree::wptree pvt_writtenTree;
};

}  // namespace qx::test
