#pragma once
// A program started with an argument vector, never through a shell. Its error
// output (or its standard output) can be read through a pipe while it runs; it can be waited for with a
// time limit and ended at once. A helper (Start, StartCapturingOutput) works for this process only
// and ends with it, however it ends: the system kills it when the thread that started it ends. A
// program of its own (StartIndependent) runs on, in a session of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ChildReaper.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {

class LocalEvent;

class ChildProcess {
 public:
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  // A child still running when its object goes (or is assigned over) is ended and
  // reaped, so that none is left behind.
  ChildProcess() = default;

  // Starts program with args (args[0] is the name the program sees; each further
  // entry reaches it as one argument). A program without a "/" is looked up in
  // PATH. Standard input and output are /dev/null; standard error comes through a
  // pipe when captureErrorOutput, else it is shared with this process. The child
  // starts in workingFolder when one is given, else in this process's current
  // folder. With closeInherited it gets no other descriptor of this process, also
  // none that lacks close-on-exec. Failures set the thread's last error and return a
  // child that is not started. The child is killed when the calling thread ends: it
  // is waited for, or ended, by the thread that started it.
  static ChildProcess Start(const std::wstring& program, const std::vector<std::wstring>& args,
                            bool captureErrorOutput, const std::wstring& workingFolder = std::wstring(),
                            bool closeInherited = false);
  // As Start, but standard output comes through the pipe (read with ReadOutput) and
  // standard error is shared with this process.
  static ChildProcess StartCapturingOutput(const std::wstring& program, const std::vector<std::wstring>& args,
                                           const std::wstring& workingFolder = std::wstring());

  // As Start without a captured stream, for a program that goes on by itself (the
  // game, the tray companion): it outlives this process, and starts a session (and
  // process group) of its own, so that neither closing the terminal this process
  // runs in nor a signal to its process group ends it.
  static ChildProcess StartIndependent(const std::wstring& program, const std::vector<std::wstring>& args,
                                       const std::wstring& workingFolder = std::wstring(),
                                       bool closeInherited = false);

  // How a helper run to its end with a time limit ended.
  struct Outcome {
    bool started = false;     // false: it could not start; the thread's last error says why
    bool ended = false;       // it ended within the limit; else it was ended at the limit
    int exitCode = -1;        // once ended: the exit code, or 128 + the signal that ended it
    std::string errorOutput;  // what it wrote to standard error, at most maxKeep bytes
  };
  // Starts a helper as Start does, its error output captured and no other descriptor
  // of this process inherited, and waits for its end for at most limitMs; one still
  // running then is ended at once.
  static Outcome RunWithin(const std::wstring& program, const std::vector<std::wstring>& args, std::uint32_t limitMs,
                           std::size_t maxKeep = 4096);

  bool IsStarted() const { return pvt_child.HasChild(); }
  std::uint32_t Id() const { return static_cast<std::uint32_t>(pvt_child.Id()); }

  // Waits up to timeoutMs for error output and appends what arrived (at most
  // maxKeep bytes are kept in text). False once the output has ended, or when
  // it is not captured.
  bool ReadErrorOutput(std::string& text, std::uint32_t timeoutMs, std::size_t maxKeep = 65536);
  // The same for the standard output of a child from StartCapturingOutput.
  bool ReadOutput(std::string& text, std::uint32_t timeoutMs, std::size_t maxKeep = 65536) {
    return ReadErrorOutput(text, timeoutMs, maxKeep);
  }

  // Waits up to timeoutMs (kInfinite: no limit) for the child to end; true when it has.
  bool Wait(std::uint32_t timeoutMs);
  // Once ended: the exit code, or 128 + the signal that ended it.
  int ExitCode() const { return pvt_child.ExitCode(); }
  // Once ended: the peak resident memory of the child and of the children it
  // waited for, in bytes.
  std::uint64_t PeakMemoryBytes() const { return pvt_child.PeakMemoryBytes(); }

  // Ends the child at once and reaps it.
  void Terminate();

  // Waits without a time limit until the child ends (Ended, reaped) or the stop
  // event is set (Stopped; the child goes on). Failed when neither can be waited for.
  enum class WaitResult { Ended, Stopped, Failed };
  WaitResult WaitUntilEndedOr(const LocalEvent& stop);

  // Lets the child go on by itself: it is no longer ended by this object, and is
  // reaped in the background when it ends.
  void Detach();

  // Bytes the running child has read so far with read calls (files and pipes);
  // empty when the system does not tell.
  std::optional<std::uint64_t> BytesRead() const;

 private:
  // capturedStream: the descriptor (1 or 2) that goes through the pipe, or -1.
  static ChildProcess pvt_Start(const std::wstring& program, const std::vector<std::wstring>& args,
                                int capturedStream, const std::wstring& workingFolder, bool closeInherited,
                                bool endsWithParent);
  bool pvt_Reap(bool block);

  ChildReaper pvt_child;
  UniqueFd pvt_pidFd;
  UniqueFd pvt_errorFd;  // the read end of the pipe of the captured stream
};

}  // namespace qx::platform
