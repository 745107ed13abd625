#pragma once
// The process exit status for an exit-code word. POSIX keeps only 8 bits of a status,
// so the word itself leaves the process on standard output ("exit_code=0x%08X") and the
// status follows Linux habits: a check-updates run answers like diff (0 up to date,
// 1 updates exist, 2 the check failed or no check result reached the word, 3 it was
// interrupted), an open-ports run 0 for a
// result of 0 and else 1, and any other run 0 for an ordinary end (self restart, user
// closed, user started game, idle shutdown, operation finished) and else the reason.
// An idle shutdown while the run's update had failed (or not yet ended) is no ordinary
// end: its word is the same as after a good update, its status is its reason, 5.
// Plain arithmetic, so a crash handler may use it.
#include <cstdint>

int ProcessExitStatus(std::uint32_t word, bool updateFailed = false);
