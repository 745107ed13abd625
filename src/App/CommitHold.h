#pragma once
// A setting for tests only: with QX_HOLD_COMMIT naming a file by its absolute path, a
// launcher started to commit an update ("-commit") makes that file at its first step
// (once the end signals and a handed-over lock are its own) and waits there until the
// file is removed, for a minute at most. A test can so place a start or a signal at
// that moment. Only the first such launcher waits: the variable goes from its
// environment.
namespace qx::app {

inline constexpr char kHoldCommitVariable[] = "QX_HOLD_COMMIT";

void HoldCommitAtFirstStep(int argc, const char* const* argv);

}  // namespace qx::app
