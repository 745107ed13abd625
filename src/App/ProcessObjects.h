#pragma once
// The process-wide objects that live for the whole run, built in one fixed order
// before anything else runs (the program's first step, before any other thread
// starts) so that exit destroys them in the reverse order: an object is gone only
// after every object built later than it, and after every function-local object
// first used later (the preferences, the named paths), whose destructors may still
// log or report statistics.
#include <cstddef>

class ProtectedFiles;
class StatisticsCollector;
class StatisticsManager;
class UpdateStatistics;

namespace qx::app {

struct ProcessObject {
  const char* name;
  void (*build)();
};

// The objects in the order they are built: the log-line queue, the protected update
// files, the statistics manager, the statistics collector that sends through it, the
// runs' statistics over that, the first-game flag, the firewall error reporter, the
// unique-name generator, the 7-Zip module's loader, the process identity and the
// torrent session.
const ProcessObject* ProcessObjects(std::size_t* count);

// Told an object's name at exit just before it is destroyed, when every object built
// after it is gone already.
using TeardownObserver = void (*)(const char* name);

// Builds the objects in order, once per process; later calls do nothing.
void BuildProcessObjects(TeardownObserver observer = nullptr);

// The process's statistics sender (the messengers and the report's storages) and the
// process's one statistics collector, which sends through it: what the shell, the
// window's commands, the seams and the runs report to.
StatisticsManager& StatisticsSender();
StatisticsCollector& ProcessStatistics();
// The process's collector as the events count into it: given to the update and
// check-updates runs, and where the window's commands count the launcher's events.
UpdateStatistics& RunStatistics();
// The update files' names the clearing of old update files spares: one set for the
// process, handed to every update run, never emptied.
ProtectedFiles& KeptUpdateFiles();

}  // namespace qx::app
