#pragma once
// Connects the lower layers to the ones above them: file-operation retries mark the
// statistics, the update's activities get a page and a control that post to the
// main window, the statistics read the
// current part from the preferences, and the torrent session folds its per-peer
// counts into the statistics. The open-ports mode runs the firewall operation. The
// program calls this first thing, before any other thread starts.
class LauncherControl;
class PageState;
class StatisticsCollector;

namespace qx::app {

// The page and the launcher's control as the activities App makes are given them:
// through the main window's posts and services (nothing happens without a window).
PageState& WindowPage();
LauncherControl& WindowControl();

// statistics: what the seams report to and give the preferences' view to (the
// process's collector in the program); it must outlive RemoveLauncherSeams.
void InstallLauncherSeams(StatisticsCollector& statistics);
// Puts every seam InstallLauncherSeams set back to the lower layers' own default
// (for tests, which install them for one test at a time).
void RemoveLauncherSeams();

}  // namespace qx::app
