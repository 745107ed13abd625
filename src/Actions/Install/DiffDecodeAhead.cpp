#include "Actions/Install/DiffDecodeAhead.h"

#include <algorithm>
#include <chrono>

#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxSystem.h"
#include "Base/qxLog.h"
#include "Base/qxUniqueNames.h"
#include "Platform/FileSystem.h"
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
      pvt_decodesAtOnce(std::max(threads, 1u)),
      pvt_memoryBudget(memoryBudget),
      pvt_stopRequested(std::move(stopRequested)) {
  pvt_slots.reserve(tasks.size());
  for (Task& task : tasks) {
    pvt_slots.emplace_back();
    // Drawn in the tasks' order, as the worker alone would draw them.
    pvt_slots.back().outcome.temp = qx::utils::MakeTempFilePath(task.source.c_str());
    pvt_slots.back().task = std::move(task);
  }
  pvt_startOrder = pvt_StartOrder();
  const std::size_t count = std::min<std::size_t>(pvt_decodesAtOnce, pvt_slots.size());
  try {
    for (std::size_t i = 0; i < count; ++i) pvt_threads.emplace_back([this] { pvt_Thread(); });
  } catch (...) {
    Abandon();
    throw;
  }
}

DiffDecodeAhead::~DiffDecodeAhead() { Abandon(); }

std::vector<std::size_t> DiffDecodeAhead::pvt_StartOrder() const {
  // A decode long against the whole (a quarter of an even share of the threads) that
  // started late would end late: those start first, the longest first. The others go
  // in the tasks' order, which is the order the worker takes them in.
  std::uint64_t total = 0;
  for (const Slot& slot : pvt_slots) total += slot.task.work;
  const std::uint64_t longWork = total / (4 * std::uint64_t{pvt_decodesAtOnce});
  const auto isLong = [&](std::size_t i) { return pvt_slots[i].task.work > 0 && pvt_slots[i].task.work >= longWork; };
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < pvt_slots.size(); ++i) {
    if (isLong(i)) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return pvt_slots[a].task.work > pvt_slots[b].task.work; });
  for (std::size_t i = 0; i < pvt_slots.size(); ++i) {
    if (!isLong(i)) order.push_back(i);
  }
  return order;
}

std::size_t DiffDecodeAhead::pvt_NextStartable() const {
  if (pvt_abandoned || pvt_running >= pvt_decodesAtOnce) return pvt_slots.size();
  for (const std::size_t next : pvt_startOrder) {
    if (pvt_slots[next].state != State::Waiting) continue;
    const std::uint64_t memory = pvt_slots[next].task.memory;
    if (pvt_running > 0 && pvt_memoryInUse + memory > pvt_memoryBudget) continue;
    return next;
  }
  return pvt_slots.size();
}

void DiffDecodeAhead::pvt_Thread() {
  pnxdiff::pnxdiffInterface* decoder = pvt_module.getPnxdiff();
  std::unique_lock lock(pvt_lock);
  for (;;) {
    std::size_t next = pvt_slots.size();
    pvt_changed.wait(lock, [this, &next] {
      next = pvt_NextStartable();
      return pvt_abandoned || next < pvt_slots.size() || pvt_started >= pvt_slots.size();
    });
    if (pvt_abandoned || next >= pvt_slots.size()) break;
    Slot& slot = pvt_slots[next];
    ++pvt_started;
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
    slot.state = State::Done;
    pvt_changed.notify_all();
    // Moving the file over the installed one comes after every decode: its bytes go
    // to the disk meanwhile, started once the worker may take it (a hint; a file
    // system that will not, or a file the worker has moved already, is no failure).
    if (slot.outcome.code == 0) {
      const String rebuilt = slot.outcome.temp;
      lock.unlock();
      qx::platform::StartWritingOut(rebuilt);
      lock.lock();
    }
  }
  lock.unlock();
  if (decoder != nullptr) pvt_module.releasePnxDiff(decoder);
}

void DiffDecodeAhead::pvt_Run(Slot& slot, pnxdiff::pnxdiffInterface& decoder) {
  Outcome& outcome = slot.outcome;
  const std::uint64_t start = qx::platform::GetTickCount64();
  outcome.sourceExisted = qx::utils::SysPathExists(slot.task.source.c_str());
  outcome.code = pnxdiff::RESULT_INTERNAL_ERROR;
  pnxdiff::DecodeChecksum summed{sizeof(pnxdiff::DecodeChecksum), 0, 0};
  try {
    qx::utils::CreateDirectorySafe(FolderOf(outcome.temp).c_str());
    outcome.code = pvt_module.decodeWithChecksum(&decoder, slot.task.source.c_str(), outcome.temp.c_str(),
                                                 slot.task.diff.c_str(), &summed);
  } catch (...) {
    // The worker decodes the file again and reports what it meets.
  }
  outcome.decodeMilliseconds = Since(start);
  pvt_EndDecode(slot);
  if (outcome.code != 0) return;
  if (summed.known != 0) {
    outcome.sum.status = qx::utils::FileChecksum::OK;
    outcome.sum.value = summed.adler32;
  } else {
    pvt_ReadBack(slot);
  }
  outcome.totalMilliseconds = Since(start);
}

void DiffDecodeAhead::pvt_EndDecode(Slot& slot) {
  std::lock_guard lock(pvt_lock);
  slot.decoder = nullptr;
  --pvt_running;
  pvt_memoryInUse -= slot.task.memory;
  pvt_changed.notify_all();
}

void DiffDecodeAhead::pvt_ReadBack(Slot& slot) {
  slot.outcome.sum = qx::utils::GetFileChecksum(
      slot.outcome.temp.c_str(), qx::utils::CHECKSUM_ADLER32, qx::utils::kGameFileChecksumChunkMiB,
      [this, &slot](float fraction) {
        std::lock_guard lock(pvt_lock);
        slot.checksumFraction = fraction;
        return !pvt_abandoned;
      });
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
