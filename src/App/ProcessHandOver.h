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
#include <memory>

#include "Platform/ProcessImage.h"

namespace qx::app {

// Call first of all, before the process-wide objects are built, so that the hand-over
// runs once they are gone.
void InstallExitHandOver();

// The program that takes the process over when it exits; null: the process just ends.
// When the program cannot take it over, standard error says why and the process ends
// with the word and the status of a restarted background run that failed to start.
void HandOverAtExit(std::unique_ptr<qx::platform::ProcessImage> image);

}  // namespace qx::app
