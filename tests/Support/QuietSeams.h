#pragma once
// The page and the launcher control as tests stand them in: every call does
// nothing, so a recorder overrides only what it records. A test installs one in
// both seams and puts the silent ones back when it ends.
#include <cstdint>

#include "Actions/Run/LauncherControl.h"
#include "Actions/Run/PageState.h"

namespace qx::test {

using QuietPage = SilentPage;
using QuietControl = SilentControl;

// A recorder of both: override what the test looks at.
class QuietSeams : public QuietPage, public QuietControl {
 public:
  void Install() {
    PageState::SetCurrent(this);
    LauncherControl::SetCurrent(this);
  }
  static void Uninstall() {
    PageState::SetCurrent(nullptr);
    LauncherControl::SetCurrent(nullptr);
  }
};

}  // namespace qx::test
