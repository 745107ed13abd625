/*
 * Ends the process after an unhandled exception, or with a given exit code, leaving a trace in the
 * log and on standard output. Installing a filter prepares the texts, publishes them through
 * gTexts and then registers the filter, so a crash finds them ready. The filter builds its lines
 * in a CrashLine on the stack and hands over to CrashTerminate, which records the exit code,
 * prints it and exits. The restarting filter first runs a second copy of the program to ask.
 */
#include "App/qxCrashHandler.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "App/Launcher.h"
#include "Base/ExitStatus.h"
#include "Base/MessageBoxAsker.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Platform/Errors.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace qx::utils {
namespace {

struct CodeName {
  std::uint32_t code;
  const wchar_t* name;
};

constexpr CodeName kCodeNames[] = {
    {0x80000002u, L"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, L"EXCEPTION_BREAKPOINT"},
    {0x80000004u, L"EXCEPTION_SINGLE_STEP"},
    {0xC0000005u, L"EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006u, L"EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001Du, L"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, L"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, L"EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008Cu, L"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, L"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, L"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, L"EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, L"EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, L"EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, L"EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, L"EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, L"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, L"EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, L"EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FDu, L"EXCEPTION_STACK_OVERFLOW"},
};

// A log line built in fixed memory: what a signal handler may do.
class CrashLine {
 public:
  // Text past kCapacity is dropped silently: with 1020 units held, 10 more store 4. A full line
  // also loses the line end that AppendEnd adds.
  void Append(const char16_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length && pvt_length < kCapacity; ++i) pvt_text[pvt_length++] = text[i];
  }
  void Append(const std::u16string& text) { Append(text.data(), text.size()); }
  // Wide text of code points below U+10000 (names and tags).
  void Append(const wchar_t* text) {
    for (; *text && pvt_length < kCapacity; ++text) pvt_text[pvt_length++] = static_cast<char16_t>(*text);
  }
  // Digits come out lowest first and are appended backwards, after zeros up to width: 7 with width
  // 2 gives "07". Twenty places hold the largest 64-bit value.
  void AppendNumber(std::uint64_t value, int width = 0) {
    char16_t digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int pad = count; pad < width; ++pad) Append(u"0", 1);
    while (count > 0) Append(&digits[--count], 1);
  }
  // "dd/mm/yyyy hh:mm:ss " of a local time in seconds since 1970.
  void AppendTime(std::int64_t localSeconds) {
    std::int64_t days = localSeconds / 86400;
    std::int64_t secondOfDay = localSeconds % 86400;
    // C++ division rounds towards zero, so times before 1970 need this: -1 gives day 0 and second
    // -1, corrected to day -1 and second 86399, printed as 31/12/1969 23:59:59.
    if (secondOfDay < 0) {
      secondOfDay += 86400;
      --days;
    }
    // Days to the civil calendar (proleptic Gregorian), by eras of 400 years.
    days += 719468;
    // Day 0 is now 1 March of year 0, which puts a leap day at the end of its counted year.
    // Subtracting 146096 makes negative days round down. For 1 January 1970 days is 719468, giving
    // era 4 and day 135080 in it.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<std::uint64_t>(days - era * 146097);
    // Takes out the leap days before dividing: (135080 - 92 + 3 - 0) / 365 = 369, which leaves day
    // 306 of that year.
    const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and five in a row from March or August make 153 days. Day 306
    // gives index 10, so day 1 of month 1.
    const std::uint64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::uint64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::uint64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February still belong to the counted year before, hence the added 1: 369 + 4 *
    // 400 + 1 = 1970.
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    AppendNumber(day, 2);
    Append(u"/", 1);
    AppendNumber(month, 2);
    Append(u"/", 1);
    AppendNumber(static_cast<std::uint64_t>(year), 4);
    Append(u" ", 1);
    AppendNumber(static_cast<std::uint64_t>(secondOfDay / 3600), 2);
    Append(u":", 1);
    AppendNumber(static_cast<std::uint64_t>(secondOfDay / 60 % 60), 2);
    Append(u":", 1);
    AppendNumber(static_cast<std::uint64_t>(secondOfDay % 60), 2);
    Append(u" ", 1);
  }
  // The head of a log line, as FormatLogLine writes it: time, blank, level tag, tab.
  void AppendHead(std::int32_t level, std::int64_t localSeconds) {
    AppendTime(localSeconds);
    Append(u" ", 1);
    // LOG_INFO has a tab for its tag, so its head ends in two tabs; an unlisted level gets an
    // empty tag. AppendTime already ended in a blank, so two stand before the tag.
    Append(level == LOG_INFO ? L"\t" : level == LOG_WARNING ? L"WARNING:" : level == LOG_ERROR ? L"ERROR:" : L"");
    Append(u"\t", 1);
  }
  void AppendEnd() { Append(u"\r\n", 2); }
  void AppendDescription(const platform::CrashRecord& record) {
    Append(L"Unexpected exception: code=");
    Append(ExceptionCodeName(record.code));
    Append(L" flags=");
    AppendNumber(record.flags);
    Append(L" addr=");
    AppendNumber(record.address);
  }

  // Splits units low byte first whatever the machine's own byte order: 0x0041 becomes 41 00. The
  // stack buffer holds a full line.
  bool WriteUtf16Le(int fd) const {
    unsigned char bytes[kCapacity * 2];
    for (std::size_t i = 0; i < pvt_length; ++i) {
      bytes[2 * i] = static_cast<unsigned char>(pvt_text[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<unsigned char>(pvt_text[i] >> 8);
    }
    return platform::signal_safe::Write(fd, bytes, pvt_length * 2);
  }
  String ToString() const { return platform::FromUtf16(std::u16string_view(pvt_text, pvt_length)); }

 private:
  static constexpr std::size_t kCapacity = 1024;
  char16_t pvt_text[kCapacity];
  std::size_t pvt_length = 0;
};

// Everything the filters write or run, prepared when a filter is installed.
struct CrashTexts {
  // Taken once at the first install, so a later switch of daylight saving does not reach the crash
  // lines.
  std::int64_t utcOffset = 0;
  std::u16string terminationClose;
  std::u16string terminationRestart;
  std::u16string restartLine;
  std::u16string startFailure;
  std::string exitLineClose;
  std::string exitLineRestart;
  std::string program;
  std::string promptSwitch;
  std::string restartSwitch;
  // These point into the strings of this same object, so it must not be copied or moved, nor its
  // strings changed, once they are set. The last element stays null and ends the list.
  char* promptArgv[3] = {};
  char* restartArgv[3] = {};
};

// Prepared once, at the first install, and kept for the life of the process:
// a crash may read them at any moment after.
std::atomic<const CrashTexts*> gTexts{nullptr};

std::u16string Utf16(const String& text) { return platform::ToUtf16(platform::ShowEscapedBytes(text)); }

// Serves both the prepared texts and the code CrashTerminate sets, so the logged word, the printed
// word and the exit status agree. It runs inside the handler too, so keep it free of allocation.
ExitCode CrashExitCode(bool restarted) {
  ExitCode code(EXIT_REASON_UNHANDLED_EXCEPTION);
  if (restarted) code.SetReason(EXIT_REASON_RESTART_AFTER_EXCEPTION);
  return code;
}

std::string ExitLine(const ExitCode& code) {
  char line[32];
  std::snprintf(line, sizeof line, "exit_code=0x%08X\n", code.Word());
  return line;
}

// Formatting, conversion and path lookup happen here, ahead of a crash, because a signal handler
// may not allocate.
const CrashTexts* PrepareTexts() {
  static CrashTexts texts;
  CrashTexts* t = &texts;
  t->utcOffset = platform::GetUtcOffsetSeconds();
  t->terminationClose = Utf16(String::Format(L"Termination. %s", CrashExitCode(false).ToString()));
  t->terminationRestart = Utf16(String::Format(L"Termination. %s", CrashExitCode(true).ToString()));
  t->exitLineClose = ExitLine(CrashExitCode(false));
  t->exitLineRestart = ExitLine(CrashExitCode(true));
  const PathVariables& paths = PathVariables::Instance();
  const wchar_t* folder = paths.GetWorkingDir();
  const wchar_t* file = paths.GetLauncherFile();
  const bool known = folder && *folder && file && *file;
  const String program = known ? JoinPath(folder, file) : String(platform::GetExecutablePath());
  // Before the path store is filled, the program's own file name, as the store would give it.
  const std::size_t slash = program.find_last_of(L'/');
  // For "/opt/app/run" the last slash is at 8 and the name is "run"; a path without a slash is
  // taken whole.
  const String name = known ? String(file) : String(program.substr(slash == std::wstring::npos ? 0 : slash + 1));
  t->program = platform::ToSystemBytes(program);
  t->restartLine = Utf16(String::Format(L"restart launcher: cmd=\"%s\"", L"-restart"));
  t->startFailure = Utf16(String::Format(L"start process: name=\"%s\" sys_error=\"", name));
  t->promptSwitch = String(kCrashPromptSwitch).ToUtf8();
  t->restartSwitch = "-restart";
  CrashTexts& w = *t;
  w.promptArgv[0] = w.program.data();
  w.promptArgv[1] = w.promptSwitch.data();
  w.restartArgv[0] = w.program.data();
  w.restartArgv[1] = w.restartSwitch.data();
  return t;
}

// Writes one line to the log file, when one is open.
template <typename Body>
void WriteCrashLine(const CrashTexts& texts, std::int32_t level, Body body) {
  const QXLauncherApp* app = QXLauncherApp::GetApp();
  const int fd = app ? app->GetLogDescriptor() : -1;
  if (fd < 0) return;
  CrashLine line;
  // The clock gives UTC; adding the prepared offset avoids a time zone lookup in the handler.
  line.AppendHead(level, platform::signal_safe::UnixTime() + texts.utcOffset);
  body(line);
  line.AppendEnd();
  line.WriteUtf16Le(fd);
}

[[noreturn]] void CrashTerminate(const CrashTexts& texts, bool restarted) {
  const ExitCode code = CrashExitCode(restarted);
  WriteCrashLine(texts, LOG_INFO,
                 [&](CrashLine& l) { l.Append(restarted ? texts.terminationRestart : texts.terminationClose); });
  if (QXLauncherApp* app = QXLauncherApp::GetApp()) app->SetExitCode(code.Word());
  const std::string& exitLine = restarted ? texts.exitLineRestart : texts.exitLineClose;
  // Goes to descriptor 1 directly, because printf and its buffer may not be used in a signal
  // handler.
  platform::signal_safe::Write(1, exitLine.data(), exitLine.size());
  platform::signal_safe::Exit(ProcessExitStatus(code.Word()));
}

}  // namespace

const wchar_t* ExceptionCodeName(std::uint32_t code) {
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return L"unknown";
}

// Uses the same builder as the filters, so the text matches the logged one, for example
// "code=EXCEPTION_ACCESS_VIOLATION flags=0 addr=4096" for code 0xC0000005.
String DescribeException(const platform::CrashRecord& record) {
  CrashLine line;
  line.AppendDescription(record);
  return line.ToString();
}

String ComposeCrashLogLine(std::int32_t level, const wchar_t* text, std::int64_t localSeconds) {
  CrashLine line;
  line.AppendHead(level, localSeconds);
  line.Append(text ? text : L"");
  line.AppendEnd();
  return line.ToString();
}

void TerminateWithExitCode(const ExitCode& code) {
  Log(LOG_INFO, String::Format(L"Termination. %s", code.ToString()));
  if (QXLauncherApp* app = QXLauncherApp::GetApp()) app->SetExitCode(code.Word());
  std::printf("exit_code=0x%08X\n", code.Word());
  // The process ends at once below, so text still in the stdio buffer would be lost without this.
  std::fflush(stdout);
  platform::signal_safe::Exit(ProcessExitStatus(code.Word()));
}

void OnUnhandledException(const platform::CrashRecord& record) {
  const CrashTexts* texts = gTexts.load();
  // Without prepared texts there is no line to write, so the process ends with the bare reason as
  // its status.
  if (!texts) platform::signal_safe::Exit(EXIT_REASON_UNHANDLED_EXCEPTION);
  WriteCrashLine(*texts, LOG_ERROR, [&](CrashLine& l) { l.AppendDescription(record); });
  CrashTerminate(*texts, false);
}

void OnUnhandledExceptionRestart(const platform::CrashRecord& record) {
  const CrashTexts* texts = gTexts.load();
  if (!texts) platform::signal_safe::Exit(EXIT_REASON_UNHANDLED_EXCEPTION);
  WriteCrashLine(*texts, LOG_ERROR, [&](CrashLine& l) { l.AppendDescription(record); });
  bool restarted = false;
  // The question runs in a fresh copy of the program: this one may be too broken to ask.
  if (platform::signal_safe::RunAndWait(texts->program.c_str(), texts->promptArgv) == IDOK) {
    // Logged before the attempt, so a failed start leaves this line followed by one that ends, for
    // error 2, in sys_error="2".
    WriteCrashLine(*texts, LOG_INFO, [&](CrashLine& l) { l.Append(texts->restartLine); });
    std::uint32_t error = 0;
    restarted = platform::signal_safe::Start(texts->program.c_str(), texts->restartArgv, &error);
    if (!restarted) {
      WriteCrashLine(*texts, LOG_ERROR, [&](CrashLine& l) {
        l.Append(texts->startFailure);
        l.AppendNumber(error);
        l.Append(u"\"", 1);
      });
    }
  }
  CrashTerminate(*texts, restarted);
}

// The static runs PrepareTexts at the first call and keeps its result. Publishing comes before
// registering: the other way round, a crash in between would find gTexts null and exit without a
// log line.
void InstallUnhandledExceptionFilter(platform::CrashHandler filter) {
  static const CrashTexts* const texts = PrepareTexts();
  gTexts.store(texts);
  platform::InstallCrashHandler(filter);
}

const void* InstalledCrashTexts() { return gTexts.load(); }

int RunCrashRestartPrompt() {
  MessageBoxAsker* asker = MessageBoxAsker::Current();
  if (!asker) return IDCANCEL;
  const String text = L"An unhandled exception is occured.\r\nThe application will be restarted.";
  const String caption = String::Format(L"%s - %s", L"Altivane", L"Critical Error");
  // The crashed process compares this copy's exit status with IDOK, so the answer must be passed
  // on unchanged as that status.
  return asker->MessageBox(0, text, caption, MB_OKCANCEL | MB_ICONERROR);
}

}  // namespace qx::utils
