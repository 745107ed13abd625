#pragma once
// A background run whose update restarts the launcher hands its process over to the
// restarted launcher instead of starting one beside it: the launcher's program takes
// the process's place (the same process id, parent, session, process group and standard
// streams). Whoever started the run then waits for the whole update, gets the status
// of its last run and reads that run's exit-code word last; a signal sent to the run
// reaches the launcher that works at that moment; a chain of restarts is one process.
// The replacement comes at the very end of the process, after everything its exit tears
// down (the process-wide objects, the torrent session's sockets among them), as if the
// run had ended there.
//
// The game folder's lock goes over with the process (its descriptor stays open across
// the exec), so that no other launcher finds the folder free between the two: a start
// in that moment is refused as one beside a working launcher. The end signals are held
// from before the exec until the restarted launcher watches them, so that one at any
// moment ends the run as the player's close.
#include <memory>

#include "Platform/ProcessImage.h"

namespace qx::app {

// The variable of the restarted launcher's environment that names the descriptor of
// the folder's lock it was handed.
inline constexpr char kHandedFolderLockVariable[] = "QX_HANDED_FOLDER_LOCK";

// Call first of all, before the process-wide objects are built, so that the hand-over
// runs once they are gone.
void InstallExitHandOver();

// The program that takes the process over when it exits; null: the process just ends.
// When the program cannot take it over, standard error says why and the process ends
// with the word and the status of a restarted background run that failed to start.
void HandOverAtExit(std::unique_ptr<qx::platform::ProcessImage> image);

// The first step of every launcher: one that took a process over holds the end signals
// until it watches them, and keeps the folder's lock it was handed for
// TakeHandedFolderLock; its environment no longer names it, so that no program it
// starts inherits either. Call before any other thread starts.
void TakeOverHandedProcess();

// The descriptor of the folder's lock this launcher was handed, once (-1: none).
int TakeHandedFolderLock();

}  // namespace qx::app
