#include "Window/LauncherWndHidden.h"

#include "Activities/Activity.h"
#include "Activities/ActivityRunner.h"
#include "Window/RegisteredMessages.h"

LauncherWndHidden::LauncherWndHidden(std::unique_ptr<Activity> activity, std::uint32_t interruptedWord,
                                     StoreExitCode store)
    : pvt_activity(std::make_unique<ActivityRunner>(std::move(activity))),
      pvt_interruptedWord(interruptedWord),
      pvt_store(std::move(store)) {
  SetHandler(QX_ON_CLOSE_LAUNCHER,
             [this](std::uintptr_t word, std::intptr_t) { return OnCloseLauncher(static_cast<std::uint32_t>(word)); });
}

bool LauncherWndHidden::Start() { return pvt_activity && pvt_activity->Start(); }

LauncherWndHidden::~LauncherWndHidden() {
  if (pvt_activity) pvt_activity->Shutdown();
  pvt_activity.reset();
}

std::intptr_t LauncherWndHidden::OnCloseLauncher(std::uint32_t word) {
  if (pvt_activity) {
    // Out of the member first: the wait may handle messages that look at it.
    std::unique_ptr<ActivityRunner> activity = std::move(pvt_activity);
    activity->Shutdown();
  }
  // The watcher's 0 (a starting launcher, or a watch that failed) counts as an
  // interrupted check until the stopped check's own word follows.
  if (pvt_store) pvt_store(word != 0 ? word : pvt_interruptedWord);
  PostMessage(WM_CLOSE);
  return 0;
}
