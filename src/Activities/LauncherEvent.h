#pragma once
// What happens in the launcher around its runs that the statistics count: its
// start and its close, the player's commands, and the work in progress that had
// to wait or be done again. Each kind is a small struct in namespace event with the
// facts it carries, as the run's are (UpdateEvent), and LauncherEvent is any of
// them. The window and the application tell these to the statistics
// (UpdateStatistics::Count); the statistics' table takes every kind by its type,
// checked by the compiler; no page or log hears them.
#include <variant>

#include "Actions/Run/UpdateEvent.h"
#include "Base/qxString.h"

namespace qx::utils {
class CommandLine;
}

namespace event {

// The launcher's normal run began, with this command line.
struct LauncherStarted {
  const qx::utils::CommandLine& commandLine;
};
// The launcher is about to close.
struct LauncherClosed {};
// The game client started with these launch types ("default" when none was chosen).
struct GameLaunched {
  qx::String launchTypes{};
};
// The player cancelled the update.
struct UpdateCancelled {};
// The player asked for a part's integrity check (a page command or a command-line option).
struct IntegrityAskedByPlayer {};
// The player changed the download speed limit.
struct SpeedLimitChanged {};
// The computer slept while the launcher ran.
struct ComputerSlept {};
// A file operation is tried again, or an extraction finds its work done or repeated.
struct WorkRepeated {};

}  // namespace event

// event::IntegrityRequestAdded is the run's kind too: the launcher itself asked for a
// part's check, within a run or outside one.
using LauncherEvent =
    std::variant<event::LauncherStarted, event::LauncherClosed, event::GameLaunched, event::UpdateCancelled,
                 event::IntegrityAskedByPlayer, event::IntegrityRequestAdded, event::SpeedLimitChanged,
                 event::ComputerSlept, event::WorkRepeated>;
