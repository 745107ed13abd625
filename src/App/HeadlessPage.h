#pragma once
// The launcher page's part in a run without a display, where no script runs: what
// the real page does once it has loaded. Its document completes and it sends its
// load command, so the update starts as it does in a window; the page's status
// lines and the start of its dynamic content go to the log, and its message boxes to
// the log and standard error as every box does without a display, as plain text.
#include "Base/qxString.h"

class QXFrameWnd;

namespace qx::app {

// False when the window has no headless view (a real window's page does this itself).
bool CompleteHeadlessPage(QXFrameWnd& window, const String& startUrl);

}  // namespace qx::app
