#pragma once
// Connects the lower layers to the ones above them: file-operation retries mark the
// statistics, the update actions post to the main window, the statistics read the
// current part from the preferences, and the torrent session folds its per-peer
// counts into the statistics. The open-ports mode runs the firewall operation. The program calls this first thing, before any other
// thread starts.
namespace qx::app {

void InstallLauncherSeams();
// Puts every seam InstallLauncherSeams set back to the lower layers' own default
// (for tests, which install them for one test at a time).
void RemoveLauncherSeams();

}  // namespace qx::app
