/*
 * Replaces the launcher's and the client's firewall rules, and lets one process have another do
 * it. RunOpenPortsOperation does the work through a Firewall: it disables matching block rules,
 * removes matching allow rules, then adds new ones, and packs the first failure into an exit-code
 * word. RunOpenPortsElevated starts the program again with "-openports", reads that word from the
 * last line of its output and logs what it means. The conversion functions must stay in step with
 * each other, since one side encodes a result and the other decodes it.
 */
#include "Firewall/OpenPorts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "Base/ExitCode.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxProcess.h"
#include "Base/qxTextHelpers.h"
#include "Firewall/FirewallStore.h"
#include "Platform/ChildProcess.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace {

using qx::HRESULT;
using qx::String;

constexpr const wchar_t* kProductName = L"Altivane";

// The upper half 0x8007 marks a Win32 error and the lower half is its code: 0x06D9 is 1753.
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT kNoEndpoints = static_cast<HRESULT>(0x800706D9u);
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x800700B7u);

// As much of the child's output as holds its last lines.
constexpr std::size_t kOutputTailBytes = 65536;

std::uint32_t AsCode(HRESULT result) { return static_cast<std::uint32_t>(result); }

// The format needs two %s, the first for the name and the second for the path.
String RuleLine(const wchar_t* format, const FirewallRule& rule) {
  return String::Format(format, rule.name, rule.applicationName);
}

// The word from an "exit_code=0x%08X" last line, if the output ends with one.
bool ParseExitWord(const std::string& output, std::uint32_t& word) {
  std::string_view text(output);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // With no line feed left, the whole output is one line and is taken as it is.
  const std::size_t start = text.rfind('\n');
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  constexpr std::string_view kPrefix = "exit_code=0x";
  // The length must be exact: 12 characters of prefix and 8 digits make 20, so a shortened word or
  // text after it is refused.
  if (line.size() != kPrefix.size() + 8 || line.substr(0, kPrefix.size()) != kPrefix) return false;
  // std::from_chars takes no "0x" in base 16, so the prefix goes first.
  line.remove_prefix(kPrefix.size());
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), word, 16);
  return error == std::errc() && end == line.data() + line.size();
}

// Each line of the copy's output before its word, as it printed it.
void LogOutputLines(const std::string& output) {
  // The line ends are trimmed as in ParseExitWord, so the last line cut off below is the one that
  // was read as the word.
  std::string_view text(output);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t word = text.rfind('\n');
  // The word was the only line, so there is nothing to log.
  if (word == std::string_view::npos) return;
  text = text.substr(0, word);
  // For "a\nb" the first pass logs "a" and sets at to 2, the second logs "b" and sets it to 4,
  // past the size of 3. The min turns a line feed that was not found into the end of the text.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    Log(LOG_INFO, String::Format(L"Openports output: %s", String(qx::platform::FromUtf8(text.substr(at, end - at)))));
    at = end + 1;
  }
}

}  // namespace

std::vector<FirewallRule> MakeAllowRules(FirewallKind kind) {
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  FirewallRule launcher;
  launcher.name = String::Format(L"%s_Launcher", kProductName);
  launcher.applicationName = qx::utils::JoinPath(paths.GetWorkingDir(), paths.GetLauncherFile());
  launcher.grouping = kProductName;
  FirewallRule client;
  client.name = kProductName;
  client.applicationName = String(paths.GetClientFilePath()).TrimLeft(L"\\?");
  client.grouping = kProductName;

  std::vector<FirewallRule> rules;
  for (const FirewallRule& program : {launcher, client}) {
    // The older firewall's entries have no direction, so one rule per program is enough.
    if (kind != FirewallKind::VistaOrLater) {
      rules.push_back(program);
      continue;
    }
    FirewallRule in = program;
    in.name += L" in";
    rules.push_back(in);
    // The copy is made from program, not from in, or the name would end in " in out".
    FirewallRule out = program;
    out.name += L" out";
    out.direction = NET_FW_RULE_DIR_OUT;
    rules.push_back(out);
  }
  return rules;
}

std::vector<FirewallRule> MakeAllowRules() { return MakeAllowRules(CurrentFirewallKind()); }

std::vector<FirewallRule> MakeBlockRules(FirewallKind kind) {
  std::vector<FirewallRule> rules = MakeAllowRules(kind);
  // Names, paths and directions stay those of the allow rules, so a search with
  // kOpenPortsMatchMask looks for block rules on the same programs.
  for (FirewallRule& rule : rules) rule.action = NET_FW_ACTION_BLOCK;
  return rules;
}

std::vector<FirewallRule> MakeBlockRules() { return MakeBlockRules(CurrentFirewallKind()); }

// Codes without a class of their own share 5, so the exact cause is lost here: a damaged store
// (ERROR_INVALID_DATA) and a user without a store (ERROR_PATH_NOT_FOUND) both give 5. S_OK alone
// gives 0.
std::uint32_t HResultToOpenPortsError(HRESULT result) {
  switch (result) {
    case qx::S_OK: return 0;
    case kAccessDenied: return 1;
    case kNoEndpoints: return 2;
    case kFileNotFound: return 3;
    case kAlreadyExists: return 4;
    default: return 5;
  }
}

HRESULT OpenPortsErrorToHResult(std::uint32_t error) {
  switch (error) {
    case 0: return qx::S_OK;
    case 1: return kAccessDenied;
    case 2: return kNoEndpoints;
    case 3: return kFileNotFound;
    case 4: return kAlreadyExists;
    default: return qx::E_FAIL;
  }
}

String OpenPortsStepToString(std::uint32_t family) {
  switch (family) {
    case 100: return L"Firewall rule search";
    case 200: return L"Disable firewall rule";
    case 300: return L"Add firewall rule";
    case 400: return L"Remove firewall rule";
    default: return L"Openports operation";
  }
}

String OpenPortsResultToString(std::uint32_t exitCode) {
  const std::uint32_t result = ExitCode::GetResult(exitCode);
  // Splits the result into hundreds and rest: 301 gives family 300 and error 1, "Add firewall rule
  // failed" with access denied. Values out of range are capped, so 907 gives 400 and 5. A binding
  // failure such as 5 has family 0 and reads "Openports operation failed".
  const std::uint32_t family = std::min(result - result % 100, 400u);
  const std::uint32_t error = std::min(result % 100, 5u);
  const String step = OpenPortsStepToString(family);
  if (error == 0) return String::Format(L"%s: succeed", step);
  return qx::utils::FormatErrorText(String::Format(L"%s failed", step), AsCode(OpenPortsErrorToHResult(error)));
}

FirewallLogHandler MakeConsoleLogHandler() {
  return [](const String& text) {
    const std::string line = text.ToUtf8() + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Standard output into a pipe is usually buffered in blocks; the flush sends each line on at
    // once.
    std::fflush(stdout);
  };
}

std::uint32_t RunOpenPortsOperation(FirewallLogHandler errorHandler, FirewallLogHandler progressHandler) {
  return RunOpenPortsOperation(std::move(errorHandler), std::move(progressHandler), CurrentFirewallKind(),
                               qx::impl::FirewallStore::DefaultPath());
}

std::uint32_t RunOpenPortsOperation(FirewallLogHandler errorHandler, FirewallLogHandler progressHandler,
                                    FirewallKind kind, const std::wstring& storePath) {
  ExitCode code(LAUNCHER_MODE_OPEN_PORTS, EXIT_REASON_OPERATION_FINISHED);
  code.SetResult(0);
  FirewallErrorReporter::Instance().setHandler(std::move(errorHandler));
  // The handler may be empty; then say drops the text and the operation runs the same.
  const FirewallLogHandler progress = std::move(progressHandler);
  const auto say = [&progress](const String& text) {
    if (progress) progress(text);
  };

  Firewall firewall(kind, storePath);
  HRESULT result = firewall.bind();
  if (qx::Failed(result)) {
    say(qx::utils::FormatErrorText(L"Firewall binding failed", AsCode(result)));
    // No step family is added, so a binding failure gives a plain 1 to 5.
    code.SetResult(HResultToOpenPortsError(result));
    return code.Word();
  }
  for (const FirewallRule& rule : MakeBlockRules(kind)) {
    say(RuleLine(L"Disable block rules: name=\"%s\"; path=\"%s\"", rule));
    result = firewall.setRulesEnabled(rule, kOpenPortsMatchMask, false);
    say(qx::utils::FormatErrorText(L"Disable block rules", AsCode(result)));
    if (qx::Failed(result)) {
      // Access denied while disabling gives 1 + 200 = 201, which OpenPortsResultToString takes
      // apart again.
      code.SetResult(HResultToOpenPortsError(result) + 200);
      return code.Word();
    }
  }
  // Matching allow rules go before new ones are added, because the newer firewall's addRule
  // appends without a check and each run would add another set.
  for (const FirewallRule& rule : MakeAllowRules(kind)) {
    say(RuleLine(L"Remove allow rules: name=\"%s\"; path=\"%s\"", rule));
    result = firewall.removeRules(rule, kOpenPortsMatchMask);
    say(qx::utils::FormatErrorText(L"Remove allow rules", AsCode(result)));
    if (qx::Failed(result)) {
      code.SetResult(HResultToOpenPortsError(result) + 400);
      return code.Word();
    }
  }
  for (const FirewallRule& rule : MakeAllowRules(kind)) {
    say(RuleLine(L"Add allow rule: name=\"%s\"; path=\"%s\"", rule));
    result = firewall.addRule(rule);
    say(qx::utils::FormatErrorText(L"Add allow rule", AsCode(result)));
    if (qx::Failed(result)) {
      // Nothing is rolled back: the old allow rules are gone by now, and rules added before the
      // failure stay.
      code.SetResult(HResultToOpenPortsError(result) + 300);
      return code.Word();
    }
  }
  return code.Word();
}

// Blocks until the copy ends. A failed start, an output without the word and a result other than 0
// each give false, after a line in the log.
bool RunOpenPortsElevated() {
  // The rule store is the player's own, so the copy needs no more rights than the
  // player has, and it gets none: it runs from the game folder, which the player may
  // write, so root would run whatever was put there (the program, or a library
  // beside it that it loads first).
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  const String folder(paths.GetWorkingDir());
  const String program = qx::utils::JoinPath(folder, paths.GetLauncherFile());

  Log(LOG_INFO, L"Starting openports operation...");
  qx::platform::ChildProcess child =
      qx::platform::ChildProcess::StartCapturingOutput(program, {program, L"-openports"}, folder);
  if (!child.IsStarted()) {
    // The last error is read before any logging, which could overwrite it.
    const HRESULT error = qx::HResultFromWin32(qx::platform::GetLastError());
    Log(LOG_ERROR, qx::utils::FormatErrorTextWithPrefix(L"Failed to start process", 0, AsCode(error)));
    LogAndSay(LOG_ERROR, String::Format(L"Cannot start the open-ports copy of the launcher %s: %s", program,
                                        qx::utils::GetSystemErrorText(AsCode(error))));
    return false;
  }
  // The output is read to its end so that the child never blocks on a full pipe.
  std::string output;
  for (;;) {
    std::string chunk;
    if (!child.ReadOutput(chunk, qx::platform::ChildProcess::kInfinite)) break;
    output += chunk;
    // Only the front is cut, since the word comes last: of 70000 bytes the first 4464 go. The
    // oldest line kept may therefore begin in the middle.
    if (output.size() > kOutputTailBytes) output.erase(0, output.size() - kOutputTailBytes);
  }
  child.Wait(qx::platform::ChildProcess::kInfinite);

  std::uint32_t word = 0;
  // A Linux exit status carries only 8 bits, too few for the word, so the word comes as text. The
  // status itself is used only in the message below.
  if (!ParseExitWord(output, word)) {
    const HRESULT error = qx::HResultFromWin32(qx::platform::ERROR_INVALID_DATA);
    Log(LOG_ERROR, qx::utils::FormatErrorText(L"Failed to retrieve exit code", AsCode(error)));
    LogAndSay(LOG_ERROR, String::Format(L"The open-ports copy of the launcher %s ended (status %d) without its "
                                        L"exit-code word",
                                        program, child.ExitCode()));
    return false;
  }
  if (ExitCode::GetResult(word) != 0) {
    // The word holds only a class of error; the copy's lines say what went wrong.
    LogOutputLines(output);
    Log(LOG_ERROR, OpenPortsResultToString(word));
    return false;
  }
  Log(LOG_INFO, L"Openports succeed");
  return true;
}
