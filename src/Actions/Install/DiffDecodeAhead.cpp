#include "Actions/Install/DiffDecodeAhead.h"

#include <algorithm>
#include <chrono>

#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxSystem.h"
#include "Base/qxLog.h"
#include "Base/qxUniqueNames.h"
#include "Platform/Time.h"

using qx::String;

namespace {

// How often a waiting worker shows progress and looks for a stop request.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

String FolderOf(const String& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? String() : String(path.substr(0, slash));
}

std::uint32_t Since(std::uint64_t startTick) {
  return static_cast<std::uint32_t>(qx::platform::GetTickCount64() - startTick);
}

}  // namespace

unsigned DiffDecodeAhead::DefaultThreads() {
  return std::clamp<unsigned>(qx::utils::GetProcessorCount(), 1u, kMaxThreads);
}

DiffDecodeAhead::DiffDecodeAhead(const pnxdiff::PnxdiffModule& module, std::vector<Task> tasks, unsigned threads,
                                 std::uint64_t memoryBudget, StopRequested stopRequested)
    : pvt_module(module),
      pvt_window(std::max(threads, 1u)),
      pvt_memoryBudget(memoryBudget),
      pvt_stopRequested(std::move(stopRequested)) {
  pvt_slots.reserve(tasks.size());
  for (Task& task : tasks) {
    pvt_slots.emplace_back();
    pvt_slots.back().task = std::move(task);
  }
  const std::size_t count = std::min<std::size_t>(pvt_window, pvt_slots.size());
  try {
    for (std::size_t i = 0; i < count; ++i) pvt_threads.emplace_back([this] { pvt_Thread(); });
  } catch (...) {
    Abandon();
    throw;
  }
}

DiffDecodeAhead::~DiffDecodeAhead() { Abandon(); }

std::size_t DiffDecodeAhead::pvt_NextStartable() const {
  const std::size_t next = pvt_nextToStart;
  if (pvt_abandoned || next >= pvt_slots.size() || next >= pvt_nextToTake + pvt_window) return pvt_slots.size();
  const std::uint64_t memory = pvt_slots[next].task.memory;
  if (pvt_running > 0 && pvt_memoryInUse + memory > pvt_memoryBudget) return pvt_slots.size();
  return next;
}

void DiffDecodeAhead::pvt_Thread() {
  pnxdiff::pnxdiffInterface* decoder = pvt_module.getPnxdiff();
  std::unique_lock lock(pvt_lock);
  for (;;) {
    pvt_changed.wait(lock, [this] { return pvt_abandoned || pvt_NextStartable() < pvt_slots.size() ||
                                           pvt_nextToStart >= pvt_slots.size(); });
    if (pvt_abandoned || pvt_nextToStart >= pvt_slots.size()) break;
    Slot& slot = pvt_slots[pvt_nextToStart++];
    // Drawn in the tasks' order, as the worker alone would draw them.
    slot.outcome.temp = qx::utils::MakeTempFilePath(slot.task.source.c_str());
    if (decoder == nullptr) {
      slot.outcome.code = pnxdiff::RESULT_INTERNAL_ERROR;
      slot.state = State::Done;
      pvt_changed.notify_all();
      continue;
    }
    slot.state = State::Running;
    slot.decoder = decoder;
    ++pvt_running;
    pvt_memoryInUse += slot.task.memory;
    pvt_peakMemoryInUse = std::max(pvt_peakMemoryInUse, pvt_memoryInUse);
    lock.unlock();
    pvt_Run(slot, *decoder);
    lock.lock();
    slot.decoder = nullptr;
    --pvt_running;
    pvt_memoryInUse -= slot.task.memory;
    slot.state = State::Done;
    pvt_changed.notify_all();
  }
  lock.unlock();
  if (decoder != nullptr) pvt_module.releasePnxDiff(decoder);
}

void DiffDecodeAhead::pvt_Run(Slot& slot, pnxdiff::pnxdiffInterface& decoder) {
  Outcome& outcome = slot.outcome;
  const std::uint64_t start = qx::platform::GetTickCount64();
  outcome.sourceExisted = qx::utils::SysPathExists(slot.task.source.c_str());
  outcome.code = pnxdiff::RESULT_INTERNAL_ERROR;
  try {
    qx::utils::CreateDirectorySafe(FolderOf(outcome.temp).c_str());
    outcome.code = decoder.decodeDefault(slot.task.source.c_str(), outcome.temp.c_str(), slot.task.diff.c_str());
  } catch (...) {
    // The worker decodes the file again and reports what it meets.
  }
  outcome.decodeMilliseconds = Since(start);
  if (outcome.code != 0) return;
  outcome.sum = qx::utils::GetFileChecksum(
      outcome.temp.c_str(), qx::utils::CHECKSUM_ADLER32, qx::utils::kGameFileChecksumChunkMiB,
      [this, &slot](float fraction) {
        std::lock_guard lock(pvt_lock);
        slot.checksumFraction = fraction;
        return !pvt_abandoned;
      });
  outcome.totalMilliseconds = Since(start);
}

std::optional<DiffDecodeAhead::Outcome> DiffDecodeAhead::TakeNext(const Progress& progress) {
  std::unique_lock lock(pvt_lock);
  if (pvt_abandoned || pvt_nextToTake >= pvt_slots.size()) return std::nullopt;
  Slot& slot = pvt_slots[pvt_nextToTake];
  while (slot.state != State::Done) {
    if (pvt_stopRequested()) {
      // The file is then as a stopped decode leaves it: its temporary file deleted.
      Outcome stopped;
      stopped.temp = slot.outcome.temp;
      stopped.code = pnxdiff::RESULT_CANCELLED;
      lock.unlock();
      Abandon();
      return stopped;
    }
    int percent = 0;
    const bool decoding = slot.decoder != nullptr && slot.decoder->getProgress(&percent);
    const float decode = slot.state == State::Running && !decoding ? 1.0f : static_cast<float>(percent) / 100.0f;
    const float checksum = slot.checksumFraction;
    lock.unlock();
    if (progress) progress(decode, checksum);
    lock.lock();
    pvt_changed.wait_for(lock, kPollInterval, [&slot] { return slot.state == State::Done; });
  }
  slot.state = State::Taken;
  ++pvt_nextToTake;
  pvt_changed.notify_all();
  return slot.outcome;
}

std::uint64_t DiffDecodeAhead::PeakMemoryInUse() const {
  std::lock_guard lock(pvt_lock);
  return pvt_peakMemoryInUse;
}

void DiffDecodeAhead::pvt_CancelRunning() {
  for (Slot& slot : pvt_slots) {
    if (slot.decoder != nullptr) slot.decoder->cancel();
  }
}

void DiffDecodeAhead::Abandon() {
  {
    // A cancel that reaches a decode before its engine runs is lost: ask again
    // until every decode has returned.
    std::unique_lock lock(pvt_lock);
    pvt_abandoned = true;
    pvt_changed.notify_all();
    while (pvt_running > 0) {
      pvt_CancelRunning();
      pvt_changed.wait_for(lock, kPollInterval, [this] { return pvt_running == 0; });
    }
  }
  for (std::thread& thread : pvt_threads) {
    if (thread.joinable()) thread.join();
  }
  pvt_threads.clear();
  for (Slot& slot : pvt_slots) {
    if (slot.state == State::Taken || slot.outcome.temp.empty()) continue;
    slot.state = State::Taken;
    try {
      qx::utils::KillPathIfExists(slot.outcome.temp.c_str());
    } catch (const qx::Exception& e) {
      Log(LOG_WARNING, String::Format(L"apply bin-diffs. what: %s. msg: %s", e.GetName(), e.GetDetail()).c_str());
    }
  }
}
