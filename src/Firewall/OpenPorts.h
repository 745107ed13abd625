#pragma once
// The open-ports operation: lets the launcher and the game client through the
// firewall. A normal launcher never changes the firewall itself: it starts a copy of
// its program with "-openports" and learns the outcome from the copy's exit-code
// word, whose result field holds a step family (200 disabling a block rule, 300
// adding an allow rule, 400 removing an allow rule; 0 binding) plus an error class
// (0 to 5), or 0 for success. The rules live in the player's own store, so the copy
// runs as the player: Windows' elevated start maps to a plain one.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/qxHResult.h"
#include "Base/qxString.h"
#include "Firewall/Firewall.h"
#include "Firewall/FirewallErrorReporter.h"
#include "Firewall/FirewallRule.h"

// The mask the operation matches existing rules with: path, action, direction and
// enabled state.
inline constexpr RuleMatchMask kOpenPortsMatchMask = MATCH_PATH | MATCH_ACTION | MATCH_DIRECTION | MATCH_ENABLED;

// The allow rules, the launcher's first: on the newer firewall each program gets an
// " in" and an " out" rule (four in all), on the older one an entry each (two).
std::vector<FirewallRule> MakeAllowRules(FirewallKind kind);
std::vector<FirewallRule> MakeAllowRules();
// The allow rules with the block action.
std::vector<FirewallRule> MakeBlockRules(FirewallKind kind);
std::vector<FirewallRule> MakeBlockRules();

// An HRESULT as its error class: 0 success, 1 access denied, 2 no endpoints (1753),
// 3 file not found, 4 already exists, 5 any other; and a class back as the HRESULT
// it stands for (5: E_FAIL).
std::uint32_t HResultToOpenPortsError(qx::HRESULT result);
qx::HRESULT OpenPortsErrorToHResult(std::uint32_t error);
// 100 "Firewall rule search", 200 "Disable firewall rule", 300 "Add firewall rule",
// 400 "Remove firewall rule", any other "Openports operation".
qx::String OpenPortsStepToString(std::uint32_t family);
// The log text of a child's exit-code word: "<step> failed. Error(...)" or "<step>: succeed".
qx::String OpenPortsResultToString(std::uint32_t exitCode);

// Writes each text and a line end to standard output (UTF-8).
FirewallLogHandler MakeConsoleLogHandler();

// The operation itself, in the copy: the error handler goes into the
// firewall's error reporter (and stays there), the progress handler gets a line
// before and a result line after each step. Returns the exit-code word (mode 4,
// reason 17, the result). The first form works on the running system's firewall
// kind and the launcher's rule store.
std::uint32_t RunOpenPortsOperation(FirewallLogHandler errorHandler, FirewallLogHandler progressHandler);
std::uint32_t RunOpenPortsOperation(FirewallLogHandler errorHandler, FirewallLogHandler progressHandler,
                                    FirewallKind kind, const std::wstring& storePath);

// Starts the launcher's own program (WORKING_DIR/LAUNCHER_FILE) with "-openports" as
// the player, never through the elevator program (what the game folder holds must
// not run as root), waits for it without a time limit and reads its exit-code word
// from the last line of its standard output. True only when the word's result field
// is 0.
bool RunOpenPortsElevated();
