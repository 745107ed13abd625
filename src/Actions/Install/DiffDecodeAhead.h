#pragma once
// Rebuilds difference files ahead of the install worker on a few threads of its
// own. Each task decodes one difference file once, into a temporary file of the
// update's temp folder, with the rebuilt file's Adler-32: summed by the engine as it
// writes the file where the diff library can (bdiff, rdiff), else read back at once
// while the file is still in the page cache. Nothing else is touched: the worker
// takes the outcomes in the tasks' order and does everything a reader of the log,
// the page or the patch folder sees (log lines, checks, moves) itself, as it would
// for a file it rebuilt on its own. An outcome it cannot use (a decode that failed, a checksum
// that was not read) it redoes itself on the same temporary file, after abandoning
// the tasks behind it, so that their work cannot change its result.
//
// At most `threads` decodes run at once; those of much work start first, the longest
// first (so that the longest decode does not start last), the others in the tasks'
// order, the one the worker takes them in; and running decodes together hold no more
// than the memory budget (a task that alone exceeds it runs alone; one that does not
// fit beside the running ones leaves its turn to a later task that does). A decode
// holds its thread, not its share of the budget, while its file is read back.
// Abandoning (or destroying) cancels the running decodes, waits for the threads and
// deletes the temporary files of the tasks not taken.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Base/qxChecksum.h"
#include "Base/qxString.h"
#include "Diff/PnxdiffModule.h"

class DiffDecodeAhead {
 public:
  struct Task {
    qx::String diff;    // the difference file
    qx::String source;  // the installed file it starts from
    // What its decode holds in memory at once, as the difference file says.
    std::uint64_t memory = 0;
    // How long its decode takes, by any measure the tasks share: a task of much work
    // against the others' starts sooner.
    std::uint64_t work = 0;
  };

  struct Outcome {
    qx::String temp;  // where the rebuilt file was written
    bool sourceExisted = false;
    std::int32_t code = 0;  // the decode's result
    qx::utils::FileChecksum sum;
    std::uint32_t decodeMilliseconds = 0;
    std::uint32_t totalMilliseconds = 0;  // the decode and the checksum
    // Decoded and checked as the worker would have: the worker takes it as it is.
    bool Usable() const { return code == 0 && sum.status != qx::utils::FileChecksum::CANCELLED; }
  };

  // What a waiting worker shows of the task it waits for: the decode's and the
  // checksum's fractions.
  using Progress = std::function<void(float decode, float checksum)>;
  using StopRequested = std::function<bool()>;

  DiffDecodeAhead(const pnxdiff::PnxdiffModule& module, std::vector<Task> tasks, unsigned threads,
                  std::uint64_t memoryBudget, StopRequested stopRequested);
  ~DiffDecodeAhead();
  DiffDecodeAhead(const DiffDecodeAhead&) = delete;
  DiffDecodeAhead& operator=(const DiffDecodeAhead&) = delete;

  // Waits for the next task's outcome (tasks are taken in their order). A stop
  // requested meanwhile abandons everything and gives a cancelled decode; nothing
  // once abandoned.
  std::optional<Outcome> TakeNext(const Progress& progress);
  void Abandon();
  // The most memory that running decodes held together, by their tasks' figures.
  std::uint64_t PeakMemoryInUse() const;

  // The threads for the machine: one a processor this process may use, at most kMaxThreads.
  static unsigned DefaultThreads();
  static constexpr unsigned kMaxThreads = 8;
  // Running decodes hold at most this much memory together.
  static constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t{1} << 30;

 private:
  enum class State { Waiting, Running, Done, Taken };
  struct Slot {
    Task task;
    State state = State::Waiting;
    Outcome outcome;
    pnxdiff::pnxdiffInterface* decoder = nullptr;  // while its decode runs
    float checksumFraction = 0.0f;
  };

  void pvt_Thread();
  // The slots in the order their decodes start.
  std::vector<std::size_t> pvt_StartOrder() const;
  // Under the lock: the next task that may start, or the slot count when none may.
  std::size_t pvt_NextStartable() const;
  // The decode; its memory and its place among the running decodes are given back
  // (through the lock) as soon as it ends, before its file is read back.
  void pvt_Run(Slot& slot, pnxdiff::pnxdiffInterface& decoder);
  void pvt_EndDecode(Slot& slot);
  void pvt_ReadBack(Slot& slot);
  void pvt_CancelRunning();

  const pnxdiff::PnxdiffModule& pvt_module;
  const unsigned pvt_decodesAtOnce;
  const std::uint64_t pvt_memoryBudget;
  const StopRequested pvt_stopRequested;
  mutable std::mutex pvt_lock;
  std::condition_variable pvt_changed;
  std::vector<Slot> pvt_slots;
  std::vector<std::size_t> pvt_startOrder;  // pvt_StartOrder's
  std::size_t pvt_started = 0;              // how many have left the Waiting state
  std::size_t pvt_nextToTake = 0;
  std::uint64_t pvt_memoryInUse = 0;
  std::uint64_t pvt_peakMemoryInUse = 0;
  unsigned pvt_running = 0;
  bool pvt_abandoned = false;
  std::vector<std::thread> pvt_threads;
};
