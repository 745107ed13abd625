// The tests' child process. The first argument names its role; it reports on standard
// output, one line per step, and waits for its standard input to close where it has to
// stay alive (unless the test kills it first).
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Launcher.h"
#include "App/ProcessHandOver.h"
#include "App/ProcessObjects.h"
#include "App/qxCrashHandler.h"
#include "Base/LogLineQueue.h"
#include "Base/MessageBoxAsker.h"
#include "Base/qxLog.h"
#include "Base/qxFileOps.h"
#include "Base/qxNamedEvent.h"
#include "Base/qxNamedMutex.h"
#include "Base/qxPathVariables.h"
#include "Base/qxProcess.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/ActivationChannel.h"
#include "Platform/ChildProcess.h"
#include "Platform/EndSignals.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Stats/StatisticsManager.h"
#include "Stats/StatisticsRecords.h"
#include "Stats/stats_storage_http.h"

namespace {

using qx::String;

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

void WaitForStdinToClose() {
  // Waits in poll() rather than in read(): a ThreadSanitizer build hands a signal to
  // its handler at once only while the thread is in a call it knows may block, and
  // read() is not among them there.
  pollfd in{0, POLLIN, 0};
  char c;
  for (;;) {
    if (::poll(&in, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (::read(0, &c, 1) <= 0) return;
  }
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Answers the restart question as QX_TEST_PROMPT_ANSWER says, writing what it was asked
// to QX_TEST_PROMPT_RECORD.
class ScriptedAsker : public MessageBoxAsker {
 public:
  std::int32_t MessageBox(WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                          std::uint32_t type) override {
    std::ofstream(Env("QX_TEST_PROMPT_RECORD"))
        << "owner=" << owner << "\ntype=" << type << "\ncaption=" << qx::platform::ToUtf8(caption)
        << "\ntext=" << qx::platform::ToUtf8(text) << "\n";
    return Env("QX_TEST_PROMPT_ANSWER") == "ok" ? IDOK : IDCANCEL;
  }
};

// An application object writing to the log file at path, as the launcher has it.
void OpenLog(QXLauncherApp& app, const std::string& path) {
  app.AttachLogFile(qx::platform::File::Open(qx::platform::FromUtf8(path), qx::platform::File::Access::Write,
                                             qx::platform::File::Disposition::CreateAlways));
  qx::utils::PathVariables::Instance().InitFromExecutable();
}

// Divides by zero on purpose: the sanitizer must let the fault happen.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int Divide(int a, int b) { return a / b; }

[[noreturn]] void Crash(const std::string& kind) {
  if (kind == "null") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  } else if (kind == "divide") {
    // Not 1 / x, which the compiler turns into a comparison without a division.
    volatile int seven = 7;
    volatile int zero = 0;
    std::printf("%d", Divide(seven, zero));
  } else if (kind == "abort") {
    std::abort();
  } else if (kind == "throw") {
    throw std::runtime_error("nobody catches this");
  }
  std::_Exit(99);
}

// Standard output without any object that exit may have destroyed.
void SayRaw(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(1, text.data(), text.size());
}

// Tells each process-wide object's end; at the log-line queue's, also how many lines
// the late object logged into it from its destructor.
void SayTeardown(const char* name) {
  SayRaw(std::string("teardown ") + name);
  if (std::string(name) != "LogLineQueue") return;
  const auto queue = LogLineQueue::Instance().GetLocked();
  int late = 0;
  for (const String& line : queue->Lines()) {
    if (line.find(L"late object gone") != std::wstring::npos) ++late;
  }
  SayRaw("late lines queued: " + std::to_string(late));
}

// A process-wide object first used after the start-up's, as the torrent session is.
struct LateObject {
  ~LateObject() {
    SayRaw("teardown late");
    Log(LOG_INFO, L"late object gone");
  }
};

int WriteArguments(int argc, char** argv) {
  std::ofstream out(Env("QX_TEST_ARGS_FILE"));
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A copy started by a test's StartProcess call only tells what it was given.
  if (!Env("QX_TEST_ARGS_FILE").empty() && Env("QX_TEST_SECOND") == "1") return WriteArguments(argc, argv);
  if (argc < 2) return 2;
  const std::string role = argv[1];

  if (String(argv[1]) == qx::utils::kCrashPromptSwitch) {
    ScriptedAsker asker;
    MessageBoxAsker::SetCurrent(&asker);
    return qx::utils::RunCrashRestartPrompt();
  }
  if (role == "-restart") {
    std::ofstream(Env("QX_TEST_RESTART_MARKER")) << "restarted\n";
    return 0;
  }
  if (role == "hold-mutex" && argc > 2) {
    qx::ipc::NamedMutex mutex(qx::platform::FromUtf8(argv[2]));
    if (mutex.Lock() != qx::S_OK) return 3;
    Say("locked");
    WaitForStdinToClose();
    return 0;
  }
  if (role == "set-event" && argc > 2) {
    qx::ipc::NamedEvent event(qx::platform::FromUtf8(argv[2]));
    if (event.Set() != qx::S_OK) return 3;
    Say("set");
    WaitForStdinToClose();
    return 0;
  }
  if (role == "crash" && argc > 3) {
    QXLauncherApp app;
    OpenLog(app, argv[3]);
    qx::utils::InstallUnhandledExceptionFilter(&qx::utils::OnUnhandledException);
    Crash(argv[2]);
  }
  if (role == "crash-restart" && argc > 3) {
    QXLauncherApp app;
    OpenLog(app, argv[3]);
    // As the start-up does: the plain filter first, the restarting one later, on the same texts.
    qx::utils::InstallUnhandledExceptionFilter(&qx::utils::OnUnhandledException);
    const void* first = qx::utils::InstalledCrashTexts();
    qx::utils::InstallUnhandledExceptionFilter(&qx::utils::OnUnhandledExceptionRestart);
    if (qx::utils::InstalledCrashTexts() != first) return 90;  // prepared twice: the first copy leaks
    Crash(argv[2]);
  }
  if (role == "terminate" && argc > 3) {
    QXLauncherApp app;
    OpenLog(app, argv[3]);
    qx::utils::TerminateWithExitCode(ExitCode::FromWord(static_cast<std::uint32_t>(std::stoul(argv[2], nullptr, 0))));
  }
  if (role == "start-self" && argc > 2) {
    // start-self own | start-self args...
    ::setenv("QX_TEST_SECOND", "1", 1);
    bool started;
    if (std::string(argv[2]) == "own") {
      started = qx::utils::StartProcess();
    } else {
      std::vector<String> arguments;
      for (int i = 2; i < argc; ++i) arguments.push_back(qx::platform::FromSystemBytes(argv[i]));
      started = qx::utils::StartProcess(arguments);
    }
    Say(started ? "started" : "failed");
    return 0;
  }
  if (role == "start-sleeper" && argc > 2) {
    // start-sleeper helper|independent: a child of each kind, left running.
    const std::vector<std::wstring> args{L"sleep", L"60"};
    qx::platform::ChildProcess sleeper = std::string(argv[2]) == "helper"
                                             ? qx::platform::ChildProcess::Start(L"sleep", args, false)
                                             : qx::platform::ChildProcess::StartIndependent(L"sleep", args);
    if (!sleeper.IsStarted()) return 3;
    Say("pid " + std::to_string(sleeper.Id()));
    WaitForStdinToClose();
    sleeper.Detach();
    return 0;
  }
  if (role == "serve-activation" && argc > 2) {
    const bool hasWindow = std::string(argv[2]) == "window";
    qx::platform::ActivationListener listener([hasWindow] {
      Say("asked");
      return hasWindow;
    });
    Say(listener.IsListening() ? "listening" : "not listening");
    WaitForStdinToClose();
    return 0;
  }
  if (role == "watch-end-signals" && argc > 3) {
    // argv[2]: "hangup" when SIGHUP is watched too; argv[3]: a file the signal's end
    // removes; argv[4] "held": the end signals are held from the start of a program
    // that takes this one's place (as a restarted launcher's are) until the input
    // closes, and the watch starts then.
    if (argc > 4 && std::string(argv[4]) == "held") {
      qx::platform::HoldEndSignals();
      char holding[] = "holding";
      argv[4] = holding;
      ::execv("/proc/self/exe", argv);
      return 3;
    }
    if (argc > 4 && std::string(argv[4]) == "holding") {
      Say("holding");
      WaitForStdinToClose();
    }
    std::ofstream(argv[3]) << "socket";
    qx::platform::RemoveOnEndSignal(argv[3]);
    // A signal held from before may reach the watch's thread at once: its line
    // follows the one that says the watch started.
    std::latch started(1);
    qx::platform::EndSignalWatch watch(
        [&started](int signal) {
          started.wait();
          Say("signal " + qx::platform::EndSignalName(signal));
        },
        std::string(argv[2]) == "hangup");
    Say(watch.IsWatching() ? "watching" : "not watching");
    started.count_down();
    WaitForStdinToClose();
    return 0;
  }
  if (role == "replace-and-die" && argc > 2) {
    // Dies between the flush of the new content and the rename that would publish it.
    qx::platform::SetBeforeReplaceHookForTesting([] { ::_exit(9); });
    const std::string data = "new content that never arrives";
    qx::utils::WriteFileSafe(qx::platform::FromUtf8(argv[2]).c_str(), data.data(), data.size());
    return 0;
  }
  if (role == "replace-limited" && argc > 3) {
    // The file size limit plays a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{std::stoul(argv[3]), std::stoul(argv[3])};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string data(1 << 20, 'n');
    try {
      qx::utils::WriteFileSafe(qx::platform::FromUtf8(argv[2]).c_str(), data.data(), data.size());
      Say("written");
    } catch (const qx::SysException& e) {
      Say("error " + std::to_string(e.GetCode()));
    }
    return 0;
  }
  if (role == "save-preferences" && argc > 3) {
    // save-preferences <launcher folder> <saves>: saves a changed preferences file
    // again and again, as a second launcher in the same folder would.
    const String folder = qx::platform::FromUtf8(argv[2]);
    qx::utils::PathVariables::Instance().Init(folder, L"altv_launcher");
    const String path = qx::utils::PathVariables::Instance().GetLauncherInfoFilePath();
    {
      auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
      prefs->GetChainsConfig().LoadChainsConfig(String());
      prefs->GetLaunchTypesConfig().Load(String());
      prefs->SetDefaults();
    }
    Say("ready");
    const int saves = std::stoi(argv[3]);
    for (int i = 0; i < saves; ++i) {
      auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
      prefs->SetConnectionsLimit(2 + i % 400);
      prefs->GetPatchInfoUrls() = {String::Format(L"http://child/%d", i)};
      try {
        prefs->Save(path);
      } catch (const qx::UsrException&) {
        Say("failed");
        return 1;
      }
    }
    Say("saved");
    return 0;
  }
  if (role == "stats-exit" && argc > 3) {
    // Sends events to both endpoints and a report, then ends as the launcher does:
    // "shutdown" through the manager's Shutdown, "static" through static destruction.
    // "ended <ms>" comes once the manager is gone (registered before the manager is
    // made, so it runs after the manager's destructor), with the time since "sent"
    // measured here: neither the rest of the process's teardown (a leak check can
    // take seconds on a busy machine) nor the test's own delay in reading counts.
    static std::chrono::steady_clock::time_point sentAt;
    std::atexit([] {
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sentAt);
      SayRaw("ended " + std::to_string(took.count()));
    });
    static StatisticsManager manager;
    StatisticsRecords records;
    for (std::int32_t kind : {0, 1}) manager.GetMessenger(kind)->SetUrl(argv[2]);
    for (int i = 0; i < 5; ++i) {
      for (std::int32_t kind : {0, 1}) manager.Send(StatisticsMessage::Create(kind, "e" + std::to_string(i), records));
    }
    manager.AddStorage(std::make_shared<stats::HttpStorage>(std::string(argv[2]) + "report/"));
    Say(manager.SendReport(*records.LockReport(), "") ? "sent" : "not sent");
    sentAt = std::chrono::steady_clock::now();
    if (std::string(argv[3]) == "shutdown") manager.Shutdown();
    return 0;
  }
  if (role == "hand-over" && argc > 2) {
    // In the launcher's order: the hand-over's exit step, then the process-wide objects.
    qx::app::InstallExitHandOver();
    qx::app::BuildProcessObjects(&SayTeardown);
    std::vector<std::wstring> arguments;
    for (int i = 3; i < argc; ++i) arguments.push_back(qx::platform::FromUtf8(argv[i]));
    qx::app::HandOverAtExit(
        std::make_unique<qx::platform::ProcessImage>(qx::platform::FromUtf8(argv[2]), arguments));
    Say("handed over");
    return 3;
  }
  if (role == "exit-order") {
    qx::app::BuildProcessObjects(&SayTeardown);
    static LateObject late;
    Say("built");
    return 0;
  }
  return 2;
}
